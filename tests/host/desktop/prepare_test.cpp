// The setup build turned into the game: the headless prepare run as a
// player's tool would run it, the deferred rebuild helper, the relaunch and
// the start-up hand-over to a rebuilt program.
#include "codegen/codegen.h"
#include "tests/host/desktop/project_tree.h"
#include "tests/host/desktop/run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <csignal>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

using namespace project_tree;

const std::string kProgram = std::string(VENDREL_BINARY_DIR) + "/" VENDREL_PROGRAM_NAME;

// Records its argument vector; exits with FAKE_EXIT; otherwise reports one
// phase and writes a game whose main records its own arguments.
const char *const kGenerator = R"PY(
import json, os, sys
with open(os.path.join(os.getcwd(), "generator_argv.json"), "w") as f:
    json.dump(sys.argv, f)
# FAKE_HOLD names a FIFO: the generator says it runs, then stands still
# until a line arrives there.
if os.environ.get("FAKE_HOLD"):
    open(os.environ["FAKE_HOLD"] + ".started", "w").close()
    with open(os.environ["FAKE_HOLD"]) as hold:
        hold.readline()
code = int(os.environ.get("FAKE_EXIT", "0"))
if code:
    print("refusing this ROM", flush=True)
    sys.exit(code)
if os.environ.get("FAKE_FAST") != "1":
    print(json.dumps({"event": "phase", "phase": "banks", "pct": 0.5,
                      "message": os.environ.get("FAKE_MESSAGE", "Translating banks")},
                     separators=(",", ":")), flush=True)
if os.environ.get("FAKE_FAIL") == "1":
    sys.exit(1)
if os.environ.get("FAKE_BACKGROUND") == "1":
    import subprocess
    child = subprocess.Popen(["sleep", "40"])
    with open(os.path.join(os.getcwd(), "background.pids"), "w") as f:
        f.write("%d %d" % (os.getpid(), child.pid))
if os.environ.get("FAKE_HANG") == "1":
    import subprocess, time
    child = subprocess.Popen(["sleep", "300"])
    with open(os.path.join(os.getcwd(), "hang.pids.tmp"), "w") as f:
        f.write("%d %d" % (os.getpid(), child.pid))
    os.replace(os.path.join(os.getcwd(), "hang.pids.tmp"), os.path.join(os.getcwd(), "hang.pids"))
    time.sleep(300)
out = sys.argv[sys.argv.index("--out-dir") + 1]
os.makedirs(out, exist_ok=True)
body = open(os.path.join(os.getcwd(), "game_source.c")).read()
if os.environ.get("FAKE_BREAK") == "1":
    body += "\nthis is not C;\n"
target = os.path.join(out, "dispatch_v2.c")
# FAKE_KEEP: an output that would not change is left untouched.
if not (os.environ.get("FAKE_KEEP") == "1" and os.path.exists(target) and open(target).read() == body):
    with open(target, "w") as f:
        f.write(body)
# FAKE_GONE: the game folder is moved there once the sources are written,
# FAKE_GONE_FILE then puts a file in its place.
if os.environ.get("FAKE_GONE"):
    here = os.getcwd()
    os.rename(here, os.environ["FAKE_GONE"])
    if os.environ.get("FAKE_GONE_FILE") == "1":
        open(here, "w").close()
)PY";

std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A temp folder holding HOME, the pack and the project root with the setup
// program copied in as "quarnel" (the one target of its CMakeLists.txt).
class Pipeline : public ::testing::Test {
protected:
    fs::path t, root, pack, home, rom;

    void SetUp() override
    {
        if (!fs::exists(kProgram))
            GTEST_SKIP() << "the program is not built (no SDL3)";
        std::string pattern = (fs::temp_directory_path() / "vendrel-prepare-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        t = pattern;
        home = t / "home";
        fs::create_directories(home);
        pack = t / "tc";
        put(pack / "bin/cmake", "#!/bin/sh\nexec " + system_cmake() + " \"$@\"\n", true);
        // The interpreter itself, not a version manager's slow launcher.
        if (access("/usr/bin/python3", X_OK) == 0) {
            fs::create_directories(pack / "python/bin");
            fs::create_symlink("/usr/bin/python3", pack / "python/bin/python3");
        }
        rom = t / "game.sfc";
        put(rom, std::string(1024, '\x5a'));
        make_root(t / "root");
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!t.empty())
            fs::remove_all(t, ec);
    }

    void make_root(const fs::path &where, const std::string &cmake_lists = "")
    {
        root = where;
        put(root / "vendrel/vendrel_cli.py", kGenerator);
        put(root / "dravik/bank00.cfg", "# marker\n");
        put(root / "game_source.c", kGameSource);
        put(root / "CMakeLists.txt", cmake_lists.empty() ? "cmake_minimum_required(VERSION 3.16)\nproject(fixture C)\n"
                                                           "add_executable(quarnel src/gen/dispatch_v2.c)\n"
                                                         : cmake_lists);
        fs::copy_file(kProgram, root / "quarnel", fs::copy_options::overwrite_existing);
    }

    program_options options(std::vector<std::pair<std::string, std::string>> extra = {}) const
    {
        program_options o;
        o.cwd = t.string();
        o.env = {{"HOME", home.string()},
                 {"FENNICK_TOOLCHAIN_DIR", pack.string()},
                 {"XDG_CACHE_HOME", (home / ".cache").string()},
                 {"DISPLAY", ""},
                 {"WAYLAND_DISPLAY", ""},
                 {"PELLOMAR", ""},
                 {"VENDREL_NO_HANDOFF", ""},
                 {"VENDREL_SETUP_HANDOFF", ""},
                 {"VENDREL_BUILD_DIR", ""},
                 {"VENDREL_PROJECT_ROOT", ""},
                 {"GAME_MARKER", (t / "marker.txt").string()},
                 // No video driver of either name: the windowless machine the
                 // refusals and hand-overs are meant for, even where a
                 // windowless driver is exported for the window tests.
                 {"SDL_VIDEODRIVER", ""},
                 {"SDL_VIDEO_DRIVER", ""},
                 {"SDL_AUDIO_DRIVER", "dummy"}};
        for (auto &kv : extra)
            o.env.push_back(kv);
        return o;
    }

    program_result prepare(std::vector<std::pair<std::string, std::string>> extra = {}, bool with_rom = true)
    {
        std::vector<std::string> args = {"/usr/bin/timeout", "120", (root / "quarnel").string(), "--prepare"};
        if (with_rom) {
            args.push_back("--rom");
            args.push_back(rom.string());
        }
        return run_program(args, options(std::move(extra)));
    }

    // A prepare whose generator hangs, started in the background (output
    // dropped), with the hangup ignored as nohup leaves it when asked;
    // returns once the generator runs, with the generator's and its child's
    // ids.
    pid_t start_hanging_prepare(bool ignore_hangup, long &generator, long &child)
    {
        fs::remove(root / "hang.pids");
        const program_options o = options({{"FAKE_HANG", "1"}});
        pid_t pid = fork();
        if (pid == 0) {
            enter_child_environment(o);
            if (ignore_hangup)
                signal(SIGHUP, SIG_IGN);
            int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            const std::string program = (root / "quarnel").string();
            execl(program.c_str(), program.c_str(), "--prepare", "--rom", rom.c_str(), (char *)nullptr);
            _exit(127);
        }
        generator = child = 0;
        if (pid > 0 && wait_for(root / "hang.pids", 90))
            std::istringstream(slurp(root / "hang.pids")) >> generator >> child;
        return pid;
    }

    // Starts the deferred helper as a console would run it, without a
    // terminal, its output in helper.out, with the variables given.
    pid_t start_helper(const std::string &script, const std::vector<std::pair<std::string, std::string>> &extra = {})
    {
        pid_t helper = fork();
        if (helper == 0) {
            setenv("GAME_MARKER", (t / "marker.txt").c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            for (const auto &kv : extra)
                setenv(kv.first.c_str(), kv.second.c_str(), 1);
            int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0);
            int out = open((t / "helper.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            execl("/bin/bash", "bash", script.c_str(), (char *)nullptr);
            _exit(127);
        }
        return helper;
    }

    // What a prepare refused by the holder of the build folder's lock prints.
    std::string refusal() const
    {
        const fs::path build = root / "build";
        return "prepare: Another set-up of this game is building in " + build.string() + " (it holds " +
               (build / "dravik_rebuild.lock").string() + "). Wait until it has finished, then try again.\n";
    }
};

const char *const kFullRun = "progress 0.00 Checking the setup pack\n"
                             "progress 0.30 Recompiling the game from your ROM\n"
                             "progress 0.31 Starting vendrel generate…\n"
                             "progress 0.44 Translating banks\n"
                             "progress 0.58 Generate complete\n"
                             "progress 0.60 Compiling the game\n"
                             "progress 0.79 Compiling the game\n"
                             "progress 0.98 Compiling the game\n"
                             "progress 1.00 Ready to play\n";

TEST_F(Pipeline, PrepareBuildsTheGameAndASecondRunSkipsTheConfigure)
{
    // A file dated tomorrow would make every later build look stale.
    put(root / "notes.txt", "later\n");
    auto tomorrow = fs::file_time_type::clock::now() + std::chrono::hours(24);
    fs::last_write_time(root / "notes.txt", tomorrow);

    // A pack's env.sh saved with CR LF runs converted, and the shared pack
    // is left as it was.
    put(pack / "env.sh", "echo sourced > \"$BUILD_DIR/env_seen\"\r\n");

    program_result first = prepare();
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_TRUE(fs::exists(root / "build/env_seen"));
    EXPECT_FALSE(fs::exists(pack / "env.lf.sh"));
    EXPECT_EQ(first.out, kFullRun);
    EXPECT_TRUE(fs::exists(root / "build/quarnel"));
    EXPECT_EQ(slurp(root / "rom.cfg"), rom.string() + "\n");
    EXPECT_LT(fs::last_write_time(root / "notes.txt"), fs::file_time_type::clock::now() + std::chrono::minutes(1));
    std::string argv = slurp(root / "generator_argv.json");
    EXPECT_NE(argv.find("\"--rom\", \"" + rom.string() + "\""), std::string::npos) << argv;
    std::string script = slurp(root / "build/dravik_prepare_build.sh");
    EXPECT_EQ(script.find('\r'), std::string::npos);
    EXPECT_EQ(fs::status(root / "build/dravik_prepare_build.sh").permissions() & fs::perms::all, fs::perms::owner_all);

    program_result second = prepare();
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.out, kFullRun);
    std::string log = slurp(root / "build/vendrel_rebuild.log");
    EXPECT_EQ(count(log, "Configuring done"), 1u) << log;

    // The game folder moves: the cache names the old folder and is made again.
    fs::path moved = t / "moved";
    fs::rename(root, moved);
    root = moved;
    program_result third = prepare();
    ASSERT_EQ(third.exit_code, 0) << third.err;
    log = slurp(root / "build/vendrel_rebuild.log");
    EXPECT_EQ(count(log, "The game folder moved: configuring the build again."), 1u) << log;
    EXPECT_EQ(count(log, "Configuring done"), 2u);

    // A cache made for build2 is not taken for one made for build.
    fs::path b2 = root / "build2";
    program_result in_b2 = prepare({{"VENDREL_BUILD_DIR", b2.string()}});
    ASSERT_EQ(in_b2.exit_code, 0) << in_b2.err;
    fs::remove_all(root / "build");
    fs::rename(b2, root / "build");
    program_result back = prepare();
    ASSERT_EQ(back.exit_code, 0) << back.err;
    EXPECT_EQ(count(slurp(root / "build/vendrel_rebuild.log"), "The game folder moved"), 1u);
}

TEST_F(Pipeline, PrepareExitCodes)
{
    program_result no_rom = prepare({}, false);
    EXPECT_EQ(no_rom.exit_code, 2);
    EXPECT_EQ(no_rom.out, "");
    EXPECT_NE(no_rom.err.find("prepare: no ROM (pass --rom <path>)\n"), std::string::npos);

    program_result refused = prepare({{"FAKE_EXIT", "3"}});
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_NE(refused.err.find("prepare: ROM verification failed"), std::string::npos) << refused.err;

    program_result failed = prepare({{"FAKE_EXIT", "1"}});
    EXPECT_EQ(failed.exit_code, 5);
    EXPECT_NE(failed.err.find("prepare: vendrel generate failed (exit 1)."), std::string::npos) << failed.err;

    // No toolchain pack anywhere and none to fetch.
    program_result no_tools = prepare({{"FENNICK_TOOLCHAIN_DIR", (t / "none").string()},
                                       {"PATH", "/nonexistent"},
                                       {"VENDREL_TOOLCHAIN_URL", "https://127.0.0.1:9/none.zip"},
                                       {"VENDREL_TOOLCHAIN_RETRIES", "0"}});
    EXPECT_EQ(no_tools.exit_code, 4);
    EXPECT_EQ(no_tools.out.rfind("progress 0.00 Checking the setup pack\nprogress 0.02 Getting the build tools", 0),
              0u)
        << no_tools.out;

    // A program alone, without the project tree.
    fs::path lone = t / "lone";
    fs::create_directories(lone);
    fs::copy_file(kProgram, lone / "quarnel");
    program_result not_pack =
        run_program({"/usr/bin/timeout", "60", (lone / "quarnel").string(), "--prepare", "--rom", rom.string()},
                    options());
    EXPECT_EQ(not_pack.exit_code, 4);
    EXPECT_EQ(not_pack.out, "progress 0.00 Checking the setup pack\n");
    EXPECT_NE(not_pack.err.find("prepare: this folder is not a setup pack\n"), std::string::npos);

    // A CMake error, then a project whose build makes no program.
    put(root / "CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\nproject(fixture C)\nmessage(FATAL_ERROR nope)\n");
    program_result cmake_error = prepare();
    EXPECT_EQ(cmake_error.exit_code, 5);
    EXPECT_NE(cmake_error.err.find("prepare: The build failed (exit 1); see " +
                                   (root / "build/vendrel_rebuild.log").string()),
              std::string::npos)
        << cmake_error.err;
    EXPECT_NE(slurp(root / "build/vendrel_rebuild.log").find("CMake Error"), std::string::npos);
    fs::remove_all(root / "build");
    put(root / "CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\nproject(fixture C)\n"
                                 "add_custom_target(quarnel COMMAND true)\n");
    program_result nothing = prepare();
    EXPECT_EQ(nothing.exit_code, 5);
    EXPECT_NE(nothing.err.find("prepare: the build did not produce " + (root / "build/quarnel").string()),
              std::string::npos)
        << nothing.err;
    EXPECT_FALSE(fs::exists(root / "rom.cfg"));
}

// A build that cannot be started, its folder gone from under it while the
// generator ran, says the start's own error number.
TEST_F(Pipeline, ABuildThatCannotStartSaysWhy)
{
    struct row {
        const char *name;
        const char *file_in_place;
        int error;
    } rows[] = {{"the game folder moved away", "0", ENOENT}, {"a file in its place", "1", ENOTDIR}};
    const fs::path first = root;
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path moved = t / (std::string("moved-") + r.file_in_place);
        program_result run = prepare({{"FAKE_GONE", moved.string()},
                                      {"FAKE_GONE_FILE", r.file_in_place},
                                      {"VENDREL_BUILD_DIR", (t / "build").string()}});
        EXPECT_EQ(run.exit_code, 5) << run.err;
        EXPECT_NE(run.err.find("prepare: Failed to start the build (" + std::to_string(r.error) + ")\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out.find("progress 1.00"), std::string::npos) << run.out;
        std::error_code ec;
        fs::remove(first, ec);
        fs::rename(moved, first);
    }
}

// A ROM path that names nothing the generator could read is refused as no
// ROM, with its reason, before anything runs or is remembered.
TEST_F(Pipeline, APrepareRefusesARomThatIsNoFile)
{
    const fs::path missing = t / "missing.sfc", fifo = t / "fifo.sfc", folder = t / "folder.sfc";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(folder);
    const struct {
        fs::path path;
        const char *reason;
    } rows[] = {
        {missing, "there is no such file"},
        {fifo, "it is a named pipe (FIFO)"},
        {folder, "it is a folder"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path.string());
        rom = row.path;
        program_result r = prepare();
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("prepare: no ROM at " + row.path.string() + ": " + row.reason + "\n"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(root / "generator_argv.json"));
        EXPECT_FALSE(fs::exists(root / "rom.cfg"));
    }
}

// Two prepares of one game folder: the second refuses while the first
// generates, saying why, and a prepare after the first has ended builds.
TEST_F(Pipeline, ASecondPrepareOfTheSameFolderIsRefused)
{
    long generator = 0, child = 0;
    const pid_t first = start_hanging_prepare(false, generator, child);
    ASSERT_GT(first, 0);
    ASSERT_GT(generator, 0);
    fs::remove(root / "generator_argv.json");
    program_result second = prepare();
    kill(first, SIGTERM);
    int status = 0;
    waitpid(first, &status, 0);
    kill(-(pid_t)generator, SIGKILL); // whatever a failed run left
    EXPECT_EQ(second.exit_code, 5);
    EXPECT_EQ(second.out, "progress 0.00 Checking the setup pack\n");
    EXPECT_NE(second.err.find(refusal()), std::string::npos) << second.err;
    EXPECT_FALSE(fs::exists(root / "generator_argv.json")); // its generator never ran

    program_result after = prepare();
    EXPECT_EQ(after.exit_code, 0) << after.err;
    EXPECT_EQ(after.out, kFullRun);
}

// In a child process: the pipeline configured for the fixture's tree as
// the setup program would configure it (without a display name it says
// "Game").
codegen_hooks configure_child(const fs::path &root, const fs::path &pack, const char *display_name = nullptr)
{
    setenv("VENDREL_PROJECT_ROOT", root.c_str(), 1);
    setenv("FENNICK_TOOLCHAIN_DIR", pack.c_str(), 1);
    setenv("VENDREL_NO_HANDOFF", "1", 1);
    static codegen_descriptor d{};
    d.display_name = display_name;
    d.build_target = "quarnel";
    d.exe_name = "quarnel";
    codegen_hooks hooks{};
    codegen_configure(&hooks, &d);
    return hooks;
}

// Writes the deferred helper in a child process (which holds the rebuild
// lock until it ends, as the setup program does) and returns its path.
std::string write_helper(const fs::path &root, const fs::path &pack, const std::string &rom, bool pellomar)
{
    std::string script_file = (root.parent_path() / "helper_path.txt").string();
    pid_t pid = fork();
    if (pid == 0) {
        if (pellomar)
            setenv("PELLOMAR", "1", 1);
        else
            unsetenv("PELLOMAR");
        configure_child(root, pack, "Quarnel");
        char out[1100], message[512];
        if (!codegen_schedule_rebuild(rom.empty() ? nullptr : rom.c_str(), out, sizeof out, message, sizeof message,
                                      nullptr, nullptr)) {
            std::fprintf(stderr, "%s\n", message);
            _exit(1);
        }
        std::ofstream(script_file) << out;
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "";
    return slurp(script_file);
}

TEST_F(Pipeline, TheDeferredHelperWaitsForTheLockThenBuildsAndStarts)
{
    // Blanks, a quote and a percent sign in the folder; a ROM path that would
    // run a command if anything expanded it.
    fs::path odd = t / "my root's 100%";
    make_root(odd);
    fs::path odd_rom = t / "rom \"x\" 'y' $(touch pwned).sfc";
    put(odd_rom, "rom");
    std::string script = write_helper(root, pack, odd_rom.string(), true);
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(script, (root / "build/dravik_deferred_rebuild.sh").string());
    EXPECT_EQ(fs::status(script).permissions() & fs::perms::all, fs::perms::owner_all);
    // The helper builds from the generated source, as after a generate run.
    put(root / "src/gen/dispatch_v2.c", kGameSource);

    int lock = open((root / "build/dravik_rebuild.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    pid_t helper = start_helper(script);
    // It says it waits, and while the lock is held it builds nothing.
    const std::string waiting = "Waiting for Quarnel to exit...\n";
    EXPECT_EQ(wait_for_text(t / "helper.out", waiting, 90), waiting);
    EXPECT_FALSE(fs::exists(root / "build/CMakeCache.txt"));
    flock(lock, LOCK_UN);
    close(lock);
    int status = 0;
    waitpid(helper, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(t / "helper.out");
    EXPECT_EQ(slurp(t / "marker.txt"), "--rom\n" + odd_rom.string() + "\n");
    EXPECT_NE(slurp(root / "build/vendrel_rebuild.log").find("Linking C executable quarnel"), std::string::npos);
    EXPECT_NE(slurp(t / "helper.out").find("Starting Quarnel..."), std::string::npos);
    for (const fs::path &p : {t / "pwned", root / "pwned", root / "build/pwned"})
        EXPECT_FALSE(fs::exists(p)) << p;
}

// The game as the helper builds it here: it records its arguments and
// whether the build folder's lock is free while it runs.
const char *const kLockProbeGame = R"C(#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
int main(int argc, char **argv)
{
    FILE *f = fopen(getenv("GAME_MARKER"), "w");
    if (!f)
        return 1;
    for (int i = 1; i < argc; ++i)
        fprintf(f, "%s\n", argv[i]);
    int fd = open(getenv("LOCK_FILE"), O_RDWR);
    fprintf(f, "%s\n", fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? "the lock is free" : "the lock is held");
    fclose(f);
    return 0;
}
)C";

// The deferred helper holds the build folder from the end of its wait until
// the rebuilt program starts: a prepare while it builds is refused, the
// program it starts holds nothing, and a prepare after it builds.
TEST_F(Pipeline, APrepareIsRefusedWhileTheDeferredHelperBuilds)
{
    std::string script = write_helper(root, pack, "", false);
    ASSERT_FALSE(script.empty());
    put(root / "src/gen/dispatch_v2.c", kLockProbeGame);
    // The pack's cmake stands still in a build while HOLD_BUILD names a
    // FIFO, until a line arrives there.
    put(pack / "bin/cmake",
        "#!/bin/sh\nif [ \"$1\" = --build ] && [ -n \"$HOLD_BUILD\" ]; then\n  : > \"$HOLD_BUILD.started\"\n"
        "  read go < \"$HOLD_BUILD\"\nfi\nexec " +
            system_cmake() + " \"$@\"\n",
        true);
    const fs::path hold = t / "hold";
    ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
    const int release = open(hold.c_str(), O_RDWR | O_CLOEXEC); // never blocks, keeps the FIFO's data
    ASSERT_GE(release, 0);
    pid_t helper = start_helper(
        script, {{"HOLD_BUILD", hold.string()}, {"LOCK_FILE", (root / "build/dravik_rebuild.lock").string()}});
    const bool building = wait_for(t / "hold.started", 90);
    program_result during = prepare();
    EXPECT_EQ(write(release, "go\n", 3), 3);
    int status = 0;
    waitpid(helper, &status, 0);
    close(release);
    EXPECT_TRUE(building) << slurp(t / "helper.out");
    EXPECT_EQ(during.exit_code, 5);
    EXPECT_EQ(during.out, "progress 0.00 Checking the setup pack\n");
    EXPECT_NE(during.err.find(refusal()), std::string::npos) << during.err;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(t / "helper.out");
    EXPECT_EQ(slurp(t / "marker.txt"), "--launcher\nthe lock is free\n");

    program_result after = prepare();
    EXPECT_EQ(after.exit_code, 0) << after.err;
    EXPECT_EQ(after.out, kFullRun);
}

// The launcher's generate job holds the build folder as a prepare does: a
// prepare meanwhile is refused, saying who holds it; once the job has ended,
// well or not, a prepare builds, with the launcher still open.
TEST_F(Pipeline, APrepareIsRefusedWhileAGenerateJobRuns)
{
    const fs::path hold = t / "hold";
    ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
    const int release = open(hold.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(release, 0);
    for (const char *fail : {"1", ""}) {
        SCOPED_TRACE(*fail ? "a failed generate" : "a good generate");
        fs::remove(t / "hold.started");
        fs::remove(t / "job.done");
        int stay[2];
        ASSERT_EQ(pipe(stay), 0);
        pid_t launcher = fork();
        if (launcher == 0) {
            close(stay[1]);
            setenv("FAKE_HOLD", hold.c_str(), 1);
            setenv("FAKE_FAIL", fail, 1);
            int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, 2);
            codegen_hooks hooks = configure_child(root, pack);
            char out[1100], message[1024];
            const bool ok = hooks.generate && hooks.generate(rom.c_str(), out, sizeof out, message, sizeof message,
                                                             nullptr, nullptr) == 1;
            std::ofstream(t / "job.tmp") << (ok ? "generated" : "failed");
            fs::rename(t / "job.tmp", t / "job.done");
            char c;
            while (read(stay[0], &c, 1) > 0) {
            } // open until the test is done with it
            _exit(0);
        }
        close(stay[0]);
        const bool running = wait_for(t / "hold.started", 90);
        program_result during = prepare();
        EXPECT_EQ(write(release, "go\n", 3), 3);
        const bool ended = wait_for(t / "job.done", 90);
        program_result after = prepare();
        close(stay[1]);
        int status = 0;
        waitpid(launcher, &status, 0);
        EXPECT_TRUE(running);
        EXPECT_EQ(during.exit_code, 5);
        EXPECT_EQ(during.out, "progress 0.00 Checking the setup pack\n");
        EXPECT_NE(during.err.find(refusal()), std::string::npos) << during.err;
        EXPECT_TRUE(ended);
        EXPECT_EQ(slurp(t / "job.done"), *fail ? "failed" : "generated");
        EXPECT_EQ(after.exit_code, 0) << after.err;
        EXPECT_EQ(after.out, kFullRun);
    }
    close(release);
}

// A cmake that always reports success: configuring writes a cache, building
// writes the program; each prints its line.
std::string stub_cmake(const std::string &configure_line, const std::string &build_line)
{
    return "#!/bin/sh\nif [ \"$1\" = --build ]; then\n  : > \"$2/quarnel\"\n  echo '" + build_line +
           "'\n  exit 0\nfi\nmkdir -p \"$4\"\necho \"CMAKE_CACHEFILE_DIR:INTERNAL=$4\" > \"$4/CMakeCache.txt\"\necho '" +
           configure_line + "'\nexit 0\n";
}

TEST_F(Pipeline, AFailedBuildStartsNothing)
{
    struct failure {
        const char *name;
        std::string cmake;
        std::string source;
        const char *logged;
    };
    const failure cases[] = {
        {"compile error", "", std::string(kGameSource) + "\nthis is not C;\n", "error"},
        {"silent cmake exiting 3", "#!/bin/sh\nexit 3\n", kGameSource, ""},
        // Tools that report success while their output says the build failed.
        {"a FAILED line, status 0", stub_cmake("", "FAILED: CMakeFiles/quarnel.dir/x.c.o"), kGameSource, "FAILED: "},
        {"build stopped in any case, status 0", stub_cmake("", "ninja: Build Stopped: subcommand failed."), kGameSource,
         "Build Stopped"},
        {"a CMake error while configuring, status 0", stub_cmake("CMake Error at CMakeLists.txt:3 (message):", ""),
         kGameSource, "CMake Error"},
    };
    for (const failure &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(t / "marker.txt");
        fs::remove_all(root / "build");
        if (!c.cmake.empty())
            put(pack / "bin/cmake", c.cmake, true);
        std::string script = write_helper(root, pack, "", false);
        ASSERT_FALSE(script.empty());
        EXPECT_EQ(slurp(script).find("--rom"), std::string::npos);
        put(root / "src/gen/dispatch_v2.c", c.source);
        program_result r = run_program({"/usr/bin/timeout", "120", "/bin/bash", script}, options());
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_TRUE(r.out.find("Build failed. Fix the errors above, then rebuild manually.") != std::string::npos ||
                    r.out.find("Configure failed. Fix the errors above, then retry.") != std::string::npos)
            << r.out;
        EXPECT_FALSE(fs::exists(t / "marker.txt"));
        if (*c.logged) {
            EXPECT_NE(slurp(root / "build/vendrel_rebuild.log").find(c.logged), std::string::npos);
        }
    }
}

TEST_F(Pipeline, RelaunchStartsOnlyTheHelperItWrote)
{
    put(root / "src/gen/dispatch_v2.c", kGameSource);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("GAME_MARKER", (t / "marker.txt").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("PELLOMAR");
        static std::string cfg = (t / "rom.cfg").string();
        codegen_use_rom_cfg(nullptr, [](const char *p) -> int {
            std::ofstream(cfg) << p << "\n";
            return 1;
        });
        configure_child(root, pack);
        char out[1100], message[512];
        if (!codegen_schedule_rebuild("/roms/q.sfc", out, sizeof out, message, sizeof message, nullptr, nullptr))
            _exit(2);
        if (std::getenv("WRONG"))
            codegen_relaunch_helper("/bin/true", "/roms/q.sfc");
        codegen_relaunch_helper(out, "/roms/q.sfc");
        _exit(3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(t / "rom.cfg"), "/roms/q.sfc\n");
    // Detached, with its output appended to the log.
    EXPECT_EQ(wait_for_text(t / "marker.txt", "--launcher\n", 90), "--launcher\n");
    // Each line once: the helper's own output already goes to the log.
    std::string log = slurp(root / "build/vendrel_rebuild.log");
    EXPECT_EQ(count(log, "Waiting for Game to exit..."), 1u) << log;
    EXPECT_EQ(count(log, "Linking C executable quarnel"), 1u) << log;
    EXPECT_EQ(count(log, "-- Configuring done"), 1u) << log;
}

TEST_F(Pipeline, RelaunchRefusals)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2);
        codegen_relaunch_helper("", nullptr);
        _exit(3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    // A command line is no program's name: nothing splits it, nothing starts.
    pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2);
        std::string marker = (t / "marker.txt").string();
        codegen_relaunch_helper(("/bin/touch " + marker).c_str(), nullptr);
        _exit(3);
    }
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_FALSE(fs::exists(t / "marker.txt"));
}

// A program a finished build pass handed over (one that is not this run's
// rebuild helper): started as named, in the project root, with the ROM the
// relaunch rule gives. Each run is a child process, since the relaunch ends
// the process.
TEST_F(Pipeline, RelaunchStartsTheProgramABuildPassHandedOver)
{
    // Writes its folder and its arguments, one a line, once complete.
    const std::string recorder =
        "#!/bin/sh\nprintf '%s\\n' \"$(pwd -P)\" \"$@\" > \"$MARK.tmp\" && mv \"$MARK.tmp\" \"$MARK\"\n";
    put(t / "optimized" / "quarnel", recorder, true);
    // A bare name is a file in the current folder, never one found on PATH.
    put(t / "here" / "quarnel-pgo", recorder, true);
    put(t / "bin" / "quarnel-pgo", "#!/bin/sh\n: > \"$MARK.from-path\"\n", true);
    struct relaunch_case {
        const char *name;
        std::string program;
        const char *pellomar;
        const char *given_rom;
        const char *remembered; // rom.cfg before the relaunch, or null
        std::string started;    // the recorder's lines
    };
    const std::string r = fs::canonical(root).string();
    const relaunch_case cases[] = {
        {"the ROM just remembered", (t / "optimized" / "quarnel").string(), nullptr, "/roms/q.sfc", nullptr,
         r + "\n--rom\n/roms/q.sfc\n"},
        {"the remembered ROM when none is given", (t / "optimized" / "quarnel").string(), nullptr, "",
         "/roms/old.sfc", r + "\n--rom\n/roms/old.sfc\n"},
        {"no ROM anywhere", (t / "optimized" / "quarnel").string(), nullptr, "", nullptr, r + "\n--launcher\n"},
        {"PELLOMAR=1 takes the given ROM only", (t / "optimized" / "quarnel").string(), "1", "", "/roms/old.sfc",
         r + "\n--launcher\n"},
        {"PELLOMAR=1 with a ROM, blanks and quotes kept", (t / "optimized" / "quarnel").string(), "1",
         "/roms/a \"b\" $(c).sfc", nullptr, r + "\n--rom\n/roms/a \"b\" $(c).sfc\n"},
        {"a bare name", "quarnel-pgo", nullptr, "", nullptr, r + "\n--launcher\n"},
    };
    for (const relaunch_case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path mark = t / "started.txt", cfg = t / "rom.cfg", err = t / "relaunch.err";
        fs::remove(mark);
        fs::remove(cfg);
        if (c.remembered)
            put(cfg, std::string(c.remembered) + "\n");
        pid_t pid = fork();
        if (pid == 0) {
            setenv("MARK", mark.c_str(), 1);
            setenv("PATH", ((t / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
            if (c.pellomar)
                setenv("PELLOMAR", c.pellomar, 1);
            else
                unsetenv("PELLOMAR");
            if (chdir((t / "here").c_str()) != 0)
                _exit(4);
            int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err_fd, 2);
            static std::string cfg_path;
            cfg_path = cfg.string();
            codegen_use_rom_cfg(
                [](char *out, size_t size) -> int {
                    std::string line;
                    std::ifstream in(cfg_path);
                    if (!std::getline(in, line) || line.empty() || line.size() + 1 > size)
                        return 0;
                    std::memcpy(out, line.c_str(), line.size() + 1);
                    return 1;
                },
                [](const char *path) -> int {
                    std::ofstream(cfg_path) << path << "\n";
                    return 1;
                });
            configure_child(root, pack);
            codegen_relaunch_helper(c.program.c_str(), c.given_rom);
            _exit(3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(err);
        if (WEXITSTATUS(status) != 0)
            continue;
        EXPECT_NE(slurp(err).find("vendrel-codegen: relaunching " + c.program + "\n"), std::string::npos)
            << slurp(err);
        EXPECT_EQ(wait_for_text(mark, c.started, 60), c.started);
        EXPECT_FALSE(fs::exists(t / "started.txt.from-path"));
    }
}

// Every file of the tree dated an hour earlier, in the order it had.
void age_tree(const fs::path &root)
{
    for (const auto &e : fs::recursive_directory_iterator(root))
        if (!e.is_symlink())
            fs::last_write_time(e.path(), fs::last_write_time(e.path()) - std::chrono::hours(1));
}

TEST_F(Pipeline, ARebuildWithNothingToRelinkStartsTheGame)
{
    ASSERT_EQ(prepare().exit_code, 0);
    age_tree(root);
    const auto built = fs::last_write_time(root / "build/quarnel");
    // The generator leaves an output it would not change untouched: the
    // build then has nothing to do and the program keeps its date.
    program_result again = prepare({{"FAKE_KEEP", "1"}});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    ASSERT_EQ(fs::last_write_time(root / "build/quarnel"), built);
    std::string script = write_helper(root, pack, "", false);
    ASSERT_FALSE(script.empty());
    program_result r = run_program({"/usr/bin/timeout", "120", "/bin/bash", script}, options());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Build failed"), std::string::npos) << r.out;
    EXPECT_EQ(slurp(t / "marker.txt"), "--launcher\n");
}

// A pack unpacked by a player whose files get group write (umask 002, or a
// zip holding 0775 modes) is the player's own.
TEST_F(Pipeline, APackUnpackedGroupWritableBuilds)
{
    fs::remove_all(root);
    const mode_t old_mask = umask(002);
    make_root(t / "root");
    umask(old_mask);
    fs::permissions(root / "quarnel", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                                          fs::perms::others_exec);
    ASSERT_NE(fs::status(root).permissions() & fs::perms::group_write, fs::perms::none);
    ASSERT_NE(fs::status(root / "vendrel/vendrel_cli.py").permissions() & fs::perms::group_write, fs::perms::none);
    program_result r = prepare();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, kFullRun);
    EXPECT_TRUE(fs::exists(root / "build/quarnel"));
}

TEST_F(Pipeline, AnotherUsersPackIsRefusedByName)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the tree to another user";
    ASSERT_EQ(lchown((root / "vendrel/vendrel_cli.py").c_str(), 4242, 4242), 0);
    program_result r = prepare();
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, "progress 0.00 Checking the setup pack\n");
    EXPECT_NE(r.err.find("vendrel-codegen: " + root.string() + " is not used as the setup pack: " +
                         (root / "vendrel/vendrel_cli.py").string() + " belongs to another user (uid 4242)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("prepare: this folder is not a setup pack\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root / "generator_argv.json"));
}

// The rebuild log's name holding a FIFO or a link: nothing hangs, and no
// line lands anywhere but in a log of our own.
TEST_F(Pipeline, TheRebuildLogIsNeverAFifoOrALink)
{
    fs::create_directories(root / "build");
    const fs::path log = root / "build/vendrel_rebuild.log";
    ASSERT_EQ(mkfifo(log.c_str(), 0644), 0);
    program_result fifo = prepare();
    EXPECT_EQ(fifo.exit_code, 0) << fifo.err;
    EXPECT_NE(fifo.err.find("vendrel-codegen: no rebuild log at " + log.string() + ": it is not a regular file"),
              std::string::npos)
        << fifo.err;
    EXPECT_TRUE(fs::is_fifo(log));

    fs::remove(log);
    const fs::path elsewhere = t / "elsewhere.txt";
    put(elsewhere, "keep\n");
    fs::create_symlink(elsewhere, log);
    program_result link = prepare();
    EXPECT_EQ(link.exit_code, 0) << link.err;
    EXPECT_NE(link.err.find("vendrel-codegen: no rebuild log at " + log.string() + ": it is a link"),
              std::string::npos)
        << link.err;
    // The deferred helper: run by hand, and detached by the relaunch.
    std::string script = write_helper(root, pack, "", false);
    ASSERT_FALSE(script.empty());
    program_result helper = run_program({"/usr/bin/timeout", "120", "/bin/bash", script}, options());
    EXPECT_EQ(helper.exit_code, 0) << helper.out << helper.err;
    EXPECT_NE(helper.out.find(log.string() + " is not a regular file"), std::string::npos) << helper.out;
    EXPECT_EQ(slurp(t / "marker.txt"), "--launcher\n");
    EXPECT_EQ(slurp(elsewhere), "keep\n");
    EXPECT_TRUE(fs::is_symlink(log));
}

// A phase text that holds a line feed and what looks like a progress line.
TEST_F(Pipeline, AGeneratorsTextCannotForgeAProgressLine)
{
    program_result r = prepare({{"FAKE_MESSAGE", "Translating\nprogress 1.00 Ready to play\x1b[2K"}, {"FAKE_FAIL", "1"}});
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.out, "progress 0.00 Checking the setup pack\n"
                     "progress 0.30 Recompiling the game from your ROM\n"
                     "progress 0.31 Starting vendrel generate…\n"
                     "progress 0.44 Translating?progress 1.00 Ready to play?[2K\n");
}

// Alive and not a zombie.
bool running(pid_t pid)
{
    std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return !stat.empty() && paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

TEST_F(Pipeline, TheGeneratorsExitEndsThePrepareWhateverItLeftRunning)
{
    program_result r = prepare({{"FAKE_BACKGROUND", "1"}});
    long generator = 0, child = 0;
    std::istringstream(slurp(root / "background.pids")) >> generator >> child;
    ASSERT_GT(child, 0);
    const bool left_running = running((pid_t)child);
    kill(-(pid_t)generator, SIGKILL); // the leftover's group, which the generator led
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(left_running) << "the prepare waited for the generator's background process";
    EXPECT_EQ(r.out, kFullRun);
}

TEST_F(Pipeline, APrepareEndedBySignalEndsItsGenerator)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        long generator = 0, child = 0;
        const pid_t prepare_pid = start_hanging_prepare(false, generator, child);
        ASSERT_GT(prepare_pid, 0);
        ASSERT_GT(child, 0);
        kill(prepare_pid, sig);
        int status = 0;
        waitpid(prepare_pid, &status, 0);
        const bool generator_left = running((pid_t)generator), child_left = running((pid_t)child);
        kill(-(pid_t)generator, SIGKILL); // whatever a failed run left
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_FALSE(generator_left);
        EXPECT_FALSE(child_left);
    }
}

// Started with the hangup ignored (nohup), the prepare leaves it ignored
// while its generator runs, and still ends its generator on SIGTERM.
TEST_F(Pipeline, APrepareKeepsAnIgnoredHangupIgnored)
{
    long generator = 0, child = 0;
    const pid_t prepare_pid = start_hanging_prepare(true, generator, child);
    ASSERT_GT(prepare_pid, 0);
    ASSERT_GT(generator, 0);
    // The generator runs, so the prepare's stop handlers are in place.
    unsigned long long ignored = 0, caught = 0;
    std::istringstream status(slurp("/proc/" + std::to_string(prepare_pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigIgn:", 0) == 0)
            ignored = std::stoull(line.substr(7), nullptr, 16);
        if (line.rfind("SigCgt:", 0) == 0)
            caught = std::stoull(line.substr(7), nullptr, 16);
    }
    const unsigned long long bit = 1ull << (SIGHUP - 1), term = 1ull << (SIGTERM - 1);
    kill(prepare_pid, SIGTERM);
    int wait_status = 0;
    waitpid(prepare_pid, &wait_status, 0);
    const bool generator_left = running((pid_t)generator);
    kill(-(pid_t)generator, SIGKILL); // whatever a failed run left
    EXPECT_TRUE(ignored & bit) << std::hex << ignored;
    EXPECT_TRUE(caught & term) << std::hex << caught;
    EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGTERM) << wait_status;
    EXPECT_FALSE(generator_left);
}

TEST_F(Pipeline, HandOverToTheRebuiltProgram)
{
    fs::path rebuilt = root / "build/quarnel";
    put(rebuilt, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$GAME_MARKER\"\n", true);
    auto older = fs::file_time_type::clock::now() - std::chrono::hours(2);
    fs::last_write_time(root / "quarnel", older);
    auto start = [&](const fs::path &program, std::vector<std::pair<std::string, std::string>> extra = {}) {
        fs::remove(t / "marker.txt");
        return run_program({"/usr/bin/timeout", "60", program.string(), "--launcher"}, options(std::move(extra)));
    };

    program_result r = start(root / "quarnel");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(slurp(t / "marker.txt"), "--launcher\n");
    EXPECT_NE(r.err.find("vendrel-codegen: this is the setup build; the rebuilt game is " +
                         (root / "build/quarnel").string() +
                         " — starting it instead"),
              std::string::npos)
        << r.err;

    r = start(root / "quarnel", {{"VENDREL_NO_HANDOFF", "0"}});
    EXPECT_EQ(slurp(t / "marker.txt"), "--launcher\n");
    r = start(root / "quarnel", {{"VENDREL_NO_HANDOFF", "1"}});
    EXPECT_FALSE(fs::exists(t / "marker.txt"));

    // PELLOMAR=1 passes the remembered ROM on.
    put(root / "rom.cfg", rom.string() + "\n");
    r = start(root / "quarnel", {{"PELLOMAR", "1"}});
    EXPECT_EQ(slurp(t / "marker.txt"), "--rom\n" + rom.string() + "\n");

    fs::last_write_time(root / "quarnel", fs::file_time_type::clock::now());
    fs::last_write_time(rebuilt, older);
    r = start(root / "quarnel");
    EXPECT_FALSE(fs::exists(t / "marker.txt"));
    EXPECT_NE(r.err.find("vendrel-codegen: " + (root / "quarnel").string() + " is newer than the rebuilt game"),
              std::string::npos)
        << r.err;

    // The rebuilt program itself, however it is reached.
    fs::copy_file(kProgram, rebuilt, fs::copy_options::overwrite_existing);
    fs::create_symlink(rebuilt, t / "link");
    for (const fs::path &p : {rebuilt, t / "link", root / "build/./quarnel"}) {
        SCOPED_TRACE(p.string());
        r = start(p);
        EXPECT_FALSE(fs::exists(t / "marker.txt"));
        EXPECT_EQ(r.err.find("starting it instead"), std::string::npos) << r.err;
    }
}

} // namespace
