// The crash walker: this program started again by the report's writer with
// the walker's command line. Before anything else of the program runs it
// stops each thread of its parent in turn (ptrace), reads its registers,
// walks its stack with libdw and writes the threads section into the
// parent's report. A fresh process may allocate and take locks, which the
// crashed parent may not.
#include "host/crash/threads.h"

#include <elfutils/libdwfl.h>

#include <cxxabi.h>
#include <dirent.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace vendrel::crash {

namespace {

// A thread that does not stop within a second (uninterruptible sleep, a
// busy machine) is left out; all the stops together get six seconds, so
// the walk ends well within the writer's wait for it. Only the waits for
// stops count: the walks between them (reading the debug information, which
// a busy machine makes slow) take nothing from the threads after them.
constexpr long kStopMicros = 1000000;
constexpr long kAllStopsMicros = 6000000;
constexpr int kMaxFrames = 24;

struct walked_thread {
    pid_t tid = 0;
    Dwarf_Word regs[kWalkRegisters] = {};
};

struct walk {
    pid_t pid = 0;
    Dwfl *dwfl = nullptr;
    walked_thread *thread = nullptr; // the one being walked
};

struct frame_walk {
    walk *w;
    report_writer *out;
    int count;
};

bool parse_u64(const char *s, int base, uint64_t &v)
{
    if (!s || !*s)
        return false;
    char *end = nullptr;
    errno = 0;
    v = std::strtoull(s, &end, base);
    return errno == 0 && end && *end == '\0';
}

bool parse_registers(const char *s, Dwarf_Word regs[kWalkRegisters])
{
    std::string text(s);
    size_t pos = 0;
    for (int i = 0; i < kWalkRegisters; ++i) {
        const size_t comma = text.find(',', pos);
        if ((comma == std::string::npos) != (i == kWalkRegisters - 1))
            return false;
        uint64_t v;
        if (!parse_u64(text.substr(pos, comma - pos).c_str(), 16, v))
            return false;
        regs[i] = v;
        pos = comma + 1;
    }
    return true;
}

} // namespace

// A demangled C++ name without its parameter list and the qualifiers after
// it ("ns::f(int) const" is "ns::f"), as a function is named in a report.
static std::string without_parameters(std::string name)
{
    // The compiler's copies of a function ("f(int) [clone .constprop.0]").
    for (size_t clone; (clone = name.rfind(" [clone ")) != std::string::npos && name.back() == ']';)
        name.resize(clone);
    size_t end = name.size();
    while (end && name[end - 1] != ')') {
        // Only qualifiers may follow the parameter list.
        const char c = name[end - 1];
        if (c != ' ' && c != '&' && !(c >= 'a' && c <= 'z'))
            return name;
        --end;
    }
    if (!end)
        return name;
    int depth = 0;
    for (size_t i = end; i-- > 0;) {
        if (name[i] == ')')
            ++depth;
        else if (name[i] == '(' && --depth == 0) {
            if (i > 0)
                name.resize(i);
            return name;
        }
    }
    return name;
}

std::string function_name(const char *symbol)
{
    std::string name = symbol;
    // A versioned name of a shared library ("memcpy@@GLIBC_2.14").
    if (const size_t at_sign = name.find('@'); at_sign != std::string::npos && at_sign > 0)
        name.resize(at_sign);
    int status = 0;
    if (char *plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status)) {
        if (status == 0)
            name = without_parameters(plain);
        std::free(plain);
    }
    if (name.size() > 255)
        name.resize(255);
    return name;
}

namespace {

pid_t no_more_threads(Dwfl *, void *, void **) { return 0; }

bool get_thread(Dwfl *, pid_t tid, void *arg, void **thread_arg)
{
    walk *w = static_cast<walk *>(arg);
    if (!w->thread || w->thread->tid != tid)
        return false;
    *thread_arg = w->thread;
    return true;
}

bool memory_read(Dwfl *, Dwarf_Addr addr, Dwarf_Word *result, void *arg)
{
    const walk *w = static_cast<const walk *>(arg);
    iovec local = {result, sizeof *result};
    iovec remote = {reinterpret_cast<void *>(addr), sizeof *result};
    return process_vm_readv(w->pid, &local, 1, &remote, 1, 0) == (ssize_t)sizeof *result;
}

bool set_initial_registers(Dwfl_Thread *thread, void *thread_arg)
{
    const walked_thread *t = static_cast<const walked_thread *>(thread_arg);
    return dwfl_thread_state_registers(thread, 0, kWalkRegisters, t->regs);
}

const Dwfl_Thread_Callbacks kThreadCallbacks = {
    no_more_threads, get_thread, memory_read, set_initial_registers, nullptr, nullptr,
};

char *g_debuginfo_path;
const Dwfl_Callbacks kModuleCallbacks = {
    dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr, &g_debuginfo_path,
};

// The symbol's name, demangled and cut to 255 bytes.
std::string symbol_name(Dwfl_Module *mod, Dwarf_Addr at)
{
    GElf_Off offset;
    GElf_Sym sym;
    const char *raw = mod ? dwfl_module_addrinfo(mod, at, &offset, &sym, nullptr, nullptr, nullptr) : nullptr;
    return raw ? function_name(raw) : "";
}

// The source file of a line, made whole with its compilation folder when
// the line table holds it relative ("../host/x.cpp" from the build folder).
std::string source_file(Dwfl_Line *line, int &number)
{
    const char *file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr);
    if (!file || !*file)
        return "";
    std::filesystem::path path(file);
    if (path.is_relative())
        if (const char *dir = dwfl_line_comp_dir(line); dir && *dir == '/')
            path = (std::filesystem::path(dir) / path).lexically_normal();
    return path.string();
}

int frame_entry(Dwfl_Frame *frame, void *arg)
{
    frame_walk &f = *static_cast<frame_walk *>(arg);
    Dwarf_Addr pc;
    bool activation = false;
    if (!dwfl_frame_pc(frame, &pc, &activation) || pc == 0)
        return DWARF_CB_ABORT;
    // A return address points after the call: look up the call itself.
    const Dwarf_Addr at = activation ? pc : pc - 1;
    Dwfl_Module *mod = dwfl_addrmodule(f.w->dwfl, at);
    const std::string name = symbol_name(mod, at);
    std::string file;
    int line = 0;
    if (Dwfl_Line *l = mod ? dwfl_module_getsrc(mod, at) : nullptr)
        file = source_file(l, line);
    thread_frame(*f.out, f.count, pc, name.c_str(), file.c_str(), line > 0 ? (unsigned long)line : 0);
    return ++f.count < kMaxFrames ? DWARF_CB_OK : DWARF_CB_ABORT;
}

long now_micros()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

// Waits for a thread that was asked to stop, at most the smaller of a
// second and what is left of the stops' time.
bool wait_for_stop(pid_t tid, long budget, int *signal)
{
    const long deadline = now_micros() + std::min(kStopMicros, budget);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(tid, &status, __WALL | WNOHANG);
        if (r == tid) {
            if (!WIFSTOPPED(status))
                return false;
            if ((status >> 16) == 0)
                *signal = WSTOPSIG(status);
            return true;
        }
        if (r < 0 && errno != EINTR)
            return false;
        if (now_micros() >= deadline)
            return false;
        const timespec pause = {0, 100000};
        nanosleep(&pause, nullptr);
    }
}

// Stops a thread of the parent; *signal is what it was stopped with that
// it must get back when it is let go. The wait is taken from *budget.
bool stop_thread(pid_t tid, long *budget, int *signal)
{
    *signal = 0;
    if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0)
        return false;
    if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0)
        return false; // it ended; leaving this walker lets go of it
    const long started = now_micros();
    const bool stopped = wait_for_stop(tid, *budget, signal);
    *budget -= now_micros() - started;
    return stopped;
}

bool read_registers(pid_t tid, Dwarf_Word regs[kWalkRegisters])
{
#if defined(__x86_64__)
    user_regs_struct r{};
    if (ptrace(PTRACE_GETREGS, tid, nullptr, &r) != 0)
        return false;
    const unsigned long long order[kWalkRegisters] = {r.rax, r.rdx, r.rcx, r.rbx, r.rsi, r.rdi, r.rbp, r.rsp, r.r8,
                                                      r.r9,  r.r10, r.r11, r.r12, r.r13, r.r14, r.r15, r.rip};
    for (int i = 0; i < kWalkRegisters; ++i)
        regs[i] = order[i];
    return true;
#else
    (void)tid;
    (void)regs;
    return false;
#endif
}

// The parent's threads in the order the system lists them.
bool parent_threads(pid_t pid, std::vector<pid_t> &out)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(dir.c_str());
    if (!d)
        return false;
    while (dirent *e = readdir(d)) {
        uint64_t tid;
        if (parse_u64(e->d_name, 10, tid))
            out.push_back((pid_t)tid);
    }
    closedir(d);
    return true;
}

// Writes the threads section; false when the parent cannot be read at all
// (tracing refused), so that the parent writes its own.
bool walk_parent(pid_t pid, pid_t current, const Dwarf_Word current_regs[kWalkRegisters], int fd)
{
    // Reading the parent's memory is what tracing permission decides.
    Dwarf_Word probe;
    walk w;
    w.pid = pid;
    if (!memory_read(nullptr, current_regs[7], &probe, &w))
        return false;

    // The symbol handler for the parent, each module's symbols read on
    // first use. A crash report never waits on the network for debug files.
    unsetenv("DEBUGINFOD_URLS");
    w.dwfl = dwfl_begin(&kModuleCallbacks);
    if (!w.dwfl)
        return false;
    dwfl_report_begin(w.dwfl);
    const int reported = dwfl_linux_proc_report(w.dwfl, pid);
    dwfl_report_end(w.dwfl, nullptr, nullptr);
    if (reported != 0 || !dwfl_attach_state(w.dwfl, nullptr, pid, &kThreadCallbacks, &w)) {
        dwfl_end(w.dwfl);
        return false;
    }

    report_writer o(fd);
    std::vector<pid_t> tids;
    if (!parent_threads(pid, tids)) {
        o.text("  \"threads\": [],\n  \"threads_error\": \"snapshot_failed\"\n");
        o.flush();
        dwfl_end(w.dwfl);
        return !o.failed();
    }
    o.text("  \"threads\": [\n");
    const std::string pid_text = std::to_string(pid);
    long stop_budget = kAllStopsMicros;
    bool first = true;
    for (pid_t tid : tids) {
        walked_thread t;
        t.tid = tid;
        int pending = 0;
        const bool stopped = tid != current;
        if (!stopped) {
            std::memcpy(t.regs, current_regs, sizeof t.regs);
        } else if (!stop_thread(tid, &stop_budget, &pending)) {
            continue;
        } else if (!read_registers(tid, t.regs)) {
            ptrace(PTRACE_DETACH, tid, nullptr, (void *)(long)pending);
            continue;
        }
        char name[128];
        thread_name(pid_text.c_str(), std::to_string(tid).c_str(), name, sizeof name);
        thread_head(o, first, tid, name, t.regs[16], t.regs[7], t.regs[6]);
        first = false;
        w.thread = &t;
        frame_walk f = {&w, &o, 0};
        dwfl_getthread_frames(w.dwfl, tid, frame_entry, &f);
        w.thread = nullptr;
        o.text("]}");
        o.flush();
        if (stopped)
            ptrace(PTRACE_DETACH, tid, nullptr, (void *)(long)pending);
    }
    o.text("\n  ]\n");
    o.flush();
    dwfl_end(w.dwfl);
    return !o.failed();
}

} // namespace

int walker_main(int argc, char **argv)
{
    uint64_t pid, tid, fd, done;
    Dwarf_Word regs[kWalkRegisters];
    if (argc != kWalkerArgs || !parse_u64(argv[2], 10, pid) || !parse_u64(argv[3], 10, tid) ||
        !parse_u64(argv[4], 10, fd) || !parse_u64(argv[5], 10, done) || !parse_registers(argv[6], regs))
        return 2;
    // Only the writer that started it: a walker never reads another process.
    if ((pid_t)pid != getppid())
        return 2;
    if (!walk_parent((pid_t)pid, (pid_t)tid, regs, (int)fd))
        return 1;
    const char answer = '1';
    return write((int)done, &answer, 1) == 1 ? 0 : 1;
}

} // namespace vendrel::crash
