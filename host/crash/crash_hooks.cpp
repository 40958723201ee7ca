// Crash hooks. The handlers run on an alternate stack and use only what is
// safe inside a signal handler: fixed buffers, write(2) and _exit, never a
// lock the crashing thread may hold.
#include "host/crash/crash.h"
#include "core/snes.h"
#include "core/bridge/bridge.h"
#include "core/runtime/write_log.h"
#include "base/services.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ucontext.h>
#include <unistd.h>

namespace {

char g_line[512];
alignas(16) char g_alt_stack[64 * 1024];
char g_stdout_buf[4096];
char g_stderr_buf[4096];

// The process that installed the hooks. A child forked without exec (SDL
// shows its X11 message box from one) inherits the exit hook and the
// handlers, but its end is not the program's, and its report would replace
// the program's own.
pid_t g_owner_pid;

bool in_owner() { return g_owner_pid == 0 || getpid() == g_owner_pid; }

void write_line(const char *text)
{
    size_t len = std::strlen(text);
    while (len) {
        ssize_t n = write(2, text, len);
        if (n <= 0)
            return;
        text += n;
        len -= (size_t)n;
    }
}

const char *dravik_name()
{
    const char *name = dravik_call_stack.current;
    return name ? name : "(unknown)";
}

void write_call_stack()
{
    int depth = dravik_call_stack.depth;
    std::snprintf(g_line, sizeof g_line, "Dravik call stack (%d deep):\n", depth);
    write_line(g_line);
    for (int pos = 0; pos < DRAVIK_STACK_MAX; ++pos) {
        int d = dravik_call_stack.depth;
        if (d > DRAVIK_STACK_MAX)
            d = DRAVIK_STACK_MAX;
        int index = d - 1 - pos;
        if (index < 0)
            break;
        const char *name = dravik_call_stack.frames[index].name;
        std::snprintf(g_line, sizeof g_line, "  [%d] %s\n", pos, name ? name : "(null)");
        write_line(g_line);
    }
}

struct fault_code {
    int signum;
    unsigned long code;
};
// The exception codes the crash report uses, whatever the host system.
const fault_code kFaultCodes[] = {
    {SIGSEGV, 0xC0000005ul}, {SIGBUS, 0xC0000005ul}, {SIGILL, 0xC000001Dul}, {SIGFPE, 0xC0000094ul}};

// A fault signal that another process (or this one) sent with kill,
// sigqueue or tgkill: nothing faulted, so it is reported as the signal it
// is, with its sender, and no memory access is made up for it.
[[noreturn]] void sent_signal(int signum, const siginfo_t *info)
{
    const char *how = info->si_code == SI_QUEUE ? "sigqueue" : info->si_code == SI_TKILL ? "tgkill" : "kill";
    std::snprintf(g_line, sizeof g_line, "\n*** CRASH (signal %d) in dravik func: %s ***\n", signum, dravik_name());
    write_line(g_line);
    std::snprintf(g_line, sizeof g_line, "    signal sent by process %ld (uid %ld) through %s; no fault happened here\n",
                  (long)info->si_pid, (long)info->si_uid, how);
    write_line(g_line);
    crash_print_cpu_state();
    write_call_stack();
    post_mortem("signal", nullptr);
    _exit(128 + signum);
}

void fault_handler(int signum, siginfo_t *info, void *context)
{
    if (!in_owner())
        _exit(128 + signum);
    // si_code 0 or below: sent from user space, not raised by the processor.
    if (info && info->si_code <= 0)
        sent_signal(signum, info);
    unsigned long code = 0;
    for (const fault_code &f : kFaultCodes)
        if (f.signum == signum)
            code = f.code;
    void *address = info ? info->si_addr : nullptr;
    void *pc = nullptr;
    const char *access = "read";
#if defined(__x86_64__)
    if (context) {
        const ucontext_t *uc = static_cast<const ucontext_t *>(context);
        pc = reinterpret_cast<void *>(uc->uc_mcontext.gregs[REG_RIP]);
        long err = uc->uc_mcontext.gregs[REG_ERR];
        access = (err & 16) ? "execute" : (err & 2) ? "write" : "read";
    }
#else
    (void)context;
#endif
    std::snprintf(g_line, sizeof g_line, "\n*** SEH CRASH code=0x%08lX at %p, last dravik func: %s ***\n", code, pc,
                  dravik_name());
    write_line(g_line);
    if (code == 0xC0000005ul) {
        // The digits alone after "0x", as the address is written on the
        // system this line comes from: glibc's %p would add a second "0x".
        std::snprintf(g_line, sizeof g_line, "    access violation: %s at 0x%016llX\n", access,
                      (unsigned long long)(uintptr_t)address);
        write_line(g_line);
    }
    crash_print_cpu_state();
    write_call_stack();
    crash_exception ex = {};
    ex.code = code;
    ex.address = (unsigned long long)(uintptr_t)pc;
    ex.context = context;
    if (code == 0xC0000005ul) {
        ex.param_count = 2;
        ex.params[0] = access[0] == 'w' ? 1 : access[0] == 'e' ? 8 : 0;
        ex.params[1] = (unsigned long long)(uintptr_t)address;
    }
    post_mortem("seh", &ex);
    _exit(128 + signum);
}

// A deliberate store through a null pointer: the sanitizers must let it
// reach the fault handler, as the drill is there to exercise it.
__attribute__((no_sanitize("undefined"), noinline)) void store_to_null()
{
    volatile int *volatile null_address = nullptr;
    *null_address = 0xDEAD;
}

unsigned g_drill_calls;
int g_drill_state = -1;
const char *g_drill_mode;

} // namespace

extern "C" void crash_print_cpu_state(void)
{
    const snes_cpu_regs *r = g_cpu;
    if (!r)
        return;
    std::snprintf(g_line, sizeof g_line,
                  "  CpuState: A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X m=%u x=%u e=%u\n", r->A,
                  r->X, r->Y, r->S, r->D, r->DB, r->PB, r->P, r->flag_m, r->flag_x, r->flag_e);
    write_line(g_line);
}

extern "C" void crash_signal_handler(int signum)
{
    if (!in_owner())
        _exit(128 + signum);
    std::snprintf(g_line, sizeof g_line, "\n*** CRASH (signal %d) in dravik func: %s ***\n", signum, dravik_name());
    write_line(g_line);
    crash_print_cpu_state();
    write_call_stack();
    post_mortem("signal", nullptr);
    _exit(128 + signum);
}

extern "C" void crash_atexit(void)
{
    if (in_owner())
        post_mortem("atexit", nullptr);
}

extern "C" void crash_install_hooks(void)
{
    g_owner_pid = getpid();
    crash_prime();

    stack_t ss = {};
    ss.ss_sp = g_alt_stack;
    ss.ss_size = sizeof g_alt_stack;
    sigaltstack(&ss, nullptr);

    struct sigaction abort_action = {};
    abort_action.sa_handler = crash_signal_handler;
    abort_action.sa_flags = SA_ONSTACK;
    sigemptyset(&abort_action.sa_mask);
    sigaction(SIGABRT, &abort_action, nullptr);

    struct sigaction fault_action = {};
    fault_action.sa_sigaction = fault_handler;
    fault_action.sa_flags = SA_ONSTACK | SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&fault_action.sa_mask);
    for (const fault_code &f : kFaultCodes)
        sigaction(f.signum, &fault_action, nullptr);

    // The write watch's halt prints the bridge's recent steps before it ends
    // the process.
    wlog_set_dump_hook(interp_recent);

    std::atexit(crash_atexit);
    std::setvbuf(stdout, g_stdout_buf, _IOFBF, sizeof g_stdout_buf);
    std::setvbuf(stderr, g_stderr_buf, _IOFBF, sizeof g_stderr_buf);
}

extern "C" unsigned crash_test_tick(void)
{
    if (g_drill_state < 0) {
        const char *mode = std::getenv("VENDREL_CRASH_TEST");
        g_drill_state = (mode && *mode) ? 1 : 0;
        g_drill_mode = mode;
    }
    if (!g_drill_state)
        return 0;
    ++g_drill_calls;
    if (g_drill_calls < 120)
        return g_drill_calls;
    host_log("VENDREL_CRASH_TEST firing (mode=%s)", g_drill_mode);
    if (!std::strcmp(g_drill_mode, "die"))
        host_fatal("VENDREL_CRASH_TEST=die drill");
    store_to_null();
    return g_drill_calls;
}
