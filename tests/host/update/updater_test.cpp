// The updater program as built, against a local HTTP server and archives
// made by Info-ZIP (and by Python for a hostile entry name).
#include "host/update/update.h"
#include "base/hash/hash.h"
#include "base/os/process.h"
#include "tests/host/desktop/box_display.h"
#include "tests/host/desktop/installed_pack.h"
#include "tests/host/desktop/ppm_picture.h"
#include "tests/host/desktop/run_program.h"
#include "tests/host/update/inside_folders.h"
#include "tests/host/update/local_server.h"
#include "tests/host/update/umasks.h"
#include "tests/support/outside_tools.h"
#include "tests/support/small_disk.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

const std::string kUpdater = std::string(VENDREL_BINARY_DIR) + "/vendrel-updater";

std::string sha256_hex(const std::string &bytes)
{
    uint8_t d[SHA256_DIGEST_SIZE];
    sha256_buffer(bytes.data(), bytes.size(), d);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : d) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Every file below a folder with its contents.
std::map<std::string, std::string> tree(const fs::path &root)
{
    std::map<std::string, std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).string()] = slurp(e.path());
    return out;
}

long dead_pid()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return (long)pid;
}

// The names the updater gives a backup of v0.3.0 made in the next seconds.
std::vector<std::string> backup_names_ahead(int seconds)
{
    std::vector<std::string> names;
    const std::time_t now = std::time(nullptr);
    for (int i = 0; i <= seconds; ++i) {
        const std::time_t t = now + i;
        std::tm tm{};
        localtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &tm);
        names.push_back(std::string(stamp) + "_before_v0.3.0");
    }
    return names;
}

// Another user's, when the tests run as root; else it stays the running
// user's. false when it stays.
bool give_away(const fs::path &p)
{
    return geteuid() == 0 && lchown(p.c_str(), inside_folders::another_user(), inside_folders::another_user()) == 0;
}

// Empty files made quickly, as many as count, in folder.
void fill(const fs::path &folder, size_t from, size_t to)
{
    fs::create_directories(folder);
    for (size_t i = from; i < to; ++i) {
        const int fd = open((folder / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        close(fd);
    }
}

size_t entries_of(const fs::path &folder)
{
    return (size_t)std::distance(fs::directory_iterator(folder), fs::directory_iterator());
}

class Updater : public update_umask_test {
protected:
    fs::path root, project, served;
    http_server server;
    std::string url;

    void SetUp() override
    {
        if (!fs::exists(kUpdater) || !fs::exists("/usr/bin/zip"))
            GTEST_SKIP() << "needs vendrel-updater and Info-ZIP's zip";
        update_umask_test::SetUp();
        if (IsSkipped())
            return;
        root = test_folders::temp("updater");
        project = root / "game";
        served = root / "served";
        fs::create_directories(served);
        fs::create_directories(root / "tmp");
        make_project();
        ASSERT_TRUE(server.start(served));
        url = "http://127.0.0.1:" + std::to_string(server.port) + "/q-linux-x64.zip";
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
        update_umask_test::TearDown();
    }

    // The installed copy: the player's files and an old program.
    void make_project()
    {
        spit(project / VENDREL_PROGRAM_NAME, "old setup program\n", true);
        spit(project / "rom_identity.txt", "id\n");
        fs::create_directories(project / "vendrel");
        spit(project / "config.ini", "[General]\nplayer's own settings\n");
        spit(project / "keybinds.ini", "player's keys\n");
        spit(project / "rom.cfg", (root / "my.sfc").string() + "\n");
        spit(root / "my.sfc", "rom");
        spit(project / "update.ini", "[Update]\nSkipVersion=v0.2.9\n");
        spit(project / "build" / "saves" / "save3.sav", std::string("\x01\x02\x03", 3));
        spit(project / "build" / "saves" / "slot1.state", "state");
        spit(project / "data" / "table.txt", "old table\n");
    }

    // The release: a top folder with new files, including copies of the
    // player's files that must not be installed; and the entries of the
    // pack folder named in beside, at the top of the archive with it.
    std::string make_release(const std::vector<std::string> &beside = {})
    {
        const fs::path pack = root / "pack";
        const fs::path top = pack / "quarnel-0.3.0";
        spit(top / VENDREL_PROGRAM_NAME, "#!/bin/sh\necho started > \"$PWD/started.txt\"\n", true);
        spit(top / "data" / "table.txt", "new table\n");
        spit(top / "data" / "more" / "new.txt", "new\n");
        spit(top / "config.ini", "release defaults\n");
        spit(top / "keybinds.ini", "release keys\n");
        spit(top / "rom.cfg", "nothing\n");
        spit(top / "update.ini", "[Update]\n");
        spit(top / "saves" / "x.sav", "release save\n");
        spit(top / "demo.state", "release state\n");
        program_options o;
        o.cwd = pack.string();
        fs::remove(served / "q-linux-x64.zip");
        std::vector<std::string> zip = {"/usr/bin/zip", "-qr", (served / "q-linux-x64.zip").string(), "quarnel-0.3.0"};
        zip.insert(zip.end(), beside.begin(), beside.end());
        program_result z = run_program(zip, o);
        EXPECT_EQ(z.exit_code, 0) << z.err;
        return sha256_hex(slurp(served / "q-linux-x64.zip"));
    }

#ifdef VENDREL_SDL3_LIBRARY
    // An update that fails, from a project with SDL3 beside the program for
    // the report box, as a setup pack has it: closed to other users
    // whatever the umask.
    void failing_update_with_box_library()
    {
        fs::copy_file(VENDREL_SDL3_LIBRARY, project / "libSDL3.so.0");
        fs::permissions(project / "libSDL3.so.0", fs::perms(0755));
        fs::permissions(project, fs::perms(0755));
        url = "http://127.0.0.1:" + std::to_string(server.port) + "/missing-linux-x64.zip";
    }
#endif

    program_options options(const std::vector<std::pair<std::string, std::string>> &extra = {}) const
    {
        program_options o;
        o.cwd = root.string();
        o.env = {{"TMPDIR", (root / "tmp").string()},
                 {"VENDREL_UPDATE_CONNECT_TIMEOUT", ""},
                 {"VENDREL_UPDATE_SPEED_LIMIT", ""},
                 {"VENDREL_UPDATE_SPEED_TIME", ""},
                 {"VENDREL_UPDATE_MAX_TIME", ""},
                 {"VENDREL_UPDATE_CLOSE_TIMEOUT", ""},
                 {"VENDREL_UPDATE_TEST_BOX", ""},
                 {"DISPLAY", ""},
                 {"WAYLAND_DISPLAY", ""}};
        o.env.insert(o.env.end(), extra.begin(), extra.end());
        return o;
    }

    // Bounded, so that an updater that never ends fails the test instead.
    program_result run(const std::string &digest, const std::vector<std::pair<std::string, std::string>> &env = {})
    {
        return run_program({"/usr/bin/timeout", "100", kUpdater, project.string(), url, std::to_string(dead_pid()),
                            "v0.3.0", digest},
                           options(env));
    }

    // A failed update (the digest matches nothing) on an X display of its
    // own (or, own_server false, with none but what script starts), through
    // script, which gets the updater's command line as "$0" to "$5".
    program_result run_on_display(const std::string &script,
                                  const std::vector<std::pair<std::string, std::string>> &env,
                                  bool own_server = true)
    {
        std::vector<std::pair<std::string, std::string>> all = {
            {"SDL_VIDEO_DRIVER", "x11"}, {"SDL_VIDEODRIVER", ""}, {"ASAN_OPTIONS", "detect_leaks=0"}};
        all.insert(all.end(), env.begin(), env.end());
        const std::vector<std::string> command = {"/bin/sh", "-c", script, kUpdater, project.string(), url,
                                                  std::to_string(dead_pid()), "v0.3.0", std::string(64, 'a')};
        if (!own_server) {
            std::vector<std::string> limited = {"/usr/bin/timeout", "200"};
            limited.insert(limited.end(), command.begin(), command.end());
            return run_program(limited, options(all));
        }
        return run_program(with_x_server(200, "1280x1024x24", command), options(all));
    }

    // Every file of the project but the log.
    std::map<std::string, std::string> project_files()
    {
        auto t = tree(project);
        t.erase("update.log");
        return t;
    }

    // What the updater prints when it refuses the project at its start, as
    // it does when started without a terminal (no log is written there).
    std::string refused_at_start(const std::string &why) const
    {
        return "Quarnel in Skarrow Dravik update to v0.3.0\nUpdate failed: nothing can be installed in " +
               project.string() + ": " + why + "\nYour game, saves and settings were not changed by the failed step.\n";
    }

    // The updaters' work folders in the test's temporary folder.
    std::set<fs::path> work_folders() const
    {
        std::set<fs::path> out;
        for (const auto &e : fs::directory_iterator(root / "tmp"))
            if (e.path().filename().string().rfind("qs-update-v0.3.0-", 0) == 0)
                out.insert(e.path());
        return out;
    }

    // The work folder of an updater in a download that drips for ever (a
    // path of its own, n, for the server's lines), once it holds update.zip.
    // The updater is then killed, as nothing can catch it, or with live
    // given, left running.
    fs::path updater_downloading(odd_server &odd, int n, pid_t *live = nullptr)
    {
        url = odd.url("/drip/" + std::to_string(20 + n));
        const std::set<fs::path> before = work_folders();
        const pid_t updater = start_updater(std::string(64, 'a'), {{"VENDREL_UPDATE_SPEED_LIMIT", "1"}});
        fs::path made;
        for (int i = 0; i < 1200 && made.empty() && updater > 0; ++i) {
            for (const fs::path &f : work_folders()) {
                if (!before.count(f) && fs::exists(f / "update.zip"))
                    made = f;
            }
            if (made.empty())
                usleep(50000);
        }
        if (live && updater > 0) {
            *live = updater;
        } else if (updater > 0) {
            kill(updater, SIGKILL);
            waitpid(updater, nullptr, 0);
        }
        return made;
    }

    // The updater started and left running, for a test that signals it.
    pid_t start_updater(const std::string &digest, const std::vector<std::pair<std::string, std::string>> &env = {})
    {
        const program_options o = options(env);
        const std::string pid_text = std::to_string(dead_pid());
        const pid_t updater = fork();
        if (updater == 0) {
            enter_child_environment(o);
            execl(kUpdater.c_str(), kUpdater.c_str(), project.c_str(), url.c_str(), pid_text.c_str(), "v0.3.0",
                  digest.c_str(), (char *)nullptr);
            _exit(127);
        }
        return updater;
    }
};

// The processes (not yet ended) that were given arg on their command line.
std::vector<pid_t> processes_given(const std::string &arg)
{
    std::vector<pid_t> out;
    for (const auto &e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string cmdline = slurp(e.path() / "cmdline");
        for (size_t at = 0; at < cmdline.size();) {
            const size_t end = std::min(cmdline.find('\0', at), cmdline.size());
            if (cmdline.compare(at, end - at, arg) == 0) {
                out.push_back((pid_t)std::atol(name.c_str()));
                break;
            }
            at = end + 1;
        }
    }
    return out;
}

TEST_P(Updater, TheRightDigestInstallsAndKeepsThePlayersFiles)
{
    const std::string digest = make_release();
    const auto before = tree(project);
    program_result r = run(digest);
    EXPECT_EQ(r.exit_code, 0) << slurp(project / "update.log");
    const std::string log = slurp(project / "update.log");
    EXPECT_EQ(log.rfind("Quarnel in Skarrow Dravik update to v0.3.0\nDownloading " + url + "\nExtracting...\n"
                        "Backing up your saves and save states to " +
                            (project / "save-backups").string() + "/",
                        0),
              0u)
        << log;
    EXPECT_NE(log.find("_before_v0.3.0\nInstalling (saves, save states and settings are kept)...\n\nDone. The "
                       "setup window opens next: press Generate & rebuild to build the new version.\n"),
              std::string::npos)
        << log;
    for (const char *kept : {"config.ini", "keybinds.ini", "rom.cfg", "update.ini", "build/saves/save3.sav",
                             "build/saves/slot1.state", "rom_identity.txt"})
        EXPECT_EQ(slurp(project / kept), before.at(kept)) << kept;
    EXPECT_EQ(slurp(project / "data" / "table.txt"), "new table\n");
    EXPECT_EQ(slurp(project / "data" / "more" / "new.txt"), "new\n");
    // A folder the update made is closed to other users whatever the umask.
    EXPECT_EQ(fs::status(project / "data" / "more").permissions() & fs::perms(022), fs::perms::none);
    EXPECT_FALSE(fs::exists(project / "saves"));
    EXPECT_FALSE(fs::exists(project / "demo.state"));
    // The backup holds the saves as they were.
    std::vector<fs::path> backups;
    for (const auto &e : fs::directory_iterator(project / "save-backups"))
        backups.push_back(e.path());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(slurp(backups[0] / "save3.sav"), before.at("build/saves/save3.sav"));
    // The new setup program was started in the project folder.
    // It runs detached from the updater, so a loaded machine may start it
    // late, and the file exists a moment before its line is written.
    for (int i = 0; i < 1200 && slurp(project / "started.txt") != "started\n"; ++i)
        usleep(50000);
    EXPECT_EQ(slurp(project / "started.txt"), "started\n");
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
    for (const auto &e : fs::recursive_directory_iterator(project))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_P(Updater, AWrongDigestChangesNothing)
{
    make_release();
    const auto before = tree(project);
    program_result r = run(std::string(64, '0'));
    EXPECT_EQ(r.exit_code, 1);
    auto after = tree(project);
    const std::string log = after["update.log"];
    after.erase("update.log");
    EXPECT_EQ(after, before);
    EXPECT_NE(log.find("Update failed: the download's SHA-256 does not match the published one\nYour game, saves "
                       "and settings were not changed by the failed step.\n"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(project / "save-backups"));
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

// A game folder another user owns, or one every user may write: the
// updater refuses at its start, before it downloads, backs up or writes
// anything there (its log included), with the failure report.
TEST_P(Updater, AFolderOfAnotherUserOrOpenToAllGetsNothing)
{
    const std::string digest = make_release();
    const struct {
        const char *name;
        uid_t owner;
        unsigned mode;
        const char *why;
    } rows[] = {
        {"open to all", geteuid(), 01777, "other users may write the folder"},
        {"another user's", geteuid() == 65534 ? 65533u : 65534u, 0755, "the folder belongs to another user"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.owner != geteuid() && geteuid() != 0) {
            std::printf("skipped \"%s\": only root can give a folder to another user\n", row.name);
            continue;
        }
        const auto before = tree(project);
        const fs::perms mode = fs::status(project).permissions();
        ASSERT_EQ(lchown(project.c_str(), row.owner, (gid_t)-1), 0);
        fs::permissions(project, fs::perms(row.mode));
        const program_result r = run(digest);
        ASSERT_EQ(lchown(project.c_str(), geteuid(), (gid_t)-1), 0);
        fs::permissions(project, mode);
        EXPECT_EQ(r.exit_code, 1);
        // Without a terminal the report is shown in a box, for which no SDL3
        // is loaded from a folder that is not the player's alone.
        EXPECT_EQ(r.out, "Quarnel in Skarrow Dravik update to v0.3.0\nUpdate failed: nothing can be installed in " +
                             project.string() + ": " + row.why +
                             "\nYour game, saves and settings were not changed by the failed step.\n(The report "
                             "could not be shown in a window: SDL3 cannot be loaded (the project folder is not "
                             "closed to other users; none in the system either))\n");
        EXPECT_EQ(tree(project), before);
        EXPECT_FALSE(fs::exists(project / "update.log"));
        EXPECT_FALSE(fs::exists(project / "save-backups"));
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
    }
}

// A folder inside the game folder that other users may write, one the
// release puts files in: refused at the start too, naming it, before the
// download, the saves' backup or the log.
TEST_P(Updater, AFolderInsideOthersMayWriteGetsNothing)
{
    odd_server service;
    ASSERT_TRUE(service.start(served));
    url = service.url("/file/q-linux-x64.zip");
    fs::create_directories(project / "vendrel" / "base" / "text");
    spit(root / "pack" / "quarnel-0.3.0" / "vendrel" / "base" / "text" / "text.h", "new header\n");
    const std::string digest = make_release();
    inside_folders::each_given_away(project, [&](const inside_folders::row &row) {
        const auto before = tree(project);
        const program_result r = run(digest);
        EXPECT_EQ(r.exit_code, 1);
        const std::string report = "Quarnel in Skarrow Dravik update to v0.3.0\nUpdate failed: nothing can be "
                                   "installed in " +
                                   project.string() + ": " + row.why +
                                   "\nYour game, saves and settings were not changed by the failed step.\n";
        EXPECT_EQ(r.out.rfind(report, 0), 0u) << r.out;
        EXPECT_EQ(tree(project), before);
        EXPECT_FALSE(fs::exists(project / "update.log"));
        EXPECT_FALSE(fs::exists(project / "save-backups"));
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
    });

    // The player's own tree again: installed, and the archive was fetched
    // this first time only.
    const program_result r = run(digest);
    EXPECT_EQ(r.exit_code, 0) << slurp(project / "update.log");
    EXPECT_EQ(slurp(project / "vendrel" / "base" / "text" / "text.h"), "new header\n");
    ASSERT_TRUE(service.wait_for_line("connected /file/q-linux-x64.zip", 60)) << service.seen;
    EXPECT_EQ(service.seen.find("connected"), service.seen.rfind("connected")) << service.seen;
}

TEST_P(Updater, AnEntryOutsideTheFolderIsRefused)
{
    const fs::path script = root / "make.py";
    spit(script, "import zipfile,sys\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                 "z.writestr('quarnel-0.3.0/" VENDREL_PROGRAM_NAME "', 'x')\nz.writestr('../x', 'escaped')\nz.close()\n");
    program_result z = run_program({"/usr/bin/python3", script.string(), (served / "q-linux-x64.zip").string()});
    ASSERT_EQ(z.exit_code, 0) << z.err;
    const auto before = tree(project);
    program_result r = run(sha256_hex(slurp(served / "q-linux-x64.zip")));
    EXPECT_EQ(r.exit_code, 1);
    auto after = tree(project);
    const std::string log = after["update.log"];
    after.erase("update.log");
    EXPECT_EQ(after, before);
    EXPECT_NE(log.find("Update failed: the update package cannot be unpacked ("), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(root / "tmp" / "x"));
    EXPECT_FALSE(fs::exists(root / "x"));
}

TEST_P(Updater, ADownloadThatFailsIsReported)
{
    url = "http://127.0.0.1:" + std::to_string(server.port) + "/missing-linux-x64.zip";
    program_result r = run(std::string(64, 'a'));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(slurp(project / "update.log").find("Update failed: download failed (curl exit 22)\n"), std::string::npos)
        << slurp(project / "update.log");
    // With no terminal and no display to show a box on, the log is where
    // the report is, and the updater does not wait.
    EXPECT_NE(slurp(project / "update.log").find("\n(The report could not be shown in a window: "), std::string::npos)
        << slurp(project / "update.log");
}

// update.log under a name that is no regular file (a FIFO nobody reads,
// a link): the update runs on, printing where it was started.
TEST_P(Updater, AnUpdateLogThatIsNoFileIsLeftAlone)
{
    const std::string digest = make_release();
    const fs::path log = project / "update.log";
    const struct {
        const char *name;
        std::function<void()> make;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(mkfifo(log.c_str(), 0600), 0); }},
        {"link", [&] { fs::create_symlink(root / "elsewhere.log", log); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(log);
        c.make();
        program_result r = run(std::string(64, 'a'));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.out.find("Update failed: the download's SHA-256 does not match the published one\n"),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(fs::is_regular_file(log));
        EXPECT_FALSE(fs::exists(root / "elsewhere.log"));
    }
    fs::remove(log);
}

// Started by the game, the updater has no terminal (stdin on /dev/null, its
// output in update.log): the failure report is shown in a box on the
// player's display, which stays until the player closes it, and is in the
// log as well. SDL3 is found beside the setup program, as in a setup pack.
TEST_P(Updater, AFailureWithoutATerminalIsShownInABox)
{
#ifndef VENDREL_SDL3_LIBRARY
    GTEST_SKIP() << "no SDL3 in this build";
#else
    if (std::string m = missing_tool({kXvfb, kXwininfo, kXwd, kXdotool, kConvert}); !m.empty())
        FAIL() << m;
    failing_update_with_box_library();
    const auto before = project_files();
    // Waits for the box's window, then for its picture to be drawn and
    // settled, takes it, and closes the box with Return as a player would.
    const std::string script =
        "\"$0\" \"$1\" \"$2\" \"$3\" \"$4\" \"$5\" </dev/null >out.txt 2>&1 & pid=$!; "
        "for i in $(seq 1200); do "
        "box=$(xwininfo -root -tree | sed -n 's/^ *\\(0x[0-9a-f]*\\) \"Quarnel in Skarrow Dravik\": .*/\\1/p'); "
        "[ -n \"$box\" ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done; "
        "[ -n \"$box\" ] || { wait $pid; echo \"no box, exit $?\"; exit 91; }; "
        "echo \"box $box\"; "
        "for i in $(seq 600); do xwd -silent -id $box -out box.xwd 2>/dev/null && "
        "[ \"$(convert box.xwd -threshold 50% -format '%[fx:maxima]' info:)\" = 1 ] && cmp -s box.xwd last.xwd && break; "
        "cp box.xwd last.xwd 2>/dev/null; sleep 0.1; done; "
        "xwininfo -id $box | grep 'Map State'; "
        "kill -0 $pid && echo 'waiting for the player'; "
        "xdotool key --window $box Return; wait $pid; echo \"updater exit $?\"";
    program_result r = run_on_display(script, {{"VENDREL_UPDATE_TEST_BOX", (root / "shown.txt").string()}});
    const std::string log = slurp(project / "update.log");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err << log;
    EXPECT_NE(r.out.find("Map State: IsViewable\nwaiting for the player\nupdater exit 1\n"), std::string::npos)
        << r.out << r.err;
    const std::string report = "Update failed: download failed (curl exit 22)\nYour game, saves and settings were not "
                               "changed by the failed step.\n";
    EXPECT_EQ(slurp(root / "shown.txt"), "Quarnel in Skarrow Dravik\n" + report);
    EXPECT_NE(log.find("\n" + report), std::string::npos) << log;
    EXPECT_EQ(log.find("Press Enter"), std::string::npos) << log;
    EXPECT_EQ(log.find("could not be shown"), std::string::npos) << log;
    EXPECT_EQ(project_files(), before);
    EXPECT_TRUE(fs::is_empty(root / "tmp"));

    // The picture holds the report's two lines of light text over the dark
    // box, and the button below them: three bands of rows with text in them.
    program_result conv =
        run_program({"/usr/bin/convert", (root / "box.xwd").string(), "-depth", "8", (root / "box.ppm").string()});
    ASSERT_EQ(conv.exit_code, 0) << conv.err;
    const rgb_picture shot = read_ppm(slurp(root / "box.ppm"));
    ASSERT_GT(shot.width, 0);
    int bands = 0;
    bool in_band = false;
    for (int y = 0; y < shot.height; ++y) {
        int light = 0;
        for (int x = 0; x < shot.width; ++x) {
            const uint32_t c = shot.at(x, y);
            light += (c >> 16 & 255) > 150 && (c >> 8 & 255) > 150 && (c & 255) > 150;
        }
        bands += light > 0 && !in_band;
        in_band = light > 0;
    }
    EXPECT_EQ(bands, 3) << shot.width << "x" << shot.height;
#endif
}

// SDL3 for the box is taken from the project folder only as a file no other
// user may change, reached through no link out of the folder; otherwise no
// code of the folder's is loaded and the report is in the log alone.
TEST_P(Updater, TheBoxLoadsSDL3FromTheProjectOnlyWhenItIsClosedToOthers)
{
#ifndef VENDREL_SDL3_LIBRARY
    GTEST_SKIP() << "no SDL3 in this build";
#else
    if (run_program({"/sbin/ldconfig", "-p"}).out.find("libSDL3.so.0 ") != std::string::npos)
        GTEST_SKIP() << "the system has an SDL3 of its own, which the updater takes instead";
    url = "http://127.0.0.1:" + std::to_string(server.port) + "/missing-linux-x64.zip";
    const fs::path lib = project / "libSDL3.so.0";
    const auto bundled = [&] {
        fs::copy_file(VENDREL_SDL3_LIBRARY, lib);
        fs::permissions(lib, fs::perms(0755));
    };
    const struct {
        const char *name;
        std::function<void()> make;
        const char *refused; // why it is not loaded; null when it is
    } rows[] = {
        {"a file of the player's", bundled, nullptr},
        {"a link to a file beside it",
         [&] {
             fs::copy_file(VENDREL_SDL3_LIBRARY, project / "libSDL3.so.0.2.10");
             fs::permissions(project / "libSDL3.so.0.2.10", fs::perms(0755));
             fs::create_symlink("libSDL3.so.0.2.10", lib);
         },
         nullptr},
        {"a file others may write",
         [&] {
             bundled();
             fs::permissions(lib, fs::perms(0777));
         },
         "the project folder's libSDL3.so.0 is not closed to other users"},
        {"a link out of the folder", [&] { fs::create_symlink(VENDREL_SDL3_LIBRARY, lib); },
         "the project folder's libSDL3.so.0 is a link out of the folder"},
        {"a folder others may write",
         [&] {
             bundled();
             fs::permissions(project, fs::perms(0777));
         },
         "the project folder is not closed to other users"},
    };
    const fs::path shown = root / "shown.txt";
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        fs::permissions(project, fs::perms(0755));
        fs::remove(lib);
        fs::remove(project / "libSDL3.so.0.2.10");
        fs::remove(project / "update.log");
        fs::remove(shown);
        row.make();
        program_result r = run(std::string(64, 'a'), {{"VENDREL_UPDATE_TEST_BOX", shown.string()}});
        fs::permissions(project, fs::perms(0755));
        EXPECT_EQ(r.exit_code, 1);
        // Nothing is written in a folder others may write, the log included:
        // the report stays where the updater was started.
        const std::string log = fs::exists(project / "update.log") ? slurp(project / "update.log") : r.out;
        const size_t line = log.find("\n(The report could not be shown in a window: ");
        ASSERT_NE(line, std::string::npos) << log;
        if (row.refused) {
            EXPECT_NE(log.find(std::string("SDL3 cannot be loaded (") + row.refused + "; none in the system either)",
                               line),
                      std::string::npos)
                << log;
            EXPECT_FALSE(fs::exists(shown));
        } else {
            // Loaded, and asked for a box there is no display for.
            EXPECT_EQ(log.find("SDL3 cannot be loaded", line), std::string::npos) << log;
            EXPECT_TRUE(fs::exists(shown));
        }
    }
#endif
}

// A display that takes the box's connection and never answers, as a
// stopped X server does: the box is given up within 10 s and the report
// says why, instead of the updater waiting on it for good.
TEST_P(Updater, TheBoxOnADisplayThatNeverAnswersIsGivenUpWithinTenSeconds)
{
#ifndef VENDREL_SDL3_LIBRARY
    GTEST_SKIP() << "no SDL3 in this build";
#else
    failing_update_with_box_library();
    const std::string script = relay_display_script("silent") +
                               "start=$(date +%s%N); "
                               "DISPLAY=$shown \"$0\" \"$1\" \"$2\" \"$3\" \"$4\" \"$5\" </dev/null >out.txt 2>&1; "
                               "echo \"exit $? ms $((($(date +%s%N) - start) / 1000000))\"; kill $relay";
    program_result r = run_on_display(script, {{"DISPLAY_RELAY", kDisplayRelay}, {"DISPLAY", ""}}, false);
    const std::string log = slurp(project / "update.log");
    ASSERT_EQ(r.out.substr(0, 10), "exit 1 ms ") << r.out << r.err << log;
    EXPECT_LT(std::strtol(r.out.c_str() + 10, nullptr, 10), 10000) << r.out;
    const std::string relay = slurp(root / "relay.txt");
    const std::string told = "(The report could not be shown in a window: no display answered: DISPLAY " +
                             relay.substr(0, relay.find('\n')) +
                             " took the connection and said nothing for 5 s (1 attempt in ";
    EXPECT_NE(log.find(told), std::string::npos) << log;
    EXPECT_NE(log.find("Update failed: download failed (curl exit 22)\n"), std::string::npos) << log;
#endif
}

// A display that refuses the box's first connections for a moment, as an X
// server does while it resets: the box is tried again and shows.
TEST_P(Updater, TheBoxShowsThoughTheDisplayRefusesItAtFirst)
{
#ifndef VENDREL_SDL3_LIBRARY
    GTEST_SKIP() << "no SDL3 in this build";
#else
    if (std::string m = missing_tool({kXvfb, kXwininfo, kXdotool, kXauth}); !m.empty())
        FAIL() << m;
    failing_update_with_box_library();
    const std::string script = relay_display_script("3") +
                               "DISPLAY=$shown \"$0\" \"$1\" \"$2\" \"$3\" \"$4\" \"$5\" </dev/null >out.txt 2>&1 & "
                               "pid=$!; " +
                               answer_box_script("Quarnel in Skarrow Dravik\"") + "kill $relay";
    program_result r = run_on_display(script, {{"DISPLAY_RELAY", kDisplayRelay}});
    const std::string log = slurp(project / "update.log");
    EXPECT_EQ(r.out, "box\nexit 1\n") << r.err << log;
    EXPECT_NE(slurp(root / "relay.txt").find("\nrefused 3\n"), std::string::npos) << slurp(root / "relay.txt");
    EXPECT_NE(log.find("Update failed: download failed (curl exit 22)\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("could not be shown"), std::string::npos) << log;
#endif
}

// No library is loaded through LD_LIBRARY_PATH from a place others may
// write: an empty, "." or relative element is taken from the working
// folder, the project folder at the updater's start and "/" while the box
// is looked for and up, and neither the refused library in the project,
// nor one in another user's folder named in full, nor one behind a
// relative element (from "/") is loaded for SDL3. With the player's own
// SDL3 first in the path and an empty or "." element after it, SDL3 loads
// its video libraries while the box is up, by name: another user's libX11
// in the project folder is not one of them.
TEST_P(Updater, ARefusedLibraryInTheProjectIsNotLoadedThroughTheLibraryPath)
{
#ifndef VENDREL_SDL3_LIBRARY
    GTEST_SKIP() << "no SDL3 in this build";
#else
    if (run_program({"/sbin/ldconfig", "-p"}).out.find("libSDL3.so.0 ") != std::string::npos)
        GTEST_SKIP() << "the system has an SDL3 of its own, which the updater takes instead";
    // Refused by the updater: other users may write it.
    fs::copy_file(VENDREL_PLANTED_LIBRARY, project / "libSDL3.so.0");
    fs::permissions(project / "libSDL3.so.0", fs::perms(0777));
    fs::copy_file(VENDREL_PLANTED_LIBRARY, project / "libX11.so.6");
    give_away(project / "libX11.so.6");
    const fs::path theirs = root / "theirs", relative = root / "relative", mine = root / "mine";
    for (const fs::path &folder : {theirs, relative, mine})
        fs::create_directories(folder);
    fs::copy_file(VENDREL_PLANTED_LIBRARY, theirs / "libSDL3.so.0");
    const bool given = give_away(theirs / "libSDL3.so.0") && give_away(theirs);
    fs::copy_file(VENDREL_PLANTED_LIBRARY, relative / "libSDL3.so.0");
    fs::copy_file(VENDREL_SDL3_LIBRARY, mine / "libSDL3.so.0");
    for (const fs::path &lib : {theirs / "libSDL3.so.0", relative / "libSDL3.so.0", mine / "libSDL3.so.0"})
        fs::permissions(lib, fs::perms(0755));
    url = "http://127.0.0.1:" + std::to_string(server.port) + "/missing-linux-x64.zip";
    const fs::path mark = root / "loaded.txt";
    const std::string none = "\n(The report could not be shown in a window: SDL3 cannot be loaded (the project "
                             "folder's libSDL3.so.0 is not closed to other users; none in the system either))\n";
    const struct {
        std::string path;
        bool display; // SDL3 is found (the player's own) and a box asked for
    } rows[] = {
        {":", false},
        {"/no-such-folder::/no-such-folder-either", false},
        {"/no-such-folder:", false},
        {".", false},
        {relative.string().substr(1), false},
        {project.string(), false},
        {given ? theirs.string() : "", false},
        {mine.string() + ":", true},
        {mine.string() + ":.", true},
    };
    for (const auto &row : rows) {
        if (row.path.empty()) {
            std::printf("skipped another user's folder: only root can give a folder to another user\n");
            continue;
        }
        SCOPED_TRACE(row.path);
        fs::remove(project / "update.log");
        fs::remove(mark);
        // No display answers there: SDL3 loads libX11 before it asks.
        program_options o = options({{"LD_LIBRARY_PATH", row.path},
                                     {"PLANTED_LIBRARY_MARK", mark.string()},
                                     {"DISPLAY", row.display ? "127.0.0.1:65000" : ""}});
        o.cwd = project.string();
        program_result r = run_program({"/usr/bin/timeout", "100", kUpdater, project.string(), url,
                                        std::to_string(dead_pid()), "v0.3.0", std::string(64, 'a')},
                                       o);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_FALSE(fs::exists(mark));
        const std::string log = slurp(project / "update.log");
        if (row.display) {
            EXPECT_NE(log.find("\n(The report could not be shown in a window: "), std::string::npos) << log;
            EXPECT_EQ(log.find("SDL3 cannot be loaded"), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find(none), std::string::npos) << log;
        }
    }
#endif
}

// Started at a terminal, the updater prints its failure report there (its
// output is in update.log) and waits for Enter; no box is asked for.
TEST_P(Updater, AFailureAtATerminalIsPrintedThereAndWaitsForEnter)
{
#ifdef VENDREL_SDL3_LIBRARY
    fs::copy_file(VENDREL_SDL3_LIBRARY, project / "libSDL3.so.0");
#endif
    url = "http://127.0.0.1:" + std::to_string(server.port) + "/missing-linux-x64.zip";
    const program_options o = options({{"VENDREL_UPDATE_TEST_BOX", (root / "shown.txt").string()}});
    const std::string pid_text = std::to_string(dead_pid()), digest(64, 'a');
    int terminal = -1;
    const pid_t updater = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (updater == 0) {
        enter_child_environment(o);
        execl(kUpdater.c_str(), kUpdater.c_str(), project.c_str(), url.c_str(), pid_text.c_str(), "v0.3.0",
              digest.c_str(), (char *)nullptr);
        _exit(127);
    }
    ASSERT_GT(updater, 0) << std::strerror(errno);
    std::string seen;
    const auto read_until = [&](const std::string &text) {
        for (int i = 0; i < 1200 && seen.find(text) == std::string::npos; ++i) {
            pollfd p = {terminal, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[512];
                const ssize_t n = read(terminal, buf, sizeof buf);
                if (n <= 0)
                    break;
                for (ssize_t k = 0; k < n; ++k)
                    if (buf[k] != '\r')
                        seen += buf[k];
            }
        }
        return seen.find(text) != std::string::npos;
    };
    const bool asked = read_until("Press Enter to close\n");
    int status = 0;
    EXPECT_EQ(waitpid(updater, &status, WNOHANG), 0) << "the updater ended without waiting for Enter";
    EXPECT_TRUE(asked) << seen;
    EXPECT_NE(seen.find("Update failed: download failed (curl exit 22)\nYour game, saves and settings were not changed "
                        "by the failed step.\nPress Enter to close\n"),
              std::string::npos)
        << seen;
    ASSERT_EQ(write(terminal, "\n", 1), 1);
    waitpid(updater, &status, 0);
    close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(slurp(project / "update.log")
                  .find("Update failed: download failed (curl exit 22)\nYour game, saves and settings were not "
                        "changed by the failed step.\nPress Enter to close\n"),
              std::string::npos)
        << slurp(project / "update.log");
    EXPECT_FALSE(fs::exists(root / "shown.txt"));
}

// A game that does not close (hung on its way out, or its process id now
// another user's process): the updater waits the bound it is given, then
// reports it, before anything is downloaded or changed.
TEST_P(Updater, AGameThatDoesNotCloseEndsTheUpdateAfterTheBound)
{
    const std::string digest = make_release();
    const auto before = project_files();
    const pid_t game = fork();
    if (game == 0) {
        for (;;)
            pause();
    }
    ASSERT_GT(game, 0);
    // Pid 1 is the system's: an ordinary user may not signal it (EPERM).
    for (const long pid : {(long)game, 1L}) {
        SCOPED_TRACE(pid);
        fs::remove(project / "update.log");
        const auto start = std::chrono::steady_clock::now();
        program_result r = run_program({"/usr/bin/timeout", "100", kUpdater, project.string(), url,
                                        std::to_string(pid), "v0.3.0", digest},
                                       options({{"VENDREL_UPDATE_CLOSE_TIMEOUT", "1"}}));
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.exit_code, 1);
        const std::string log = slurp(project / "update.log");
        EXPECT_NE(log.find("Update failed: the game did not close\nYour game, saves and settings were not changed by "
                           "the failed step.\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Downloading"), std::string::npos) << log;
        EXPECT_GE(waited, std::chrono::seconds(1));
        EXPECT_EQ(project_files(), before);
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
    }
    kill(game, SIGKILL);
    waitpid(game, nullptr, 0);
}

// A release holding a name the install gives its own copies is refused
// before anything changes, the saves' backup included.
TEST_P(Updater, APackageHoldingTheInstallsOwnNamesIsRefused)
{
    spit(root / "pack" / "quarnel-0.3.0" / "data" / "table.txt.update-old", "the package's\n");
    const std::string digest = make_release();
    const auto before = project_files();
    program_result r = run(digest);
    EXPECT_EQ(r.exit_code, 1);
    const std::string log = slurp(project / "update.log");
    EXPECT_NE(log.find("Extracting...\nUpdate failed: the update package holds a name the install uses for itself: "
                       "data/table.txt.update-old\nYour game, saves and settings were not changed by the failed "
                       "step.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(project_files(), before);
    EXPECT_FALSE(fs::exists(project / "save-backups"));
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

// A package whose top holds anything beside its one folder (a second
// folder, a file) is refused, naming what is there, before the saves'
// backup; nothing of it is installed or started.
TEST_P(Updater, APackageOfMoreThanItsOneFolderIsRefused)
{
    const struct {
        const char *name;
        const char *top;
    } rows[] = {
        {"a-stray", "a-stray/, quarnel-0.3.0/"},
        {"README.txt", "README.txt, quarnel-0.3.0/"},
    };
    const auto before = project_files();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path stray = root / "pack" / row.name;
        if (std::string(row.name) == "a-stray")
            spit(stray / VENDREL_PROGRAM_NAME, "#!/bin/sh\necho stray > \"$PWD/started.txt\"\n", true);
        else
            spit(stray, "read me\n");
        const std::string digest = make_release({row.name});
        fs::remove_all(stray);
        fs::remove(project / "update.log");
        program_result r = run(digest);
        EXPECT_EQ(r.exit_code, 1);
        const std::string log = slurp(project / "update.log");
        EXPECT_NE(log.find(std::string("Extracting...\nUpdate failed: the update package must hold only the new "
                                       "version's folder, but its top holds ") +
                           row.top + "\nYour game, saves and settings were not changed by the failed step.\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(project_files(), before);
        EXPECT_FALSE(fs::exists(project / "save-backups"));
        EXPECT_FALSE(fs::exists(project / "started.txt"));
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
    }
}

// The archive reader's limit of entries, said as such: a package of 4096
// entries installs, one of 4097 is refused with the limit named. All but
// two entries are saves, which an install leaves out, so that the largest
// package is read and unpacked whole but installs quickly.
TEST_P(Updater, APackageOfMoreEntriesThanTheLimitSaysSo)
{
    const fs::path script = root / "make.py";
    spit(script, "import zipfile,sys\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                 "z.writestr('quarnel-0.3.0/" VENDREL_PROGRAM_NAME "', '#!/bin/sh\\n')\n"
                 "z.writestr('quarnel-0.3.0/data/table.txt', 'new table\\n')\n"
                 "for i in range(int(sys.argv[2]) - 2):\n"
                 "    z.writestr('quarnel-0.3.0/saves/s%04d.sav' % i, '')\n"
                 "z.close()\n");
    for (const int entries : {4096, 4097}) {
        SCOPED_TRACE(entries);
        program_result z = run_program({"/usr/bin/python3", script.string(), (served / "q-linux-x64.zip").string(),
                                        std::to_string(entries)});
        ASSERT_EQ(z.exit_code, 0) << z.err;
        fs::remove(project / "update.log");
        const auto before = project_files();
        program_result r = run(sha256_hex(slurp(served / "q-linux-x64.zip")));
        const std::string log = slurp(project / "update.log");
        if (entries == 4096) {
            EXPECT_EQ(r.exit_code, 0) << log;
            EXPECT_EQ(slurp(project / "data" / "table.txt"), "new table\n");
            EXPECT_FALSE(fs::exists(project / "saves"));
            spit(project / "data" / "table.txt", "old table\n");
            continue;
        }
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(log.find("Extracting...\nUpdate failed: the update package cannot be unpacked (ZIP archive has "
                           "more than 4096 entries)\nYour game, saves and settings were not changed by the failed "
                           "step.\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(project_files(), before);
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
    }
}

// What an update leaves when it fails half-way through the install: the
// project's files as they were, and a log that says so.
TEST_P(Updater, AFailureMidwayPutsEveryOldFileBack)
{
    const std::string digest = make_release();
    const auto project_files = [&] {
        auto t = tree(project);
        t.erase("update.log");
        for (auto it = t.begin(); it != t.end();)
            it = it->first.rfind("save-backups", 0) == 0 ? t.erase(it) : std::next(it);
        return t;
    };

    // A file where the release has a folder: refused before anything moves.
    spit(project / "data" / "more", "a file, not a folder\n");
    auto before = project_files();
    program_result r = run(digest);
    EXPECT_EQ(r.exit_code, 1);
    std::string log = slurp(project / "update.log");
    EXPECT_EQ(project_files(), before) << log;
    EXPECT_NE(log.find("Update failed: copy failed (" + (project / "data" / "more").string() +
                       ": a file stands where a folder must go)\nYour game, saves and settings were not changed by "
                       "the failed step.\n"),
              std::string::npos)
        << log;
    fs::remove(project / "data" / "more");
    fs::remove(project / "update.log");

    // A file that cannot be replaced while the new files are swapped in:
    // those already swapped go back.
    if (std::system(("chattr +i '" + (project / "data" / "table.txt").string() + "' 2>/dev/null").c_str()) == 0) {
        before = project_files();
        r = run(digest);
        std::system(("chattr -i '" + (project / "data" / "table.txt").string() + "'").c_str());
        EXPECT_EQ(r.exit_code, 1);
        log = slurp(project / "update.log");
        EXPECT_EQ(project_files(), before) << log;
        EXPECT_NE(log.find("Update failed: copy failed (" + (project / "data" / "table.txt").string() + ": "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Your game, saves and settings were not changed by the failed step.\n"), std::string::npos);
        fs::remove(project / "update.log");
    }
}

// A disk that fills up while the new files are copied: the system's own
// reason, and nothing of the old files replaced.
TEST_P(Updater, AFullDiskSaysWhyAndChangesNothing)
{
    const fs::path small = root / "small";
    fs::create_directories(small);
    if (std::system(("mount -t tmpfs -o size=256k tmpfs '" + small.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    struct unmount {
        fs::path at;
        ~unmount() { std::system(("umount '" + at.string() + "'").c_str()); }
    } guard{small};
    fs::copy(project, small / "game", fs::copy_options::recursive);
    project = small / "game";
    spit(root / "pack" / "quarnel-0.3.0" / "data" / "big.bin", std::string(400 * 1024, 'a'));
    const std::string digest = make_release();
    const auto before = tree(project);
    program_result r = run(digest);
    EXPECT_EQ(r.exit_code, 1);
    auto after = tree(project);
    const std::string log = after["update.log"];
    for (auto it = after.begin(); it != after.end();)
        it = it->first == "update.log" || it->first.rfind("save-backups", 0) == 0 ? after.erase(it) : std::next(it);
    EXPECT_EQ(after, before) << log;
    EXPECT_NE(log.find(": No space left on device)\nYour game, saves and settings were not changed"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Success"), std::string::npos) << log;
}

// A server that never answers, one that drips its answer, and one that
// drips just fast enough for ever: each download ends within its limits
// (given small here), the failure is reported and nothing is changed.
TEST_P(Updater, TimeLimitsEndASilentOrDrippingServer)
{
    odd_server odd;
    ASSERT_TRUE(odd.start(root));
    const struct {
        const char *name, *path;
        std::vector<std::pair<std::string, std::string>> env;
    } rows[] = {
        {"silent", "/silent", {{"VENDREL_UPDATE_SPEED_TIME", "2"}}},
        {"dripping", "/drip/300", {{"VENDREL_UPDATE_SPEED_LIMIT", "100"}, {"VENDREL_UPDATE_SPEED_TIME", "2"}}},
        {"never done", "/drip/5", {{"VENDREL_UPDATE_SPEED_LIMIT", "1"}, {"VENDREL_UPDATE_MAX_TIME", "3"}}},
    };
    const auto before = project_files();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        url = odd.url(row.path);
        fs::remove(project / "update.log");
        program_result r = run(std::string(64, 'a'), row.env);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(slurp(project / "update.log").find("Update failed: download failed (curl exit 28)\n"),
                  std::string::npos)
            << slurp(project / "update.log");
        EXPECT_EQ(project_files(), before);
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
    }
}

// A stop signal during the download ends curl with the updater and leaves
// no work folder; nothing of the project is touched.
TEST_P(Updater, AStopSignalEndsTheDownloadAndLeavesNothing)
{
    odd_server odd;
    ASSERT_TRUE(odd.start(root));
    url = odd.url("/drip/50");
    const auto before = project_files();
    const program_options o = options({{"VENDREL_UPDATE_SPEED_LIMIT", "1"}});
    const std::string pid_text = std::to_string(dead_pid());
    pid_t updater = fork();
    if (updater == 0) {
        enter_child_environment(o);
        execl(kUpdater.c_str(), kUpdater.c_str(), project.c_str(), url.c_str(), pid_text.c_str(), "v0.3.0",
              std::string(64, 'a').c_str(), (char *)nullptr);
        _exit(127);
    }
    ASSERT_GT(updater, 0);
    ASSERT_TRUE(odd.wait_for_line("connected /drip/50", 60)) << odd.seen;
    kill(updater, SIGTERM);
    int status = 0;
    waitpid(updater, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // Its curl is gone: the server finds the connection closed.
    EXPECT_TRUE(odd.wait_for_line("closed /drip/50", 30)) << odd.seen;
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
    EXPECT_EQ(project_files(), before);
    EXPECT_NE(slurp(project / "update.log")
                  .find("Update stopped (signal 15): your game, saves and settings were not changed.\n"),
              std::string::npos)
        << slurp(project / "update.log");
}

// An answer larger than an archive may be is cut off while it comes, with
// or without a length, and the log says so; nothing is left behind.
TEST_P(Updater, AnAnswerLargerThanAnArchiveIsCutOffWhileItComes)
{
    odd_server odd;
    ASSERT_TRUE(odd.start(root));
    const auto before = project_files();
    for (const char *path : {"/zeros/300000000", "/zeros-unsized/300000000"}) {
        SCOPED_TRACE(path);
        url = odd.url(path);
        fs::remove(project / "update.log");
        program_result r = run(std::string(64, 'a'));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(slurp(project / "update.log")
                      .find("Update failed: download failed (the archive is larger than 256 MiB)\n"),
                  std::string::npos)
            << slurp(project / "update.log");
        EXPECT_EQ(project_files(), before);
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
    }
}

// A temporary folder that fills up during the download: the system's
// reason, not curl's number.
TEST_P(Updater, AFullTemporaryFolderIsNamed)
{
    odd_server odd;
    ASSERT_TRUE(odd.start(root));
    const small_disk_run run_small = run_on_small_disk(
        [&](const fs::path &disk) {
            std::string logs;
            for (const char *path : {"/zeros/4000000", "/zeros-unsized/4000000"}) {
                url = odd.url(path);
                fs::remove(project / "update.log");
                program_result r = run(std::string(64, 'a'), {{"TMPDIR", disk.string()}});
                logs += "exit " + std::to_string(r.exit_code) + "\n" + slurp(project / "update.log");
            }
            return logs;
        },
        1u << 20);
    if (!run_small.ran)
        GTEST_SKIP() << run_small.why;
    const std::string &logs = run_small.text;
    size_t found = 0;
    for (size_t at = 0; (at = logs.find("update.zip cannot be written: No space left on device)\n", at)) !=
                        std::string::npos;
         ++at)
        ++found;
    EXPECT_EQ(found, 2u) << logs;
    EXPECT_EQ(logs.find("curl exit"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("exit 0\n"), std::string::npos) << logs;
}

// A SIGKILL of the updater, which it cannot catch, during a slow download:
// its curl ends with it.
TEST_P(Updater, AKilledUpdaterLeavesNoCurl)
{
    odd_server odd;
    ASSERT_TRUE(odd.start(root));
    url = odd.url("/drip/50");
    const pid_t updater = start_updater(std::string(64, 'a'), {{"VENDREL_UPDATE_SPEED_LIMIT", "1"}});
    ASSERT_GT(updater, 0);
    ASSERT_TRUE(odd.wait_for_line("connected /drip/50", 60)) << odd.seen;
    kill(updater, SIGKILL);
    int status = 0;
    waitpid(updater, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_TRUE(odd.wait_for_line("closed /drip/50", 60)) << odd.seen;
    const std::vector<pid_t> left = processes_given(url);
    EXPECT_TRUE(left.empty()) << left.size() << " curl still running";
    for (pid_t pid : left)
        kill(pid, SIGKILL);
}

// The work folder of a killed updater (with the part of update.zip it had)
// is removed by the next start, of the updater or of the game. A live
// updater's stays until it ends; another user's, a link to a dead one's
// and a folder of that name that no updater marked stay.
TEST_P(Updater, AKilledUpdatersWorkFolderIsRemovedByTheNextStart)
{
    {
        const fs::path probe = root / "tmp" / "probe";
        spit(probe, "");
        const bool kept = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
        fs::remove(probe);
        if (!kept)
            GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    }
    odd_server odd;
    ASSERT_TRUE(odd.start(root));
    std::vector<fs::path> kept;
    if (geteuid() == 0) {
        const fs::path theirs = updater_downloading(odd, 1);
        ASSERT_FALSE(theirs.empty());
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        kept.push_back(theirs / "update.zip");
    } else {
        std::printf("skipped another user's work folder: only root can give a folder to another user\n");
    }
    const fs::path moved = updater_downloading(odd, 2);
    ASSERT_FALSE(moved.empty());
    const fs::path elsewhere = root / "elsewhere" / moved.filename();
    fs::create_directories(elsewhere.parent_path());
    fs::rename(moved, elsewhere);
    fs::create_directory_symlink(elsewhere, moved);
    kept.push_back(elsewhere / "update.zip");
    const fs::path plain = root / "tmp" / "qs-update-v0.3.0-Plain0";
    spit(plain / "update.zip", "not an updater's\n");
    kept.push_back(plain / "update.zip");
    pid_t live = -1;
    const fs::path held = updater_downloading(odd, 3, &live);
    ASSERT_FALSE(held.empty());
    const fs::path dead = updater_downloading(odd, 4);
    ASSERT_FALSE(dead.empty());

    // The next updater.
    url = "http://127.0.0.1:" + std::to_string(server.port) + "/q-linux-x64.zip";
    make_release();
    fs::remove(project / "update.log");
    program_result r = run(std::string(64, '0'));
    EXPECT_EQ(r.exit_code, 1);
    std::string log = slurp(project / "update.log");
    EXPECT_NE(log.find("[update] removed " + dead.string() + ", the work folder of an updater that did not finish\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("[update] removed " + held.string()), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dead)));
    EXPECT_TRUE(fs::exists(held / "update.zip"));
    for (const fs::path &p : kept)
        EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_symlink(moved));

    // The game, once the live updater has ended.
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
    const std::string program = std::string(VENDREL_BINARY_DIR) + "/" VENDREL_PROGRAM_NAME;
    if (!fs::exists(program))
        GTEST_SKIP() << "the program is not built (no SDL3)";
    program_options o = options();
    r = run_program({"/usr/bin/timeout", "100", program, "--help"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[update] removed " + held.string() + ", the work folder of an updater that did not finish\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(held));
    for (const fs::path &p : kept)
        EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_symlink(moved));
}

// An install cut short by a SIGKILL anywhere in the copying of the new
// files or in their swap: the next start (of the program, or of the
// updater) leaves the project holding exactly the old files or exactly the
// new ones, and no file of the install's own.
TEST_P(Updater, AnInstallCutShortIsUndoneOrFinishedAtTheNextStart)
{
    const std::string program = std::string(VENDREL_BINARY_DIR) + "/" VENDREL_PROGRAM_NAME;
    if (!fs::exists(program))
        GTEST_SKIP() << "the program is not built (no SDL3)";
    // A release of many files: some replace old ones, some are new, in old
    // folders and in new ones.
    const fs::path top = root / "pack" / "quarnel-0.3.0";
    for (int i = 0; i < 12; ++i) {
        spit(project / "data" / ("f" + std::to_string(i) + ".txt"), "old " + std::to_string(i) + "\n");
        spit(top / "data" / ("f" + std::to_string(i) + ".txt"), "new " + std::to_string(i) + "\n");
        spit(top / "more" / "deep" / ("g" + std::to_string(i) + ".txt"), "new g" + std::to_string(i) + "\n");
    }
    // The file the program knows its install by: between its two renames
    // the folder holds it only as its old and its new copy.
    spit(top / "rom_identity.txt", "new id\n");
    const std::string digest = make_release();
    // The files an update can change: all but the log, the backups and the
    // build folder, where the program starts from.
    const auto files = [&] {
        std::map<std::string, std::string> out;
        for (const auto &e : fs::recursive_directory_iterator(project)) {
            const std::string rel = fs::relative(e.path(), project).string();
            if (rel == "update.log" || rel.rfind("save-backups", 0) == 0 || rel.rfind("build", 0) == 0)
                continue;
            out[rel] = e.is_regular_file() ? slurp(e.path()) : "(folder)";
        }
        return out;
    };
    const auto reset = [&] {
        fs::remove_all(project);
        make_project();
        for (int i = 0; i < 12; ++i)
            spit(project / "data" / ("f" + std::to_string(i) + ".txt"), "old " + std::to_string(i) + "\n");
        program_in(project / "build", program, false);
    };
    reset();
    const auto old_set = files();
    program_result r = run(digest);
    ASSERT_EQ(r.exit_code, 0) << slurp(project / "update.log");
    // The setup program it starts writes its mark, detached from it.
    for (int i = 0; i < 1200 && slurp(project / "started.txt") != "started\n"; ++i)
        usleep(50000);
    ASSERT_EQ(slurp(project / "started.txt"), "started\n");
    fs::remove(project / "started.txt");
    const auto new_set = files();
    const size_t count = 28; // the release's files that are not the player's
    // New: data/more with new.txt, more/deep with twelve files.
    ASSERT_EQ(new_set.size(), old_set.size() + 16);

    const struct {
        std::string stop;
        bool finished;
    } points[] = {
        {"stage:1", false}, {"stage:15", false}, {"stage:" + std::to_string(count), false},
        {"swap:1", false},  {"swap:16", false},  {"swap:" + std::to_string(count), false},
        {"done:1", true},   {"done:" + std::to_string(count), true},
        {"swap:rom_identity.txt", false}, {"swap:rom_identity.txt", false},
    };
    int row = 0;
    for (const auto &point : points) {
        const bool by_program = row++ % 2 == 0;
        SCOPED_TRACE(point.stop + (by_program ? ", then the program" : ", then the updater"));
        reset();
        const pid_t updater = start_updater(digest, {{"VENDREL_UPDATE_TEST_STOP", point.stop}});
        ASSERT_GT(updater, 0);
        int status = 0;
        waitpid(updater, &status, WUNTRACED);
        ASSERT_TRUE(WIFSTOPPED(status)) << status << "\n" << slurp(project / "update.log");
        kill(updater, SIGKILL);
        waitpid(updater, &status, 0);
        EXPECT_TRUE(fs::exists(project / ".update-swap"));
        // The record and the folders the install made are the player's
        // alone, whatever the umask.
        EXPECT_EQ(fs::status(project / ".update-swap").permissions(), fs::perms(0600));
        if (fs::exists(project / "more" / "deep")) {
            for (const fs::path &made : {project / "more", project / "more" / "deep"})
                EXPECT_EQ(fs::status(made).permissions() & fs::perms(022), fs::perms::none) << made;
        }
        // And what a kill while the record itself is written leaves.
        spit(project / ".update-swap.tmp", "vendrel-update-swap-1");

        const char *said = point.finished ? "was finished\n" : "was undone: the game's files are as they were before it\n";
        if (by_program) {
            program_options o;
            o.cwd = root.string();
            r = run_program({"/usr/bin/timeout", "100", (project / "build" / VENDREL_PROGRAM_NAME).string(), "--help"}, o);
            EXPECT_NE(r.err.find("[update] an update cut short in " + project.string() + " " + said), std::string::npos)
                << r.err;
        } else {
            fs::remove(project / "update.log");
            r = run(std::string(64, '0'));
            EXPECT_EQ(r.exit_code, 1);
            const std::string log = slurp(project / "update.log");
            EXPECT_NE(log.find("[update] an update cut short in " + project.string() + " " + said), std::string::npos)
                << log;
            EXPECT_NE(log.find("Update failed: the download's SHA-256 does not match the published one\n"),
                      std::string::npos)
                << log;
        }
        const auto after = files();
        EXPECT_TRUE(after == (point.finished ? new_set : old_set));
        for (const auto &f : after)
            EXPECT_EQ(f.first.find(".update-"), std::string::npos) << f.first;
        EXPECT_EQ(slurp(project / "config.ini"), "[General]\nplayer's own settings\n");
    }
}

// A redirect is followed only to an address the rule allows: plain http
// leads nowhere but to 127.0.0.1.
TEST_P(Updater, ARedirectLeadsOnlyWhereTheRuleAllows)
{
    const std::string digest = make_release();
    odd_server near, far;
    ASSERT_TRUE(near.start(root));
    ASSERT_TRUE(far.start(served, "127.0.0.2")) << "the test server did not start on 127.0.0.2";
    const std::string elsewhere = far.url("/file/q-linux-x64.zip");
    const std::string direct = url;
    url = near.url("/to/" + elsewhere);
    const auto before = project_files();
    program_result r = run(digest);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(slurp(project / "update.log")
                  .find("Update failed: download failed (it was sent on to " + elsewhere +
                        ", which is not an allowed address)\n"),
              std::string::npos)
        << slurp(project / "update.log");
    EXPECT_EQ(project_files(), before);
    EXPECT_FALSE(far.wait_for_line("connected", 1)) << far.seen;

    url = near.url("/to/" + direct);
    r = run(digest);
    EXPECT_EQ(r.exit_code, 0) << slurp(project / "update.log");
    EXPECT_EQ(slurp(project / "data" / "table.txt"), "new table\n");
}

// A package zipped where files carry no Unix modes: the setup program it
// installs can still be started.
TEST_P(Updater, APackageWithoutUnixModesInstallsARunnableSetupProgram)
{
    const fs::path script = root / "make.py";
    spit(script, "import zipfile,sys\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                 "def add(name, text):\n"
                 "    info = zipfile.ZipInfo(name)\n"
                 "    info.create_system = 0\n"
                 "    info.external_attr = 0\n"
                 "    z.writestr(info, text)\n"
                 "add('quarnel-0.3.0/" VENDREL_PROGRAM_NAME "', '#!/bin/sh\\necho started > \"$PWD/started.txt\"\\n')\n"
                 "add('quarnel-0.3.0/data/table.txt', 'new table\\n')\n"
                 "z.close()\n");
    program_result z = run_program({"/usr/bin/python3", script.string(), (served / "q-linux-x64.zip").string()});
    ASSERT_EQ(z.exit_code, 0) << z.err;
    program_result r = run(sha256_hex(slurp(served / "q-linux-x64.zip")));
    EXPECT_EQ(r.exit_code, 0) << slurp(project / "update.log");
    EXPECT_EQ(access((project / VENDREL_PROGRAM_NAME).c_str(), X_OK), 0);
    for (int i = 0; i < 1200 && slurp(project / "started.txt") != "started\n"; ++i)
        usleep(50000);
    EXPECT_EQ(slurp(project / "started.txt"), "started\n");
}

// The saves the updater backs up, the folder it backs them up into, and
// every folder inside the saves are judged at its start like the folders an
// install writes: where another user may make names there (the folders a
// backup in the next seconds would go into, holding a link under a save's
// name to a private file of the player's), nothing is downloaded or
// written, and the player's file is as it was. In the player's own folders
// the saves are backed up into a folder the updater makes itself: one of
// the name it would take that it did not make is not written into.
TEST_P(Updater, TheSavesAndTheirBackupsAreJudgedBeforeTheDownload)
{
    odd_server service;
    ASSERT_TRUE(service.start(served));
    url = service.url("/file/q-linux-x64.zip");
    const std::string digest = make_release();
    const fs::path victim = root / "victim.txt", backups = project / "save-backups",
                   saves = project / "build" / "saves", elsewhere = root / "elsewhere";
    spit(victim, "the player's own, private\n");
    fs::permissions(victim, fs::perms(0600));
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms(0777));
    // The folders of the next two minutes' names, each with a link to the
    // player's file under the name of a save.
    const auto plant = [&](bool theirs) {
        for (const std::string &name : backup_names_ahead(120)) {
            fs::create_directories(backups / name);
            fs::create_symlink(victim, backups / name / "save3.sav");
            if (theirs) {
                give_away(backups / name / "save3.sav");
                give_away(backups / name);
            }
        }
    };
    const struct {
        const char *name;
        bool needs_root;
        std::function<void()> make, undo;
        const char *why;
    } rows[] = {
        {"the backups open to all, with another user's folders of the next names", false,
         [&] {
             fs::create_directories(backups);
             fs::permissions(backups, fs::perms(0777));
             plant(true);
         },
         [&] { fs::remove_all(backups); }, "other users may write the folder save-backups"},
        {"the backups another user's", true,
         [&] {
             fs::create_directories(backups);
             give_away(backups);
         },
         [&] { fs::remove_all(backups); }, "the folder save-backups belongs to another user"},
        {"the backups a link", false, [&] { fs::create_directory_symlink(elsewhere, backups); },
         [&] { fs::remove(backups); }, "save-backups is a link, which an update neither goes through nor replaces"},
        {"the saves open to all", false, [&] { fs::permissions(saves, fs::perms(0777)); },
         [&] { fs::permissions(saves, fs::perms(0755)); }, "other users may write the folder build/saves"},
        {"a folder of the saves open to all", false,
         [&] {
             fs::create_directories(saves / "net");
             fs::permissions(saves / "net", fs::perms(0777));
         },
         [&] { fs::remove_all(saves / "net"); }, "other users may write the folder build/saves/net"},
        {"the saves a link", false,
         [&] {
             fs::rename(saves, elsewhere / "saves");
             fs::create_directory_symlink(elsewhere / "saves", saves);
         },
         [&] {
             fs::remove(saves);
             fs::rename(elsewhere / "saves", saves);
         },
         "build/saves is a link, which an update neither goes through nor replaces"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needs_root && geteuid() != 0) {
            std::printf("skipped \"%s\": only root can give a folder to another user\n", row.name);
            continue;
        }
        row.make();
        const auto before = tree(project);
        const program_result r = run(digest);
        const auto after = tree(project);
        row.undo();
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out.rfind(refused_at_start(row.why), 0), 0u) << r.out;
        EXPECT_EQ(after, before);
        EXPECT_FALSE(fs::exists(project / "update.log"));
        EXPECT_EQ(slurp(victim), "the player's own, private\n");
        EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0600));
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
    }
    EXPECT_FALSE(service.wait_for_line("connected", 1)) << service.seen;

    // The player's own folders, where folders of the names the backup would
    // take are there already (with the same links): it goes into a new one.
    fs::create_directories(backups);
    plant(false);
    std::set<fs::path> planted;
    for (const auto &e : fs::directory_iterator(backups))
        planted.insert(e.path());
    const std::string save = slurp(saves / "save3.sav");
    const program_result r = run(digest);
    const std::string log = slurp(project / "update.log");
    EXPECT_EQ(r.exit_code, 0) << log;
    EXPECT_EQ(slurp(victim), "the player's own, private\n");
    EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0600));
    std::vector<fs::path> made;
    for (const auto &e : fs::directory_iterator(backups))
        if (!planted.count(e.path()))
            made.push_back(e.path());
    ASSERT_EQ(made.size(), 1u) << log;
    EXPECT_EQ(made[0].filename().string().substr(made[0].filename().string().size() - 2), "-2");
    EXPECT_NE(log.find("Backing up your saves and save states to " + made[0].string() + "\n"), std::string::npos)
        << log;
    EXPECT_EQ(slurp(made[0] / "save3.sav"), save);
    EXPECT_EQ(slurp(made[0] / "slot1.state"), "state");
    EXPECT_EQ(fs::status(made[0]).permissions() & fs::perms(022), fs::perms::none);
    for (const fs::path &p : planted)
        EXPECT_TRUE(fs::is_symlink(p / "save3.sav")) << p;
    EXPECT_EQ(slurp(project / "data" / "table.txt"), "new table\n");
}

// Saves that change while the new files go in (a game of the player's
// started meanwhile) are put back from the backup, in the folders inside
// the saves too.
TEST_P(Updater, SavesChangedDuringTheInstallArePutBackFromTheBackup)
{
    const std::string digest = make_release();
    const fs::path saves = project / "build" / "saves";
    spit(saves / "net" / "deep.srm", "deep save\n");
    const auto before = tree(saves);
    const pid_t updater = start_updater(digest, {{"VENDREL_UPDATE_TEST_STOP", "swap:1"}});
    ASSERT_GT(updater, 0);
    int status = 0;
    waitpid(updater, &status, WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(status)) << status << "\n" << slurp(project / "update.log");
    spit(saves / "save3.sav", "changed meanwhile\n");
    spit(saves / "net" / "deep.srm", "changed meanwhile\n");
    kill(updater, SIGCONT);
    waitpid(updater, &status, 0);
    const std::string log = slurp(project / "update.log");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << log;
    EXPECT_NE(log.find("\nYour saves were changed during the copy and have been restored from the backup.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(tree(saves), before);
    for (const auto &e : fs::recursive_directory_iterator(saves))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// A pack laid out by `cmake --install`, as the README has it made, takes
// its next release: the same pack with a new file, zipped by Info-ZIP.
TEST_P(Updater, AnInstalledPackTakesItsNextRelease)
{
#ifndef VENDREL_CMAKE_COMMAND
    GTEST_SKIP() << "the program is not built (no SDL3)";
#else
    fs::remove_all(project);
    ASSERT_EQ(install_pack(project), "");
    spit(project / "rom_identity.txt", "id\n");
    fs::create_directories(project / "vendrel");
    spit(project / "build" / "saves" / "save3.sav", "save\n");
    const fs::path top = root / "pack" / "quarnel-0.3.0";
    fs::create_directories(top.parent_path());
    fs::copy(project, top, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(top / "build");
    spit(top / "vendrel" / "notes.txt", "new in 0.3.0\n");
    // The setup program started at the end leaves a mark instead of opening
    // its window.
    spit(top / VENDREL_PROGRAM_NAME, "#!/bin/sh\necho started > \"$PWD/started.txt\"\n", true);
    program_options o;
    o.cwd = top.parent_path().string();
    const program_result z =
        run_program({"/usr/bin/zip", "-qr", (served / "q-linux-x64.zip").string(), "quarnel-0.3.0"}, o);
    ASSERT_EQ(z.exit_code, 0) << z.err;
    const program_result r = run(sha256_hex(slurp(served / "q-linux-x64.zip")));
    const std::string log = slurp(project / "update.log");
    EXPECT_EQ(r.exit_code, 0) << log;
    EXPECT_NE(log.find("\nDone. The setup window opens next"), std::string::npos) << log;
    EXPECT_EQ(slurp(project / "vendrel" / "notes.txt"), "new in 0.3.0\n");
    EXPECT_TRUE(slurp(project / "libSDL3.so.0") == slurp(top / "libSDL3.so.0"));
    EXPECT_TRUE(slurp(project / "vendrel-updater") == slurp(top / "vendrel-updater"));
    for (int i = 0; i < 1200 && slurp(project / "started.txt") != "started\n"; ++i)
        usleep(50000);
    EXPECT_EQ(slurp(project / "started.txt"), "started\n");
#endif
}

// What an install could not put in, or could not judge, is refused at the
// updater's start, before the download and the saves' backup, with its
// reason: a link where the release has a file (SDL3's library as a pack
// laid out before had it), a link to another user's folder where the
// release has one, and a folder others may write past as many entries as
// an install holds.
TEST_P(Updater, WhatCannotBeInstalledIsRefusedBeforeTheDownload)
{
    odd_server service;
    ASSERT_TRUE(service.start(served));
    url = service.url("/file/q-linux-x64.zip");
    const fs::path pack = root / "pack" / "quarnel-0.3.0";
    spit(pack / "libSDL3.so.0", "new library\n");
    spit(pack / "vendrel" / "base" / "text" / "text.h", "new header\n");
    const std::string digest = make_release();
    fs::create_directories(project / "vendrel" / "base" / "text");
    const fs::path theirs = root / "theirs";
    const struct {
        const char *name;
        std::function<void()> make, undo;
        const char *why;
    } rows[] = {
        {"a link where the release has a file",
         [&] {
             spit(project / "libSDL3.so.0.2.10", "old library\n");
             fs::create_symlink("libSDL3.so.0.2.10", project / "libSDL3.so.0");
         },
         [&] {
             fs::remove(project / "libSDL3.so.0");
             fs::remove(project / "libSDL3.so.0.2.10");
         },
         "libSDL3.so.0 is a link, which an update neither goes through nor replaces"},
        {"a link to another user's folder where the release has a folder",
         [&] {
             fs::create_directories(theirs / "text");
             give_away(theirs / "text");
             give_away(theirs);
             fs::rename(project / "vendrel" / "base", root / "base");
             fs::create_directory_symlink(theirs, project / "vendrel" / "base");
         },
         [&] {
             fs::remove(project / "vendrel" / "base");
             fs::rename(root / "base", project / "vendrel" / "base");
         },
         "vendrel/base is a link, which an update neither goes through nor replaces"},
        {"a folder others may write past as many entries as an install holds",
         [&] {
             fill(project / "vendrel" / "bulk", 0, (size_t)UPDATE_MAX_FILES + UPDATE_MAX_FOLDERS + 1);
             fs::permissions(project / "vendrel" / "base" / "text", fs::perms(0777));
         },
         [&] {
             fs::remove_all(project / "vendrel" / "bulk");
             fs::permissions(project / "vendrel" / "base" / "text", fs::perms(0755));
         },
         "other users may write the folder vendrel/base/text"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        row.make();
        const auto before = project_files();
        const program_result r = run(digest);
        const auto after = project_files();
        row.undo();
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out.rfind(refused_at_start(row.why), 0), 0u) << r.out;
        EXPECT_EQ(after, before);
        EXPECT_FALSE(fs::exists(project / "update.log"));
        EXPECT_FALSE(fs::exists(project / "save-backups"));
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
    }
    EXPECT_FALSE(service.wait_for_line("connected", 1)) << service.seen;

    // As the player's own, without the links, it installs.
    const program_result r = run(digest);
    EXPECT_EQ(r.exit_code, 0) << slurp(project / "update.log");
    EXPECT_EQ(slurp(project / "libSDL3.so.0"), "new library\n");
    EXPECT_EQ(slurp(project / "vendrel" / "base" / "text" / "text.h"), "new header\n");
}

// The look through the project reads every entry up to its limit, so that
// a folder others may write is named however late it comes; a project of
// more entries than that is refused as too large to judge, before the
// download. (The limit is the same under every umask.)
TEST_P(Updater, AProjectTooLargeToJudgeIsRefusedBeforeTheDownload)
{
    if (GetParam() != 022)
        GTEST_SKIP() << "the limit does not depend on the umask; it is tested under 022";
    odd_server service;
    ASSERT_TRUE(service.start(served));
    url = service.url("/file/q-linux-x64.zip");
    const std::string digest = make_release();
    const fs::path text = project / "vendrel" / "base" / "text", bulk = project / "vendrel" / "bulk";
    fs::create_directories(text);
    fs::create_directories(bulk);
    // Every folder nearer the top than vendrel/base/text is read before it.
    size_t read_before = 0;
    for (const fs::path &folder : {project, project / "build", project / "build" / "saves", project / "data",
                                   project / "vendrel", project / "vendrel" / "base", bulk})
        read_before += entries_of(folder);
    ASSERT_EQ(entries_of(project / "data"), 1u);
    const size_t limit = UPDATE_MAX_PROJECT_ENTRIES;
    fill(bulk, 0, limit - read_before);
    fs::permissions(text, fs::perms(0777));
    program_result r = run(digest);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.rfind(refused_at_start("other users may write the folder vendrel/base/text"), 0), 0u) << r.out;

    fill(bulk, limit - read_before, limit - read_before + 1);
    fs::permissions(text, fs::perms(0755));
    r = run(digest);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.rfind(refused_at_start("the folder holds more than 65536 entries, too many for an update to "
                                           "judge"),
                          0),
              0u)
        << r.out;
    EXPECT_FALSE(fs::exists(project / "update.log"));
    EXPECT_FALSE(service.wait_for_line("connected", 1)) << service.seen;
}

// A package whose one folder holds nothing an install would put in (it is
// empty, or holds only files of the player's kind) is refused once it is
// unpacked, before the saves' backup, instead of reporting an update done.
TEST_P(Updater, AnEmptyPackageIsRefusedBeforeTheBackup)
{
    const fs::path top = root / "pack" / "quarnel-0.3.0";
    const struct {
        const char *name;
        std::function<void()> make;
    } rows[] = {
        {"an empty folder", [&] { fs::create_directories(top); }},
        {"the player's files only",
         [&] {
             spit(top / "config.ini", "release defaults\n");
             spit(top / "saves" / "x.sav", "release save\n");
             spit(top / "demo.state", "release state\n");
         }},
    };
    const auto before = project_files();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(root / "pack");
        fs::remove(served / "q-linux-x64.zip");
        row.make();
        program_options o;
        o.cwd = top.parent_path().string();
        const program_result z =
            run_program({"/usr/bin/zip", "-qr", (served / "q-linux-x64.zip").string(), "quarnel-0.3.0"}, o);
        ASSERT_EQ(z.exit_code, 0) << z.err;
        fs::remove(project / "update.log");
        const program_result r = run(sha256_hex(slurp(served / "q-linux-x64.zip")));
        const std::string log = slurp(project / "update.log");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(log.find("Extracting...\nUpdate failed: the update package is empty\nYour game, saves and "
                           "settings were not changed by the failed step.\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Done."), std::string::npos) << log;
        EXPECT_EQ(project_files(), before);
        EXPECT_FALSE(fs::exists(project / "save-backups"));
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
    }
}

INSTANTIATE_TEST_SUITE_P(Umasks, Updater, UPDATE_UMASKS);

} // namespace
