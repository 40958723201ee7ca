// The tests' X servers (x_server.h): two suites side by side, one of them
// with a /tmp of its own as in a chroot or a container that shares the
// network, never meet on a display; a run ended by a time limit or a kill of
// its whole process tree leaves nothing in /tmp.
#include "tests/support/x_server.h"

#include "tests/host/desktop/run_program.h"
#include "tests/support/outside_tools.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_folders.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts args with its output in out (stderr after it); the pid.
pid_t spawn(const std::vector<std::string> &args, const fs::path &out)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int exit_code(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One test program's worth of window tests at once: each run's command
// says its display, waits until every run of both suites has a server, and
// asks its display about the root window with its own cookie, which only
// its own server takes.
const char *const kOneRun = "echo \"display $DISPLAY\"; touch \"$0/$1\"; "
                            "for i in $(seq 1200); do [ $(ls \"$0\" | wc -l) -ge $2 ] && break; sleep 0.05; done; "
                            "xwininfo -root >/dev/null && echo answered";
constexpr int kRunsPerSuite = 6;

std::vector<pid_t> start_suite(const std::string &name, const fs::path &dir, const fs::path &barrier)
{
    std::vector<pid_t> runs;
    for (int i = 0; i < kRunsPerSuite; ++i) {
        const std::string id = name + std::to_string(i);
        runs.push_back(spawn(with_x_server(120, "640x480x24",
                                           {"/bin/sh", "-c", kOneRun, barrier.string(), id,
                                            std::to_string(2 * kRunsPerSuite)}),
                             dir / (id + ".txt")));
    }
    return runs;
}

// Each run's exit code and output, one line each.
std::string finish_suite(const std::string &name, const fs::path &dir, const std::vector<pid_t> &runs)
{
    std::string said;
    for (size_t i = 0; i < runs.size(); ++i) {
        const std::string id = name + std::to_string(i);
        const int code = exit_code(runs[i]);
        said += id + " exit " + std::to_string(code) + ": " + slurp(dir / (id + ".txt")) + "\n";
    }
    return said;
}

TEST(XServers, TwoSuitesOneWithATmpOfItsOwnNeverShareADisplay)
{
    if (std::string m = missing_tool({kXvfb, kXwininfo}); !m.empty())
        FAIL() << m;
    // Asked first: the first suite would wait for the second in vain.
    if (const small_disk_run tried = run_on_tmpfs("/tmp", [](const fs::path &) { return std::string(); }, 1 << 20);
        !tried.ran)
        GTEST_SKIP() << "no mount namespace with a /tmp of its own here: " << tried.why;
    const fs::path dir = test_folders::in_build("x-servers/two-suites");
    const fs::path barrier = dir / "started";
    fs::create_directories(barrier);
    // The first suite in this mount namespace, the second in one of its own
    // with a tmpfs on /tmp; both at once.
    const std::vector<pid_t> here = start_suite("here-", dir, barrier);
    const small_disk_run there = run_on_tmpfs(
        "/tmp",
        [&](const fs::path &) { return finish_suite("there-", dir, start_suite("there-", dir, barrier)); },
        16 << 20);
    const std::string said = finish_suite("here-", dir, here);
    if (!there.ran)
        GTEST_SKIP() << "no mount namespace with a /tmp of its own here: " << there.why;
    const std::string all = said + there.text;
    std::set<std::string> displays;
    std::istringstream lines(all);
    int answered = 0, exits = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("display :");
        if (at != std::string::npos)
            displays.insert(line.substr(at + 8));
        answered += line == "answered";
        exits += line.find(" exit 0: ") != std::string::npos;
    }
    EXPECT_EQ(exits, 2 * kRunsPerSuite) << all;
    EXPECT_EQ(answered, 2 * kRunsPerSuite) << all;
    EXPECT_EQ(displays.size(), (size_t)(2 * kRunsPerSuite)) << all;
}

// A server that resets when its last client leaves drops a client that
// connects meanwhile: a window manager started while a loop asks the root
// window whether it is up yet failed so, now and then, on a loaded machine.
// A property one client leaves on the root window is still there for the
// next: the server did not reset in between.
TEST(XServers, AServerKeepsWhatALeavingClientLeft)
{
    if (std::string m = missing_tool({kXvfb, kXprop}); !m.empty())
        FAIL() << m;
    program_result r = run_program(with_x_server(120, "640x480x24",
                                                 {"/bin/sh", "-c",
                                                  "xprop -root -f VENDREL_KEPT 8s -set VENDREL_KEPT yes && "
                                                  "xprop -root VENDREL_KEPT"}),
                                   {});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "VENDREL_KEPT(STRING) = \"yes\"\n") << r.err;
}

// What is in /tmp but an empty /tmp/.X11-unix (a folder every X server
// shares and none removes): "" when nothing.
std::string left_in_tmp()
{
    std::string left;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator("/tmp", ec)) {
        if (e.path() != "/tmp/.X11-unix")
            left += e.path().string() + "\n";
    }
    return left;
}

// The pids below pid, deepest first.
std::vector<pid_t> descendants(pid_t pid)
{
    std::vector<pid_t> found;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = slurp(e.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid) {
            for (pid_t below : descendants(std::stoi(name)))
                found.push_back(below);
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// Each way a run can be ended from outside before its command is done, in
// a /tmp of its own that the test then finds empty: the helper's own time
// limit, timeout(1) around it, and a kill of the whole process tree as
// ctest gives a test past its time limit.
TEST(XServers, ARunEndedByATimeLimitOrAKillLeavesNothingInTmp)
{
    if (std::string m = missing_tool({kXvfb}); !m.empty())
        FAIL() << m;
    const fs::path dir = test_folders::in_build("x-servers/ended");
    const small_disk_run run = run_on_tmpfs(
        "/tmp",
        [&dir](const fs::path &) {
            unsetenv("TMPDIR");
            const std::vector<std::string> endless = {"/bin/sh", "-c",
                                                      "echo \"$DISPLAY $XAUTHORITY\"; sleep 100 & wait"};
            std::vector<std::string> own_limit = {kWithXServer, "--timeout", "2", "--"};
            own_limit.insert(own_limit.end(), endless.begin(), endless.end());
            std::vector<std::string> outer = {"/usr/bin/timeout", "2", kWithXServer, "--"};
            outer.insert(outer.end(), endless.begin(), endless.end());
            std::vector<std::string> plain = {kWithXServer, "--"};
            plain.insert(plain.end(), endless.begin(), endless.end());
            const pid_t limited = spawn(own_limit, dir / "own-limit.txt");
            const pid_t timed = spawn(outer, dir / "timeout.txt");
            const pid_t killed = spawn(plain, dir / "killed.txt");
            // The tree is killed once its command runs.
            std::string said;
            for (int i = 0; i < 600 && (said = slurp(dir / "killed.txt")).find('\n') == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            for (pid_t p : descendants(killed))
                kill(p, SIGKILL);
            kill(killed, SIGKILL);
            std::string text = "own limit: exit " + std::to_string(exit_code(limited)) + "\n";
            text += "timeout(1): exit " + std::to_string(exit_code(timed)) + "\n";
            text += "tree killed: exit " + std::to_string(exit_code(killed)) + "\n";
            // The killed run's server and files go a moment after it.
            std::string left = left_in_tmp();
            for (int i = 0; i < 300 && !left.empty(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                left = left_in_tmp();
            }
            text += "left in /tmp:\n" + left;
            for (const char *name : {"own-limit.txt", "timeout.txt", "killed.txt"})
                text += std::string("(") + name + ": " + slurp(dir / name) + ")\n";
            return text;
        },
        16 << 20);
    if (!run.ran)
        GTEST_SKIP() << "no mount namespace with a /tmp of its own here: " << run.why;
    EXPECT_EQ(run.text.substr(0, run.text.find("\n(")),
              "own limit: exit 124\ntimeout(1): exit 124\ntree killed: exit 137\nleft in /tmp:")
        << run.text;
}

} // namespace
