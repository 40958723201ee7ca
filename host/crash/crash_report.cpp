// The crash report: last_run_report.json, written by every post_mortem
// call. A crash reaches this from a signal handler, so the writer keeps to
// fixed buffers and system calls: no stdio stream, no allocation.
#include "host/crash/crash.h"
#include "host/crash/report_writer.h"
#include "host/crash/threads.h"
#include "core/coverage/coverage.h"
#include "core/runtime/runtime.h"
#include "core/snes.h"
#include "base/services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

using vendrel::crash::append;
using vendrel::crash::format_u64;
using vendrel::crash::report_writer;
using vendrel::crash::utc_stamp;

extern "C" {
void (*crash_report_section_hook)(FILE *report);
}

namespace {

const char kReport[] = "last_run_report.json";

// The writer's lock: held for a whole report. The owner may crash inside
// the writer; it then goes on instead of waiting for itself.
std::atomic<long> g_owner{0};

long this_thread() { return (long)syscall(SYS_gettid); }

bool enter_lock()
{
    const long self = this_thread();
    long expected = 0;
    while (!g_owner.compare_exchange_weak(expected, self)) {
        if (expected == self)
            return false; // already ours
        expected = 0;
        sched_yield();
    }
    return true;
}

void write_stderr(const char *a, const char *b = "", const char *c = "", const char *d = "")
{
    for (const char *s : {a, b, c, d}) {
        size_t n = std::strlen(s);
        while (n) {
            ssize_t w = write(2, s, n);
            if (w <= 0)
                return;
            s += w;
            n -= (size_t)w;
        }
    }
}

struct wram_area {
    const char *key;
    uint32_t offset, bytes;
};
const wram_area kAreas[] = {
    {"GameMode_0100", 0x0100, 16},      {"DP_0080", 0x0080, 32},         {"DP_low_0000", 0x0000, 32},
    {"sprite_type_009E", 0x009E, 12},   {"sprite_status_14C8", 0x14C8, 12}, {"player_state_1925", 0x1925, 32},
    {"init_sig_7F8000", 0x18000, 4},
};

void write_exception(report_writer &o, const crash_exception *ex)
{
    if (!ex) {
        o.text("  \"seh\": null,\n");
        return;
    }
    const char *func = dravik_call_stack.current;
    o.text("  \"seh\": {\n    \"code\": ");
    o.u64(ex->code);
    o.text(",\n    \"address\": ");
    o.u64(ex->address);
    o.text(",\n    \"last_dravik_func\": \"");
    o.escaped(func && dravik_call_stack.depth > 0 ? func : "(none)", 256);
    o.text("\"");
    if (ex->code == 0xC0000005ul && ex->param_count > 1) {
        o.text(",\n    \"access\": \"");
        o.text(ex->params[0] == 0 ? "read" : ex->params[0] == 1 ? "write" : "execute");
        o.text("\",\n    \"fault_addr\": ");
        o.u64(ex->params[1]);
    }
    o.text("\n  },\n");
}

void write_machine(report_writer &o)
{
    const snes_cpu_regs *r = g_cpu;
    o.text("  \"status\": {\n    \"frame\": ");
    o.i64((int32_t)snes_frame_counter());
    o.text(",\n    \"main_cycles\": ");
    o.u64(r ? r->master_cycles : 0);
    o.text(",\n    \"trace_write_idx\": 0,\n    \"dbpb_write_idx\": 0\n  },\n");

    const snes_cpu_regs zero = {};
    const snes_cpu_regs &c = r ? *r : zero;
    auto field = [&](const char *name, unsigned v) {
        o.text(name);
        o.u64(v);
    };
    field("  \"cpu\": {\n    \"A\": ", c.A);
    field(", \"X\": ", c.X);
    field(", \"Y\": ", c.Y);
    field(", \"S\": ", c.S);
    field(", \"D\": ", c.D);
    field(",\n    \"DB\": ", c.DB);
    field(", \"PB\": ", c.PB);
    field(", \"P\": ", c.P);
    field(",\n    \"m_flag\": ", c.flag_m);
    field(", \"x_flag\": ", c.flag_x);
    field(", \"emulation\": ", c.flag_e);
    o.text("\n  },\n");

    o.text("  \"wram\": {\n");
    bool first_area = true;
    for (const wram_area &a : kAreas) {
        o.text(first_area ? "    \"" : ",\n    \"");
        first_area = false;
        o.text(a.key);
        o.text("\": [");
        for (uint32_t i = 0; i < a.bytes; ++i) {
            if (i)
                o.text(",");
            o.u64(g_ram[a.offset + i]);
        }
        o.text("]");
    }
    o.text("\n  },\n");

    const int depth = dravik_call_stack.depth;
    const char *current = dravik_call_stack.current;
    o.text("  \"dravik_stack\": {\n    \"top\": ");
    o.i64(depth);
    o.text(",\n    \"last_func\": \"");
    o.escaped(depth > 0 && current ? current : "(none)", 256);
    o.text("\",\n    \"frames\": [");
    int shown = depth < DRAVIK_STACK_MAX ? depth : DRAVIK_STACK_MAX;
    for (int i = 0; i < shown; ++i) {
        const char *name = dravik_call_stack.frames[shown - 1 - i].name;
        o.text(i ? ",\"" : "\"");
        o.escaped(name ? name : "?", 256);
        o.text("\"");
    }
    o.text("]\n  },\n");
}

// The machine core's report sections, written from its records: the core's
// own writers use stdio, which a signal handler must not.
void write_core_sections(report_writer &o)
{
    o.text("  \"stack_balance\": [],\n");
    o.text("  \"stack_balance_disabled\": true,\n");

    const dravik_abandons_t &t = dravik_unresolved_abandons;
    o.text("  \"unresolved_abandons\": {\n    \"total_hits\": ");
    o.u64(t.total_hits);
    o.text(",\n    \"distinct_sites\": ");
    o.i64(t.distinct_sites);
    o.text(",\n    \"overflowed_hits\": ");
    o.u64(t.overflowed_hits);
    o.text(",\n    \"sites\": [");
    int sites = t.distinct_sites < DRAVIK_ABANDON_SITES ? t.distinct_sites : DRAVIK_ABANDON_SITES;
    for (int i = 0; i < sites; ++i) {
        const dravik_abandon_site &s = t.sites[i];
        static const char hex[] = "0123456789ABCDEF";
        char site[9] = "0x";
        for (int k = 0; k < 6; ++k)
            site[2 + k] = hex[(s.site >> (20 - 4 * k)) & 15];
        site[8] = '\0';
        o.text(i ? ",\n      {\"site\": \"" : "\n      {\"site\": \"");
        o.text(site);
        o.text("\", \"hits\": ");
        o.u64(s.hits);
        o.text(", \"first_frame\": ");
        o.i64(s.first_frame);
        o.text(", \"last_frame\": ");
        o.i64(s.last_frame);
        o.text(", \"last_hrv\": ");
        o.u64(s.last_hrv);
        o.text("}");
    }
    o.text("\n    ]\n  },\n");
    o.text("  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");

    o.text("  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n");
    o.text("  \"wram_probes\": {\"disabled\":true},\n");
    o.text("  \"dma_events\": {\"disabled\":true,\"events\":[]},\n");

    // The coverage report's numbers, with four decimals written digit by
    // digit since no stdio may run here.
    coverage_execution_share e;
    coverage_execution_share_get(&e);
    const auto percent = [&o](double pct) {
        const uint64_t units = (uint64_t)(pct * 10000.0 + 0.5);
        o.u64(units / 10000);
        char frac[6] = {'.', 0, 0, 0, 0, 0};
        uint64_t rest = units % 10000;
        for (int i = 4; i >= 1; --i, rest /= 10)
            frac[i] = (char)('0' + rest % 10);
        o.text(frac);
    };
    o.text("  \"execution_share\": {\"frame\": ");
    o.i64(e.frame);
    o.text(", \"interp_insns\": ");
    o.u64(e.interp_insns);
    o.text(", \"interp_cycles\": ");
    o.u64(e.interp_cycles);
    o.text(", \"cpu_cycles\": ");
    o.u64(e.cpu_cycles);
    o.text(", \"master_cycles\": ");
    o.u64(e.master_cycles);
    o.text(", \"interp_cycle_pct\": ");
    percent(e.interp_cycle_pct);
    o.text(", \"aot_cycle_pct\": ");
    percent(e.aot_cycle_pct);
    o.text("},\n");

    o.text("  \"trace_recent\": {\"disabled\": true},\n");
    o.text("  \"dbpb_recent\": {\"disabled\": true},\n");
    o.text("  \"scoped_tripwire\": {\"disabled\": true},\n");
    o.text("  \"px_tripwire\": {\"disabled\": true},\n");
}

char g_copy_path[64];
char g_copy_tmp[96];
char g_report_tmp[96];
char g_copy_block[4096];

// A temporary for target that is this writer's alone: "<target>.tmp", or
// "<target>.<pid>.tmp" when a regular file holds that name (another
// process's report being written in the same folder, which must not be
// taken from under it). Anything else left under either name (a FIFO, a
// link) is removed first, since it could block the writer or redirect the
// report; unlink never follows a link. -1 when neither can be created.
int open_own_temp(const char *target, char *tmp, size_t size)
{
    tmp[0] = '\0';
    append(tmp, size, target);
    append(tmp, size, ".tmp");
    struct stat st;
    if (lstat(tmp, &st) == 0 && !S_ISREG(st.st_mode))
        unlink(tmp);
    int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0 || errno != EEXIST)
        return fd;
    char pid[24];
    pid[format_u64(pid, (uint64_t)getpid())] = '\0';
    tmp[0] = '\0';
    append(tmp, size, target);
    append(tmp, size, ".");
    append(tmp, size, pid);
    append(tmp, size, ".tmp");
    // Under this process's own number only a dead process's leftover or a
    // planted file can stand.
    unlink(tmp);
    return open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
}

} // namespace

extern "C" const char *crash_write_minidump(const void *)
{
    // No debug-help library on this system: the dated report stands in.
    return nullptr;
}

extern "C" const char *crash_report_path(const char *report_path)
{
    char stamp[32];
    utc_stamp(stamp, sizeof stamp, false);
    g_copy_path[0] = '\0';
    append(g_copy_path, sizeof g_copy_path, "crash_report_");
    append(g_copy_path, sizeof g_copy_path, stamp);
    append(g_copy_path, sizeof g_copy_path, ".json");
    int in = open(report_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return nullptr;
    // The copy is whole or absent: written to a temporary of its own, then
    // linked under the dated name, which an earlier copy keeps if it has it.
    int out = open_own_temp(g_copy_path, g_copy_tmp, sizeof g_copy_tmp);
    if (out < 0) {
        close(in);
        return nullptr;
    }
    bool ok = true;
    ssize_t n = 0;
    while (ok && (n = read(in, g_copy_block, sizeof g_copy_block)) > 0) {
        const char *p = g_copy_block;
        while (n > 0) {
            ssize_t w = write(out, p, (size_t)n);
            if (w <= 0) {
                ok = false;
                break;
            }
            p += w;
            n -= w;
        }
    }
    ok = n == 0 && ok;
    close(in);
    ok = close(out) == 0 && ok;
    ok = ok && link(g_copy_tmp, g_copy_path) == 0;
    unlink(g_copy_tmp);
    return ok ? g_copy_path : nullptr;
}

extern "C" void post_mortem(const char *reason, const void *exception)
{
    const bool locked = enter_lock();
    const bool crashed = reason && (!std::strcmp(reason, "seh") || !std::strcmp(reason, "signal"));
    if (crashed)
        crash_write_minidump(exception);
    const crash_exception *ex = static_cast<const crash_exception *>(exception);

    int fd = open_own_temp(kReport, g_report_tmp, sizeof g_report_tmp);
    if (fd < 0) {
        const int err = errno;
        const char *text = strerrordesc_np(err);
        write_stderr("[post_mortem] cannot write ", kReport, ": ", text ? text : "unknown error");
        write_stderr("\n");
        if (locked)
            g_owner.store(0);
        return;
    }
    bool ok;
    {
        report_writer o(fd);
        char stamp[32];
        utc_stamp(stamp, sizeof stamp, true);
        o.text("{\n  \"reason\": \"");
        o.escaped(reason ? reason : "unknown", 128);
        o.text("\",\n  \"timestamp\": \"");
        o.text(stamp);
        o.text("\",\n");
        o.flush();
        crash_environment_json(fd);
        write_exception(o, ex);
        write_machine(o);
        o.flush();
        if (crash_report_section_hook && !crashed) {
            // A stream of its own on a duplicate of the report's descriptor.
            int dup_fd = dup(fd);
            FILE *f = dup_fd >= 0 ? fdopen(dup_fd, "w") : nullptr;
            if (f) {
                crash_report_section_hook(f);
                std::fclose(f);
            } else if (dup_fd >= 0) {
                close(dup_fd);
            }
        }
        write_core_sections(o);
        vendrel::crash::write_threads(o, fd, ex, crashed);
        o.text("}\n");
        o.flush();
        ok = !o.failed();
    }
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(g_report_tmp);
        write_stderr("[post_mortem] cannot write ", kReport, ": ", "write failed\n");
        if (locked)
            g_owner.store(0);
        return;
    }
    // The dated copy comes from this run's own temporary: a report that
    // another process in the same folder renames into place meanwhile is
    // never what gets kept.
    const char *copy = (crashed || crash_fatal_recorded()) ? crash_report_path(g_report_tmp) : nullptr;
    if (rename(g_report_tmp, kReport) != 0) {
        unlink(g_report_tmp);
        write_stderr("[post_mortem] cannot write ", kReport, ": ", "write failed\n");
    }
    if (copy)
        write_stderr("[post_mortem] crash report preserved: ", copy, "\n");
    if (locked)
        g_owner.store(0);
}
