// The stop signals: the note a check takes, the exit path through exit()
// (its hooks run), and the watchdog that ends a program which never looks.
// The cases that end a process run in a child of their own.
#include "base/os/stop_signal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

namespace {

struct child_end {
    int code = -1; // exit code, -1 when killed by a signal
    double seconds = 0;
    std::string err; // what it wrote on stderr
};

// Runs body in a child with the handlers installed; body must not return.
template <class F> child_end in_child(F body)
{
    int err_pipe[2];
    if (pipe(err_pipe) != 0)
        return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err_pipe[1], STDERR_FILENO);
        close(err_pipe[0]);
        close(err_pipe[1]);
        stop_signal_install();
        body();
        _exit(99);
    }
    close(err_pipe[1]);
    child_end e;
    char buf[256];
    for (ssize_t n; (n = read(err_pipe[0], buf, sizeof buf)) > 0;)
        e.err.append(buf, (size_t)n);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    e.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return e;
}

int g_pipe[2];
void tell_parent() { (void)!write(g_pipe[1], "x", 1); }

} // namespace

TEST(StopSignal, TheNoteIsTakenAndForgotten)
{
    stop_signal_install();
    EXPECT_EQ(stop_signal_pending(), 0);
    EXPECT_EQ(stop_signal_take(), 0);
    stop_signal_exit_if_pending(); // nothing came: returns
    raise(SIGTERM);
    EXPECT_EQ(stop_signal_pending(), SIGTERM);
    EXPECT_EQ(stop_signal_take(), SIGTERM);
    EXPECT_EQ(stop_signal_take(), SIGTERM) << "the note stays for every check";
    stop_signal_forget();
    EXPECT_EQ(stop_signal_pending(), 0);
}

// Through exit(): the exit hooks run, the code is 128 + the signal.
TEST(StopSignal, ACheckEndsThroughTheExitPath)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(pipe(g_pipe), 0);
        const child_end e = in_child([sig] {
            std::atexit(tell_parent);
            raise(sig);
            stop_signal_exit_if_pending();
        });
        close(g_pipe[1]);
        char c = 0;
        EXPECT_EQ(read(g_pipe[0], &c, 1), 1) << "the exit hook ran (signal " << sig << ")";
        close(g_pipe[0]);
        EXPECT_EQ(e.code, 128 + sig);
    }
}

// Nobody looks: the watchdog ends the process after about a second; a second
// signal ends it at once. Neither runs the exit hooks. Which of them ended
// it each says on stderr; only the watchdog's wait is timed, from below.
TEST(StopSignal, TheWatchdogAndASecondSignalEndItHard)
{
    const child_end idle = in_child([] {
        raise(SIGTERM);
        for (;;)
            pause();
    });
    EXPECT_EQ(idle.code, 128 + SIGTERM);
    EXPECT_EQ(idle.err, "[stop] no check took the signal in time: ending now\n");
    EXPECT_GE(idle.seconds, 0.5);

    const child_end twice = in_child([] {
        raise(SIGINT);
        raise(SIGTERM);
        for (;;)
            pause();
    });
    EXPECT_EQ(twice.code, 128 + SIGINT);
    EXPECT_EQ(twice.err, "[stop] second signal: ending now\n");

    // A check that took the note gives the exit path its own, longer time.
    const child_end taken = in_child([] {
        raise(SIGTERM);
        stop_signal_take();
        sleep(STOP_SIGNAL_GRACE_SECONDS + 1);
        _exit(7);
    });
    EXPECT_EQ(taken.code, 7);
}

// A signal the starter ignored (nohup) stays ignored.
TEST(StopSignal, AnIgnoredSignalStaysIgnored)
{
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGHUP, SIG_IGN);
        stop_signal_install();
        raise(SIGHUP);
        _exit(stop_signal_pending() == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
