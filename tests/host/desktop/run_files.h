// What the game-run program tests share: the test ROMs, a fresh folder per
// run under the build folder, and whole files read and written.
#pragma once

#include "tests/host/desktop/run_program.h"
#include "tests/support/test_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace run_files {

namespace fs = std::filesystem;

inline std::string testdata()
{
    const char *env = std::getenv("VENDREL_TESTDATA");
    return env && *env ? env : VENDREL_TESTDATA_DEFAULT;
}

// A PeterLemon test ROM and its expected picture by their path without the extension.
inline std::string rom(const std::string &relative) { return testdata() + "/roms/peterlemon/" + relative + ".sfc"; }
inline std::string png(const std::string &relative) { return testdata() + "/roms/peterlemon/" + relative + ".png"; }

// An empty folder test-runs/<group>/<name> in the build folder, removed
// when the program passes.
inline fs::path fresh_dir(const std::string &group, const std::string &name)
{
    return test_folders::in_build(fs::path(group) / name);
}

// An empty folder vendrel-<group>-XXXXXX/<name> of this run alone under the
// system's temporary folder, for a run as another user: every user may pass
// through it, where the build folder may sit in a home nobody else can
// enter. Removed with the value.
struct shared_dir {
    fs::path path;
    shared_dir(const std::string &group, const std::string &name) : top(test_folders::temp(group))
    {
        path = top / name;
        fs::create_directories(path);
    }
    ~shared_dir()
    {
        std::error_code ec;
        fs::remove_all(top, ec);
    }
    shared_dir(const shared_dir &) = delete;
    shared_dir &operator=(const shared_dir &) = delete;

private:
    fs::path top;
};

// A program copied where user nobody may run it, with SDL beside it, and a
// work folder every user may write, for a run as nobody when the tests run
// as root (uid is then 65534, else -1: the running user), so that a file
// without read permission is unreadable to the program. env() is what the
// run needs to find SDL, offscreen and without sound. (For the programs
// that are told where SDL's library is.)
#ifdef VENDREL_SDL3_LIBRARY
struct nobody_program {
    shared_dir shared;
    fs::path prog, work, program;
    int uid = ::geteuid() == 0 ? 65534 : -1;

    nobody_program(const std::string &group, const std::string &built)
        : shared(group, "run"), prog(shared.path / "prog"), work(shared.path / "work"),
          program(prog / fs::path(built).filename())
    {
        fs::create_directories(prog);
        fs::create_directories(work);
        fs::copy_file(built, program);
        fs::copy_file(VENDREL_SDL3_LIBRARY, prog / "libSDL3.so.0");
        fs::permissions(prog, fs::perms::all);
        fs::permissions(work, fs::perms::all);
    }

    std::vector<std::pair<std::string, std::string>> env() const
    {
        return {{"SDL_VIDEO_DRIVER", "offscreen"}, {"SDL_AUDIO_DRIVER", "dummy"}, {"SDL_VIDEODRIVER", ""},
                {"VENDREL_NO_LAUNCHER", ""},       {"DISPLAY", ""},               {"WAYLAND_DISPLAY", ""},
                {"HOME", work.string()},           {"LD_LIBRARY_PATH", prog.string()}};
    }
};
#endif

inline std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void write_text(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

// floor_run as built on a ROM for `frames` frames, writing one of its
// outputs (what: --ppm, --wram...) to dir/name; that file's bytes.
inline std::string floor_run(const fs::path &dir, const std::string &rom_path, int frames, const std::string &what,
                             const std::string &name)
{
    const fs::path out = dir / name;
    program_result r = run_program({std::string(VENDREL_BINARY_DIR) + "/tools/floor_run/floor_run", rom_path,
                                    "--frames", std::to_string(frames), "--master-clock-apu", what, out.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return slurp(out);
}

} // namespace run_files
