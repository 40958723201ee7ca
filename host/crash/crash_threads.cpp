// The threads section as the report's writer produces it: it starts the
// walker and waits for it, a bounded time. Everything here is safe inside a
// signal handler (fixed buffers, system calls, clone and execve); when the
// walker cannot run or cannot trace this process, the section lists the
// writing thread alone, walked here without symbols.
#include "host/crash/threads.h"
#include "base/os/stop_signal.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char **environ;

namespace vendrel::crash {

namespace {

// How long the writer waits for the walker before it writes the section
// itself: a walker stuck on a thread or a slow disk must not keep a crashed
// program from ending. A walk takes a few seconds of work (most of it
// inflating the compressed debug information), which a busy machine can
// stretch many times over: the wait leaves it room for that.
constexpr int kWalkerMillis = 30000;
// A stop signal's watchdog must leave the report that wait, and the reaping
// after it, with time to spare.
static_assert(kWalkerMillis * 2 <= STOP_SIGNAL_EXIT_SECONDS * 1000,
              "the stop signal's exit time must outlast the report writer's own waits");

char g_args[kWalkerArgs - 1][24];
char g_regs_arg[kWalkRegisters * 17 + 1];
char g_walker_name[] = "vendrel-crash-walk";
char g_walker_flag[sizeof kWalkerArg];
char *g_argv[kWalkerArgs + 1];

void hex_u64(char *out, uint64_t v)
{
    static const char digits[] = "0123456789abcdef";
    char rev[17];
    int n = 0;
    do {
        rev[n++] = digits[v & 15];
        v >>= 4;
    } while (v);
    for (int i = 0; i < n; ++i)
        out[i] = rev[n - 1 - i];
    out[n] = '\0';
}

#if defined(__x86_64__)
void context_registers(const ucontext_t *uc, uint64_t regs[kWalkRegisters])
{
    static const int order[kWalkRegisters] = {REG_RAX, REG_RDX, REG_RCX, REG_RBX, REG_RSI, REG_RDI,
                                              REG_RBP, REG_RSP, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                              REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};
    for (int i = 0; i < kWalkRegisters; ++i)
        regs[i] = (uint64_t)uc->uc_mcontext.gregs[order[i]];
}
#endif

long now_millis()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// True when the walker reported success before the deadline.
bool wait_for_walker(int done_fd)
{
    const long deadline = now_millis() + kWalkerMillis;
    for (;;) {
        const long left = deadline - now_millis();
        if (left <= 0)
            return false;
        pollfd p = {done_fd, POLLIN, 0};
        const int r = poll(&p, 1, (int)left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char byte = 0;
        const ssize_t n = read(done_fd, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1 && byte == '1';
    }
}

void reap(pid_t child)
{
    // The walker ends right after its answer; a program that ignores
    // SIGCHLD has no child to reap (ECHILD).
    const long deadline = now_millis() + 1000;
    while (now_millis() < deadline) {
        int status;
        const pid_t r = waitpid(child, &status, WNOHANG);
        if (r == child || (r < 0 && errno != EINTR))
            return;
        const timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

struct spawn_request {
    int report_fd, done_fd;
    sigset_t mask; // the writer's own, given back to the walker
};

// The child's own stack: it shares the writer's memory until its execve
// (as vfork does), so it must not run on, and overwrite, the writer's.
alignas(64) char g_child_stack[32768];

// System calls only, past the sanitizers' wrappers, which keep per-thread
// state that belongs to the writer here.
__attribute__((no_sanitize("address", "thread", "undefined"))) int start_walker(void *arg)
{
    const spawn_request *r = static_cast<const spawn_request *>(arg);
    syscall(SYS_fcntl, r->report_fd, F_SETFD, 0);
    syscall(SYS_fcntl, r->done_fd, F_SETFD, 0);
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &r->mask, nullptr, _NSIG / 8);
    syscall(SYS_execve, "/proc/self/exe", g_argv, environ);
    syscall(SYS_exit, 127);
    return 127;
}

// Runs the walker on the registers of the fault (or, without one, of this
// frame, which stays live until the walker is done) and returns whether it
// wrote the section. On failure the report is cut back to where it was.
__attribute__((noinline)) bool run_walker(int fd, const ucontext_t *fault)
{
#if defined(__x86_64__)
    ucontext_t here;
    if (!fault) {
        if (getcontext(&here) != 0)
            return false;
        fault = &here;
    }
    uint64_t regs[kWalkRegisters];
    context_registers(fault, regs);

    const off_t start = lseek(fd, 0, SEEK_CUR);
    int done[2];
    if (start < 0 || pipe2(done, O_CLOEXEC) != 0)
        return false;
    format_u64(g_args[0], (uint64_t)getpid());
    format_u64(g_args[1], (uint64_t)syscall(SYS_gettid));
    format_u64(g_args[2], (uint64_t)fd);
    format_u64(g_args[3], (uint64_t)done[1]);
    char *p = g_regs_arg;
    for (int i = 0; i < kWalkRegisters; ++i) {
        if (i)
            *p++ = ',';
        hex_u64(p, regs[i]);
        p += std::strlen(p);
    }
    std::memcpy(g_walker_flag, kWalkerArg, sizeof kWalkerArg);
    g_argv[0] = g_walker_name;
    g_argv[1] = g_walker_flag;
    for (int i = 0; i < 4; ++i)
        g_argv[2 + i] = g_args[i];
    g_argv[6] = g_regs_arg;
    g_argv[7] = nullptr;

    // Where the kernel lets only a declared tracer trace a process that is
    // not its descendant (Yama), our own descendants are declared for the
    // walk; elsewhere the call fails and changes nothing.
    prctl(PR_SET_PTRACER, (unsigned long)getpid(), 0, 0, 0);
    spawn_request request = {fd, done[1], {}};
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &request.mask);
    const pid_t child = clone(start_walker, g_child_stack + sizeof g_child_stack, CLONE_VM | CLONE_VFORK | SIGCHLD,
                              &request);
    pthread_sigmask(SIG_SETMASK, &request.mask, nullptr);
    close(done[1]);
    bool ok = false;
    if (child > 0) {
        ok = wait_for_walker(done[0]);
        if (!ok)
            kill(child, SIGKILL);
        reap(child);
    }
    close(done[0]);
    prctl(PR_SET_PTRACER, 0, 0, 0, 0);
    if (!ok && (ftruncate(fd, start) != 0 || lseek(fd, start, SEEK_SET) != start))
        return true; // cannot take back what the walker wrote: leave it
    return ok;
#else
    (void)fd;
    (void)fault;
    return false;
#endif
}

// The walker is this program started again: its command line is taken
// here, before anything else of the program runs. This sits beside the code
// that starts the walker so that a program which can start one always has
// it linked in.
__attribute__((constructor(101))) void walker_entry(int argc, char **argv, char **)
{
    if (argc >= 2 && argv && argv[1] && std::strcmp(argv[1], kWalkerArg) == 0)
        _exit(walker_main(argc, argv));
}

void *g_frames[64];

// The writing thread's own stack without the walker: addresses, and the
// loader's names outside a crash (its lookup takes a lock a crashing thread
// may hold).
void own_frames(report_writer &o, uint64_t pc, bool crashed)
{
    int n = backtrace(g_frames, 64);
    int start = 0;
    // From a signal handler the walk begins inside the handler: start at the
    // faulting instruction when it is there.
    for (int i = 0; i < n && pc; ++i) {
        if ((uint64_t)(uintptr_t)g_frames[i] == pc) {
            start = i;
            break;
        }
    }
    for (int i = 0; i < 24 && start + i < n; ++i) {
        const uint64_t addr = (uint64_t)(uintptr_t)g_frames[start + i];
        if (!addr)
            break;
        const char *name = nullptr;
        Dl_info info;
        if (!crashed && dladdr(g_frames[start + i], &info) && info.dli_sname)
            name = info.dli_sname;
        thread_frame(o, i, addr, name, nullptr, 0);
    }
}

} // namespace

void thread_head(report_writer &o, bool first, long tid, const char *name, uint64_t rip, uint64_t rsp, uint64_t rbp)
{
    o.text(first ? "    {\"tid\":" : ",\n    {\"tid\":");
    o.i64(tid);
    o.text(",\"name\":\"");
    o.escaped(name, 256);
    o.text("\",\"rip\":");
    o.u64(rip);
    o.text(",\"rsp\":");
    o.u64(rsp);
    o.text(",\"rbp\":");
    o.u64(rbp);
    o.text(",\"frames\":[");
}

void thread_frame(report_writer &o, int i, uint64_t pc, const char *name, const char *file, unsigned long line)
{
    o.text(i ? ",{\"i\":" : "{\"i\":");
    o.i64(i);
    o.text(",\"pc\":");
    o.u64(pc);
    o.text(",\"name\":\"");
    o.escaped(name && *name ? name : "?", 256);
    o.text("\",\"file\":\"");
    o.escaped(file && *file ? file : "?", 512);
    o.text("\",\"line\":");
    o.u64(file && *file ? line : 0);
    o.text("}");
}

void thread_name(const char *pid, const char *tid, char *out, size_t size)
{
    char path[96] = "/proc/";
    append(path, sizeof path, pid);
    append(path, sizeof path, "/task/");
    append(path, sizeof path, tid);
    append(path, sizeof path, "/comm");
    out[0] = '\0';
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t n = read(fd, out, size - 1);
    close(fd);
    if (n < 0)
        n = 0;
    out[n] = '\0';
    if (n && out[n - 1] == '\n')
        out[n - 1] = '\0';
}

void write_threads(report_writer &o, int fd, const crash_exception *ex, bool crashed)
{
    const ucontext_t *fault = ex ? static_cast<const ucontext_t *>(ex->context) : nullptr;
    o.flush();
    if (run_walker(fd, fault))
        return;

    // No walker: the writing thread alone (the others cannot be stopped).
    uint64_t rip = 0, rsp = 0, rbp = 0;
#if defined(__x86_64__)
    if (fault) {
        rip = (uint64_t)fault->uc_mcontext.gregs[REG_RIP];
        rsp = (uint64_t)fault->uc_mcontext.gregs[REG_RSP];
        rbp = (uint64_t)fault->uc_mcontext.gregs[REG_RBP];
    } else {
        void *sp;
        __asm__ volatile("mov %%rsp, %0" : "=r"(sp));
        rsp = (uint64_t)(uintptr_t)sp;
        rbp = (uint64_t)(uintptr_t)__builtin_frame_address(0);
        rip = (uint64_t)(uintptr_t)__builtin_return_address(0);
    }
#endif
    char tid[24], name[128];
    const long self = (long)syscall(SYS_gettid);
    format_u64(tid, (uint64_t)self);
    thread_name("self", tid, name, sizeof name);
    o.text("  \"threads\": [\n");
    thread_head(o, true, self, name, rip, rsp, rbp);
    own_frames(o, fault ? rip : 0, crashed);
    o.text("]}\n  ]\n");
}

} // namespace vendrel::crash
