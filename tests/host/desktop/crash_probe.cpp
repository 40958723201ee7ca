// A small program for the crash tests: installs the host's crash hooks, then
// crashes the way its first argument says.
#include "core/snes.h"
#include "host/crash/crash.h"
#include "host/desktop/desktop.h"
#include "host/host.h"
#include "host/run/run.h"
#include "base/os/os.h"
#include "base/services.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "tests/stand_in/game_stand_in.h"

__attribute__((no_sanitize("undefined"), noinline)) static void fault()
{
    volatile int *volatile p = nullptr;
    *p = 1;
}

// The threads drill: three named threads of the program's own, each in
// its own state when the crash drill fires on the main thread.
static std::atomic<int> g_threads_ready{0};
static std::atomic<bool> g_keep_running{true};
static std::mutex g_held_lock;
static volatile unsigned g_emulated;
static std::atomic<long> g_sleeper_tid{0};
static std::atomic<bool> g_emulation_faults{false};

__attribute__((noinline)) static void drill_emulation_loop()
{
    pthread_setname_np(pthread_self(), "emu_loop");
    ++g_threads_ready;
    unsigned x = 1;
    while (g_keep_running.load(std::memory_order_relaxed)) {
        for (int i = 0; i < 1000; ++i)
            x = x * 1103515245u + 12345u;
        g_emulated = x;
        if (g_emulation_faults.load(std::memory_order_relaxed))
            fault();
    }
}

__attribute__((noinline)) static void drill_wait_for_lock()
{
    pthread_setname_np(pthread_self(), "lock_waiter");
    ++g_threads_ready;
    std::lock_guard<std::mutex> never(g_held_lock);
}

__attribute__((noinline)) static void drill_sleep()
{
    pthread_setname_np(pthread_self(), "sleeper");
    g_sleeper_tid = (long)syscall(SYS_gettid);
    ++g_threads_ready;
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// Forty calls deep before the fault: deeper than a report walks. The fault
// is called through a pointer the compiler cannot see through, so the
// recursion has an end as far as it knows.
static void (*volatile g_deepest)() = fault;

__attribute__((noinline)) static int drill_recurse(int depth)
{
    if (depth == 0) {
        g_deepest();
        return 0;
    }
    // Read after the call, so each call keeps a frame of its own.
    volatile int mine = depth;
    const int below = drill_recurse(depth - 1);
    return below + mine;
}

// The game loop of the drill: the crash drill's tick once per iteration.
__attribute__((noinline)) static void drill_game_loop()
{
    for (int i = 0; i < 200; ++i)
        crash_test_tick();
}

static void start_drill_threads()
{
    g_held_lock.lock();
    for (void (*body)() : {drill_emulation_loop, drill_wait_for_lock, drill_sleep})
        std::thread(body).detach();
    while (g_threads_ready.load() < 3)
        std::this_thread::yield();
}

// Refuses tracing to this process and everything it starts, as a system
// that forbids ptrace does: both calls fail with EPERM.
static bool refuse_tracing()
{
    sock_filter rules[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ptrace, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_process_vm_readv, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
    };
    sock_fprog program = {(unsigned short)(sizeof rules / sizeof rules[0]), rules};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Another tracer holds the sleeper, so no second one can stop it. The
// tracer ends with this process.
static bool trace_the_sleeper()
{
    int ready[2];
    if (pipe(ready) != 0)
        return false;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        char ok = getppid() == parent && ptrace(PTRACE_SEIZE, (pid_t)g_sleeper_tid.load(), nullptr, nullptr) == 0;
        if (write(ready[1], &ok, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    prctl(PR_SET_PTRACER, (unsigned long)child, 0, 0, 0);
    close(ready[1]);
    char ok = 0;
    const bool answered = child > 0 && read(ready[0], &ok, 1) == 1;
    close(ready[0]);
    return answered && ok;
}

static size_t g_replace_size;

// The "hold" mode's gate: the report's writer stops in the game code's
// section, with the report half written, until <gate>.go exists; <gate>.held
// says it got there.
static std::string g_gate;

static void hold_in_the_report(FILE *)
{
    if (FILE *held = std::fopen((g_gate + ".held").c_str(), "w"))
        std::fclose(held);
    const std::string go = g_gate + ".go";
    for (int i = 0; i < 12000 && access(go.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

static uint8_t *replace_rom(const uint8_t *, size_t, size_t *new_size)
{
    *new_size = g_replace_size;
    return static_cast<uint8_t *>(std::calloc(g_replace_size, 1));
}

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (!std::strcmp(mode, "relaunch-child") && argc >= 3) {
        // relaunch-child <out> ...: the arguments as received, each ended by
        // a NUL, written through a temporary name so the reader sees all.
        std::string tmp = std::string(argv[2]) + ".tmp";
        FILE *f = std::fopen(tmp.c_str(), "wb");
        if (!f)
            return 1;
        for (int i = 1; i < argc; ++i)
            std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
        std::fclose(f);
        return std::rename(tmp.c_str(), argv[2]) == 0 ? 0 : 1;
    }
    if (!std::strcmp(mode, "relaunch") && argc >= 2) {
        // relaunch <args...>: this program again with exactly those arguments.
        std::printf("relaunch=%d\n", host_relaunch(argc - 2, argv + 2));
        return 0;
    }
    if (!std::strcmp(mode, "relaunch-removed")) {
        char self[1024];
        if (!os_exe_path(self, sizeof self) || std::remove(self) != 0)
            return 1;
        char child[] = "relaunch-child", out[] = "never";
        char *args[] = {child, out};
        std::printf("relaunch=%d\n", host_relaunch(2, args));
        return 0;
    }
    if (!std::strcmp(mode, "rom-replace") && argc == 5) {
        // rom-replace <new size> <folder for key binds> <rom>: the start of a
        // game run from the loaded ROM to the game entry.
        static vendrel_desktop_descriptor d = {};
        d.display_name = "Probe";
        d.game_info = &stand_in_game;
        d.rom_replace = replace_rom;
        g_replace_size = std::strtoul(argv[2], nullptr, 10);
        std::string program = std::string(argv[3]) + "/probe";
        return desktop_start_game(&d, program.c_str(), argv[4], 256, 224);
    }
    if (!std::strcmp(mode, "incomplete-descriptor")) {
        static vendrel_desktop_descriptor d = {};
        d.game_info = nullptr;
        d.display_name = "Probe";
        return vendrel_desktop_main(&d, argc, argv);
    }
    crash_install_hooks();
    if (!std::strcmp(mode, "log")) {
        // 200 log lines, the last with bytes the report must escape.
        for (int i = 0; i < 199; ++i)
            host_log("line %d", i);
        host_log("quote \" tab \t ctl \x01 end");
        return 0;
    }
    host_report("Probe", "dev");
    dravik_call_stack_enter("probe_function");
    if (!std::strcmp(mode, "hold") && argc > 2) {
        // hold <gate>: a fatal end whose report waits at the gate.
        g_gate = argv[2];
        crash_report_section_hook = hold_in_the_report;
        host_fatal("held at the gate");
    }
    if (!std::strcmp(mode, "drill")) {
        for (int i = 0; i < 200; ++i)
            crash_test_tick();
        return 0;
    }
    if (!std::strcmp(mode, "threads")) {
        // threads [untraceable|sleeper-traced|emulation-faults|deep]: the
        // drill with three threads.
        const char *how = argc > 2 ? argv[2] : "";
        start_drill_threads();
        if (!std::strcmp(how, "untraceable") && !refuse_tracing())
            return 3;
        if (!std::strcmp(how, "sleeper-traced") && !trace_the_sleeper())
            return 3;
        if (!std::strcmp(how, "deep"))
            return drill_recurse(40);
        if (!std::strcmp(how, "emulation-faults")) {
            // The fault's handler ends the process.
            g_emulation_faults = true;
            for (;;)
                pause();
        }
        drill_game_loop();
        return 0;
    }
    if (!std::strcmp(mode, "segv"))
        fault();
    if (!std::strcmp(mode, "fork-child")) {
        // A child forked without exec ends through exit(), as SDL's forked
        // X11 message box does when its display goes; then the parent says
        // whether a report stands and ends without one of its own.
        const pid_t child = fork();
        if (child == 0)
            std::exit(0);
        int status = 0;
        waitpid(child, &status, 0);
        std::printf("child report: %s\n", access("last_run_report.json", F_OK) == 0 ? "yes" : "no");
        std::fflush(stdout);
        _exit(0);
    }
    if (!std::strcmp(mode, "kill") || !std::strcmp(mode, "queue")) {
        // A SIGSEGV that no fault raised: sent to itself, as another process
        // would send it.
        char line[64];
        int n = std::snprintf(line, sizeof line, "probe pid %ld\n", (long)getpid());
        if (write(2, line, (size_t)n) != n)
            return 4;
        if (!std::strcmp(mode, "kill"))
            kill(getpid(), SIGSEGV);
        else
            sigqueue(getpid(), SIGSEGV, sigval{7});
        for (;;)
            pause();
    }
    if (!std::strcmp(mode, "abort"))
        std::abort();
    return 0;
}
