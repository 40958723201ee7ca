// The stop signals: noted by the handler, taken by the program's checks,
// and a watchdog (an alarm armed by the handler) for a program that does not
// get to a check in time.
#include "base/os/stop_signal.h"
#include "base/services.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Atomics, not volatile: the handler runs on whichever thread the signal
// finds, and the checks read the note from every thread.
std::atomic<int> g_signal{0};
std::atomic<int> g_taken{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores the note");
std::atomic<bool> g_exiting{false};
std::atomic<bool> g_installed{false};
struct sigaction g_before[3];

const char *signal_name(int sig)
{
    switch (sig) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal";
    }
}

// Only async-signal-safe calls from here on.
void say(const char *text) { (void)!::write(STDERR_FILENO, text, std::strlen(text)); }

[[noreturn]] void hard_end(const char *why)
{
    say(why);
    const int sig = g_signal.load();
    _exit(128 + (sig ? sig : SIGTERM));
}

void on_alarm(int)
{
    if (!g_signal)
        return;
    hard_end(g_taken ? "[stop] the exit path did not end in time: ending now\n"
                     : "[stop] no check took the signal in time: ending now\n");
}

void on_stop(int sig)
{
    if (g_signal)
        hard_end("[stop] second signal: ending now\n");
    g_signal = sig;
    struct sigaction alarm_action = {};
    alarm_action.sa_handler = on_alarm;
    sigemptyset(&alarm_action.sa_mask);
    sigaction(SIGALRM, &alarm_action, nullptr);
    alarm(STOP_SIGNAL_GRACE_SECONDS);
}

} // namespace

extern "C" {

void stop_signal_install(void)
{
    if (g_installed.exchange(true))
        return;
    struct sigaction action = {};
    action.sa_handler = on_stop;
    // Reads and waits go on after the handler; the checks see the note.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; i++) {
        struct sigaction &before = g_before[i];
        // A signal the starter chose to ignore (nohup, a background job's
        // SIGINT) stays ignored.
        if (sigaction(kStopSignals[i], nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(kStopSignals[i], &action, nullptr);
    }
}

int stop_signal_pending(void) { return g_signal.load(); }

int stop_signal_take(void)
{
    const int sig = g_signal.load();
    if (!sig)
        return 0;
    if (!g_taken.exchange(1)) {
        alarm(STOP_SIGNAL_EXIT_SECONDS);
        host_log("exit: %s received", signal_name(sig));
    }
    return sig;
}

void stop_signal_exit_if_pending(void)
{
    const int sig = stop_signal_take();
    if (!sig || g_exiting.exchange(true))
        return;
    std::exit(128 + sig);
}

void stop_signal_forget(void)
{
    alarm(0);
    signal(SIGALRM, SIG_DFL);
    if (g_installed.exchange(false))
        for (int i = 0; i < 3; i++)
            sigaction(kStopSignals[i], &g_before[i], nullptr);
    g_signal = 0;
    g_taken = 0;
    g_exiting = false;
}

} // extern "C"
