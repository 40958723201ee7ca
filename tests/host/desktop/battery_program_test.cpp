// The battery save as floor_play meets it at the start and leaves it at the
// exit, run as user nobody when the tests run as root, so a save.srm
// without read permission is one the program cannot read.
#include "tests/host/desktop/backdrop_rom.h"
#include "tests/host/desktop/run_files.h"
#include "tests/host/desktop/run_program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string kPlay = std::string(VENDREL_BINARY_DIR) + "/tools/floor_play/floor_play";

bool has(const std::string &text, const std::string &needle) { return text.find(needle) != std::string::npos; }

} // namespace

// A save.srm the run cannot read is said at the start, with why, and stays
// as it is: the run's own save goes beside it under a new name each time,
// which the exit names.
TEST(BatteryProgram, AnUnreadableSaveIsToldAndKeptAndTheRunsSaveGoesBesideIt)
{
    if (!fs::exists(kPlay))
        GTEST_SKIP() << "floor_play is not built (no SDL3)";
    const run_files::nobody_program run("battery-program", kPlay);
    const fs::path saves = run.work / "saves";
    fs::create_directories(saves);
    fs::permissions(saves, fs::perms::all);
    run_files::write_text(run.work / "backdrop.sfc", backdrop_rom());
    run_files::write_text(run.work / "config.ini", "[Sound]\nEnableAudio = 0\n");
    // The run's SRAM starts with the byte the script puts in work RAM.
    run_files::write_text(run.work / "s.txt", "poke 10 3C00\nwait 3\nquit\n");
    const std::string players(2048, '\x5A');
    run_files::write_text(saves / "save.srm", players);
    fs::permissions(saves / "save.srm", fs::perms::none);
    if (run.uid < 0 && ::access((saves / "save.srm").c_str(), R_OK) == 0)
        GTEST_SKIP() << "this user reads a file without read permission";

    for (const char *beside : {"save.srm.new", "save.srm.new-2"}) {
        SCOPED_TRACE(beside);
        program_options o;
        o.cwd = run.work.string();
        o.uid = run.uid;
        o.env = run.env();
        o.env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
        const program_result r = run_program({"/usr/bin/timeout", "120", run.program.string(), "--no-launcher",
                                              "--config", "config.ini", "--script", "s.txt", "backdrop.sfc"},
                                             o);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has(r.err, "[saves] saves/save.srm cannot be read: it cannot be opened (Permission denied); the "
                               "game starts without it and the file is kept as it is (this run's save goes beside "
                               "it)\n"))
            << r.err;
        EXPECT_TRUE(has(r.err, std::string("[saves] this run's save is saves/") + beside +
                                   "; saves/save.srm, which this run could not read, is left as it was\n"))
            << r.err;
        fs::permissions(saves / "save.srm", fs::perms::owner_read);
        EXPECT_EQ(run_files::slurp(saves / "save.srm"), players) << "the player's save is as it was";
        fs::permissions(saves / "save.srm", fs::perms::none);
        EXPECT_FALSE(fs::exists(saves / "save.srm.bak"));
        const std::string own = run_files::slurp(saves / beside);
        ASSERT_EQ(own.size(), 2048u);
        EXPECT_EQ(own[0], '\x3C') << "the run's SRAM";
    }
    EXPECT_EQ(run_files::slurp(saves / "save.srm.new").size(), 2048u) << "the first run's save is still there";
    fs::permissions(saves / "save.srm", fs::perms::owner_all);
}
