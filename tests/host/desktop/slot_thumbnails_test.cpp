// Every save of a slot in floor_play writes that slot's thumbnail: the
// browser's (its self-test saving from the pad), the script's savestate and
// the autosave at the exit, on a ROM whose picture is the colour a script
// pokes, so each thumbnail shows which moment it was taken at.
#include "tests/host/desktop/backdrop_rom.h"
#include "tests/host/desktop/run_files.h"
#include "tests/host/desktop/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string kPlay = std::string(VENDREL_BINARY_DIR) + "/tools/floor_play/floor_play";

bool has(const std::string &text, const std::string &needle) { return text.find(needle) != std::string::npos; }

program_result play(const fs::path &dir, const std::string &config, const std::string &script,
                    const std::vector<std::pair<std::string, std::string>> &more_env = {})
{
    run_files::write_text(dir / "config.ini", config);
    run_files::write_text(dir / "s.txt", script);
    program_options o;
    o.cwd = dir.string();
    o.env = {{"SDL_VIDEO_DRIVER", "offscreen"}, {"SDL_AUDIO_DRIVER", "dummy"}, {"SDL_VIDEODRIVER", ""},
             {"VENDREL_NO_LAUNCHER", ""},       {"DISPLAY", ""},               {"WAYLAND_DISPLAY", ""},
             {"HOME", dir.string()},            {"ASAN_OPTIONS", "detect_leaks=0"},
             {"VENDREL_RUN_FRAMES", "300"}};
    o.env.insert(o.env.end(), more_env.begin(), more_env.end());
    return run_program({"/usr/bin/timeout", "120", program_in(dir, kPlay, false).string(), "--no-launcher",
                        "--config", (dir / "config.ini").string(), "--script", (dir / "s.txt").string(),
                        (dir / "backdrop.sfc").string()},
                       o);
}

// The one colour of slot 0's thumbnail as "red", "green", "blue" or what
// else it holds.
std::string thumbnail_colour(const fs::path &dir)
{
    const std::string bytes = run_files::slurp(dir / "saves" / "save0.sav.thumb");
    if (bytes.size() != 12 + 128 * 112 * 4 || bytes.compare(0, 4, "STHB") != 0)
        return "no thumbnail (" + std::to_string(bytes.size()) + " bytes)";
    const auto px = [&](size_t i) {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + 12 + 4 * i;
        return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    };
    const uint32_t first = px(0);
    for (size_t i = 1; i < 128 * 112; ++i)
        if (px(i) != first)
            return "more than one colour";
    const unsigned r = first >> 16 & 0xFF, g = first >> 8 & 0xFF, b = first & 0xFF;
    if (r > 0xC0 && g < 0x40 && b < 0x40)
        return "red";
    if (g > 0xC0 && r < 0x40 && b < 0x40)
        return "green";
    if (b > 0xC0 && r < 0x40 && g < 0x40)
        return "blue";
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X", first);
    return text;
}

} // namespace

TEST(SlotThumbnails, TheScriptsSaveAndTheAutosaveEachWriteTheSlotsPicture)
{
    if (!fs::exists(kPlay))
        GTEST_SKIP() << "floor_play is not built (no SDL3)";
    const fs::path dir = run_files::fresh_dir("slot-thumbnails", "browser-script-autosave");
    run_files::write_text(dir / "backdrop.sfc", backdrop_rom());

    // Red when the browser saves slot 0 at frame 20, green when the script
    // saves it again.
    program_result r = play(dir, "[Sound]\nEnableAudio = 0\n",
                            "poke 10 1F00\nwait 40\npoke 10 E003\nwait 5\nsavestate 0\nwait 3\nquit\n",
                            {{"VENDREL_OVERLAY_SELFTEST", "20"}, {"VENDREL_OVERLAY_SELFTEST_SAVEONLY", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(has(r.err, "[overlay_selftest] pad X (save) only\n")) << r.err;
    EXPECT_EQ(thumbnail_colour(dir), "green") << r.out << r.err;

    // Autosave: the start loads slot 0 (green), the script makes the
    // picture blue, and the exit saves slot 0 with that picture.
    r = play(dir, "[Sound]\nEnableAudio = 0\n[General]\nAutosave = 1\n", "poke 10 007C\nwait 5\nquit\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "*** Loading slot 0: saves/save0.sav\n")) << r.out;
    EXPECT_TRUE(has(r.out, "*** Saving slot 0: saves/save0.sav\n")) << r.out;
    EXPECT_EQ(thumbnail_colour(dir), "blue") << r.out << r.err;
}
