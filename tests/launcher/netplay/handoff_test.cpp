// The launch record hand-off as programs run it: the game program, which
// supplies no netplay component, and a launcher run with the test component
// set up from a scenario file. The answer is read back from the status file
// beside the record, by python3's json where its escaping matters.
#include "launcher/netplay/launch_handoff.h"
#include "tests/host/desktop/run_program.h"
#include "tests/support/as_nobody.h"
#include "tests/support/netplay_fake.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

const std::string kProgram = std::string(VENDREL_BINARY_DIR) + "/" VENDREL_PROGRAM_NAME;
const std::string kDriver = std::string(VENDREL_BINARY_DIR) + "/netplay_driver";
const std::string kUpdate = "this build of the game cannot start a match it did not negotiate itself; update the game";

fs::path fresh_dir(const std::string &name) { return test_folders::in_build(fs::path("netplay-handoff") / name); }

std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void spit(const fs::path &p, const std::string &bytes) { std::ofstream(p, std::ios::binary) << bytes; }

int count_lines(const std::string &text, const std::string &line)
{
    int n = 0;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        n += l == line;
    return n;
}

bool has_line(const std::string &text, const std::string &line) { return count_lines(text, line) > 0; }

// A launcher run without a display: hand-off runs end before any window;
// a run that does open one uses SDL's offscreen driver and a few frames.
program_result run(const fs::path &dir, const std::vector<std::string> &command,
                   std::vector<std::pair<std::string, std::string>> env)
{
    program_options o;
    o.cwd = dir.string();
    o.env = {{"SDL_VIDEO_DRIVER", "offscreen"}, {"SDL_AUDIO_DRIVER", "dummy"}, {"DISPLAY", ""},
             {"WAYLAND_DISPLAY", ""}, {"HOME", dir.string()}, {"VENDREL_NO_LAUNCHER", ""},
             {"ZOV_FORCE_USABLE_BOUNDS", "2560x1600"}, {"ZOV_SMOKE_FRAMES", "3"}, {"ZOV_SCRIPT", ""},
             {"ZOV_BOOT_TIMING", "1"}, {"ASAN_OPTIONS", "detect_leaks=0"}, {"DRAVIK_NETPLAY_LAUNCH", ""}};
    for (const auto &kv : env)
        o.env.push_back(kv);
    std::vector<std::string> args = {"/usr/bin/timeout", "120"};
    args.insert(args.end(), command.begin(), command.end());
    return run_program(args, o);
}

// The status file as python3's json reads it: its ascii() form, or the
// error python gave.
std::string json_view(const fs::path &status)
{
    program_result r = run_program({"/usr/bin/env", "python3", "-c",
                                    "import json,sys\n"
                                    "print(ascii(json.load(open(sys.argv[1], encoding='utf-8'))))",
                                    status.string()});
    return r.exit_code == 0 ? r.out : "python3 failed: " + r.err;
}

std::string driver_value(const std::string &out, const std::string &key)
{
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("[driver] " + key, 0) == 0)
            return l.substr(9 + key.size());
    return "";
}

struct Handoff : ::testing::Test {
    void SetUp() override
    {
        if (!fs::exists(kDriver))
            GTEST_SKIP() << "the driver is not built";
    }
};

} // namespace

TEST(HandoffProgram, TheGameWithoutNetplayRefusesAndQuits)
{
    if (!fs::exists(kProgram))
        GTEST_SKIP() << "the program is not built";
    fs::path dir = fresh_dir("program");
    spit(dir / "rec", "{\"match\":1}");
    spit(dir / "config.ini", "");
    // A program of its own: the launcher writes its keybinds.ini beside it.
    const std::string program = program_in(dir, kProgram, true).string();
    program_result r = run(dir, {program, "--launcher", "--config", (dir / "config.ini").string()},
                           {{"DRAVIK_NETPLAY_LAUNCH", (dir / "rec").string()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "netplay handoff: " + kUpdate)) << r.err;
    EXPECT_NE(r.err.find("exit: player quit from the launcher"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("lumo:run_window:enter"), std::string::npos) << "no window opens";
    EXPECT_EQ(slurp(dir / "rec.status"), "{\"ok\":false,\"why\":\"" + kUpdate + "\"}\n");

    // Set but empty: the launcher opens as usual (and its frame limit ends it).
    fs::remove(dir / "rec.status");
    r = run(dir, {"/usr/bin/env", "DRAVIK_NETPLAY_LAUNCH=", program, "--launcher", "--config",
                  (dir / "config.ini").string()},
            {});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("lumo:run_window:enter"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("netplay handoff"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "rec.status"));
}

TEST_F(Handoff, AnAcceptedRecordPlaysTheMatchAndASecondRunOpensNormally)
{
    fs::path dir = fresh_dir("accepted");
    spit(dir / "rec", "record text");
    spit(dir / "scenario", "match agreed 1 slot 1 session 7 fill 0xA5\n");
    spit(dir / "config.ini", "");
    std::string rec = (dir / "rec").string();
    program_result r = run(dir,
                           {kDriver, "--mods-apply=1", "--twice", (dir / "scenario").string(),
                            (dir / "config.ini").string(), "/roms/Quarnel.sfc"},
                           {{"DRAVIK_NETPLAY_LAUNCH", rec}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(slurp(dir / "rec.status"), "{\"ok\":true}\n");
    EXPECT_TRUE(has_line(r.out, "[driver] run 1 action=0 rom=/roms/Quarnel.sfc")) << r.out;
    EXPECT_TRUE(has_line(r.err, "netplay handoff: " + rec + " -> session 7, slot 1")) << r.err;
    EXPECT_EQ(count_lines(r.out, "[driver] call launch_done()"), 1) << r.out;
    EXPECT_TRUE(has_line(r.out, "[driver] call launch_accept(512)")) << r.out;
    EXPECT_EQ(driver_value(r.out, "accepted record="), "record text");
    EXPECT_EQ(driver_value(r.out, "mods applied for="), "/roms/Quarnel.sfc");
    std::string fake_match = driver_value(r.out, "fake match=");
    ASSERT_EQ(fake_match.size(), 496u);
    // The first settings line is the hand-off's; the match goes over whole.
    EXPECT_EQ(driver_value(r.out, "settings match="), fake_match);

    // The variable was emptied: the second run opened its window, and the
    // frame limit closed it as a quit.
    EXPECT_TRUE(has_line(r.out, "[driver] run 2 action=1 rom=unset")) << r.out;
    EXPECT_NE(r.err.find("lumo:run_window:enter"), std::string::npos) << r.err;
    EXPECT_EQ(count_lines(r.out, "[driver] call launch_accept(512)"), 1);
}

TEST_F(Handoff, FailuresQuitWithTheirReasonOnStderrAndInTheStatusFile)
{
    struct failure {
        const char *name;
        std::string scenario;
        std::string mods; // "--mods-apply=..." or ""
        std::string why;  // "%s" stands for the record path
        int launch_done;  // the record was taken, so it is released
    };
    const std::vector<failure> cases = {
        {"empty", "", "", "the launch record %s is empty or too large", 0},
        {"too-large", "", "", "the launch record %s is empty or too large", 0},
        {"missing", "", "", "cannot read the launch record %s", 0},
        {"fifo", "", "", "cannot read the launch record %s", 0},
        {"no-accept", "remove launch_accept\n", "", kUpdate, 0},
        {"no-get", "remove launch_get\n", "", kUpdate, 0},
        {"empty-refusal", "value launch_accept 1\n", "", "the game refused the launch record", 0},
        {"agreed-0", "match agreed 0 slot 1\n", "", "the game could not settle the match", 1},
        {"get-fails", "launch_get_fails\ntext last_error relay lost\n", "",
         "the game could not settle the match: relay lost", 1},
        {"mods-refused", "match agreed 1 slot 0\n", "--mods-apply=0", "the game's mods could not be cleared for the match",
         1},
    };
    for (const failure &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = fresh_dir(c.name);
        fs::path rec = dir / "rec";
        if (std::string(c.name) == "empty")
            spit(rec, "");
        else if (std::string(c.name) == "too-large")
            spit(rec, std::string(4 * 1024 * 1024 + 1, 'r'));
        else if (std::string(c.name) == "fifo")
            ASSERT_EQ(mkfifo(rec.c_str(), 0644), 0);
        else if (std::string(c.name) != "missing")
            spit(rec, "record");
        spit(dir / "scenario", c.scenario);
        std::vector<std::string> cmd = {kDriver};
        if (!c.mods.empty())
            cmd.push_back(c.mods);
        cmd.insert(cmd.end(), {(dir / "scenario").string(), (dir / "config.ini").string(), "/roms/a.sfc"});
        program_result r = run(dir, cmd, {{"DRAVIK_NETPLAY_LAUNCH", rec.string()}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::string why = c.why;
        if (size_t at = why.find("%s"); at != std::string::npos)
            why.replace(at, 2, rec.string());
        EXPECT_TRUE(has_line(r.err, "netplay handoff: " + why)) << r.err;
        EXPECT_EQ(slurp(dir / "rec.status"), "{\"ok\":false,\"why\":\"" + why + "\"}\n");
        EXPECT_TRUE(has_line(r.out, "[driver] run 1 action=1 rom=unset")) << r.out;
        EXPECT_EQ(driver_value(r.out, "settings match="), std::string(496, '0'));
        EXPECT_EQ(count_lines(r.out, "[driver] call launch_done()"), c.launch_done) << r.out;
        EXPECT_EQ(r.err.find("lumo:run_window:enter"), std::string::npos);
    }
}

TEST_F(Handoff, TheComponentsReasonStaysOneJsonLine)
{
    fs::path dir = fresh_dir("escaped");
    spit(dir / "rec", "record");
    // A quote, a backslash, a line feed, a tab, a byte that is not UTF-8
    // and one well-formed character.
    spit(dir / "scenario", "value launch_accept 1\ntext launch_accept say \"no\" to C:\\\\x\\ny\\tz \\xff \xC3\xA9\n");
    program_result r = run(dir, {kDriver, (dir / "scenario").string(), (dir / "config.ini").string()},
                           {{"DRAVIK_NETPLAY_LAUNCH", (dir / "rec").string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string status = slurp(dir / "rec.status");
    EXPECT_EQ(status, "{\"ok\":false,\"why\":\"say \\\"no\\\" to C:\\\\x y z \xEF\xBF\xBD \xC3\xA9\"}\n");
    EXPECT_EQ(json_view(dir / "rec.status"), "{'ok': False, 'why': 'say \"no\" to C:\\\\x y z \\ufffd \\xe9'}\n");
}

TEST_F(Handoff, TheStatusFileReplacesAPlantedLinkWithoutFollowingIt)
{
    // A link planted under the status name is replaced; its target is kept.
    fs::path dir = fresh_dir("symlink");
    spit(dir / "rec", "record");
    spit(dir / "victim", "keep me");
    spit(dir / "scenario", "match agreed 1 slot 2 session 9\n");
    fs::create_symlink(dir / "victim", dir / "rec.status");
    program_result r = run(dir, {kDriver, (dir / "scenario").string(), (dir / "config.ini").string()},
                           {{"DRAVIK_NETPLAY_LAUNCH", (dir / "rec").string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::is_symlink(dir / "rec.status"));
    EXPECT_EQ(slurp(dir / "rec.status"), "{\"ok\":true}\n");
    EXPECT_EQ(slurp(dir / "victim"), "keep me");

}

// In this process, so that it can run as user nobody (CI runs as root).
TEST(HandoffInProcess, AFolderThatCannotBeWrittenGetsNoStatusAndTheMatchStillPlays)
{
    // Nobody must reach the record: a folder of its own under the system's
    // temporary folder, since the build tree may lie where nobody cannot go
    // (a checkout in root's home).
    std::string made = (fs::temp_directory_path() / "vendrel-handoff-XXXXXX").string();
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    const fs::path dir = made;
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    fs::path records = dir / "records";
    fs::create_directories(records);
    spit(records / "rec", "record");
    const fs::perms read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(records, read_only);
    netplay_fake::fake component;
    component.match.agreed = 1;
    component.match.slot = 2;
    launcher_host_config host{};
    host.netplay_available = 1;
    host.netplay_ops = component.table();
    int result = as_nobody([&] {
        ::setenv("DRAVIK_NETPLAY_LAUNCH", (records / "rec").c_str(), 1);
        launcher_settings settings{};
        char rom[64] = "unset";
        int pending = 9;
        if (netplay_launch_handoff(&settings, &host, "/roms/a.sfc", rom, sizeof rom, &pending) != 1)
            return 1;
        if (pending != 0 || std::string(rom) != "/roms/a.sfc" || settings.netplay_match[4] != 2)
            return 2;
        const char *after = std::getenv("DRAVIK_NETPLAY_LAUNCH");
        return after && !*after ? 0 : 3;
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(fs::exists(records / "rec.status"));
    EXPECT_EQ(std::distance(fs::directory_iterator(records), fs::directory_iterator()), 1); // no temporary left
    fs::permissions(records, read_only | fs::perms::owner_write);
    fs::remove_all(dir);
}

TEST_F(Handoff, OverLongNamesAreRefusedNeverCut)
{
    fs::path dir = fresh_dir("long");
    fs::create_directories(dir / "d");
    spit(dir / "rec", "record");
    spit(dir / "scenario", "match agreed 1 slot 1 session 7\n");
    // Over 1,023 bytes, yet naming the record: refused before it is read;
    // the answer still goes beside it, its whole name fitting.
    std::string path = (dir / "d").string();
    while (path.size() < 1030)
        path += "/../d";
    path += "/../rec";
    ASSERT_LE(path.size() + 7, 1099u);
    program_result r = run(dir, {kDriver, (dir / "scenario").string(), (dir / "config.ini").string()},
                           {{"DRAVIK_NETPLAY_LAUNCH", path}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "netplay handoff: the launch record path is too long")) << r.err;
    EXPECT_EQ(slurp(dir / "rec.status"), "{\"ok\":false,\"why\":\"the launch record path is too long\"}\n");
    EXPECT_EQ(r.out.find("launch_accept"), std::string::npos);

    // A status name over 1,099 characters is not written at all.
    fs::remove(dir / "rec.status");
    path = (dir / "d").string();
    while (path.size() < 1100)
        path += "/../d";
    path += "/../rec";
    r = run(dir, {kDriver, (dir / "scenario").string(), (dir / "config.ini").string()},
            {{"DRAVIK_NETPLAY_LAUNCH", path}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "netplay handoff: the launch record path is too long")) << r.err;
    EXPECT_FALSE(fs::exists(dir / "rec.status"));
}
