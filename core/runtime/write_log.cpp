// The write log and the write watch. Both read their switches on first use
// and keep their files open until the process ends.
#include "core/runtime/write_log.h"

#include "core/bus/bus.h"
#include "core/bus/ports.h"
#include "core/runtime/runtime.h"
#include "core/snes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// State of the call being logged. The entry registers are kept here because the header is printed
// only at the first write, when the live ones may already have changed.
struct write_log {
    bool opened = false; // switches read
    FILE *file = nullptr;
    bool enabled = false;
    int max_calls = 3;
    int calls_logged = 0;
    bool armed = false;
    bool active = false;
    bool header_written = false;
    uint16_t a = 0, x = 0, y = 0;
    int m = 0, xf = 0;
    uint8_t db = 0, pb = 0;
    char name[80] = {};
};

struct write_watch {
    int state = -1; // -1 not yet read, 0 off, 1 on
    FILE *file = nullptr;
    // The defaults form an empty range, low above high, which no address matches.
    uint16_t lo = 0xFFFF, hi = 0;
    unsigned long cap = 2000000;
    unsigned long lines = 0;
    bool dump_state = false;
    long halt_offset = -1;
    unsigned halt_threshold = 0;
};

write_log g_log;
write_watch g_watch;
void (*g_dump_hook)(int, FILE *);

// The current name is used only while the call stack has depth; otherwise, or when the name is
// null, the result is "?".
const char *function_name()
{
    const char *name = dravik_call_stack.depth > 0 ? dravik_call_stack.current : nullptr;
    return name ? name : "?";
}

// The sum is cut to 16 bits, so direct-page reads wrap inside bank 0: D=FFF0 with offset 36 reads
// 0026.
uint8_t dp_byte(uint16_t d, uint16_t offset) { return snes_cpu_read8(g_cpu, 0, (uint16_t)(d + offset)); }
uint16_t dp_word(uint16_t d, uint16_t offset) { return snes_cpu_read16(g_cpu, 0, (uint16_t)(d + offset)); }

// Appends registers and chosen direct-page values to the current line, without a newline. The p34
// field joins the byte at D+36 and the word at D+34 into six digits: 7E and 1234 print as 7E1234.
void write_state(FILE *f)
{
    const snes_cpu_regs *r = g_cpu;
    if (!r)
        return;
    const uint16_t d = r->D;
    std::fprintf(f,
                 " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X p34=%02X%04X p38=%04X p3C=%04X"
                 " p3E=%04X p42=%02X p46=%02X p4A=%02X p4E=%02X p52=%02X p53=%02X p54=%04X p56=%02X p57=%02X",
                 r->A, r->X, r->Y, r->S, d, r->DB, (unsigned)(r->flag_m & 1), (unsigned)(r->flag_x & 1),
                 (unsigned)interp_bridge_guest_pc(), dp_byte(d, 0x36), dp_word(d, 0x34), dp_word(d, 0x38),
                 dp_word(d, 0x3C), dp_word(d, 0x3E), dp_byte(d, 0x42), dp_byte(d, 0x46), dp_byte(d, 0x4A),
                 dp_byte(d, 0x4E), dp_byte(d, 0x52), dp_byte(d, 0x53), dp_word(d, 0x54), dp_byte(d, 0x56),
                 dp_byte(d, 0x57));
}

} // namespace

extern "C" {

void wlog_open(void)
{
    if (g_log.opened)
        return;
    // Set before the open is tried, so a path that fails is not tried again on later calls.
    g_log.opened = true;
    const char *path = std::getenv("VENDREL_WLOG");
    if (path && *path)
        g_log.file = std::fopen(path, "w");
    g_log.enabled = g_log.file != nullptr;
    const char *cap = std::getenv("VENDREL_WLOG_MAXCALLS");
    // Text that is not a number parses as 0, and with a cap of 0 or less no call is ever armed.
    if (cap && *cap)
        g_log.max_calls = (int)std::strtol(cap, nullptr, 10);
}

int wlog_can_arm(void)
{
    wlog_open();
    return g_log.enabled && g_log.calls_logged < g_log.max_calls;
}

// Captures the entry registers and arms logging, but prints nothing yet. Once the cap is reached
// it disarms instead, so later writes are ignored. Without a register record the saved values are
// zeros.
void wlog_call_begin(const char *name)
{
    wlog_open();
    if (!g_log.file)
        return;
    if (g_log.calls_logged >= g_log.max_calls) {
        g_log.armed = false;
        return;
    }
    const snes_cpu_regs *r = g_cpu;
    g_log.a = r ? r->A : 0;
    g_log.x = r ? r->X : 0;
    g_log.y = r ? r->Y : 0;
    g_log.m = r ? (r->flag_m & 1) : 0;
    g_log.xf = r ? (r->flag_x & 1) : 0;
    g_log.db = r ? r->DB : 0;
    g_log.pb = r ? r->PB : 0;
    std::snprintf(g_log.name, sizeof g_log.name, "%s", name ? name : "");
    g_log.active = true;
    g_log.header_written = false;
    g_log.armed = true;
}

int wlog_call_armed(void) { return g_log.armed; }

void wlog_write_record(uint8_t bank, uint16_t addr, uint16_t value, int width)
{
    if (!g_log.armed || !g_log.file)
        return;
    // Printing the header late keeps calls that write nothing out of the file.
    if (!g_log.header_written) {
        std::fprintf(g_log.file, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n", g_log.calls_logged,
                     g_log.name, g_log.a, g_log.x, g_log.y, g_log.m, g_log.xf, g_log.db, g_log.pb);
        g_log.header_written = true;
    }
    // Two hex digits per byte of width: value 5 prints as 05 at width 1 and as 0005 at width 2.
    std::fprintf(g_log.file, "%02X:%04X=%0*X w%d\n", bank, addr, width * 2, value, width);
}

void wlog_call_end(void)
{
    if (!g_log.active)
        return;
    g_log.active = false;
    g_log.armed = false;
    // A call that wrote nothing leaves here uncounted, so the cap applies to calls that produced
    // output.
    if (!g_log.header_written || !g_log.file)
        return;
    const snes_cpu_regs *r = g_cpu;
    std::fprintf(g_log.file, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", g_log.calls_logged,
                 r ? r->A : 0, r ? r->X : 0, r ? r->Y : 0, r ? (r->flag_m & 1) : 0, r ? (r->flag_x & 1) : 0,
                 r ? r->DB : 0);
    // Raised only after the exit line, so that a call's header and exit carry the same number.
    g_log.calls_logged++;
    std::fflush(g_log.file);
}

int wlog_addr_init(void)
{
    if (g_watch.state >= 0)
        return g_watch.state;
    // Settles the state before parsing, so a missing range counts as off and the environment is
    // not searched again.
    g_watch.state = 0;
    const char *range = std::getenv("VENDREL_WLOG_ADDR");
    if (!range || !*range)
        return 0;
    unsigned lo = 0, hi = 0;
    char path[512] = {};
    // Two hex bounds, then the rest of the text as the path, which may itself hold colons or
    // spaces: 0100:01FF:out.txt watches 0100 to 01FF, both ends included. All three parts are
    // needed to turn the watch on.
    if (std::sscanf(range, "%x:%x:%511[^\n]", &lo, &hi, path) == 3) {
        g_watch.lo = (uint16_t)lo;
        g_watch.hi = (uint16_t)hi;
        g_watch.file = std::fopen(path, "w");
        // Unbuffered, so lines already written survive if the process dies abruptly.
        if (g_watch.file)
            std::setvbuf(g_watch.file, nullptr, _IONBF, 0);
    }
    g_watch.state = g_watch.file ? 1 : 0;
    const char *cap = std::getenv("VENDREL_WLOG_ADDR_CAP");
    // Base 0 accepts decimal as well as 0x-prefixed hex.
    if (cap && *cap)
        g_watch.cap = std::strtoul(cap, nullptr, 0);
    g_watch.dump_state = std::getenv("VENDREL_WLOG_STATE") != nullptr;
    const char *halt = std::getenv("VENDREL_WLOG_ADDR_HALT");
    unsigned offset = 0, threshold = 0;
    // Both values are hex, and the first is a WRAM offset, not a bus address. Unless both parse,
    // the halt offset stays -1 and the halt is off.
    if (halt && std::sscanf(halt, "%x:%x", &offset, &threshold) == 2) {
        g_watch.halt_offset = (long)offset;
        g_watch.halt_threshold = threshold;
    }
    return g_watch.state;
}

// Does nothing until wlog_addr_init has turned the watch on. The range is compared with the
// write's first address only, in any bank, so a two-byte write starting just below the low bound
// is not reported.
void wlog_addr_check(uint8_t bank, uint16_t addr, uint16_t value, int width, const char *label)
{
    if (g_watch.state != 1 || addr < g_watch.lo || addr > g_watch.hi)
        return;
    const unsigned long before = g_watch.lines++;
    // Matches beyond the cap are still counted but return here, before both the output and the
    // halt test. With a cap of 2, the third match prints nothing.
    if (before >= g_watch.cap)
        return;
    const char *func = function_name();
    std::fprintf(g_watch.file, "f%-6d %02X:%04X=%0*X w%d %s%s%s", (int)snes_frame_counter(), bank, addr, width * 2,
                 value, width, func, label ? " via=" : "", label ? label : "");
    if (g_watch.dump_state)
        write_state(g_watch.file);
    std::fputc('\n', g_watch.file);

    if (g_watch.halt_offset < 0)
        return;
    // Turns bank and address into an offset into work RAM, so the halt byte is recognised through
    // whichever address maps to it; a negative result means the write is elsewhere.
    const int32_t offset = snes_wram_offset(bank, addr);
    if (offset < 0)
        return;
    // Picks the part of the write that lands on the halt byte. With halt offset 1000, a 16-bit
    // write of ABCD at 0FFF puts its high byte there, so AB is tested.
    int byte;
    if (offset == g_watch.halt_offset)
        byte = value & 0xFF;
    else if (width == 2 && offset + 1 == g_watch.halt_offset)
        byte = (value >> 8) & 0xFF;
    else
        return;
    // The threshold itself halts too: with 80, a write of 7F continues and 80 stops. A threshold
    // of 0 stops at the first write to the byte.
    if ((unsigned)byte < g_watch.halt_threshold)
        return;
    std::fprintf(stderr, "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting for post-mortem\n",
                 byte, g_watch.halt_offset, (int)snes_frame_counter(), func, (unsigned)interp_bridge_guest_pc());
    if (g_dump_hook)
        g_dump_hook(512, stderr);
    // Flushes all open output streams, the write log's included, before leaving with status 42,
    // which lets a calling script recognise this halt.
    std::fflush(nullptr);
    std::exit(42);
}

void wlog_set_dump_hook(void (*hook)(int, FILE *)) { g_dump_hook = hook; }

} // extern "C"
