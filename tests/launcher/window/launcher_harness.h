// The launcher page-test harness: one launcher run (the program or the
// fake-host driver) in its own folder with its own config.ini and HOME, on
// SDL's offscreen driver with a usable area big enough for the default
// window, ZOV_SMOKE_FRAMES and a timeout as watchdogs (a script's wait that
// gave up fails the test); screenshots read back
// with stb_image; items and texts found by label in the item dump.
#pragma once

#include "tests/host/desktop/run_program.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/test_folders.h"

namespace launcher_harness {

namespace fs = std::filesystem;

inline const std::string kProgram = std::string(VENDREL_BINARY_DIR) + "/" VENDREL_PROGRAM_NAME;
inline const std::string kDriver = std::string(VENDREL_BINARY_DIR) + "/launcher_driver";

inline fs::path fresh_dir(const std::string &name) { return test_folders::in_build(fs::path("launcher-window") / name); }

inline std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline std::vector<std::string> lines_with(const std::string &text, const std::string &needle)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(needle) != std::string::npos)
            out.push_back(line);
    return out;
}

// One launcher run in dir; env entries override the defaults ("" unsets);
// uid: run as that user (needs root).
inline program_result launch(const fs::path &dir, const std::vector<std::string> &command,
                             std::vector<std::pair<std::string, std::string>> env, int uid = -1)
{
    program_options o;
    o.cwd = dir.string();
    o.uid = uid;
    o.env = {{"SDL_VIDEO_DRIVER", "offscreen"}, {"SDL_VIDEODRIVER", ""}, {"SDL_AUDIO_DRIVER", "dummy"},
             {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"HOME", dir.string()}, {"VENDREL_NO_LAUNCHER", ""},
             {"ZOV_FORCE_USABLE_BOUNDS", "2560x1600"}, {"ZOV_SMOKE_FRAMES", "600"}, {"ZOV_SCRIPT", ""},
             {"ZOV_BOOT_TIMING", ""}, {"PSX_LAUNCHER_BOOT_TIMING", ""}, {"ZOV_FORCE_SCALE", ""},
             {"VENDREL_TEST_ITEM_RECTS", ""}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    for (const auto &kv : env)
        o.env.push_back(kv);
    // A run stuck where it never looks at its stop request (a decoder that
    // loops) outlives the TERM: KILL follows.
    std::vector<std::string> args = {"/usr/bin/timeout", "--kill-after=10", "120"};
    args.insert(args.end(), command.begin(), command.end());
    program_result r = run_program(args, o);
    // A script's wait that gave up ended the run early: whatever the test
    // then finds, it did not find it where it meant to.
    EXPECT_EQ(r.err.find("[dbg] wait timed out: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[dbg] wait cut by the frame limit: "), std::string::npos) << r.err;
    return r;
}

struct picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    const unsigned char *at(int x, int y) const { return &rgb[((size_t)y * w + x) * 3]; }
};

inline picture read_png(const fs::path &path)
{
    picture p;
    int comp = 0;
    unsigned char *data = stbi_load(path.string().c_str(), &p.w, &p.h, &comp, 3);
    if (data) {
        p.rgb.assign(data, data + (size_t)p.w * p.h * 3);
        stbi_image_free(data);
    }
    return p;
}

inline bool near(const unsigned char *px, int r, int g, int b, int tolerance)
{
    return std::abs(px[0] - r) <= tolerance && std::abs(px[1] - g) <= tolerance && std::abs(px[2] - b) <= tolerance;
}

inline int sum(const unsigned char *px) { return px[0] + px[1] + px[2]; }

// A rectangle of the item dump, in window coordinates.
struct dump_rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float cx() const { return (x0 + x1) / 2; }
    float cy() const { return (y0 + y1) / 2; }
    // The script command that clicks its centre.
    std::string click() const
    {
        char text[64];
        std::snprintf(text, sizeof text, "click:%.1f,%.1f", cx(), cy());
        return text;
    }
};

// The first "item" or "text" line of the dump with exactly that label.
inline std::optional<dump_rect> find_in_dump(const std::string &dump, const std::string &kind,
                                             const std::string &label)
{
    std::istringstream in(dump);
    const std::string head = kind + "\t" + label + "\t";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(head, 0) != 0)
            continue;
        dump_rect r;
        if (std::sscanf(line.c_str() + head.size(), "%f\t%f\t%f\t%f", &r.x0, &r.y0, &r.x1, &r.y1) == 4)
            return r;
    }
    return std::nullopt;
}

} // namespace launcher_harness
