// Child processes by argument vector: environment, working folder, pipes,
// exit codes, and ending a whole process group.
#include "base/os/process.h"
#include "tests/support/test_folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string read_all(int fd)
{
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, (size_t)n);
    return text;
}

std::string sh_path()
{
    char out[512];
    return os_find_program("sh", "/usr/bin:/bin", out, sizeof out) ? out : "";
}

TEST(OsProcess, RunsWithTheGivenEnvironmentFolderAndPipes)
{
    std::string sh = sh_path();
    ASSERT_FALSE(sh.empty());
    char *argv[] = {sh.data(), const_cast<char *>("-c"),
                    const_cast<char *>("echo \"$ONLY_VAR:$HOME_SET:$(pwd)\"; read x || echo no-stdin >&2; "
                                       "ls /proc/self/fd >&2; exit 7"),
                    nullptr};
    char *envp[] = {const_cast<char *>("ONLY_VAR=kept value"), const_cast<char *>("PATH=/usr/bin:/bin"), nullptr};
    // Descriptors this process lets children inherit (the test runner's own).
    std::set<int> inheritable = {0, 1, 2};
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::atoi(e.path().filename().c_str());
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            inheritable.insert(fd);
    }
    // The same with either way of starting.
    for (int end_with_parent : {0, (int)OS_PROCESS_END_WITH_PARENT}) {
    SCOPED_TRACE(end_with_parent ? "ending with its parent" : "spawned");
    os_process proc;
    ASSERT_TRUE(os_process_start(&proc, argv, envp, "/",
                                 OS_PROCESS_PIPE_STDOUT | OS_PROCESS_PIPE_STDERR | end_with_parent));
    std::string out = read_all(proc.out_fd);
    std::string err = read_all(proc.err_fd);
    EXPECT_EQ(os_process_wait(&proc), 7);
    EXPECT_EQ(out, "kept value::/\n");
    // stdin is /dev/null, and apart from the one descriptor ls opens for
    // /proc/self/fd the child holds nothing this process did not already let
    // children inherit: no pipe end leaks into it.
    ASSERT_EQ(err.rfind("no-stdin\n", 0), 0u);
    std::istringstream listed(err.substr(9));
    int fd, extra = 0;
    while (listed >> fd)
        if (!inheritable.count(fd))
            ++extra;
    EXPECT_EQ(extra, 1) << err;
    EXPECT_EQ(proc.out_fd, -1);
    }
    char missing[] = "/nonexistent/program";
    char *none[] = {missing, nullptr};
    os_process proc;
    EXPECT_FALSE(os_process_start(&proc, none, envp, "/", OS_PROCESS_END_WITH_PARENT));
}

// A start that fails says why in errno, as exec or the folder change met
// it, with either way of starting.
TEST(OsProcess, AFailedStartGivesItsReason)
{
    std::string sh = sh_path();
    ASSERT_FALSE(sh.empty());
    const std::filesystem::path dir = test_folders::temp("start-errors");
    const std::string file = (dir / "plain").string();
    {
        FILE *f = std::fopen(file.c_str(), "w");
        ASSERT_TRUE(f);
        std::fclose(f);
    }
    const std::string missing_folder = (dir / "gone").string();
    struct row {
        const char *name;
        std::string program, workdir;
        int error;
    } rows[] = {
        {"no such program", (dir / "none").string(), "", ENOENT},
        {"a program that may not run", file, "", EACCES},
        {"a folder that is not there", sh, missing_folder, ENOENT},
        {"a folder that is a file", sh, file, ENOTDIR},
    };
    char *envp[] = {const_cast<char *>("PATH=/usr/bin:/bin"), nullptr};
    for (const row &r : rows)
        for (int flags : {0, (int)OS_PROCESS_END_WITH_PARENT, OS_PROCESS_PIPE_STDOUT | OS_PROCESS_PIPE_STDERR}) {
            SCOPED_TRACE(std::string(r.name) + ", flags " + std::to_string(flags));
            std::string program = r.program;
            char *argv[] = {program.data(), const_cast<char *>("-c"), const_cast<char *>("exit 0"), nullptr};
            os_process proc;
            errno = 0;
            EXPECT_FALSE(os_process_start(&proc, argv, envp, r.workdir.empty() ? nullptr : r.workdir.c_str(), flags));
            EXPECT_EQ(errno, r.error) << std::strerror(errno);
            EXPECT_EQ(proc.pid, -1);
            EXPECT_EQ(proc.out_fd, -1);
        }
}

// Whether a process is still running (a zombie waiting for its reaper is not).
bool running(pid_t pid)
{
    std::string stat;
    if (FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
        char buf[512];
        const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        stat.assign(buf, n);
    }
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

// A child started to end with its parent goes when the parent is killed,
// though it leads a group of its own.
TEST(OsProcess, AChildThatEndsWithItsParentGoesWhenTheParentIsKilled)
{
    int pids[2];
    ASSERT_EQ(pipe(pids), 0);
    const pid_t parent = fork();
    if (parent == 0) {
        close(pids[0]);
        char sleep_name[] = "sleep", forever[] = "100";
        char *argv[] = {sleep_name, forever, nullptr};
        os_process proc;
        const long child =
            os_process_start(&proc, argv, nullptr, nullptr, OS_PROCESS_END_WITH_PARENT) ? proc.pid : -1;
        ssize_t ignored = write(pids[1], &child, sizeof child);
        (void)ignored;
        pause();
        _exit(0);
    }
    close(pids[1]);
    long child = -1;
    ASSERT_EQ(read(pids[0], &child, sizeof child), (ssize_t)sizeof child);
    close(pids[0]);
    ASSERT_GT(child, 0);
    kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
    // Waits for the state, with a bound far beyond what the system needs.
    for (int i = 0; i < 3000 && running((pid_t)child); ++i)
        usleep(10000);
    EXPECT_FALSE(running((pid_t)child));
    if (running((pid_t)child))
        kill((pid_t)child, SIGKILL); // the sleep this test started, left over
}

TEST(OsProcess, BareNamesAreSearchedInTheChildsPathAndNothingRunsAShell)
{
    char found[512];
    EXPECT_TRUE(os_find_program("sh", "/nonexistent:/usr/bin:/bin", found, sizeof found));
    EXPECT_FALSE(os_find_program("no-such-program-here", "/usr/bin:/bin", found, sizeof found));
    EXPECT_FALSE(os_find_program("/bin", "", found, sizeof found)); // a folder is no program

    // Shell syntax in an argument is only text.
    std::string marker = (std::filesystem::temp_directory_path() / "vendrel-os-pwned").string();
    std::filesystem::remove(marker);
    std::string arg = "$(touch " + marker + ")";
    char *argv[] = {const_cast<char *>("echo"), arg.data(), nullptr};
    char *envp[] = {const_cast<char *>("PATH=/usr/bin:/bin"), nullptr};
    os_process proc;
    ASSERT_TRUE(os_process_start(&proc, argv, envp, nullptr, OS_PROCESS_PIPE_STDOUT));
    EXPECT_EQ(read_all(proc.out_fd), arg + "\n");
    EXPECT_EQ(os_process_wait(&proc), 0);
    EXPECT_FALSE(std::filesystem::exists(marker));

    char *missing[] = {const_cast<char *>("no-such-program-here"), nullptr};
    EXPECT_FALSE(os_process_start(&proc, missing, envp, nullptr, OS_PROCESS_PIPE_STDOUT));
    EXPECT_EQ(proc.out_fd, -1);
}

TEST(OsProcess, EndingTheGroupStopsTheChildAndWhatItStarted)
{
    std::string sh = sh_path();
    // What ended the child says whether the group had to be killed; how long
    // the end took is only bounded below (a busy machine makes it longer).
    struct row {
        const char *script;
        double min_seconds;
        int code;
    } rows[] = {
        // A child and a grandchild that sleep: SIGTERM ends both.
        {"sleep 30 & echo $!; wait", 0.0, 128 + SIGTERM},
        // A child that ignores SIGTERM: SIGKILL follows after two seconds.
        {"trap '' TERM; sleep 30 & echo $!; while :; do sleep 0.1; done", 1.9, 128 + SIGKILL},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.script);
        char *argv[] = {sh.data(), const_cast<char *>("-c"), const_cast<char *>(r.script), nullptr};
        os_process proc;
        ASSERT_TRUE(os_process_start(&proc, argv, nullptr, nullptr, OS_PROCESS_PIPE_STDOUT));
        char buf[64] = "";
        ssize_t n = read(proc.out_fd, buf, sizeof buf - 1);
        ASSERT_GT(n, 0);
        long grandchild = std::strtol(buf, nullptr, 10);
        ASSERT_GT(grandchild, 0);
        auto start = std::chrono::steady_clock::now();
        int code = os_process_end_group(&proc);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(took, r.min_seconds);
        EXPECT_EQ(code, r.code);
        // The grandchild is gone too (reaped by init, or at most a zombie
        // for a moment).
        bool gone = false;
        for (int i = 0; i < 100 && !gone; ++i) {
            gone = kill((pid_t)grandchild, 0) != 0;
            if (!gone) {
                std::string state = "/proc/" + std::to_string(grandchild) + "/stat";
                FILE *f = std::fopen(state.c_str(), "r");
                char line[256] = "";
                if (f) {
                    if (!std::fgets(line, sizeof line, f))
                        line[0] = '\0';
                    std::fclose(f);
                }
                const char *close_paren = std::strrchr(line, ')');
                gone = !f || (close_paren && close_paren[2] == 'Z');
                if (!gone)
                    usleep(20000);
            }
        }
        EXPECT_TRUE(gone);
    }
}

// A child's stdout into a file through a cap: taken whole up to the cap,
// the child ended where it passes it (an endless one too), its stderr
// handed on; a link in the out file's place, a stop and a deadline each end
// the run with their own outcome.
TEST(OsProcess, CaptureWritesStdoutIntoAFileUpToItsCap)
{
    std::string sh = sh_path();
    ASSERT_FALSE(sh.empty());
    const std::filesystem::path dir = test_folders::temp("capture");
    const std::string out = (dir / "out").string();
    struct row {
        const char *script;
        unsigned long long max_bytes;
        int outcome;
        int exit_code;
        long long out_bytes; // -1: not checked
        std::string err;
    } rows[] = {
        {"head -c 1000 /dev/zero; echo said >&2; exit 3", 1000, OS_CAPTURE_DONE, 3, 1000, "said\n"},
        {"head -c 1000 /dev/zero", 0, OS_CAPTURE_DONE, 0, 1000, ""},
        {"head -c 1001 /dev/zero", 1000, OS_CAPTURE_TOO_LARGE, -1, -1, ""},
        {"exec cat /dev/zero", 1u << 20, OS_CAPTURE_TOO_LARGE, -1, -1, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.script);
        char *argv[] = {sh.data(), const_cast<char *>("-c"), const_cast<char *>(r.script), nullptr};
        std::string err;
        os_capture c{};
        c.out_path = out.c_str();
        c.max_bytes = r.max_bytes;
        c.err_sink = [](void *user, const char *data, size_t n) { static_cast<std::string *>(user)->append(data, n); };
        c.user = &err;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(os_process_capture(argv, &c), r.outcome);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        if (r.outcome == OS_CAPTURE_DONE) {
            EXPECT_EQ(c.exit_code, r.exit_code);
        }
        if (r.out_bytes >= 0) {
            EXPECT_EQ((long long)std::filesystem::file_size(out), r.out_bytes);
        }
        if (r.max_bytes) {
            EXPECT_LE(std::filesystem::file_size(out), r.max_bytes);
        }
        EXPECT_EQ(err, r.err);
    }

    // Never through a link: what it points at is left alone.
    const std::filesystem::path target = dir / "target";
    {
        FILE *f = std::fopen(target.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("kept", f);
        std::fclose(f);
    }
    std::filesystem::remove(out);
    std::filesystem::create_symlink(target, out);
    char *echo[] = {sh.data(), const_cast<char *>("-c"), const_cast<char *>("echo over"), nullptr};
    os_capture c{};
    c.out_path = out.c_str();
    EXPECT_EQ(os_process_capture(echo, &c), OS_CAPTURE_WRITE_FAILED);
    EXPECT_EQ(c.write_errno, ELOOP);
    EXPECT_EQ(std::filesystem::file_size(target), 4u);
    std::filesystem::remove(out);

    char *sleeper[] = {sh.data(), const_cast<char *>("-c"), const_cast<char *>("sleep 60"), nullptr};
    c = os_capture{};
    c.out_path = out.c_str();
    c.stop = [] { return 1; };
    EXPECT_EQ(os_process_capture(sleeper, &c), OS_CAPTURE_STOPPED);
    c = os_capture{};
    c.out_path = out.c_str();
    c.deadline_ms = os_monotonic_ms() + 200;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(os_process_capture(sleeper, &c), OS_CAPTURE_TIMED_OUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    char missing[] = "/nonexistent/program";
    char *none[] = {missing, nullptr};
    c = os_capture{};
    c.out_path = out.c_str();
    EXPECT_EQ(os_process_capture(none, &c), OS_CAPTURE_NOT_STARTED);
}

} // namespace

