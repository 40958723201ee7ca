// The step loop's idle-loop shortcuts: the $D9 wait and vertical-blank wait
// fast paths, the stable-loop detector with its cost-ring replay, and the
// poll-gate yields. Internal to the bridge; bridge_run.cpp drives them.
#ifndef VENDREL_CORE_BRIDGE_SHORTCUTS_H
#define VENDREL_CORE_BRIDGE_SHORTCUTS_H

#include <stdint.h>

#include <stddef.h>
#include <string.h>

#include "core/bridge/bridge.h"
#include "core/cart/cart.h"
#include "core/interp/interp_core.h"
#include "core/machine/machine.h"

namespace vendrel::bridge {

constexpr uint32_t kHistory = 64;

struct shortcut_switches {
    bool d9 = true;
    bool vblank = true;
    bool vff_log = false;
    bool pollgate = true;
};
// Read once per process; tests read them again after changing them.
const shortcut_switches &shortcut_switches_get();
void shortcut_switches_reload();

struct cost_entry {
    uint64_t delta;
    uint8_t cycles;
    uint8_t open_bus;
};

// Registers and flags packed into whole words, so that a snapshot is
// written and compared a word at a time.
struct loop_snapshot {
    uint64_t regs;  // PB:PC bits 0-23, E bit 24, A bits 32-47, X bits 48-63
    uint64_t regs2; // Y bits 0-15, S 16-31, D 32-47, DB 48-55, PB 56-63
    uint64_t flags; // X, M, D, I, N, V, Z, C: one byte each, X the highest
    uint64_t writes, polls, unlisted_polls, volatile_reads;
    uint32_t step;
    uint32_t repeat, listed_repeat;
    uint32_t pbpc() const { return (uint32_t)regs & 0xFFFFFFu; }
    bool irq_off() const { return (flags >> 32) & 1; }
};

struct pollgate_slot {
    uint32_t pbpc;
    uint16_t a, x, y, s, d;
    uint8_t db;
    uint8_t c, z, v, n, i, dflag, m, xflag, e;
    uint64_t writes, volatile_reads;
    uint32_t step; // 0: empty
};

// What one plainly interpreted step left behind beyond the registers: enough
// to apply the same step again without the interpreter when the loop it is in
// is known to repeat with nothing changed.
// The core's registers and flags, a through flag_e, as one block.
constexpr size_t kCoreRegsAt = offsetof(interp_core, a);
constexpr size_t kCoreRegsSize = offsetof(interp_core, flag_e) + 1 - kCoreRegsAt;
static_assert(kCoreRegsSize == 23, "registers and flags lie together");
inline void save_regs(uint8_t *out, const interp_core &c)
{
    memcpy(out, reinterpret_cast<const uint8_t *>(&c) + kCoreRegsAt, kCoreRegsSize);
}
inline void load_regs(interp_core &c, const uint8_t *in)
{
    memcpy(reinterpret_cast<uint8_t *>(&c) + kCoreRegsAt, in, kCoreRegsSize);
}

struct step_record {
    uint32_t step; // the step index it was taken at; ~0: none
    uint32_t pc;
    uint32_t next_pc; // where the instruction goes when it does not branch
    uint64_t delta;
    uint64_t bus_master;
    uint32_t bus_accesses;
    uint32_t last_address; // the cartridge's last bus address
    uint32_t io_offset, io_next_offset;
    uint16_t io_addr;
    uint8_t op;
    uint8_t cycles;
    uint8_t open_bus;
    uint8_t quiet_reads; // RDNMI reads with the flag clear: again only while it is
    uint8_t after[kCoreRegsSize]; // the registers the step left
};

// Per-run tables; the cost ring is written after every instruction.
struct shortcut_tables {
    cost_entry cost[kHistory];
    loop_snapshot history[kHistory];
    uint64_t bucket[64];
    uint8_t slot_bucket[kHistory];
    pollgate_slot gate[4];
    uint32_t gate_next;
    step_record steps[kHistory];
    // Set by the detector: the distance back to an earlier step of the same
    // state with no write or poll read between; 0 when none. Whether the
    // steps between can be made again is each step record's to say.
    uint32_t period;
    void clear();
};

// What the loop tells a shortcut about itself.
struct loop_view {
    interp_core &c;
    snes_cpu_regs *cpu;
    uint32_t step;     // the step index
    uint32_t cap;      // the step budget
    bool charges_apu;  // whether instruction time is owed to the APU
    uint64_t flush_threshold;
};

// $D9 wait: -1 when it does not apply; 0 when it ran up to $C0:84B5 (one
// step); else the exit reason, the core at the resume address.
int d9_wait(loop_view &v);
// Vertical-blank wait: moves time forward to the loop boundary it owes,
// when one exists; the instruction then runs as usual.
void vblank_wait(loop_view &v);

enum class stable_result { go_on, quiescent, replay_deadline, replay_cap };
// same_as: a history slot known to hold the current state (a repeated step
// restored it), so the snapshot is copied from it; -1 when unknown.
stable_result stable_loop(loop_view &v, shortcut_tables &t, int same_as = -1);

// Poll-gate yields; a nonzero result is the run's result.
int poll_gate(loop_view &v, shortcut_tables &t, int32_t yield_mode, bool have_prev, uint32_t prev_pc);

// The step a proven repeat makes again: the record of the step one period
// back, when the detector found the period, that step ran plainly at this
// address, and nothing outside the CPU (a coprocessor, HDMA on the clock) can
// change what the loop reads. Null when the step must be interpreted.
const step_record *repeat_source(const loop_view &v, const shortcut_tables &t);
// What repeat_source asks of the machine: no coprocessor, no HDMA on the clock.
bool machine_lets_steps_repeat();
// Two records of the same step content (their step indexes aside).
bool same_record(const step_record &a, const step_record &b);
// Two snapshots the detector takes for one state: registers, flags, bus-write
// and poll counts.
bool same_loop_state(const loop_snapshot &a, const loop_snapshot &b);
// Applies a repeated step to the core: the registers the loop had after the
// step one period back, and what that step left on the bus. Its cycles.
// Inline: the loop of repeated steps calls it once a step.
inline uint32_t repeat_step(loop_view &v, const shortcut_tables &t, const step_record &r)
{
    (void)t;
    interp_bridge_globals &g = g_interp_bridge;
    load_regs(v.c, r.after);
    v.c.step_cycles = r.cycles;
    g.step_bus_master = r.bus_master;
    g.step_bus_accesses = r.bus_accesses;
    g.io_access_offset = r.io_offset;
    g.io_access_next_offset = r.io_next_offset;
    g.io_access_addr = r.io_addr;
    v.cpu->open_bus = r.open_bus;
    if (g_snes->cart)
        g_snes->cart->last_address = r.last_address;
    g.volatile_read_count += r.quiet_reads;
    interp_count_step(r.pc, r.cycles);
    return r.cycles;
}

} // namespace vendrel::bridge

#endif
