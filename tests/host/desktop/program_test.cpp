// The built program, run as a player would start it: exit codes and texts.
#include "host/config/config.h"
#include "tests/host/desktop/box_display.h"
#include "tests/host/desktop/installed_pack.h"
#include "tests/host/desktop/run_program.h"
#include "tests/support/busy_cores.h"
#include "tests/support/outside_tools.h"
#include "tests/support/test_folders.h"
#include "tests/support/x_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string kProgram = std::string(VENDREL_BINARY_DIR) + "/" VENDREL_PROGRAM_NAME;
const std::string kProbe = std::string(VENDREL_BINARY_DIR) + "/tests/host/crash_probe";

program_options headless(const std::string &cwd)
{
    program_options o;
    o.cwd = cwd;
    o.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_VIDEO_DRIVER", "offscreen"}, {"SDL_AUDIO_DRIVER", "dummy"},
             {"VENDREL_NO_LAUNCHER", ""}, {"VENDREL_ALLOW_UNVERIFIED_ROM", ""}, {"DISPLAY", ""},
             {"WAYLAND_DISPLAY", ""}, {"VENDREL_CRASH_TEST", ""}};
    return o;
}

fs::path fresh_dir(const std::string &name) { return test_folders::in_build(name); }

std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A copy of the program alone in a folder, as a player unpacks it.
fs::path copy_program(const fs::path &dir)
{
    fs::path exe = dir / VENDREL_PROGRAM_NAME;
    fs::copy_file(kProgram, exe, fs::copy_options::overwrite_existing);
    return exe;
}

// The program under a name of its own in the test's folder (a hard link, a
// copy where none can be made): it moves into its own folder at start-up, so
// what a run leaves (config.ini, the crash reports) stays in the test's
// folder rather than in the build folder that other tests share.
fs::path own_program(const fs::path &dir) { return program_in(dir, kProgram, false); }

std::vector<fs::path> crash_copies(const fs::path &dir)
{
    std::vector<fs::path> out;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("crash_report_", 0) == 0)
            out.push_back(e.path());
    return out;
}

// The run-path elements (RUNPATH or RPATH) of the programs and shared
// libraries below folder that the loader would read from the working
// folder: empty ones and relative ones ("$ORIGIN" is the file's own folder).
// One "<file>: [<run path>]" for each file that has any.
std::vector<std::string> run_paths_from_the_working_folder(const fs::path &folder,
                                                           const std::vector<std::string> &skipped = {})
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path path = it->path();
        if (it->is_directory(ec) && std::find(skipped.begin(), skipped.end(), path.filename()) != skipped.end()) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink(ec) || !it->is_regular_file(ec))
            continue;
        // ELF, executable or shared object (objects and archives have no
        // run path).
        unsigned char head[18] = {};
        std::ifstream(path, std::ios::binary).read(reinterpret_cast<char *>(head), sizeof head);
        if (std::memcmp(head, "\177ELF", 4) != 0 || head[5] != 1 || (head[16] != 2 && head[16] != 3))
            continue;
        program_result r = run_program({kReadelf.path, "-d", "-W", path.string()}, {});
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("(RUNPATH)") == std::string::npos && line.find("(RPATH)") == std::string::npos)
                continue;
            const size_t open = line.find('['), close = line.rfind(']');
            if (open == std::string::npos || close == std::string::npos || close < open)
                continue;
            const std::string value = line.substr(open + 1, close - open - 1);
            bool from_working_folder = false;
            for (size_t start = 0;;) {
                const size_t end = std::min(value.find(':', start), value.size());
                const std::string element = value.substr(start, end - start);
                from_working_folder = from_working_folder ||
                                      !(element.rfind("/", 0) == 0 || element.rfind("$ORIGIN", 0) == 0 ||
                                        element.rfind("${ORIGIN}", 0) == 0);
                if (end == value.size())
                    break;
                start = end + 1;
            }
            if (from_working_folder)
                found.push_back(path.string() + ": [" + value + "]");
        }
    }
    return found;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kProgram))
            GTEST_SKIP() << "the program is not built (no SDL3)";
    }
};

} // namespace

TEST_F(Program, CommandLineErrorsAndHelp)
{
    fs::path dir = fresh_dir("cli");
    const std::string exe = own_program(dir).string();
    struct row {
        std::vector<std::string> args;
        int code;
        std::string err_begins;
    } rows[] = {
        {{"--launcher", "--no-launcher"}, 2, "--launcher and --no-launcher are mutually exclusive\n\nusage: "},
        {{"--bogus"}, 2, "unknown option: --bogus\n\nusage: "},
        {{"x.sfc", "--rom"}, 2, "--rom requires a path\n\nusage: "},
        {{"--coverage-capture=ON"}, 2, "--coverage-capture requires on or off\n"},
        {{"--prepare"}, 2, "prepare: no ROM (pass --rom <path>)\n"},
        {{"--help"}, 0, "usage: "},
        {{"-h"}, 0, "usage: "},
    };
    for (const row &r : rows) {
        std::vector<std::string> args = {exe};
        args.insert(args.end(), r.args.begin(), r.args.end());
        program_result res = run_program(args, headless(dir.string()));
        EXPECT_EQ(res.exit_code, r.code) << r.args[0] << "\n" << res.err;
        size_t at = res.err.find(r.err_begins);
        EXPECT_NE(at, std::string::npos) << r.args[0] << "\n" << res.err;
    }
    program_result help = run_program({exe, "-h"}, headless(dir.string()));
    EXPECT_NE(help.err.find("usage: " + exe + " [options] [<rom>]\n\n"
                            "  <rom>                 ROM to run. Optional: the launcher or a\n"
                            "                        cached rom.cfg supplies one otherwise.\n"),
              std::string::npos)
        << help.err;
    EXPECT_NE(help.err.find("  --coverage-capture=on|off override capture for this run.\n"), std::string::npos);
    EXPECT_NE(help.err.find("  --help, -h            this message.\n"), std::string::npos);
}

TEST_F(Program, IncompleteDescriptorExitsWithTwo)
{
    program_result r = run_program({kProbe, "incomplete-descriptor"}, headless(fresh_dir("desc").string()));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "vendrel_desktop_main: descriptor needs display_name and game_info\n");
}

TEST_F(Program, AnchorsToItsFolderAndWritesTheDefaultConfig)
{
    fs::path exe_dir = fresh_dir("anchor/app");
    fs::path elsewhere = fresh_dir("anchor/elsewhere");
    fs::path exe = copy_program(exe_dir);
    program_result r = run_program({exe.string(), "--no-launcher", "missing.sfc"}, headless(elsewhere.string()));
    EXPECT_NE(r.err.find("[Launcher] Config/saves anchored to '" + exe_dir.string() + "/'."), std::string::npos)
        << r.err;
    ASSERT_TRUE(fs::exists(exe_dir / "config.ini")) << r.err;
    EXPECT_EQ(slurp(exe_dir / "config.ini"), std::string(config_default_text()));
    EXPECT_FALSE(fs::exists(elsewhere / "config.ini"));
    EXPECT_NE(r.out.find("[config.ini] Generated config.ini in the anchored directory\n"), std::string::npos);
}

TEST_F(Program, AReadOnlyFolderLeavesTheWorkingDirectory)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as an unprivileged user";
    // Under /tmp, so the unprivileged user can reach the program and SDL.
    char base_template[] = "/tmp/vendrel-readonly-XXXXXX";
    ASSERT_NE(mkdtemp(base_template), nullptr);
    fs::path base = base_template;
    fs::path exe_dir = base / "app", cwd = base / "cwd";
    fs::create_directories(exe_dir);
    fs::create_directories(cwd);
    fs::path exe = copy_program(exe_dir);
    fs::path sdl = VENDREL_SDL3_LIBRARY;
    fs::copy_file(sdl, exe_dir / "libSDL3.so.0", fs::copy_options::overwrite_existing);
    const fs::perms read_only = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(base, read_only);
    fs::permissions(exe_dir, read_only);
    fs::permissions(cwd, fs::perms::all);
    program_options o = headless(cwd.string());
    o.env.push_back({"LD_LIBRARY_PATH", exe_dir.string()});
    o.uid = 65534;
    program_result r = run_program({exe.string(), "--no-launcher", "missing.sfc"}, o);
    EXPECT_NE(r.err.find("[Launcher] Executable directory '" + exe_dir.string() +
                         "/' is not writable; config and saves stay in the current directory."),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(exe_dir / "config.ini"));
    EXPECT_TRUE(fs::exists(cwd / "config.ini"));
    EXPECT_NE(r.out.find("[config.ini] Generated config.ini in the current directory\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("anchored directory"), std::string::npos) << r.out;
    fs::remove_all(base);
}

TEST_F(Program, WithoutAConsoleItLogsBesideItselfAndRotates)
{
    fs::path dir = fresh_dir("nolog");
    fs::path exe = copy_program(dir);
    program_options o = headless(dir.string());
    o.close_stderr = true;
    for (int run = 1; run <= 5; ++run) {
        program_result r = run_program({exe.string(), "--bogus-" + std::to_string(run)}, o);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "");
    }
    // Newest in QuarnelInSkarrowVendrel.log, then .1 to .3; the first two runs are gone.
    EXPECT_NE(slurp(dir / VENDREL_PROGRAM_NAME ".log").find("unknown option: --bogus-5"), std::string::npos);
    EXPECT_NE(slurp(dir / VENDREL_PROGRAM_NAME ".1.log").find("unknown option: --bogus-4"), std::string::npos);
    EXPECT_NE(slurp(dir / VENDREL_PROGRAM_NAME ".2.log").find("unknown option: --bogus-3"), std::string::npos);
    EXPECT_NE(slurp(dir / VENDREL_PROGRAM_NAME ".3.log").find("unknown option: --bogus-2"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / VENDREL_PROGRAM_NAME ".4.log"));
}

// Started without a console (stderr closed, on /dev/null or on the
// journal's stream, as a desktop menu or a service starts it) the program
// logs beside itself; on a terminal, a pipe or a socket someone chose, the
// text goes there and no log is written.
TEST_F(Program, OnlyWithoutAConsoleItLogsBesideItself)
{
    struct row {
        const char *name;
        bool logs;
    } rows[] = {{"closed", true},   {"null", true},     {"journal", true},
                {"pipe", false},    {"terminal", false}, {"other-socket", false}};
    for (const row &c : rows) {
        const std::string name = c.name;
        fs::path dir = fresh_dir("console/" + name);
        fs::path exe = copy_program(dir);
        program_options o = headless(dir.string());
        int keep[2] = {-1, -1}; // what stays open in this process until the run ends
        if (name == "closed") {
            o.close_stderr = true;
        } else if (name == "null") {
            keep[0] = o.stderr_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        } else if (name == "terminal") {
            keep[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(keep[0], 0);
            ASSERT_EQ(grantpt(keep[0]), 0);
            ASSERT_EQ(unlockpt(keep[0]), 0);
            keep[1] = o.stderr_fd = open(ptsname(keep[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_TRUE(isatty(o.stderr_fd));
        } else if (name == "journal" || name == "other-socket") {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, keep), 0);
            o.stderr_fd = keep[1];
            struct stat st;
            ASSERT_EQ(fstat(keep[1], &st), 0);
            // The other socket is named too, one inode off, as a stale name
            // from the parent's own journal stream would be.
            const unsigned long long ino = (unsigned long long)st.st_ino + (name == "journal" ? 0 : 1);
            o.env.push_back({"JOURNAL_STREAM", std::to_string((unsigned long long)st.st_dev) + ":" +
                                                   std::to_string(ino)});
        }
        program_result r = run_program({exe.string(), "--bogus-" + name}, o);
        for (int fd : keep)
            if (fd >= 0)
                close(fd);
        EXPECT_EQ(r.exit_code, 2) << name;
        const fs::path log = dir / VENDREL_PROGRAM_NAME ".log";
        EXPECT_EQ(fs::exists(log), c.logs) << name;
        if (c.logs) {
            EXPECT_NE(slurp(log).find("unknown option: --bogus-" + name), std::string::npos) << name;
        }
        if (name == "pipe") {
            EXPECT_NE(r.err.find("unknown option: --bogus-pipe"), std::string::npos) << r.err;
        }
    }
}

// A desktop that connects the program's stderr to the journal itself sets
// no JOURNAL_STREAM: the socket's peer, the journal's own socket, tells.
// Shown with a stand-in journal socket on a /run of the child's own.
TEST_F(Program, OnTheJournalsSocketWithoutItsNameItStillLogs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private /run with a stand-in journal socket";
    fs::path dir = fresh_dir("console/journal-peer");
    fs::path exe = copy_program(dir);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
            _exit(90);
        mkdir("/run/systemd", 0755);
        mkdir("/run/systemd/journal", 0755);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "/run/systemd/journal/stdout");
        const int journal = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int stream = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (journal < 0 || stream < 0 || bind(journal, (sockaddr *)&address, sizeof address) != 0 ||
            listen(journal, 1) != 0 || connect(stream, (sockaddr *)&address, sizeof address) != 0)
            _exit(91);
        program_options o = headless(dir.string());
        o.env.push_back({"JOURNAL_STREAM", ""});
        o.stderr_fd = stream;
        const program_result r = run_program({exe.string(), "--bogus-peer"}, o);
        _exit(r.exit_code == 2 ? 0 : 92);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 90)
        GTEST_SKIP() << "no private mount namespace here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(slurp(dir / VENDREL_PROGRAM_NAME ".log").find("unknown option: --bogus-peer"), std::string::npos);
}

TEST_F(Program, ARomThatFailsVerificationIsRefused)
{
    fs::path dir = fresh_dir("refused");
    fs::path rom = dir / "wrong.sfc";
    std::ofstream(rom, std::ios::binary) << std::string(65536, '\x42');
    program_result r =
        run_program({own_program(dir).string(), "--no-launcher", rom.string()}, headless(dir.string()));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("[Launcher] Warning: the ROM given on the command line is not verified"),
              std::string::npos);
    EXPECT_NE(r.err.find("[Launcher] ROM refused: '" + rom.string() + "'\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\n\nYour file: " + rom.string()), std::string::npos);
    EXPECT_NE(r.err.find("Select the correct ROM in Pellomar (or in this game's launcher) and press Play again."),
              std::string::npos);
    EXPECT_EQ(r.err.find("SDL init ok"), std::string::npos) << "nothing opens for a refused ROM";
}

// Started on a ROM, the setup build stops at its game entry; the message
// depends on whether the program stands in a setup pack.
TEST_F(Program, TheSetupBuildReachesItsGameEntry)
{
    struct row {
        const char *name;
        bool pack;
        const char *message;
    } rows[] = {
        {"setup-pack", true,
         "Error: This is a setup build with no recompiled game code.\n"
         "Start it with --launcher and use \"Generate & rebuild\" with your own ROM; the rebuilt executable in "
         "build/ is the playable one.\n"},
        {"setup-lone", false,
         "Error: This is a setup build with no recompiled game code.\n"
         "This folder is not a setup pack, so its launcher has no \"Generate & rebuild\". A setup pack is the "
         "title's project folder: this program with its assets/ folder beside it, vendrel/vendrel_cli.py (the "
         "title's generator), dravik/bank00.cfg and the title's CMake project; it comes with the title's "
         "distribution. Start the program there with --launcher and use \"Generate & rebuild\" with your own "
         "ROM.\n"},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.name);
        fs::path dir = fresh_dir(c.name);
        fs::path exe = copy_program(dir);
        if (c.pack) {
            fs::create_directories(dir / "vendrel");
            fs::create_directories(dir / "dravik");
            std::ofstream(dir / "vendrel/vendrel_cli.py") << "# generator\n";
            std::ofstream(dir / "dravik/bank00.cfg") << "# banks\n";
        }
        fs::path rom = dir / "any.sfc";
        std::ofstream(rom, std::ios::binary) << std::string(65536, '\x42');
        program_options o = headless(dir.string());
        o.env.push_back({"VENDREL_ALLOW_UNVERIFIED_ROM", "1"});
        o.env.push_back({"VENDREL_PROJECT_ROOT", ""});
        program_result r = run_program({exe.string(), "--no-launcher", rom.string()}, o);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("rom loaded: 65536 bytes"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A stop by design, not a crash: no fatal record, no dated report.
        EXPECT_NE(r.err.find("] stop: This is a setup build with no recompiled game code.\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("FATAL"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("crash report preserved"), std::string::npos) << r.err;
        EXPECT_TRUE(crash_copies(dir).empty());
    }
}

TEST_F(Program, AnOversizedRomIsNeverRead)
{
    fs::path dir = fresh_dir("oversized");
    fs::path rom = dir / "huge.sfc";
    { std::ofstream(rom, std::ios::binary) << 'x'; }
    fs::resize_file(rom, 65u * 1024 * 1024); // sparse: nothing is really written
    program_options o = headless(dir.string());
    o.env.push_back({"VENDREL_ALLOW_UNVERIFIED_ROM", "1"});
    program_result r = run_program({own_program(dir).string(), "--no-launcher", rom.string()}, o);
    EXPECT_EQ(r.exit_code, 1);
    // Refused by the check, whose refusal the unverified switch cannot pass.
    EXPECT_NE(r.err.find("[Launcher] ROM refused: '" + rom.string() +
                         "'\nThis file is too large to be a ROM (it is over 64 MiB), so it was not read.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("rom loaded"), std::string::npos);
    // A refusal, not a fatal error: no dated report.
    EXPECT_TRUE(crash_copies(dir).empty()) << r.err;
}

TEST_F(Program, CrashDrillAndRealFaults)
{
    fs::path dir = fresh_dir("crash");
    program_options o = headless(dir.string());
    o.env.push_back({"VENDREL_CRASH_TEST", "die"});
    program_result die = run_program({kProbe, "drill"}, o);
    EXPECT_EQ(die.exit_code, 1);
    EXPECT_NE(die.err.find("VENDREL_CRASH_TEST firing (mode=die)"), std::string::npos) << die.err;
    EXPECT_NE(die.err.find("FATAL: VENDREL_CRASH_TEST=die drill"), std::string::npos);
    EXPECT_NE(die.err.find("Error: VENDREL_CRASH_TEST=die drill\n"), std::string::npos);

    o.env.back() = {"VENDREL_CRASH_TEST", "fault"};
    program_result drill_fault = run_program({kProbe, "drill"}, o);
    EXPECT_EQ(drill_fault.exit_code, 128 + SIGSEGV);
    EXPECT_NE(drill_fault.err.find("*** SEH CRASH code=0xC0000005 at "), std::string::npos) << drill_fault.err;
    EXPECT_NE(drill_fault.err.find("    access violation: write at 0x"), std::string::npos) << drill_fault.err;

    o.env.back() = {"VENDREL_CRASH_TEST", ""};
    program_result segv = run_program({kProbe, "segv"}, o);
    EXPECT_EQ(segv.exit_code, 128 + SIGSEGV);
    EXPECT_NE(segv.err.find("last dravik func: probe_function ***"), std::string::npos) << segv.err;
    EXPECT_NE(segv.err.find("Dravik call stack (1 deep):\n  [0] probe_function\n"), std::string::npos);

    program_result ab = run_program({kProbe, "abort"}, o);
    EXPECT_EQ(ab.exit_code, 134);
    EXPECT_NE(ab.err.find("\n*** CRASH (signal 6) in dravik func: probe_function ***\n"), std::string::npos)
        << ab.err;
}

TEST_F(Program, TheDebugPortMustBeAWholePortNumber)
{
    fs::path dir = fresh_dir("debug-port");
    fs::path rom = dir / "any.sfc";
    std::ofstream(rom, std::ios::binary) << std::string(1024, '\x42');
    struct row {
        const char *value;
        bool valid;
    } rows[] = {
        {"80", true},    {"0x50", true},   {"070", true},    {"65535", true},   {"0", false},
        {"65536", false}, {"08", false},   {"80x", false},   {"0x", false},     {"-1", false},
        {"+80", false},  {" 80", false},   {"\t80", false},  {"\n80", false},   {"99999999999999999999", false},
    };
    const fs::path exe = own_program(dir);
    for (const row &r : rows) {
        program_options o = headless(dir.string());
        o.env.push_back({"VENDREL_ALLOW_UNVERIFIED_ROM", "1"});
        o.env.push_back({"VENDREL_DEBUG_PORT", r.value});
        program_result res = run_program({exe.string(), "--no-launcher", rom.string()}, o);
        std::string warning = std::string("[main] Ignoring invalid VENDREL_DEBUG_PORT='") + r.value + "'\n";
        EXPECT_EQ(res.err.find(warning) == std::string::npos, r.valid) << "'" << r.value << "'\n" << res.err;
        EXPECT_NE(res.err.find("SDL init ok"), std::string::npos) << "the port never stops the start";
    }
}

TEST_F(Program, TheFallbackChoiceTriesTheDialogWhenADisplayIsNamed)
{
    // A display that does not exist, with a D-Bus session named: the dialog
    // is tried (and fails) on the fallback ROM choice, long before the game
    // run initialises SDL. With neither a session nor zenity on PATH no
    // dialog is tried at all.
    fs::path dir = fresh_dir("dialog");
    fs::path exe = copy_program(dir);
    for (bool session : {true, false}) {
        SCOPED_TRACE(session ? "session" : "no session");
        program_options o = headless(dir.string());
        o.env = {{"SDL_VIDEODRIVER", ""}, {"SDL_VIDEO_DRIVER", ""}, {"SDL_AUDIO_DRIVER", "dummy"},
                 {"VENDREL_NO_LAUNCHER", ""}, {"VENDREL_ALLOW_UNVERIFIED_ROM", ""}, {"DISPLAY", ":97"},
                 {"WAYLAND_DISPLAY", ""}, {"VENDREL_CRASH_TEST", ""}, {"PATH", "/usr/bin:/bin"},
                 {"DBUS_SESSION_BUS_ADDRESS", session ? "unix:path=" + (dir / "no-bus").string() : ""},
                 {"LSAN_OPTIONS", "suppressions=" VENDREL_SOURCE_DIR "/tests/host/desktop/lsan.supp"}};
        program_result r = run_program({exe.string(), "--no-launcher"}, o);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err.find("[Launcher] The file dialog failed: ") != std::string::npos, session) << r.err;
        EXPECT_NE(r.err.find("[Launcher] No ROM selected - exiting.\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\nYou must legally own a copy of Quarnel in Skarrow.\n"), std::string::npos) << r.err;
    }
}

TEST_F(Program, TheKeyMapDumpProbesEachModifierSet)
{
    fs::path dir = fresh_dir("keymap-dump");
    fs::path exe = copy_program(dir);
    program_options o = headless(dir.string());
    o.env.push_back({"VENDREL_KEYMAP_DUMP", "1"});
    program_result r = run_program({exe.string(), "--no-launcher"}, o);
    // The default [KeyMap]: plain, Shift+ and Ctrl+ bindings each found as they are.
    EXPECT_NE(r.out.find("[keymap] VolumeUp = Keypad +\n"
                         "[keymap] VolumeDown = Keypad -\n"
                         "[keymap] SaveStateMenu = F11\n"
                         "[keymap] Rewind = F12\n"
                         "[keymap] Screenshot = (unbound among the probed keys)\n"
                         "[keymap] DisplayPerf = F\n"
                         "[keymap] Pause = Shift+P\n"
                         "[keymap] Reset = Ctrl+R\n"),
              std::string::npos)
        << r.out;
}

// The volume keys' old default on one row and the player's own key on the
// other: the start moves the old default to the keypad and rewrites
// config.ini, and the player's row stays as written, in the file and in the
// key map of every start after it.
TEST_F(Program, TheVolumeMigrationKeepsThePlayersOwnVolumeKey)
{
    fs::path dir = fresh_dir("volume-migration");
    fs::path exe = copy_program(dir);
    std::ofstream(dir / "config.ini") << "[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = J\n";
    program_options o = headless(dir.string());
    o.env.push_back({"VENDREL_KEYMAP_DUMP", "1"});
    program_result first = run_program({exe.string(), "--no-launcher"}, o);
    EXPECT_NE(first.err.find("config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - "
                             "(rewriting config.ini)\n"),
              std::string::npos)
        << first.err;
    const std::string config = slurp(dir / "config.ini");
    EXPECT_EQ(config.rfind("[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = J\n", 0), 0u) << config;
    program_result next = run_program({exe.string(), "--no-launcher"}, o);
    EXPECT_EQ(next.err.find("config: VolumeUp/VolumeDown moved"), std::string::npos) << next.err;
    // J is no probed key: the keypad's minus is not the row's.
    EXPECT_NE(next.out.find("[keymap] VolumeUp = Keypad +\n[keymap] VolumeDown = (unbound among the probed keys)\n"),
              std::string::npos)
        << next.out;
    EXPECT_EQ(slurp(dir / "config.ini"), config);
}

TEST_F(Program, SkipLauncherTakesTheCachedRomOnlyWhileItCanBeRead)
{
    for (bool present : {true, false}) {
        fs::path dir = fresh_dir(present ? "skip-launcher/present" : "skip-launcher/gone");
        fs::path exe = copy_program(dir);
        fs::path rom = dir / "cached.sfc";
        if (present)
            std::ofstream(rom, std::ios::binary) << std::string(1024, '\x42');
        std::ofstream(dir / "rom.cfg") << rom.string() << "\n";
        std::ofstream(dir / "config.ini") << "[General]\nSkipLauncher = 1\n";
        program_options o = headless(dir.string());
        o.env[0] = {"SDL_VIDEODRIVER", "offscreen"}; // "dummy" would skip the launcher anyway
        // The launcher window closes itself after two frames: a quit, 0.
        o.env.push_back({"ZOV_SMOKE_FRAMES", "2"});
        o.env.push_back({"ZOV_SCRIPT", ""});
        o.env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
        program_result r = run_program({exe.string()}, o);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err.find("launcher skipped (SkipLauncher=1, cached rom)") != std::string::npos, present)
            << r.err;
        // A cached ROM that is refused opens the launcher once instead.
        size_t skipped = r.err.find("launcher skipped");
        size_t opened = r.err.find("launcher: opening GUI");
        EXPECT_NE(opened, std::string::npos) << r.err;
        if (present) {
            EXPECT_LT(skipped, opened) << r.err;
        }
    }
}

TEST_F(Program, TheRomReplaceHookMayGiveUpTo16MiB)
{
    fs::path dir = fresh_dir("rom-replace");
    fs::path rom = dir / "any.sfc";
    std::ofstream(rom, std::ios::binary) << std::string(1024, '\x42');
    const unsigned max = 16u * 1024 * 1024;
    struct row {
        unsigned size;
        bool replaced;
    } rows[] = {{1, true}, {max, true}, {max + 1, false}, {0, false}};
    // The game run goes on after the game entry; one frame is enough.
    program_options opt = headless(dir.string());
    opt.env.push_back({"VENDREL_RUN_FRAMES", "1"});
    // Mesa keeps its allocations past the sanitizer build's leak check.
    opt.env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
    // The run reads its key binds beside the program: a link in the folder.
    const std::string probe = program_in(dir, kProbe, false).string();
    for (const row &r : rows) {
        program_result res =
            run_program({probe, "rom-replace", std::to_string(r.size), dir.string(), rom.string()}, opt);
        EXPECT_NE(res.err.find("rom loaded: 1024 bytes\n"), std::string::npos) << res.err;
        EXPECT_EQ(res.err.find("rom replaced by the game: " + std::to_string(r.size) + " bytes\n") !=
                      std::string::npos,
                  r.replaced)
            << r.size << "\n" << res.err;
        EXPECT_NE(res.err.find("SnesInit: ok"), std::string::npos) << res.err;
    }
}

// The refusal box on X11 draws each line as given: the text reaches it in
// lines that fit, so the whole box is inside a 1280-pixel screen.
TEST_F(Program, TheRefusalBoxFitsTheScreenOnX11)
{
    if (std::string m = missing_tool({kXvfb, kXwininfo}); !m.empty())
        FAIL() << m;
    fs::path dir = fresh_dir("refusal-box");
    fs::path rom = dir / "wrong.sfc";
    std::ofstream(rom, std::ios::binary) << std::string(65536, '\x42');
    // The box's line in the window tree: "... \"<title>\": ()  WxH+X+Y  +X+Y".
    const std::string script =
        "\"$0\" --no-launcher \"$1\" >out.txt 2>err.txt & pid=$!; "
        "for i in $(seq 600); do box=$(xwininfo -root -tree | grep '\"Quarnel in Skarrow - '); "
        "[ -n \"$box\" ] && break; sleep 0.1; done; "
        "echo \"box: $box\"; kill -TERM $pid; wait $pid; [ -n \"$box\" ] || exit 91; exit 0";
    program_options o;
    o.cwd = dir.string();
    o.env = {{"SDL_VIDEO_DRIVER", "x11"}, {"SDL_VIDEODRIVER", ""},       {"SDL_AUDIO_DRIVER", "dummy"},
             {"VENDREL_NO_LAUNCHER", ""}, {"VENDREL_ALLOW_UNVERIFIED_ROM", ""}, {"HOME", dir.string()},
             {"ASAN_OPTIONS", "detect_leaks=0"}};
    program_result r = run_program(
        with_x_server(120, "1280x1024x24", {"/bin/sh", "-c", script, own_program(dir).string(), rom.string()}), o);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err << slurp(dir / "err.txt");
    int width = 0, height = 0, x = -1, y = -1;
    const size_t geometry = r.out.find("\": ()");
    ASSERT_NE(geometry, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + geometry, "\": ()  %dx%d+%d+%d", &width, &height, &x, &y), 4) << r.out;
    EXPECT_GE(x, 0) << r.out;
    EXPECT_GT(width, 0) << r.out;
    EXPECT_LE(x + width, 1280) << r.out;
    EXPECT_NE(slurp(dir / "err.txt").find("[Launcher] ROM refused: '" + rom.string() + "'\n"), std::string::npos);
}

namespace {

// The environment of a refusal shown in a box on X11.
program_options refusal_on_x11(const fs::path &dir)
{
    program_options o;
    o.cwd = dir.string();
    o.env = {{"SDL_VIDEO_DRIVER", "x11"},        {"SDL_VIDEODRIVER", ""},
             {"SDL_AUDIO_DRIVER", "dummy"},      {"VENDREL_NO_LAUNCHER", ""},
             {"VENDREL_ALLOW_UNVERIFIED_ROM", ""}, {"HOME", dir.string()},
             {"DISPLAY_RELAY", kDisplayRelay},   {"ASAN_OPTIONS", "detect_leaks=0"}};
    return o;
}

fs::path wrong_rom(const fs::path &dir)
{
    const fs::path rom = dir / "wrong.sfc";
    std::ofstream(rom, std::ios::binary) << std::string(65536, '\x42');
    return rom;
}

} // namespace

// An X server refuses new connections for a moment while it resets (each
// time its last client leaves) or while its queue of connections is full,
// for longer on a busy machine. A box that meets such a moment is tried
// again: here the display closes the box's first three connections.
TEST_F(Program, TheRefusalBoxShowsThoughTheDisplayRefusesItAtFirst)
{
    if (std::string m = missing_tool({kXvfb, kXwininfo, kXdotool, kXauth}); !m.empty())
        FAIL() << m;
    fs::path dir = fresh_dir("refusal-box-refused");
    const fs::path rom = wrong_rom(dir);
    const std::string script = relay_display_script("3") +
                               "DISPLAY=$shown \"$0\" --no-launcher \"$1\" >out.txt 2>err.txt & pid=$!; " +
                               answer_box_script("Quarnel in Skarrow - ") + "kill $relay";
    program_result r = run_program(
        with_x_server(120, "1280x1024x24", {"/bin/sh", "-c", script, own_program(dir).string(), rom.string()}),
        refusal_on_x11(dir));
    const std::string err = slurp(dir / "err.txt");
    EXPECT_EQ(r.out, "box\nexit 1\n") << r.err << err;
    EXPECT_NE(slurp(dir / "relay.txt").find("\nrefused 3\n"), std::string::npos) << slurp(dir / "relay.txt");
    EXPECT_NE(err.find("[Launcher] ROM refused: '" + rom.string() + "'\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("could not be shown"), std::string::npos) << err;
}

// A box that no attempt can show is told on stderr and in the run's log,
// with the reason, and the program ends as it would after the box.
TEST_F(Program, ARefusalBoxThatCannotBeShownIsToldWithTheReason)
{
    fs::path dir = fresh_dir("refusal-box-unshown");
    const fs::path rom = wrong_rom(dir);
    const std::string script = relay_display_script("all") +
                               "DISPLAY=$shown \"$0\" --no-launcher \"$1\" >out.txt 2>err.txt; echo \"exit $?\"; "
                               "kill $relay";
    program_options o = refusal_on_x11(dir);
    o.env.push_back({"DISPLAY", ""});
    program_result r =
        run_program({"/usr/bin/timeout", "120", "/bin/sh", "-c", script, own_program(dir).string(), rom.string()}, o);
    const std::string err = slurp(dir / "err.txt");
    EXPECT_EQ(r.out, "exit 1\n") << r.err << err;
    const std::string shown = slurp(dir / "relay.txt").substr(0, slurp(dir / "relay.txt").find('\n'));
    const std::string told = "the message box \"Quarnel in Skarrow - ROM not recognized\" could not be shown: DISPLAY " +
                             shown + " closed the connection before it answered (";
    const size_t line = err.find("] " + told);
    ASSERT_NE(line, std::string::npos) << err;
    EXPECT_NE(err.find(" attempts in ", line), std::string::npos) << err;
    EXPECT_NE(slurp(dir / "relay.txt").find("\nrefused 2\n"), std::string::npos) << slurp(dir / "relay.txt");
    // The run's report keeps the log, quotes escaped as JSON has them.
    std::string logged = told;
    for (size_t at = 0; (at = logged.find('"', at)) != std::string::npos; at += 2)
        logged.insert(at, "\\");
    EXPECT_NE(slurp(dir / "last_run_report.json").find(logged), std::string::npos);
}

// A display that takes the box's connection and never answers (a stopped X
// server), or one where no X server runs: the box is given up within 10 s,
// and the line says which, not what SDL's last fallback met. Both at once.
TEST_F(Program, ARefusalBoxOnADisplayThatNeverAnswersIsGivenUpWithinTenSeconds)
{
    const struct {
        const char *relay;  // the stand-in display's mode, and the case's folder
        const char *reason; // after "could not be shown: ", the display put in for %s
        const char *tried;  // the attempts, on the line
    } cases[] = {
        {"silent", "no display answered: DISPLAY %s took the connection and said nothing for 5 s", " (1 attempt in "},
        {"none", "no X server at DISPLAY %s", " attempts in "},
    };
    fs::path dir = fresh_dir("refusal-box-unanswered");
    const fs::path rom = wrong_rom(dir);
    std::string script = "program=$0; rom=$1; ";
    for (const auto &c : cases)
        script += std::string("(mkdir ") + c.relay + "; cd " + c.relay + " || exit; " + relay_display_script(c.relay) +
                  "start=$(date +%s%N); DISPLAY=$shown \"$program\" --no-launcher \"$rom\" >out.txt 2>err.txt; "
                  "echo \"exit $? ms $((($(date +%s%N) - start) / 1000000))\" >result.txt; kill $relay) & ";
    script += "wait";
    program_options o = refusal_on_x11(dir);
    o.env.push_back({"DISPLAY", ""});
    program_result r =
        run_program({"/usr/bin/timeout", "60", "/bin/sh", "-c", script, own_program(dir).string(), rom.string()}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.relay);
        const fs::path at = dir / c.relay;
        const std::string err = slurp(at / "err.txt"), result = slurp(at / "result.txt");
        ASSERT_EQ(result.substr(0, 10), "exit 1 ms ") << result << r.err << err;
        EXPECT_LT(std::strtol(result.c_str() + 10, nullptr, 10), 10000) << result;
        const std::string display = slurp(at / "relay.txt").substr(0, slurp(at / "relay.txt").find('\n'));
        char reason[160];
        std::snprintf(reason, sizeof reason, c.reason, display.c_str());
        const std::string told =
            "] the message box \"Quarnel in Skarrow - ROM not recognized\" could not be shown: " + std::string(reason);
        const size_t line = err.find(told + " (");
        ASSERT_NE(line, std::string::npos) << err;
        EXPECT_LT(err.find(c.tried, line), err.find('\n', line)) << err;
    }
}

// Many refusals in a row on a display whose clients come and go (the test's
// own look for the box is one), with busy loops on the two cores that the
// program and the display share: the box shows every time.
TEST_F(Program, TheRefusalBoxShowsEveryTimeOnABusyMachine)
{
    if (std::string m = missing_tool({kXvfb, kXwininfo, kXdotool, kTaskset}); !m.empty())
        FAIL() << m;
    fs::path dir = fresh_dir("refusal-box-busy");
    const fs::path rom = wrong_rom(dir);
    const int runs = 10;
    const std::string script = "for run in $(seq $2); do \"$0\" --no-launcher \"$1\" >out.txt 2>err.txt & pid=$!; " +
                               answer_box_script("Quarnel in Skarrow - ") + "done";
    busy_cores busy(6);
    ASSERT_EQ(busy.loops(), 6);
    // The display shares the cores too.
    std::vector<std::string> command = {"/usr/bin/taskset", "-c", busy.cpus()};
    for (const std::string &a : with_x_server(400, "1280x1024x24",
                                              {"/bin/sh", "-c", script, own_program(dir).string(), rom.string(),
                                               std::to_string(runs)}))
        command.push_back(a);
    program_result r = run_program(command, refusal_on_x11(dir));
    std::string every;
    for (int i = 0; i < runs; ++i)
        every += "box\nexit 1\n";
    EXPECT_EQ(r.out, every) << r.err << slurp(dir / "err.txt");
}

// The pack step as the README gives it: `cmake --install` into a fresh
// folder, which is then moved away. The moved program starts with the SDL3
// beside it (nothing of the build's library path is left in it) and draws
// the launcher with its pictures from the assets beside it.
TEST_F(Program, AnInstalledPackRunsWhereverItIsMoved)
{
    if (std::string m = missing_tool({kXvfb}); !m.empty())
        FAIL() << m;
    fs::path dir = fresh_dir("installed-pack");
    const fs::path made = dir / "made", pack = dir / "moved" / "pack";
    ASSERT_EQ(install_pack(made), "");
    fs::create_directories(pack.parent_path());
    fs::rename(made, pack);
    for (const char *file : {VENDREL_PROGRAM_NAME, "vendrel-updater", "libSDL3.so.0", "assets/img", "assets/fonts"})
        EXPECT_TRUE(fs::exists(pack / file)) << file;
    // Its run path is its own folder, nothing that depends on where it is
    // started.
    if (std::string m = missing_tool({kReadelf}); !m.empty())
        FAIL() << m;
    EXPECT_EQ(run_paths_from_the_working_folder(pack), std::vector<std::string>{});
    program_result runpath = run_program({kReadelf.path, "-d", "-W", (pack / VENDREL_PROGRAM_NAME).string()}, {});
    EXPECT_NE(runpath.out.find("(RUNPATH)            Library runpath: [$ORIGIN]\n"), std::string::npos)
        << runpath.out;

    const fs::path shot = dir / "launcher.png";
    program_options o;
    o.cwd = dir.string();
    o.env = {{"SDL_VIDEO_DRIVER", "x11"}, {"SDL_VIDEODRIVER", ""}, {"SDL_AUDIO_DRIVER", "dummy"},
             {"LD_LIBRARY_PATH", ""}, {"LD_DEBUG", "libs"}, {"VENDREL_NO_LAUNCHER", ""},
             {"ZOV_FORCE_USABLE_BOUNDS", ""}, {"ZOV_SMOKE_FRAMES", "600"}, {"HOME", dir.string()},
             {"ZOV_SCRIPT", "wait-item:##play;shot:" + shot.string() + ";quit"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    program_result r = run_program(with_x_server(120, "1280x1024x24", {(pack / VENDREL_PROGRAM_NAME).string()}), o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("calling init: " + (pack / "libSDL3.so.0").string() + "\n"), std::string::npos)
        << "SDL3 came from elsewhere:\n" << r.err;
    EXPECT_NE(r.err.find("[dbg] shot -> " + shot.string() + " ("), std::string::npos) << r.err;
    int w = 0, h = 0, n = 0;
    unsigned char *img = stbi_load(shot.c_str(), &w, &h, &n, 3);
    ASSERT_NE(img, nullptr);
    // The box art's lowest sky band, a colour only that picture uses.
    int sky = 0;
    for (int i = 0; i < w * h; ++i) {
        const unsigned char *px = img + (size_t)i * 3;
        sky += std::abs(px[0] - 196) <= 6 && std::abs(px[1] - 112) <= 6 && std::abs(px[2] - 140) <= 6;
    }
    stbi_image_free(img);
    EXPECT_GT(sky, 400);
}

// No program or library the build made (the program, the updater, the
// tools, the test programs) looks for its libraries in the folder it is
// started in: an empty element of a run path is that folder.
TEST(BuildTree, NoRunPathLeadsToTheWorkingFolder)
{
    if (std::string m = missing_tool({kReadelf}); !m.empty())
        FAIL() << m;
    // What the tests made while they ran is theirs, not the build's.
    EXPECT_EQ(run_paths_from_the_working_folder(VENDREL_BINARY_DIR, {"test-runs", "Testing"}),
              std::vector<std::string>{});
}

// Started from a folder that holds a copy of a library it needs (libz), the
// program loads the system's: the copy is never tried.
TEST_F(Program, ALibraryInTheFolderItIsStartedInIsNotLoaded)
{
    if (!fs::exists("/lib/x86_64-linux-gnu/libz.so.1"))
        GTEST_SKIP() << "no libz.so.1 where Debian's amd64 zlib1g puts it";
    const fs::path dir = fresh_dir("planted-library");
    const fs::path system_libz = fs::canonical("/lib/x86_64-linux-gnu/libz.so.1");
    fs::copy_file(system_libz, dir / "libz.so.1", fs::copy_options::overwrite_existing);
    program_options o = headless(dir.string());
    o.env.push_back({"LD_DEBUG", "libs"});
    o.env.push_back({"LD_LIBRARY_PATH", ""});
    program_result r = run_program({own_program(dir).string(), "--help"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The loader's "trying file=" and "calling init: " lines for libz.
    std::vector<std::string> tried_here, loaded;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("libz.so.1") == std::string::npos)
            continue;
        for (const char *head : {"trying file=", "calling init: "}) {
            const size_t at = line.find(head);
            if (at == std::string::npos)
                continue;
            const std::string file = line.substr(at + std::strlen(head));
            if (file.empty() || file[0] != '/' || file.rfind(dir.string() + "/", 0) == 0)
                tried_here.push_back(file);
            if (std::strcmp(head, "calling init: ") == 0)
                loaded.push_back(file);
        }
    }
    EXPECT_EQ(tried_here, std::vector<std::string>{});
    ASSERT_FALSE(loaded.empty()) << r.err;
    for (const std::string &file : loaded) {
        std::error_code ec;
        EXPECT_EQ(fs::canonical(file, ec), system_libz) << file;
    }
}
