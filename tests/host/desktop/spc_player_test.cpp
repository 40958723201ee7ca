// The title's SPC player through a whole run: the probe title's factory
// object is reset once when the run creates it and once more at every
// console reset, here two from a script, each time with -1.
#include "tests/host/desktop/run_files.h"
#include "tests/host/desktop/run_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kTitle = std::string(VENDREL_BINARY_DIR) + "/tests/host/title_probe";

// The probe's own lines and the host log lines about the player and resets,
// in order, without the log's time stamps.
std::vector<std::string> player_lines(const std::string &err)
{
    std::vector<std::string> out;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("[title_probe] ", 0) == 0)
            out.push_back(line);
        for (const char *log : {"SPC player initialized", "console reset"})
            if (line.size() > std::strlen(log) && line.compare(line.size() - std::strlen(log), std::string::npos, log) == 0)
                out.push_back(log);
    }
    return out;
}

} // namespace

TEST(SpcPlayer, TheRunKeepsThePlayerAndResetsItWithTheConsole)
{
    if (!fs::exists(kTitle))
        GTEST_SKIP() << "title_probe is not built (no SDL3)";
    const std::string rom = run_files::rom("HelloWorld/HelloWorld");
    if (!fs::exists(rom))
        GTEST_SKIP() << "test ROMs not found under " << run_files::testdata();
    const fs::path dir = run_files::fresh_dir("spc-player", "resets");
    run_files::write_text(dir / "config.ini", "[Graphics]\nOutputMethod = SDL\n");
    run_files::write_text(dir / "resets.script", "wait 3\nreset\nwait 3\nreset\nwait 2\nquit\n");
    program_options o;
    o.cwd = dir.string();
    o.env = {{"SDL_VIDEO_DRIVER", "offscreen"}, {"SDL_AUDIO_DRIVER", "dummy"}, {"SDL_VIDEODRIVER", ""},
             {"VENDREL_NO_LAUNCHER", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"HOME", dir.string()},
             {"ASAN_OPTIONS", "detect_leaks=0"}};
    const program_result r = run_program({"/usr/bin/timeout", "120", program_in(dir, kTitle, false).string(), "--no-launcher", "--config",
                                          (dir / "config.ini").string(), "--script", "resets.script", rom},
                                         o);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::vector<std::string> expected = {
        "[title_probe] SPC player created",
        "[title_probe] SPC player reset -1 (1)",
        "SPC player initialized",
        "console reset",
        "[title_probe] SPC player reset -1 (2)",
        "console reset",
        "[title_probe] SPC player reset -1 (3)",
    };
    EXPECT_EQ(player_lines(r.err), expected) << r.err;
}
