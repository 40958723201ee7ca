// The step loop's idle-loop shortcuts: the $D9 wait and vertical-blank wait
// fast paths, the stable-loop detector with its cost-ring replay, and the
// poll-gate yields. Internal to the bridge; bridge_run.cpp drives them.
#ifndef VENDREL_CORE_BRIDGE_SHORTCUTS_H
#define VENDREL_CORE_BRIDGE_SHORTCUTS_H

#include <stdint.h>

#include "core/bridge/bridge.h"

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

// Per-run tables; the cost ring is written after every instruction.
struct shortcut_tables {
    cost_entry cost[kHistory];
    loop_snapshot history[kHistory];
    uint64_t bucket[64];
    uint8_t slot_bucket[kHistory];
    pollgate_slot gate[4];
    uint32_t gate_next;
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
stable_result stable_loop(loop_view &v, shortcut_tables &t);

// Poll-gate yields; a nonzero result is the run's result.
int poll_gate(loop_view &v, shortcut_tables &t, int32_t yield_mode, bool have_prev, uint32_t prev_pc);

} // namespace vendrel::bridge

#endif
