// A setup pack as a player unpacks it, made at test time: the built setup
// program under its real name at the top with its assets/ beside it, a
// generator of our own that speaks the generator's command line and JSON
// progress, dravik/bank00.cfg, rom_identity.txt and a CMake project whose
// target is the program's name. Started from that folder by a relative path,
// with nothing in the environment pointing at the pack or a toolchain: the
// system's cmake, python3 and cc on PATH are the build tools.
//
// The game the pack rebuilds is the real program: its CMake project compiles
// the generated entry (floor_play's, so the game runs on the interpreter
// floor) and links it with this tree's runtime, launcher and the floor's game
// module as built here, so a rebuild compiles one file.
#include "tests/host/desktop/project_tree.h"
#include "tests/host/desktop/run_files.h"
#include "tests/launcher/window/launcher_harness.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace fs = std::filesystem;

namespace {

using namespace launcher_harness;
using namespace project_tree;

const std::string kName = VENDREL_PROGRAM_NAME;
// The dump rom_identity.txt asks for: no test ROM is it.
const std::string kNeededSha256 = "5f3c1e0b8a7d6c4e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c0d9e";
// A ROM the floor draws a known picture from.
const std::string kGameRom = run_files::rom("HelloWorld/HelloWorld");

// The generator: checks the ROM against rom_identity.txt (the tests' switch
// for unverified ROMs lets any through), reports its phases as JSON lines
// and writes the game's entry.
const char *const kGenerator = R"PY(import argparse, hashlib, json, os, sys


def event(kind, **fields):
    fields = dict(event=kind, **fields)
    print(json.dumps(fields, separators=(",", ":")), flush=True)


parser = argparse.ArgumentParser(prog="vendrel_cli.py")
commands = parser.add_subparsers(dest="command", required=True)
g = commands.add_parser("generate")
g.add_argument("--project-root", required=True)
g.add_argument("--rom", required=True)
g.add_argument("--cfg-dir", required=True)
g.add_argument("--out-dir", required=True)
g.add_argument("--funcs-h")
g.add_argument("--cfg-roots", action="store_true")
g.add_argument("--expected-crc32")
g.add_argument("--expected-sha256")
g.add_argument("--json-progress", action="store_true")
a = parser.parse_args()

root = a.project_root
if not os.path.isfile(os.path.join(root, a.cfg_dir, "bank00.cfg")):
    print("no bank00.cfg in " + a.cfg_dir, file=sys.stderr)
    sys.exit(2)
event("phase", phase="verify", pct=0.1, message="Checking the ROM")
data = open(a.rom, "rb").read()
if len(data) % 1024 == 512:
    data = data[512:]
digest = hashlib.sha256(data).hexdigest()
needed = a.expected_sha256 or open(os.path.join(root, "rom_identity.txt")).read().split()[0]
if digest != needed.lower() and os.environ.get("VENDREL_ALLOW_UNVERIFIED_ROM") != "1":
    event("error", message="not the needed dump: SHA-256 " + digest)
    sys.exit(3)
event("phase", phase="banks", pct=0.5, message="Translating banks")
# GENERATOR_HOLD names a file: the generator writes the program's pid, its
# own and its helper's there and then waits on the helper, a long time.
hold = os.environ.get("GENERATOR_HOLD")
if hold:
    import subprocess
    helper = subprocess.Popen(["sleep", "100"])
    with open(hold + ".tmp", "w") as f:
        f.write("%d %d %d\n" % (os.getppid(), os.getpid(), helper.pid))
    os.replace(hold + ".tmp", hold)
    helper.wait()
out = os.path.join(root, a.out_dir)
os.makedirs(out, exist_ok=True)
game = "/* Generated: this title runs its frames on the interpreter floor. */\n" \
       "#include \"tools/floor_play/main.cpp\"\n"
with open(os.path.join(out, "dispatch_v2.c.tmp"), "w") as f:
    f.write(game)
os.replace(os.path.join(out, "dispatch_v2.c.tmp"), os.path.join(out, "dispatch_v2.c"))
if a.funcs_h:
    with open(os.path.join(root, a.funcs_h), "w") as f:
        f.write("/* %d bytes of ROM */\n" % len(data))
event("phase", phase="done", pct=1.0, message="Sources written")
)PY";

// A process that has ended (reaped, or a zombie waiting for its reaper).
bool ended(pid_t pid)
{
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren, 4, ") Z ") == 0;
}

// The pack's project: the generated entry, compiled as the C++ it is, with
// the tree's libraries, and the launcher's assets beside the game.
std::string pack_project()
{
    return "cmake_minimum_required(VERSION 3.16)\n"
           "include(\"" VENDREL_PACK_GAME_LINK "\")\n"
           "project(quarnel C CXX)\n"
           "add_executable(" + kName + " src/gen/dispatch_v2.c)\n"
           "set_source_files_properties(src/gen/dispatch_v2.c PROPERTIES LANGUAGE CXX)\n"
           "target_include_directories(" + kName + " PRIVATE \"${VENDREL_TREE_SOURCE_DIR}\")\n"
           "target_link_libraries(" + kName + " PRIVATE ${VENDREL_TREE_LINK})\n"
           "target_link_options(" + kName + " PRIVATE ${VENDREL_TREE_LINK_OPTIONS})\n"
           "if(EXISTS \"${CMAKE_SOURCE_DIR}/assets\")\n"
           "  file(COPY \"${CMAKE_SOURCE_DIR}/assets\" DESTINATION \"${CMAKE_BINARY_DIR}\")\n"
           "endif()\n";
}

// The processes running the program at `exe`, found by what they run: the
// game the rebuild helper starts is no child of ours.
std::vector<pid_t> running(const fs::path &exe)
{
    std::vector<pid_t> found;
    std::error_code ec;
    const fs::path want = fs::canonical(exe, ec);
    for (const fs::directory_entry &e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code gone;
        const pid_t pid = (pid_t)std::stol(name);
        if (fs::read_symlink(e.path() / "exe", gone) == want && !gone && !ended(pid))
            found.push_back(pid);
    }
    return found;
}

// The one process of those that was started as the program, not forked by
// it (its crash walker runs the same file); 0 when there is not just one.
pid_t program_started(const fs::path &exe)
{
    const std::vector<pid_t> all = running(exe);
    std::vector<pid_t> top;
    for (pid_t p : all) {
        const std::string status = slurp("/proc/" + std::to_string(p) + "/status");
        const size_t at = status.find("\nPPid:\t");
        const pid_t parent = at == std::string::npos ? 0 : (pid_t)std::atol(status.c_str() + at + 7);
        if (std::find(all.begin(), all.end(), parent) == all.end())
            top.push_back(p);
    }
    return top.size() == 1 ? top[0] : 0;
}

// Waits for the file to hold `needle`, up to the bound; the text it holds.
std::string wait_for_line(const fs::path &file, const std::string &needle, int seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string text = slurp(file);
    while (text.find(needle) == std::string::npos && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        text = slurp(file);
    }
    return text;
}

class SetupPack : public ::testing::Test {
protected:
    fs::path t, pack, rom;

    void SetUp() override
    {
        if (!fs::exists(kProgram))
            GTEST_SKIP() << "the program is not built (no SDL3)";
        for (const char *tool : {"/usr/bin/cmake", "/usr/bin/python3", "/usr/bin/cc", "/usr/bin/ninja"})
            if (access(tool, X_OK) != 0)
                GTEST_SKIP() << tool << " is not installed";
        t = fresh_dir(std::string("setup-pack-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        pack = t / "Quarnel in Skarrow";
        put(pack / "vendrel/vendrel_cli.py", kGenerator);
        put(pack / "dravik/bank00.cfg", "# banks\n");
        put(pack / "rom_identity.txt", kNeededSha256 + "  Quarnel in Skarrow (USA).sfc\n");
        put(pack / "CMakeLists.txt", pack_project());
        fs::copy_file(kProgram, pack / kName);
        fs::path assets = fs::path(kProgram).parent_path() / "assets";
        if (fs::exists(assets))
            fs::copy(assets, pack / "assets", fs::copy_options::recursive);
        rom = t / "my rom.sfc";
        if (fs::exists(kGameRom))
            fs::copy_file(kGameRom, rom);
        else
            put(rom, std::string(64 * 1024, '\x3c'));
    }

    // The runs that play frames need a ROM whose picture is known.
    bool playable() const { return fs::exists(kGameRom); }

    // Nothing that would name the pack, a build folder or a toolchain.
    std::vector<std::pair<std::string, std::string>> plain_env(bool allow_unverified) const
    {
        return {{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                {"HOME", (t / "home").string()},
                {"VENDREL_PROJECT_ROOT", ""},
                {"VENDREL_BUILD_DIR", ""},
                {"VENDREL_FORCE_SETUP", ""},
                {"VENDREL_NO_HANDOFF", ""},
                {"VENDREL_SETUP_HANDOFF", ""},
                {"FENNICK_TOOLCHAIN_DIR", ""},
                {"FENNICK_TOOLCHAIN_CACHE", ""},
                {"FENNICK_DATA_HOME", ""},
                {"XDG_DATA_HOME", ""},
                {"VENDREL_TOOLCHAIN_URL", ""},
                {"VENDREL_TOOLCHAIN_RELEASE_URL", ""},
                {"CMAKE", ""},
                {"PYTHON", ""},
                {"CC", ""},
                {"CXX", ""},
                {"PELLOMAR", ""},
                {"VENDREL_RUN_FRAMES", ""},
                {"VENDREL_SCREENSHOT", ""},
                {"VENDREL_ALLOW_UNVERIFIED_ROM", allow_unverified ? "1" : ""}};
    }

    program_result prepare(bool allow_unverified)
    {
        return launch(pack, {"./" + kName, "--prepare", "--rom", rom.string()}, plain_env(allow_unverified));
    }

    // What the game run of these tests shows: 62 frames, the picture of the
    // 60th written where floor_run's is compared with it.
    void add_frames(std::vector<std::pair<std::string, std::string>> &env) const
    {
        env.insert(env.end(), {{"VENDREL_RUN_FRAMES", "62"},
                               {"VENDREL_SCREENSHOT", (t / "shot.ppm").string()},
                               {"VENDREL_SCREENSHOT_FRAME", "60"}});
    }

    void expect_the_floors_frames(const program_result &r)
    {
        EXPECT_NE(r.err.find("] exit: RUN_FRAMES reached after 62 frames\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("] screenshot: wrote " + (t / "shot.ppm").string() + " (256x224) at frame 60\n"),
                  std::string::npos)
            << r.err;
        const std::string expected = run_files::floor_run(t, rom.string(), 60, "--ppm", "floor.ppm");
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(slurp(t / "shot.ppm") == expected) << "the game's picture is not the floor's";
    }
};

TEST_F(SetupPack, PrepareBuildsThePlayableProgram)
{
    if (!playable())
        GTEST_SKIP() << "test ROMs not found under " << run_files::testdata();
    program_result r = prepare(true);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // The system's tools serve, so no line fetches build tools.
    EXPECT_EQ(r.out, "progress 0.00 Checking the setup pack\n"
                     "progress 0.30 Recompiling the game from your ROM\n"
                     "progress 0.31 Starting vendrel generate…\n"
                     "progress 0.33 Checking the ROM\n"
                     "progress 0.44 Translating banks\n"
                     "progress 0.58 Sources written\n"
                     "progress 0.58 Generate complete\n"
                     "progress 0.60 Compiling the game\n"
                     "progress 0.79 Compiling the game\n"
                     "progress 0.98 Compiling the game\n"
                     "progress 1.00 Ready to play\n");
    EXPECT_TRUE(fs::exists(pack / "src/gen/dispatch_v2.c"));
    EXPECT_TRUE(fs::exists(pack / "dravik/funcs.h"));
    EXPECT_EQ(slurp(pack / "rom.cfg"), rom.string() + "\n");

    // What was built is the game: it plays the ROM.
    const fs::path game = pack / "build" / kName;
    ASSERT_TRUE(fs::exists(game));
    std::vector<std::pair<std::string, std::string>> env = plain_env(false);
    add_frames(env);
    program_result played = launch(pack, {game.string(), "--rom", rom.string()}, env);
    EXPECT_EQ(played.exit_code, 0) << played.err;
    expect_the_floors_frames(played);
}

TEST_F(SetupPack, AWrongRomIsRefusedWithExitCodeThree)
{
    program_result r = prepare(false);
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_NE(r.err.find("prepare: ROM verification failed: this file is not the dump Quarnel in Skarrow needs."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("not the needed dump: SHA-256"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Compiling the game"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(pack / "src/gen/dispatch_v2.c"));
    EXPECT_FALSE(fs::exists(pack / "build" / kName));
    EXPECT_FALSE(fs::exists(pack / "rom.cfg"));
}

// The player's way, each start as the player makes it: the first-run setup
// opens on the ROM given and Generate & rebuild runs; the setup program ends,
// the helper rebuilds and starts the game, whose launcher is ready to play.
// The next start of the setup program hands over to the game, where PLAY
// runs the ROM's frames. Kept from handing over, the setup program still
// opens with its setup.
TEST_F(SetupPack, FromTheFirstRunSetupToTheGamesFrames)
{
    if (!playable())
        GTEST_SKIP() << "test ROMs not found under " << run_files::testdata();
    const fs::path game = pack / "build" / kName;
    const fs::path log = pack / "build/vendrel_rebuild.log";
    const fs::path items = t / "items.txt";
    auto with_script = [&](const std::string &script) {
        std::vector<std::pair<std::string, std::string>> env = plain_env(true);
        env.insert(env.end(), {{"ZOV_SCRIPT", script}, {"VENDREL_TEST_ITEM_RECTS", items.string()}});
        return env;
    };

    // The script ends only once the job runs, so the relaunch ends the window.
    std::vector<std::pair<std::string, std::string>> env =
        with_script("wait-item:First-run setup;click-item:Generate & rebuild…;wait-item:Setup progress;wait-ready");
    env.push_back({"ZOV_SMOKE_FRAMES", "100000"});
    program_result r = launch(pack, {"./" + kName, "--launcher", rom.string()}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[dbg] click-item Generate & rebuild… at "), std::string::npos) << r.err;
    size_t action = r.err.find("launcher: action=3");
    size_t helper = r.err.find("vendrel-codegen: starting deferred rebuild helper");
    ASSERT_NE(action, std::string::npos) << r.err;
    ASSERT_NE(helper, std::string::npos) << r.err;
    EXPECT_LT(action, helper);
    // The setup program's last frame goes: what shows up next is the game's.
    fs::remove(items);

    // The helper's build, then the game it starts: the same script and item
    // dump reach it, and its launcher opens on the dashboard with no setup,
    // where the script waits for a setup that never comes. (The program
    // buffers its output: the log has it once the game has ended.)
    const std::string dashboard = wait_for_line(items, "item\t##play\t", 180);
    ASSERT_NE(dashboard.find("item\t##play\t"), std::string::npos) << slurp(log);
    EXPECT_EQ(dashboard.find("First-run setup"), std::string::npos) << dashboard;
    EXPECT_EQ(dashboard.find("Setup required"), std::string::npos) << dashboard;
    const pid_t started = program_started(game);
    ASSERT_GT(started, 0) << slurp(log);
    kill(started, SIGTERM);
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !running(game).empty() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(running(game).empty());
    const std::string built = slurp(log);
    EXPECT_NE(built.find("Linking CXX executable " + kName), std::string::npos) << built;
    EXPECT_NE(built.find("[dbg] script: 4 commands"), std::string::npos) << built;
    EXPECT_NE(built.find("exit: player quit from the launcher"), std::string::npos) << built;

    // The next start: the setup program hands over, and PLAY in the game's
    // launcher runs the ROM remembered from the setup.
    env = with_script("wait-item:##play;click-item:##play;wait-gone:##play");
    add_frames(env);
    r = launch(pack, {"./" + kName, "--launcher"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("vendrel-codegen: this is the setup build; the rebuilt game is " + game.string() +
                         " — starting it instead\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("launcher: action=0 rom=" + rom.string()), std::string::npos) << r.err;
    EXPECT_EQ(slurp(items).find("First-run setup"), std::string::npos) << slurp(items);
    expect_the_floors_frames(r);

    // Generated sources and the rebuilt game on disk: the setup program
    // itself still opens with the first-run setup and its Generate & rebuild.
    env = with_script("wait-item:First-run setup;wait-item:Generate & rebuild…");
    env.push_back({"VENDREL_NO_HANDOFF", "1"});
    r = launch(pack, {"./" + kName, "--launcher"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("starting it instead"), std::string::npos) << r.err;
    EXPECT_NE(slurp(items).find("text\tSetup required\t"), std::string::npos) << slurp(items);
}

// Ctrl+C, a closed terminal or SIGTERM while Generate & rebuild runs: the
// generator and what it started end, the job's end starts no build, and the
// program ends as a close of its window would (code 0), long before the
// generator would have.
TEST_F(SetupPack, AStopSignalDuringGenerateEndsItAndStartsNoBuild)
{
    const fs::path hold = t / "held.txt";
    std::vector<std::pair<std::string, std::string>> env = plain_env(true);
    env.push_back({"ZOV_SCRIPT", "wait-item:First-run setup;click-item:Generate & rebuild…;wait-item:Setup progress;"
                                 "wait-ready"});
    env.push_back({"VENDREL_TEST_ITEM_RECTS", (t / "items.txt").string()});
    env.push_back({"ZOV_SMOKE_FRAMES", "100000"});
    env.push_back({"GENERATOR_HOLD", hold.string()});
    pid_t pids[3] = {0, 0, 0};
    std::thread stopper([&] {
        if (!wait_for(hold, 90))
            return;
        std::FILE *f = std::fopen(hold.c_str(), "r");
        const bool read = f && std::fscanf(f, "%d %d %d", &pids[0], &pids[1], &pids[2]) == 3;
        if (f)
            std::fclose(f);
        if (read && pids[0] > 1)
            kill(pids[0], SIGTERM);
    });
    auto start = std::chrono::steady_clock::now();
    program_result r = launch(pack, {"./" + kName, "--launcher", rom.string()}, env);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stopper.join();
    ASSERT_GT(pids[0], 1) << "the generator never held\n" << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("] exit: SIGTERM received"), std::string::npos) << r.err;
    EXPECT_LT(took, 60.0) << "the generator holds for 100 s";
    EXPECT_EQ(r.err.find("launcher: action=3"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("deferred rebuild helper"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(pack / "src/gen/dispatch_v2.c"));
    EXPECT_FALSE(fs::exists(pack / "build" / kName));
    EXPECT_FALSE(fs::exists(pack / "build/dravik_deferred_rebuild.sh"));
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(ended(pids[i])) << "left running: " << pids[i];
        if (!ended(pids[i]))
            kill(pids[i], SIGKILL);
    }
}

} // namespace
