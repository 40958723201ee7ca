// Idle-loop shortcuts of the step loop. Each one keeps the clocks exact:
// time it skips is charged to the CPU clock, the machine, the coprocessors
// and the APU as if the loop had run.
#include "core/bridge/shortcuts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cart/cart.h"
#include "core/dma/dma.h"
#include "core/machine/machine.h"

namespace vendrel::bridge {

namespace {

// Recognises wait loops in interpreted code and then moves time over them, replays their recorded
// costs, or ends the run with a yield. d9_wait and vblank_wait match fixed code addresses and work
// out the wait directly. stable_loop needs no fixed address: it compares the present state with a
// 64-slot history kept in hash buckets, and it sets the period that repeat_source uses to find a
// step record to apply again. poll_gate keeps its own four-slot table, filled on short backward
// jumps. They share the bridge's counters through G, where the bus-write count tells two equal
// register states with a write between them apart.
interp_bridge_globals &G = g_interp_bridge;

// True when the variable is set, not empty and does not start with 0: "1" gives true, while "0"
// and "01" give false.
bool switch_off(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v && *v != '0';
}

inline uint32_t pbpc(const interp_core &c) { return (uint32_t)c.pb << 16 | c.pc; }
// Bit 23 is ignored, so a bank and its mirror $80 higher match: 0x0084B2 equals 0x8084B2.
inline bool same23(uint32_t a, uint32_t b) { return ((a ^ b) & 0x7FFFFFu) == 0; }
inline uint8_t peek(snes_cpu_regs *cpu, uint32_t addr)
{
    return snes_cpu_read8(cpu, (uint8_t)(addr >> 16), (uint16_t)addr);
}
// An address a few bytes on, in the same bank.
inline uint32_t bank_add(uint32_t addr, int n) { return (addr & 0xFF0000u) | ((addr + (uint32_t)n) & 0xFFFFu); }

// The mark, the machine and the cartridge are all brought to the same master clock. Without a
// machine only the mark moves.
inline void catch_up_machine(snes_cpu_regs *cpu)
{
    cpu->sync_mark = cpu->master_cycles;
    if (g_snes) {
        snes_catch_up(g_snes, cpu->master_cycles);
        if (g_snes->cart)
            cart_catch_up(g_snes->cart, cpu->master_cycles);
    }
}

// One instruction's worth of time, as the step loop charges it.
void charge(loop_view &v, uint32_t cycles, uint64_t clocks)
{
    v.cpu->cpu_cycles += cycles;
    v.cpu->master_cycles += clocks;
    snes_dram_refresh_account();
    catch_up_machine(v.cpu);
    if (v.charges_apu) {
        // APU time piles up here and is flushed once it reaches the threshold, after the machine
        // has caught up with the new clock.
        G.owed_apu_clocks += clocks;
        if (G.owed_apu_clocks >= v.flush_threshold)
            interp_bridge_flush_apu(v.cpu);
    }
}

// ---- $D9 wait ---------------------------------------------------------------

int g_d9_code = -1; // -1 not checked yet

bool d9_code(snes_cpu_regs *cpu)
{
    // The code bytes are compared on the first call only; later calls return the kept answer
    // without reading the bus.
    if (g_d9_code < 0) {
        static const uint8_t kLoop[4] = {0xA5, 0xD9, 0xF0, 0xFC}; // LDA $D9 / BEQ $84B2
        bool same = true;
        for (int i = 0; i < 4; i++)
            same = same && interp_bridge_read8(cpu, 0xC084B2u + (uint32_t)i) == kLoop[i];
        g_d9_code = same ? 1 : 0;
    }
    return g_d9_code == 1;
}

// ---- Vertical-blank waits ----------------------------------------------------

constexpr uint32_t kVblankSites[] = {
    0xC0849E, 0xC084A1, 0xC084A3, 0xC084A6, 0xC20B51, 0xC20B57, 0xC20B82, 0xC20B87, 0xC2DB39, 0xC2DB3E, 0xC618D1,
    0xC618D6, 0xC8F40F, 0xC8F414, 0xC8F425, 0xC8F42A, 0xCA6D13, 0xCA6D18, 0xCC0538, 0xCC053D, 0xCC054E, 0xCC0553,
};
constexpr uint64_t kApuChunk = 188220;
// vblank_wait makes at most this many flushes in one skip; time left after them stays owed.
constexpr int kApuChunks = 64;

// The whole 24-bit address must match; unlike in listed(), a mirror bank does not count.
bool vblank_site(uint32_t pc)
{
    for (uint32_t s : kVblankSites)
        if (s == pc)
            return true;
    return false;
}

// ---- Stable loops -------------------------------------------------------------

constexpr uint64_t K = 0x9E3779B97F4A7C15ull;

// Packs the core into words and stamps them with the bus counters as they stand. restore() undoes
// the packing, and pbpc() and irq_off() read single fields of it, so a changed shift must be
// changed in all of them.
loop_snapshot take(const interp_core &c, uint32_t step)
{
    loop_snapshot s;
    s.regs = (uint64_t)pbpc(c) | (uint64_t)(c.flag_e & 1) << 24 | (uint64_t)c.a << 32 | (uint64_t)c.x << 48;
    s.regs2 = (uint64_t)c.y | (uint64_t)c.s << 16 | (uint64_t)c.d << 32 | (uint64_t)c.db << 48 | (uint64_t)c.pb << 56;
    s.flags = (uint64_t)c.flag_x << 56 | (uint64_t)c.flag_m << 48 | (uint64_t)c.flag_d << 40 |
              (uint64_t)c.flag_i << 32 | (uint64_t)c.flag_n << 24 | (uint64_t)c.flag_v << 16 |
              (uint64_t)c.flag_z << 8 | c.flag_c;
    s.writes = G.bus_write_count;
    s.polls = G.poll_read_count;
    s.unlisted_polls = G.poll_read_unlisted_count;
    s.volatile_reads = G.volatile_read_count;
    s.step = step;
    s.repeat = 0;
    s.listed_repeat = 0;
    return s;
}

// stable_loop uses the top six bits as the bucket number, 0 to 63. The total poll count is left
// out, so that steps of a listed loop which differ only in it still share a bucket. The unlisted
// poll count is in, so states that differ there are usually not even compared.
uint64_t hash_of(const loop_snapshot &s, const interp_core &c)
{
    uint64_t h = (((uint64_t)c.a << 32) | ((uint64_t)c.x << 16) | c.y) ^ ((uint64_t)s.pbpc() * K);
    h *= K;
    h = (h ^ (((uint64_t)c.s << 32) | ((uint64_t)c.d << 16) | ((uint64_t)c.db << 8) | c.pb)) * K;
    h = (h ^ s.flags) * K;
    h = (h ^ c.flag_e) * K;
    h = (h ^ s.writes) * K;
    h = (h ^ s.unlisted_polls) * K;
    return h;
}

// Poll counts are not compared here, because the listed-site test accepts states whose poll counts
// differ. Callers that need them equal check that themselves.
inline bool same_state(const loop_snapshot &a, const loop_snapshot &b)
{
    return a.regs == b.regs && a.regs2 == b.regs2 && a.flags == b.flags && a.writes == b.writes;
}

bool listed(uint32_t pc)
{
    // The count is also held to the array size, so a larger count cannot read past the table.
    for (uint32_t i = 0; i < g_interp_poll_site_count && i < INTERP_POLL_SITES_MAX; i++)
        if (same23(pc, g_interp_poll_sites[i]))
            return true;
    return false;
}

// An HDMA channel still running this frame that could write the WRAM port.
bool hdma_may_write_wram_port()
{
    if (!g_dma)
        return false;
    // The range starts below $2180 because one HDMA unit can write up to four registers in a row:
    // a channel based at $217D can reach $2180.
    for (const dma_channel &ch : g_dma->channel)
        if (ch.hdma_enabled && !ch.table_ended && ch.b_addr >= 0x7D && ch.b_addr <= 0x83)
            return true;
    return false;
}

bool coprocessor_present()
{
    const snes_cart *cart = g_snes ? g_snes->cart : nullptr;
    return cart && (cart->gsu || cart->cx4 || cart->sa1);
}

// Puts back registers and flags only; the counters in G keep running. The bank is taken from
// regs2, where take() stored it a second time.
void restore(interp_core &c, const loop_snapshot &s)
{
    c.pb = (uint8_t)(s.regs2 >> 56);
    c.pc = (uint16_t)s.regs;
    c.flag_e = (uint8_t)((s.regs >> 24) & 1);
    c.a = (uint16_t)(s.regs >> 32);
    c.x = (uint16_t)(s.regs >> 48);
    c.y = (uint16_t)s.regs2;
    c.s = (uint16_t)(s.regs2 >> 16);
    c.d = (uint16_t)(s.regs2 >> 32);
    c.db = (uint8_t)(s.regs2 >> 48);
    c.flag_x = (uint8_t)(s.flags >> 56) & 1;
    c.flag_m = (uint8_t)(s.flags >> 48) & 1;
    c.flag_d = (uint8_t)(s.flags >> 40) & 1;
    c.flag_i = (uint8_t)(s.flags >> 32) & 1;
    c.flag_n = (uint8_t)(s.flags >> 24) & 1;
    c.flag_v = (uint8_t)(s.flags >> 16) & 1;
    c.flag_z = (uint8_t)(s.flags >> 8) & 1;
    c.flag_c = (uint8_t)s.flags & 1;
}

// The loop of d steps from history step s0 is idle: its recorded costs are
// replayed up to the frame end (or the step budget).
stable_result replay(loop_view &v, shortcut_tables &t, uint32_t s0, uint32_t d)
{
    snes_cpu_regs *cpu = v.cpu;
    uint32_t k = 0;
    // The sum is made in 64 bits so that a step index near the top of 32 bits cannot wrap below
    // the cap.
    while ((uint64_t)v.step + 1 + k < v.cap && cpu->master_cycles < G.frame_end) {
        // With s0 = 96 and d = 4, k = 5 takes the cost of step 97, which lies in slot 33.
        const cost_entry &e = t.cost[(s0 + k % d) % kHistory];
        cpu->cpu_cycles += e.cycles;
        cpu->master_cycles += e.delta;
        snes_dram_refresh_account();
        cpu->open_bus = e.open_bus;
        if (v.charges_apu) {
            G.owed_apu_clocks += e.delta;
            if (G.owed_apu_clocks >= v.flush_threshold) {
                // The machine is caught up here only ahead of an APU flush; otherwise it waits for
                // the single catch-up after the loop.
                catch_up_machine(cpu);
                interp_bridge_flush_apu(cpu);
            }
        }
        k++;
    }
    // After k steps the core stands where it stood at history step s0 + k % d. With k = 0 this is
    // the state the loop already had.
    restore(v.c, t.history[(s0 + k % d) % kHistory]);
    catch_up_machine(cpu);
    // When both limits are reached at once, the step budget is the one reported.
    return (uint64_t)v.step + 1 + k >= v.cap ? stable_result::replay_cap : stable_result::replay_deadline;
}

// Keeps a slot in at most one bucket: its bit is cleared in the old bucket before the new one is
// set. Without that, a scan of the old bucket would still come across the overwritten slot.
void store(shortcut_tables &t, uint32_t slot, const loop_snapshot &s, uint8_t bucket)
{
    const uint8_t old = t.slot_bucket[slot];
    if (old != 0xFF)
        t.bucket[old] &= ~(1ull << slot);
    t.history[slot] = s;
    t.bucket[bucket] |= 1ull << slot;
    t.slot_bucket[slot] = bucket;
}

// ---- Poll gate ------------------------------------------------------------------

pollgate_slot gate_of(const interp_core &c, uint32_t step)
{
    pollgate_slot g;
    g.pbpc = pbpc(c);
    g.a = c.a;
    g.x = c.x;
    g.y = c.y;
    g.s = c.s;
    g.d = c.d;
    g.db = c.db;
    g.c = c.flag_c;
    g.z = c.flag_z;
    g.v = c.flag_v;
    g.n = c.flag_n;
    g.i = c.flag_i;
    g.dflag = c.flag_d;
    g.m = c.flag_m;
    g.xflag = c.flag_x;
    g.e = c.flag_e;
    g.writes = G.bus_write_count;
    g.volatile_reads = G.volatile_read_count;
    g.step = step;
    return g;
}

// The address and the step are not compared: poll_gate picks the slot by address and checks its
// age itself.
bool same_gate(const pollgate_slot &a, const pollgate_slot &b)
{
    return a.a == b.a && a.x == b.x && a.y == b.y && a.s == b.s && a.d == b.d && a.db == b.db && a.c == b.c &&
           a.z == b.z && a.v == b.v && a.n == b.n && a.i == b.i && a.dflag == b.dflag && a.m == b.m &&
           a.xflag == b.xflag && a.e == b.e && a.writes == b.writes && a.volatile_reads == b.volatile_reads;
}

} // namespace

namespace {
shortcut_switches g_switches;
bool g_switches_read;
} // namespace

void shortcut_switches_reload()
{
    g_switches.d9 = !switch_off("VENDREL_NO_D9FF");
    g_switches.vblank = !switch_off("VENDREL_NO_VBLANK_FF");
    // The same test without the negation, so a set variable turns the log on instead of turning a
    // shortcut off.
    g_switches.vff_log = switch_off("VENDREL_VFF_LOG");
    g_switches.pollgate = !switch_off("VENDREL_NO_POLLGATE");
    g_switches_read = true;
}

const shortcut_switches &shortcut_switches_get()
{
    if (!g_switches_read)
        shortcut_switches_reload();
    return g_switches;
}

// Must run before the tables are first used, since the members have no initial values. The history
// and cost rings are left as they are: with empty buckets and slot_bucket at 0xFF, the scans reach
// no old snapshot.
void shortcut_tables::clear()
{
    std::memset(bucket, 0, sizeof bucket);
    std::memset(slot_bucket, 0xFF, sizeof slot_bucket);
    std::memset(gate, 0, sizeof gate);
    gate_next = 0;
    // Zero is a valid step index, so an empty record is marked with all bits set instead.
    for (step_record &r : steps)
        r.step = ~0u;
    period = 0;
}

int d9_wait(loop_view &v)
{
    interp_core &c = v.c;
    snes_machine *m = g_snes;
    if (!shortcut_switches_get().d9 || !m)
        return -1;
    // The fast path models only this setting: interrupts open, 8-bit A, native mode, direct page
    // at zero, and the core standing on one of the loop's two instructions.
    if (c.flag_i || !c.flag_m || c.flag_e || c.d != 0 || c.pb != 0xC0 || (c.pc != 0x84B2 && c.pc != 0x84B4))
        return -1;
    // The code comparison comes last, so it is made only once the address and the timer settings
    // fit.
    if (!m->virq_enable || m->vtime != 216 || !d9_code(v.cpu))
        return -1;
    snes_cpu_regs *cpu = v.cpu;
    // A wait that no IRQ or frame end can ever end is handed back to the
    // interpreter after a frame's worth, so the step budget still counts.
    const uint64_t give_up = cpu->master_cycles + SNES_FRAME_CLOCKS;
    for (;;) {
        // Both exits are tested before each instruction of the loop, the IRQ first, so the core is
        // left at the instruction that has yet to run.
        if (!c.flag_i && m->timeup)
            return INTERP_RESUME_D9_IRQ;
        if (G.frame_end && cpu->master_cycles >= G.frame_end)
            return INTERP_RESUME_D9_DEADLINE;
        // Entered when the run begins at the branch, with Z left by a load made earlier. A taken
        // branch goes back through the exit tests above.
        if (c.pc == 0x84B4) {
            if (!c.flag_z) {
                c.pc = 0x84B5;
                charge(v, 2, 12);
                return 0;
            }
            c.pc = 0x84B2;
            charge(v, 3, 18);
            continue;
        }
        // This 0 leaves the core at $84B2, still inside the wait, whereas the other returns of 0
        // leave it at $84B5.
        if (cpu->master_cycles >= give_up)
            return 0;
        const uint8_t flag = g_ram[0x00D9];
        // Only the low half changes with 8-bit A: 0x1234 and a flag byte of 0x05 give 0x1205.
        c.a = (uint16_t)((c.a & 0xFF00) | flag);
        c.flag_z = flag == 0;
        c.flag_n = flag >> 7;
        c.pc = 0x84B4;
        charge(v, 3, 18);
        // The charge for the load moved the clocks, so the exits are tested again between load and
        // branch. Without this, an IRQ due here would be reported one instruction late.
        if (!c.flag_i && m->timeup)
            return INTERP_RESUME_D9_IRQ;
        if (G.frame_end && cpu->master_cycles >= G.frame_end)
            return INTERP_RESUME_D9_DEADLINE;
        if (!c.flag_z) {
            c.pc = 0x84B5;
            charge(v, 2, 12);
            return 0;
        }
        c.pc = 0x84B2;
        // A full pass that keeps waiting costs 6 CPU cycles and 36 master clocks.
        charge(v, 3, 18);
    }
}

void vblank_wait(loop_view &v)
{
    interp_core &c = v.c;
    snes_machine *m = g_snes;
    const shortcut_switches &sw = shortcut_switches_get();
    // Runs only when no frame end is set and interrupts are open.
    if (!sw.vblank || !m || c.flag_i || G.frame_end)
        return;
    const uint32_t pc = pbpc(c);
    // All listed sites lie in banks $C0 to $CC, so the bank test spares most code the table
    // search.
    if (c.pb < 0xC0 || c.pb > 0xCC || !vblank_site(pc))
        return;
    snes_cpu_regs *cpu = v.cpu;
    const uint64_t now = cpu->master_cycles;
    // The position within the frame, which takes master clock 0 as the start of a frame.
    const int64_t intra = (int64_t)(now % SNES_FRAME_CLOCKS);
    // Logged before the remaining tests, so an entry line without a fire line means that no skip
    // was made.
    if (sw.vff_log)
        std::fprintf(stderr, "[VFF] entry f=%d pc=%06X m=%llu intra=%llu v=%u h=%u beamML=%llu apu_pend=%llu\n",
                     (int)snes_frame_counter(), pc, (unsigned long long)now, (unsigned long long)intra, m->v, m->h,
                     (unsigned long long)m->clock, (unsigned long long)G.owed_apu_clocks);
    if (snes_frame_counter() <= 10 || m->hirq_enable)
        return;
    const uint8_t op = peek(cpu, pc);
    // The code must be a load from $4212, either the three-byte absolute form ($AD) or the
    // four-byte long form ($AF). That is why the branch is read 3 or 4 bytes on.
    if (peek(cpu, bank_add(pc, 1)) != 0x12 || peek(cpu, bank_add(pc, 2)) != 0x42 || (op != 0xAD && op != 0xAF))
        return;
    // Clocks of one pass of the loop. Skips are whole multiples of P, so the loop resumes in the
    // same phase as if it had run.
    const int64_t P = op == 0xAD ? 42 : 48;
    const uint8_t branch = peek(cpu, bank_add(pc, op == 0xAD ? 3 : 4));
    const uint32_t line = m->v;
    int64_t distance = -1; // to the time waited for, before the loop boundary
    uint64_t target = 0;
    // BPL loops while bit 7 of $4212 is clear, so this is the wait for vertical blank to begin.
    if (branch == 0x10 && line >= 1 && line <= 224) {
        if (m->virq_enable && line < m->vtime && m->vtime <= 224) {
            // The IRQ line comes first: stop at the last boundary before it.
            const int64_t L = (int64_t)m->vtime * SNES_LINE_CLOCKS;
            // The extra 1 keeps the target strictly before L. With L - intra = 100 and P = 42,
            // distance is 99 and the skip is 84.
            if (L > intra && L - intra - 1 >= P) {
                distance = L - intra - 1;
                target = now + (uint64_t)(distance - distance % P);
            }
        } else if (306900 - intra >= P) {
            // Adding P - 1 turns the rounding down into rounding up, giving the first boundary at
            // or after clock 306900. With intra = 306800 and P = 42, distance is 141, the skip is
            // 126 and the loop lands on 306926.
            const int64_t B = 306900 + P - 1;
            distance = B - intra;
            target = now + (uint64_t)(distance - distance % P);
        }
    } else if (branch == 0x30 && line >= 225 && line <= 261) {
        // BMI waits for vertical blank to end. An IRQ line from the current line to 261 rules the
        // skip out altogether. Otherwise it stops at the last boundary not past the frame end: 100
        // clocks left with P = 48 skip 96.
        if (!(m->virq_enable && line <= m->vtime && m->vtime <= 261) && (int64_t)SNES_FRAME_CLOCKS - intra >= P) {
            distance = (int64_t)SNES_FRAME_CLOCKS - intra;
            target = now + (uint64_t)(distance - distance % P);
        }
    }
    if (distance < 0 || target <= now)
        return;
    const uint64_t skip = target - now;
    if (sw.vff_log)
        std::fprintf(stderr, "[VFF] fire f=%d pc=%06X m=%llu v=%u h=%u d=%llu target=%llu skip=%llu\n",
                     (int)snes_frame_counter(), pc, (unsigned long long)now, m->v, m->h,
                     (unsigned long long)distance, (unsigned long long)target, (unsigned long long)skip);
    if (v.charges_apu) {
        G.owed_apu_clocks += skip;
        for (int i = 0; i < kApuChunks && G.owed_apu_clocks; i++) {
            const uint64_t owed = G.owed_apu_clocks;
            const uint64_t chunk = owed < kApuChunk ? owed : kApuChunk;
            // The flush is shown one chunk at a time and the remainder is put back afterwards.
            // 400000 owed clocks go out as 188220, 188220 and 23560.
            G.owed_apu_clocks = chunk;
            interp_bridge_flush_apu(cpu);
            G.owed_apu_clocks = owed - chunk;
        }
    }
    // Unlike charge() and replay(), this moves only the master clock; cpu_cycles stays as it was.
    cpu->master_cycles = target;
    // Skipped time pays no refresh, as the floor's idle advance.
    snes_dram_refresh_sync();
    catch_up_machine(cpu);
}

namespace {

// The detector for a state known to be that of history slot src, with no
// listed poll sites (so only the repeat test applies): the scan and the store
// of stable_loop, without building the snapshot twice.
stable_result stable_known(loop_view &v, shortcut_tables &t, uint32_t src)
{
    const loop_snapshot &known = t.history[src];
    const uint8_t bucket = t.slot_bucket[src];
    t.period = 0;
    uint32_t repeat = 0;
    // Clearing the lowest set bit walks the bucket in slot order, not by age. For one state seen
    // at steps 10, 14 and 18, step 18 meets slot 10 first, so it gets period 8 and repeat 1.
    for (uint64_t set = t.bucket[bucket]; set; set &= set - 1) {
        const loop_snapshot &cand = t.history[__builtin_ctzll(set)];
        const uint32_t d = v.step - cand.step;
        if (!cand.step || d == 0 || d > 256 || !same_state(cand, known))
            continue;
        // A period is set only below 64, the reach of the step-record ring, though a match may be
        // up to 256 steps old.
        if (cand.polls == known.polls) {
            if (d < kHistory)
                t.period = d;
            repeat = cand.repeat + 1;
            if (repeat >= 2)
                return stable_result::quiescent;
            break;
        }
    }
    const uint32_t slot = v.step % kHistory;
    const uint8_t old = t.slot_bucket[slot];
    if (old != 0xFF)
        t.bucket[old] &= ~(1ull << slot);
    loop_snapshot &mine = t.history[slot];
    // The slot to fill can be src itself, whose contents are then already right.
    if (slot != src)
        mine = known;
    mine.volatile_reads = G.volatile_read_count;
    mine.step = v.step;
    mine.repeat = repeat;
    mine.listed_repeat = 0;
    t.bucket[bucket] |= 1ull << slot;
    t.slot_bucket[slot] = bucket;
    return stable_result::go_on;
}

} // namespace

stable_result stable_loop(loop_view &v, shortcut_tables &t, int same_as)
{
    // Without listed sites only the plain repeat test matters, so the shorter detector can take
    // over. Any counter that moved since the known snapshot sends the step down the full path.
    if (same_as >= 0 && !g_interp_poll_site_count) {
        const loop_snapshot &known = t.history[same_as];
        if (t.slot_bucket[same_as] != 0xFF && known.writes == G.bus_write_count &&
            known.polls == G.poll_read_count && known.unlisted_polls == G.poll_read_unlisted_count)
            return stable_known(v, t, (uint32_t)same_as);
    }
    loop_snapshot cur;
    uint8_t bucket;
    const loop_snapshot *known = same_as >= 0 ? &t.history[same_as] : nullptr;
    // The copy saves packing and hashing. The three counters must match because the hash covers
    // two of them and the copy carries all three.
    if (known && t.slot_bucket[same_as] != 0xFF && known->writes == G.bus_write_count &&
        known->polls == G.poll_read_count && known->unlisted_polls == G.poll_read_unlisted_count) {
        cur = *known;
        cur.volatile_reads = G.volatile_read_count;
        cur.step = v.step;
        cur.repeat = 0;
        cur.listed_repeat = 0;
        bucket = t.slot_bucket[same_as];
    } else {
        cur = take(v.c, v.step);
        bucket = (uint8_t)(hash_of(cur, v.c) >> 58);
    }
    bool listed_tested = false;
    t.period = 0;
    for (uint64_t set = t.bucket[bucket]; set; set &= set - 1) {
        const uint32_t slot = (uint32_t)__builtin_ctzll(set);
        const loop_snapshot &cand = t.history[slot];
        const uint32_t d = v.step - cand.step;
        // Step 0 is skipped because a zero step marks an unusable snapshot. The history can hold
        // entries older than 64 steps, hence the limit on d.
        if (!cand.step || d == 0 || d > 256 || !same_state(cand, cur))
            continue;
        // Only the first candidate that fits is tried for a listed loop. Total poll counts may
        // differ here, but unlisted polls and volatile reads may not.
        if (g_interp_poll_site_count && !listed_tested && cand.unlisted_polls == cur.unlisted_polls &&
            cand.volatile_reads == cur.volatile_reads) {
            listed_tested = true;
            cur.listed_repeat = cand.listed_repeat + 1;
            snes_machine *m = g_snes;
            // Replay needs a frame end to run up to, a loop short enough for the rings, and
            // nothing outside the CPU that could break the wait: no open timer IRQ, no
            // coprocessor, and no HDMA into the WRAM port.
            if (cur.listed_repeat >= 2 && G.frame_end && d <= 32 && m &&
                (v.c.flag_i || (!m->hirq_enable && !m->virq_enable)) && !coprocessor_present() &&
                !hdma_may_write_wram_port()) {
                bool any_listed = false, any_open = false;
                // Walks the d recorded steps of the loop. One of them must be at a listed site,
                // and if any ran with interrupts open, both timer IRQs must be off.
                for (uint32_t k = 0; k < d; k++) {
                    const loop_snapshot &s = t.history[(cand.step + k) % kHistory];
                    any_listed = any_listed || listed(s.pbpc());
                    any_open = any_open || !s.irq_off();
                }
                if (any_listed && (!any_open || (!m->hirq_enable && !m->virq_enable)))
                    return replay(v, t, cand.step, d);
            }
        }
        // Equal poll counts mean that no counted poll was made between the two visits. The first
        // such match decides; candidates with other counts are passed over.
        if (cand.polls == cur.polls) {
            if (d < kHistory)
                t.period = d;
            cur.repeat = cand.repeat + 1;
            if (cur.repeat >= 2)
                return stable_result::quiescent;
            break;
        }
    }
    // Reached only when the run goes on; the quiescent and replay exits leave the history without
    // this step.
    store(t, v.step % kHistory, cur, bucket);
    return stable_result::go_on;
}

int poll_gate(loop_view &v, shortcut_tables &t, int32_t yield_mode, bool have_prev, uint32_t prev_pc)
{
    interp_core &c = v.c;
    const uint32_t pc = pbpc(c);
    // Takes a move of 1 to 64 bytes back in the same bank as the closing of a loop: from $8010 to
    // $8000 is 16 bytes and qualifies.
    if (have_prev && (prev_pc >> 16) == c.pb && (prev_pc & 0xFFFFu) > c.pc && (prev_pc & 0xFFFFu) - c.pc <= 64) {
        const pollgate_slot now = gate_of(c, v.step);
        pollgate_slot *mine = nullptr;
        for (pollgate_slot &g : t.gate)
            if (g.step && g.pbpc == pc)
                mine = &g;
        // The same state at the same address within 256 steps, with no bus write or volatile read
        // between, means that the loop is only waiting.
        if (mine && v.step - mine->step <= 256 && same_gate(*mine, now))
            return interp_bridge_yield(v.cpu, &c, pc, yield_mode, INTERP_RESUME_STABLE_POLL);
        // An address reuses its own slot, so it does not take up two of the four; new addresses
        // replace slots in turn.
        if (mine) {
            *mine = now;
        } else {
            t.gate[t.gate_next] = now;
            t.gate_next = (t.gate_next + 1) % 4;
        }
    }
    // With Z set the BEQ at pc will be taken, so the wait is about to go round again.
    if (c.flag_z && peek(v.cpu, pc) == 0xF0) {
        static const uint8_t kJoypad[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};
        bool same = true;
        for (int i = 0; i < 8 && same; i++)
            same = peek(v.cpu, bank_add(pc, i - 8)) == kJoypad[i];
        const int8_t offset = (int8_t)peek(v.cpu, bank_add(pc, 1));
        // Only a backward branch counts, and the yield resumes at its target: a BEQ at $8008 with
        // offset -10 resumes at $8000.
        if (same && offset < 0)
            return interp_bridge_yield(v.cpu, &c, bank_add(pc, 2 + offset), yield_mode, INTERP_RESUME_JOYPAD_WAIT);
    }
    return 0;
}

bool machine_lets_steps_repeat()
{
    if (!g_snes || coprocessor_present())
        return false;
    // HDMA that runs on the clock may write what the loop reads.
    if (!g_snes->hdma_by_caller && g_dma)
        for (const dma_channel &ch : g_dma->channel)
            if (ch.hdma_enabled && !ch.table_ended)
                return false;
    return true;
}

const step_record *repeat_source(const loop_view &v, const shortcut_tables &t)
{
    const uint32_t d = t.period;
    // A period longer than the run so far would make s0 wrap below zero.
    if (!d || d > v.step || !g_snes || coprocessor_present())
        return nullptr;
    const uint32_t s0 = v.step - d;
    const step_record &r = t.steps[s0 % kHistory];
    // The ring may hold another step in this slot, so the index must match: at step 130 with
    // period 4, slot 62 must hold step 126. A record with quiet reads also needs the NMI flag
    // still clear.
    if (r.step != s0 || r.pc != pbpc(v.c) || (r.quiet_reads && (g_snes->nmi_flag || g_snes->nmi_taken)))
        return nullptr;
    return machine_lets_steps_repeat() ? &r : nullptr;
}

// Compared field by field, since the struct has padding bytes and the step index must stay out of
// it.
bool same_record(const step_record &a, const step_record &b)
{
    return a.pc == b.pc && a.next_pc == b.next_pc && a.delta == b.delta && a.bus_master == b.bus_master &&
           a.bus_accesses == b.bus_accesses && a.last_address == b.last_address && a.io_offset == b.io_offset &&
           a.io_next_offset == b.io_next_offset && a.io_addr == b.io_addr && a.op == b.op && a.cycles == b.cycles &&
           a.open_bus == b.open_bus && a.quiet_reads == b.quiet_reads &&
           std::memcmp(a.after, b.after, sizeof a.after) == 0;
}

bool same_loop_state(const loop_snapshot &a, const loop_snapshot &b)
{
    // Volatile-read counts may differ between two snapshots that pass.
    return same_state(a, b) && a.polls == b.polls;
}

} // namespace vendrel::bridge
