// The interpreter bridge's entry and step loop: runs guest code on the
// interpreter core, keeps the machine's clocks in step per instruction,
// bounces calls into translated bodies and leaves at the first exit.
#include "core/bridge/bridge.h"
#include "core/bridge/shortcuts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu/apu_host.h"
#include "core/cart/cart.h"
#include "core/coverage/coverage.h"
#include "core/floor/floor.h"
#include "core/machine/machine.h"

extern "C" {
interp_bridge_globals g_interp_bridge = [] {
    interp_bridge_globals g{};
    g.site_name = "(none)";
    return g;
}();

const interp_pc_hook *g_interp_pc_hooks;
uint32_t g_interp_pc_hook_count;
uint8_t g_interp_redirect;
uint8_t g_interp_redirect_pb;
uint16_t g_interp_redirect_pc;
uint32_t g_interp_poll_sites[INTERP_POLL_SITES_MAX];
uint32_t g_interp_poll_site_count;
const uint32_t *g_interp_targets;
uint32_t g_interp_target_count;
void (*g_interp_pre_step_hook)(uint32_t addr, uint8_t m, uint8_t x);
void (*g_interp_pre_bounce_hook)(uint32_t addr, uint8_t m, uint8_t x);
}

namespace {

interp_bridge_globals &G = g_interp_bridge;

// ---- Switches ---------------------------------------------------------------

struct addr_range {
    bool on;
    unsigned long lo, hi;
};

struct bridge_switches {
    uint32_t step_cap = 2000000;
    addr_range watch{};
    long watch_frame = -1;
    bool trace = false;
    bool dtrace = false;
    long pctrace = 0;
    bool xce = false;
    bool c2watch = false;
    bool trap_badpb = false;
    addr_range cyc_watch{};
    bool yield_diag = false;
    bool lle_bounce = true;
    bool single_target = false;
    uint32_t target = 0;
};

bool on(const char *name) { return std::getenv(name) != nullptr; }

addr_range parse_range(const char *name, bool need_value)
{
    addr_range r{};
    const char *v = std::getenv(name);
    if (!v || (need_value && !*v))
        return r;
    r.on = std::sscanf(v, "%lx-%lx", &r.lo, &r.hi) == 2;
    return r;
}

const bridge_switches &switches()
{
    static bridge_switches s;
    static bool read;
    if (read)
        return s;
    read = true;
    if (const char *v = std::getenv("VENDREL_INTERP_STEP_CAP")) {
        const long n = std::strtol(v, nullptr, 10);
        s.step_cap = n < 1000 ? 1000u : (uint32_t)n;
    }
    s.watch = parse_range("VENDREL_IBRWATCH", false);
    if (const char *v = std::getenv("VENDREL_IBRWATCH_FRAME"); v && *v)
        s.watch_frame = std::strtol(v, nullptr, 0);
    s.trace = on("VENDREL_INTERP_TRACE");
    s.dtrace = on("VENDREL_INTERP_DTRACE");
    if (const char *v = std::getenv("VENDREL_INTERP_PCTRACE"))
        s.pctrace = std::strtol(v, nullptr, 10);
    s.xce = on("VENDREL_XCE_TRACE");
    s.c2watch = on("VENDREL_C2WATCH");
    s.trap_badpb = on("VENDREL_TRAP_BADPB");
    s.cyc_watch = parse_range("VENDREL_CYC_WATCH", true);
    s.yield_diag = on("VENDREL_YIELD_DIAG");
    if (const char *v = std::getenv("VENDREL_LLE_BOUNCE"))
        s.lle_bounce = v[0] != '0';
    if (const char *v = std::getenv("VENDREL_LLE_INTERP_TARGET"); v && *v) {
        s.single_target = true;
        s.target = (uint32_t)std::strtoul(v, nullptr, 16);
    }
    interp_bridge_load_target_list();
    return s;
}

// Process-wide line limits of the diagnostics.
int g_low_exec_lines, g_cop_lines, g_yield_diag_lines, g_nlr_lines, g_cap_lines, g_c2w_lines;
uint32_t g_last_diag_pc = 0xFFFFFFFFu;
uint64_t g_cost_records;

// ---- Site names -----------------------------------------------------------

struct site_slot {
    bool used;
    uint32_t addr;
    char name[INTERP_SITE_NAME_LEN];
};
site_slot g_sites[INTERP_SITE_NAMES];

const char *site_name_for(uint32_t pc)
{
    pc &= 0xFFFFFFu;
    for (uint32_t i = 0; i < INTERP_SITE_NAMES; i++) {
        site_slot &s = g_sites[(i - pc * 1615u) % INTERP_SITE_NAMES];
        if (!s.used) {
            s.used = true;
            s.addr = pc;
            std::snprintf(s.name, sizeof s.name, "interp@$%06X", pc);
            return s.name;
        }
        if (s.addr == pc)
            return s.name;
    }
    return "interp@(table full)";
}

// ---- Instruction facts ------------------------------------------------------

// Lengths with 8-bit immediates.
constexpr uint8_t kLength[256] = {
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4, // 0x
    3, 2, 4, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4, // 2x
    1, 2, 2, 2, 3, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4, // 4x
    1, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4, // 6x
    2, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4, // 8x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4, // Ax
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4, // Cx
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4, // Ex
};

uint32_t insn_length(uint8_t op, const interp_core &c)
{
    uint32_t len = kLength[op];
    if ((op & 0x1F) == 0x09 && !c.flag_m)
        len++;
    if ((op == 0xA0 || op == 0xA2 || op == 0xC0 || op == 0xE0) && !c.flag_x)
        len++;
    return len;
}

uint8_t edge_kind_of(uint8_t op)
{
    switch (op) {
        case 0x10: case 0x30: case 0x50: case 0x70: case 0x80: case 0x82:
        case 0x90: case 0xB0: case 0xD0: case 0xF0:
            return INTERP_EDGE_BRANCH;
        case 0x4C: case 0x5C: case 0x6C: case 0x7C: case 0xDC:
            return INTERP_EDGE_JUMP;
        case 0x20: case 0x22: case 0xFC:
            return INTERP_EDGE_CALL;
        case 0x40: case 0x60: case 0x6B:
            return INTERP_EDGE_RETURN;
        case 0x00: case 0x02:
            return INTERP_EDGE_VECTOR;
        default:
            return INTERP_EDGE_EXTERNAL;
    }
}

// Steps whose whole effect is on the registers and the bus: no call, return,
// interrupt, wait, stop, block move or jump through memory.
constexpr bool repeatable_op(uint8_t op)
{
    switch (op) {
        case 0x00: case 0x02: case 0x20: case 0x22: case 0xFC: case 0x40: case 0x60: case 0x6B:
        case 0xCB: case 0xDB: case 0x6C: case 0x7C: case 0xDC: case 0x44: case 0x54:
            return false;
        default:
            return true;
    }
}

inline uint32_t predicted_of(uint32_t pc, uint32_t len) { return (pc & 0xFF0000u) | ((pc + len) & 0xFFFF); }
inline uint32_t pbpc(const interp_core &c) { return (uint32_t)c.pb << 16 | c.pc; }
inline bool same23(uint32_t a, uint32_t b) { return ((a ^ b) & 0x7FFFFFu) == 0; }

// The core's registers into the CPU record (inline: once per step).
inline void copy_core(const interp_core *core, snes_cpu_regs *cpu)
{
    cpu->A = core->a;
    cpu->X = core->x;
    cpu->Y = core->y;
    cpu->S = core->s;
    cpu->D = core->d;
    cpu->DB = core->db;
    cpu->PB = core->pb;
    cpu->flag_m = core->flag_m;
    cpu->flag_x = core->flag_x;
    cpu->flag_e = core->flag_e;
    cpu->flag_n = core->flag_n;
    cpu->flag_v = core->flag_v;
    cpu->flag_z = core->flag_z;
    cpu->flag_c = core->flag_c;
    cpu->flag_i = core->flag_i;
    cpu->flag_d = core->flag_d;
    cpu->P = interp_pack_status(core);
}

void load_core(interp_core &c, const snes_cpu_regs *cpu)
{
    c.a = cpu->A;
    c.x = cpu->X;
    c.y = cpu->Y;
    c.s = cpu->S;
    c.d = cpu->D;
    c.db = cpu->DB;
    c.pb = cpu->PB;
    c.flag_m = cpu->flag_m ? 1 : 0;
    c.flag_x = cpu->flag_x ? 1 : 0;
    c.flag_e = cpu->flag_e ? 1 : 0;
    c.flag_n = cpu->flag_n ? 1 : 0;
    c.flag_v = cpu->flag_v ? 1 : 0;
    c.flag_z = cpu->flag_z ? 1 : 0;
    c.flag_c = cpu->flag_c ? 1 : 0;
    c.flag_i = cpu->flag_i ? 1 : 0;
    c.flag_d = cpu->flag_d ? 1 : 0;
}

inline void catch_up_machine(snes_cpu_regs *cpu)
{
    if (g_snes) {
        snes_catch_up(g_snes, cpu->master_cycles);
        if (g_snes->cart)
            cart_catch_up(g_snes->cart, cpu->master_cycles);
    }
}

uint8_t peek(snes_cpu_regs *cpu, uint32_t addr) { return snes_cpu_read8(cpu, (uint8_t)(addr >> 16), (uint16_t)addr); }

// ---- Stretches of repeated steps ----------------------------------------------

namespace stretch_detail {

using vendrel::bridge::kHistory;
using vendrel::bridge::loop_snapshot;
using vendrel::bridge::step_record;
constexpr uint32_t kMaxPhases = 16;
constexpr uint8_t kNone = 0xFF;

// One step of the loop.
struct phase {
    step_record rec;
    loop_snapshot snap;          // the state before it
    interp_recent_entry entry;   // what it notes in the recent-steps ring
    interp_edge_entry *edge;     // the transfer into it counted again, or null
    uint64_t hand_over;          // from this clock on, the plain loop takes it
    uint8_t bucket;
    uint8_t state_phase; // the first phase of the same state
    bool irq_off;
};

// The loop, the detector's slots and what stays fixed between two stops.
// Per history slot the detector keeps the step index, the repeat count and
// the phase whose state the slot holds (kNone for none). The steps' counts
// of volatile reads and ring entries follow from the step indexes, so the
// steps leave them to the stop.
struct stretch_plan {
    phase phases[kMaxPhases];
    uint32_t slot_step[kHistory], slot_repeat[kHistory];
    uint8_t slot_phase[kHistory];
    // Per phase that starts a state: the slots holding that state, each a
    // candidate the detector takes (lowest first) until it is overwritten.
    uint64_t state_slots[kMaxPhases];
    uint64_t sourced; // slots whose step record belongs to the slot's step
    // The recent-steps ring, and the count it is at for step 0.
    interp_recent_entry *recent;
    uint64_t recent_at_step0;
    uint32_t length, step_cap; // the loop's steps; the run's step budget
    uint64_t frame_end, flush_threshold;
    bool charges_apu, irq_line, nmi_clear, machine_ok;
};

// Where the steps have got to.
struct stretch_position {
    uint64_t master, owed, remainder;
    uint32_t step, phase, period; // the next step, its phase, the detector's period there
};

enum class stop { hand_over, flush, cap, irq, deadline, quiescent, interpret };

// What the top of a step looks at, per phase.
struct phase_top {
    uint8_t state_phase;
    bool irq, source_ok;
};

// The moving values of run_stretch, kept apart from the plan so that they
// stay in registers.
struct stretch_cursor {
    uint64_t master, remainder, sourced;
    int64_t to_flush; // owed APU time left before the flush threshold
    uint32_t step, phase, period;
};

// Step `step` (phase `phase`) as the plain loop applies it. False, with the
// reason, when the plain loop would stop at it.
[[gnu::always_inline]] inline bool apply_step(const stretch_plan &w, stretch_cursor &at, stop &why)
{
    const phase &p = w.phases[at.phase];
    // From here on the machine must be caught up after every step.
    if (at.master >= p.hand_over) {
        why = stop::hand_over;
        return false;
    }
    w.recent[(w.recent_at_step0 + at.step) % INTERP_RECENT_RING] = p.entry;
    if (p.edge) {
        p.edge->repeat++;
        p.edge->last_frame = p.entry.frame;
    }
    at.master += p.rec.delta;
    at.remainder += p.rec.delta;
    at.master += snes_dram_refresh_due(&at.remainder);
    at.sourced |= 1ull << (at.step % kHistory);
    at.step++;
    at.to_flush -= (int64_t)p.rec.delta;
    // The owed APU time reached the flush threshold.
    if (at.to_flush <= 0) {
        why = stop::flush;
        return false;
    }
    return true;
}

// The top of step `step`, as the plain loop makes it, with the detector's
// verdict worked out on the slots alone. False, with the reason, when the
// plain loop would not go on repeating there.
[[gnu::always_inline]] inline bool top_of_step(stretch_plan &w, const phase_top *tops, uint64_t *state_slots,
                                               stretch_cursor &at, uint64_t frame_end, stop &why)
{
    // The run's step budget is used up.
    if (at.step >= w.step_cap) {
        why = stop::cap;
        return false;
    }
    at.phase = at.phase + 1 == w.length ? 0 : at.phase + 1;
    const phase_top tp = tops[at.phase];
    // An IRQ is pending and not masked at this phase.
    if (tp.irq) {
        why = stop::irq;
        return false;
    }
    // The frame's end is reached.
    if (at.master >= frame_end) {
        why = stop::deadline;
        return false;
    }
    // Every slot in the mask is a candidate, so the detector takes the
    // lowest.
    uint32_t repeat = 0, from = 0;
    at.period = 0;
    if (state_slots[tp.state_phase]) {
        from = (uint32_t)__builtin_ctzll(state_slots[tp.state_phase]);
        const uint32_t d = at.step - w.slot_step[from];
        at.period = d < kHistory ? d : 0;
        repeat = w.slot_repeat[from] + 1;
        // The detector finds the state a second time unchanged: quiescent.
        if (repeat >= 2) {
            why = stop::quiescent;
            return false;
        }
    }
    const uint32_t k = at.step % kHistory;
    const uint64_t bit = 1ull << k;
    if (w.slot_phase[k] != kNone)
        state_slots[w.slot_phase[k]] &= ~bit;
    w.slot_phase[k] = tp.state_phase;
    w.slot_step[k] = at.step;
    w.slot_repeat[k] = repeat;
    state_slots[tp.state_phase] |= bit;
    // The step's source, as repeat_source finds it: the record of the
    // candidate's step (never this slot's, whose record is written next).
    // Without one, or where the machine or an NMI flag forbids it, the step
    // is interpreted.
    if (!at.period || !(at.sourced >> from & 1) || !tp.source_ok) {
        why = stop::interpret;
        return false;
    }
    return true;
}

// The steps, as the plain loop of repeated steps takes them, up to the next
// point where it does something else. after_flush: going on from an APU
// flush, past the step that owed it, so the first thing is the next top.
[[gnu::noinline]] stop run_stretch(stretch_plan &w, stretch_position &mv, bool after_flush)
{
    const uint32_t length = w.length;
    phase_top tops[kMaxPhases];
    uint64_t state_slots[kMaxPhases];
    for (uint32_t k = 0; k < length; k++) {
        const phase &p = w.phases[k];
        state_slots[k] = w.state_slots[k];
        tops[k] = {p.state_phase, !p.irq_off && w.irq_line, w.machine_ok && (!p.rec.quiet_reads || w.nmi_clear)};
    }
    stretch_cursor at{mv.master, mv.remainder, w.sourced,
                      w.charges_apu ? (int64_t)(w.flush_threshold - mv.owed) : INT64_MAX,
                      mv.step, mv.phase, mv.period};
    const uint64_t frame_end = w.frame_end ? w.frame_end : ~0ull;
    stop why = stop::interpret;
    if (after_flush || apply_step(w, at, why))
        while (top_of_step(w, tops, state_slots, at, frame_end, why) && apply_step(w, at, why)) {
        }
    for (uint32_t k = 0; k < length; k++)
        w.state_slots[k] = state_slots[k];
    w.sourced = at.sourced;
    mv.master = at.master;
    mv.owed = w.charges_apu ? (uint64_t)((int64_t)w.flush_threshold - at.to_flush) : mv.owed;
    mv.remainder = at.remainder;
    mv.step = at.step;
    mv.phase = at.phase;
    mv.period = at.period;
    return why;
}

// Cycles and volatile reads of the loop's first n steps, for any n.
struct loop_sums {
    uint32_t length;
    uint64_t cycles_first[kMaxPhases + 1], quiet_first[kMaxPhases + 1];
    explicit loop_sums(const stretch_plan &w) : length(w.length)
    {
        cycles_first[0] = quiet_first[0] = 0;
        for (uint32_t k = 0; k < length; k++) {
            cycles_first[k + 1] = cycles_first[k] + w.phases[k].rec.cycles;
            quiet_first[k + 1] = quiet_first[k] + w.phases[k].rec.quiet_reads;
        }
    }
    uint64_t cycles(uint64_t n) const { return n / length * cycles_first[length] + cycles_first[n % length]; }
    uint64_t quiet_reads(uint64_t n) const { return n / length * quiet_first[length] + quiet_first[n % length]; }
};

// What the stretch started from: the step it began at and the counts the
// steps it applies are added to.
struct stretch_start {
    uint32_t step;
    uint64_t cpu_cycles, volatile_reads;
    uint64_t *recent_total; // the recent-steps ring's entry count
    uint64_t counted;       // steps already handed to the interpreter's counts
};

} // namespace stretch_detail

// ---- One run ----------------------------------------------------------------

struct run_args {
    snes_cpu_regs *cpu;
    uint32_t pc;
    uint16_t s_exit;
    uint32_t *first_pc_out;
    uint32_t *return_pc_out;
    int32_t yield_mode;
    uint16_t flag_addr;
    uint8_t flag_want;
    uint32_t restart_budget;
    const uint32_t *exit_pcs;
    uint32_t exit_count;
    uint32_t interrupt_mode;
};

class bridge_loop {
public:
    // VENDREL_WLOG_STATE alone is looked up at every run, so that a title
    // or a debugger can switch the register dump between runs.
    explicit bridge_loop(const run_args &a) : a_(a), sw_(switches()), wlog_state_(on("VENDREL_WLOG_STATE")) {}
    int run();

private:
    const run_args &a_;
    const bridge_switches &sw_;
    const bool wlog_state_;
    interp_core c_{};
    snes_cpu_regs *cpu_ = nullptr;
    bool watched_ = false;
    bool scheduler_ = false;
    bool yield_addr_mode_ = false;
    bool left_handler_ = false;
    long step_ = 0;
    long total_steps_ = 0;
    uint64_t seen_writes_ = 0, seen_changes_ = 0;
    interp_trace_step path_[8]{};
    int path_len_ = 0;
    interp_trace_step ring_[256]{};
    uint32_t prev_pc_ = 0;
    uint8_t prev_op_ = 0;
    uint32_t predicted_ = 0;
    bool have_prev_ = false;
    // The APU's clock modes change only between frames.
    bool charges_apu_ = true;
    // Read once per process.
    const uint64_t flush_threshold_ = interp_bridge_apu_flush_threshold();
    vendrel::bridge::shortcut_tables tables_;

    void publish() { copy_core(&c_, cpu_); }
    int leave(int result)
    {
        publish();
        interp_bridge_flush_apu(cpu_);
        return result;
    }
    int leave_with_resume(uint8_t reason)
    {
        interp_bridge_set_resume_pc(pbpc(c_), reason, c_.s);
        return leave(1);
    }
    void charge_after_bounce()
    {
        if (G.owed_apu_clocks) {
            snes_dram_refresh_account();
            snes_run_sync_hook(cpu_);
        }
    }
    void note_fallback(uint32_t site, uint32_t target, uint8_t kind)
    {
        if (coverage_capturing == 1) {
            const uint8_t mode = (uint8_t)((cpu_->flag_e ? 4 : 0) | (cpu_->flag_m ? 2 : 0) | (cpu_->flag_x ? 1 : 0));
            coverage_observe_fallback(site, target & 0xFFFFFFu, mode, kind);
        }
    }
    // report: the "[interp_cap]" lines (a replayed idle loop leaves without).
    int cap_exit(uint32_t last_pc, uint8_t last_op, bool report = true);
    // Returns -1 to go on, else the run's result.
    int call(uint32_t call_pc, uint8_t op);
    // The step one period back again, with what the step loop does around
    // an instruction that can matter to a repeated one. Repeated steps follow
    // one another here, each with what the top of the step loop does, until
    // one needs the interpreter or the run ends: the run's result,
    // kBackToTop (the step loop goes on at the next step's top) or
    // kInterpretNext (that top is done: the step loop interprets the step).
    static constexpr int kBackToTop = -1, kInterpretNext = -4;
    int repeat(const vendrel::bridge::step_record *r);
    // A stretch of repeated steps taken together (see the definition); the
    // run's result, kInterpret, kGoOn (r is the next step's record) or
    // kNotTaken.
    static constexpr int kInterpret = -1, kGoOn = -2, kNotTaken = -3;
    int stretch(const vendrel::bridge::step_record *&r, bool &behind, uint64_t lazy_until, uint64_t &checked_at);
    void stretch_publish(const stretch_detail::stretch_plan &w, const stretch_detail::stretch_position &mv,
                         const stretch_detail::loop_sums &sums, stretch_detail::stretch_start &start);
    void stretch_materialize(const stretch_detail::stretch_plan &w, const stretch_detail::stretch_position &mv,
                             const stretch_detail::loop_sums &sums, const stretch_detail::stretch_start &start);
    uint32_t stretch_retry_ = 0;
    const vendrel::bridge::step_record *repeat_candidate(const vendrel::bridge::loop_view &view);
    // The run's result when the stable-loop detector ends it, else -1.
    int detector_exit(vendrel::bridge::stable_result r);
    bool repeats_ = false;
    bool interpreted_target(uint32_t target) const;
};

bool bridge_loop::interpreted_target(uint32_t target) const
{
    if (sw_.single_target && same23(target, sw_.target))
        return true;
    for (uint32_t i = 0; i < g_interp_target_count; i++)
        if (same23(target, g_interp_targets[i]))
            return true;
    return interp_bridge_target_listed(target) != 0;
}

int bridge_loop::call(uint32_t call_pc, uint8_t op)
{
    const uint32_t target = pbpc(c_);
    bool interpret = false;
    if (a_.yield_mode != 0 && !sw_.lle_bounce)
        interpret = true;
    if (!interpret && interpreted_target(target)) {
        if (!aot_has_body(cpu_, target))
            note_fallback(call_pc, target, 3);
        interpret = true;
    }
    if (!interpret && !aot_has_body(cpu_, target)) {
        note_fallback(call_pc, target, 3);
        interpret = true;
    }
    if (interpret) {
        if (watched_)
            std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", op, call_pc,
                         target, c_.s);
        return -1;
    }

    const uint8_t mode = op == 0x22 ? 3 : 2;
    const uint16_t sp_pre = c_.s;
    publish();
    if (G.owed_apu_clocks >= interp_bridge_apu_flush_threshold())
        interp_bridge_flush_apu(cpu_);
    const int accounting = apu_accounting();
    apu_set_accounting(0);
    if (g_interp_pre_bounce_hook)
        g_interp_pre_bounce_hook(target, c_.flag_m, c_.flag_x);
    interp_bridge_note_edge(call_pc, target, INTERP_EDGE_AOT_CALL, op, c_.s);
    G.interp_pc = 0;
    const int n = aot_bounce(cpu_, target, mode);
    charge_after_bounce();
    apu_set_accounting(accounting);
    load_core(c_, cpu_);
    if (watched_)
        std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n", op,
                     call_pc, target, sp_pre, n, c_.s);

    const bool rose = G.bridge_active && !G.yield_run && (int16_t)(uint16_t)(c_.s - G.entry_s) > 0;
    if (n == 0 || (n == 1 && !G.unwind_armed && !rose)) {
        const uint32_t len = op == 0x22 ? 4 : 3;
        c_.pb = (uint8_t)(call_pc >> 16);
        c_.pc = (uint16_t)(call_pc + len + aot_return_skip(target));
        if (a_.restart_budget)
            step_ = -1; // the loop's increment makes it 0
        return -1;
    }
    if (!G.unwind_armed) {
        if (a_.yield_mode != 0) {
            if (g_nlr_lines < 8) {
                g_nlr_lines++;
                std::fprintf(stderr,
                             "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d "
                             "site=$%06X sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
                             n, target, (int)snes_frame_counter(), call_pc, sp_pre, c_.s, a_.s_exit);
            }
            return leave(0);
        }
        publish();
        return G.bridge_depth < 2 ? 1 : n + 2;
    }
    if ((uint32_t)G.bridge_depth != G.unwind_owner) {
        publish();
        return 1;
    }
    // This run owns the armed unwind: consume it.
    if (const char *v = std::getenv("VENDREL_YIELD_STACK_DIAG"); v && snes_frame_counter() > 5389)
        std::fprintf(stderr, "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
                     (int)snes_frame_counter(), target, sp_pre, c_.s, G.unwind_pc);
    const uint32_t resume = G.unwind_pc;
    interp_bridge_note_resume(G.resume_pc, resume, c_.s, INTERP_RESUME_YIELD_UNWIND, INTERP_ACTION_UNWIND_CONSUME);
    G.unwind_armed = 0;
    G.unwind_pc = 0;
    G.unwind_owner = 0;
    load_core(c_, cpu_);
    if (a_.yield_mode == 0 && !a_.interrupt_mode && a_.s_exit < c_.s) {
        if (a_.return_pc_out)
            *a_.return_pc_out = resume;
        return leave(1);
    }
    interp_bridge_note_edge(call_pc, resume, INTERP_EDGE_EXTERNAL, op, c_.s);
    c_.pb = (uint8_t)(resume >> 16);
    c_.pc = (uint16_t)resume;
    if (watched_)
        std::fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X yield_pc=$%06X sched=%d depth=%d\n", resume, c_.s,
                     G.yield_pc, G.sched_depth, G.bridge_depth);
    return -1;
}

int bridge_loop::detector_exit(vendrel::bridge::stable_result r)
{
    using vendrel::bridge::stable_result;
    switch (r) {
        case stable_result::go_on:
            break;
        case stable_result::quiescent:
            return leave_with_resume(INTERP_RESUME_QUIESCENT);
        case stable_result::replay_deadline:
            return leave_with_resume(INTERP_RESUME_DEADLINE);
        case stable_result::replay_cap:
            return cap_exit(pbpc(c_), peek(cpu_, pbpc(c_)), false);
    }
    return -1;
}

const vendrel::bridge::step_record *bridge_loop::repeat_candidate(const vendrel::bridge::loop_view &view)
{
    using namespace vendrel::bridge;
    tables_.steps[view.step % kHistory].step = ~0u;
    if (!repeats_ || !tables_.period || g_interp_pc_hook_count || g_interp_pre_step_hook || g_interp_poll_site_count ||
        coverage_capturing == 1)
        return nullptr;
    return repeat_source(view, tables_);
}

int bridge_loop::repeat(const vendrel::bridge::step_record *r)
{
    using namespace vendrel::bridge;
    snes_machine *m = g_snes;
    // With no H/V timer IRQ armed the machine's catch-up never stops early
    // and no IRQ can rise, and before line 225 no NMI flag: nothing the
    // repeated steps look at needs the machine's time, so it is brought up
    // once, where something does (an APU flush, the loop's end). Without a
    // DSP-1 no chip needs it either (repeat_source leaves out the others).
    const bool lazy = !m->hirq_enable && !m->virq_enable && !(m->cart && m->cart->dsp1);
    const uint64_t lazy_until = lazy ? m->clock + snes_clocks_until_line(m, 225) : 0;
    bool behind = false;
    auto settle = [&] {
        if (behind) {
            behind = false;
            catch_up_machine(cpu_);
        }
    };
    loop_view view{c_, cpu_, (uint32_t)step_, sw_.step_cap, charges_apu_, flush_threshold_};
    // What repeat_source looks at besides the step records changes only when
    // the machine runs: it is looked at again after the machine has moved.
    uint64_t checked_at = m->clock;
    for (;;) {
        if (lazy && (uint32_t)step_ >= stretch_retry_) {
            const int taken = stretch(r, behind, lazy_until, checked_at);
            if (taken == kInterpret) {
                settle();
                publish();
                return kInterpretNext;
            }
            if (taken >= 0)
                return taken;
            if (taken == kNotTaken)
                stretch_retry_ = (uint32_t)step_ + 16;
        }
        const uint32_t pc = r->pc;
        const uint8_t op = r->op;
        if (path_len_ < 8)
            path_[path_len_++] = {pc, op};
        interp_bridge_note_step(pc, c_.s, op);
        if (have_prev_ && pc != predicted_)
            interp_bridge_note_edge(prev_pc_, pc, edge_kind_of(prev_op_), prev_op_, c_.s);
        G.interp_pc = pc;
        G.at_listed_poll_site = 0;
        const uint32_t cycles = repeat_step(view, tables_, *r);
        G.step_accounting = 0;
        cpu_->cpu_cycles += cycles;
        cpu_->master_cycles += r->delta;
        snes_dram_refresh_account();
        cpu_->sync_mark = cpu_->master_cycles;
        if (cpu_->master_cycles < lazy_until) {
            behind = true;
        } else {
            behind = false;
            catch_up_machine(cpu_);
        }
        if (charges_apu_) {
            G.owed_apu_clocks += r->delta;
            if (G.owed_apu_clocks >= flush_threshold_) {
                settle();
                interp_bridge_flush_apu(cpu_);
            }
        }
        total_steps_++;
        prev_pc_ = pc;
        prev_op_ = op;
        predicted_ = r->next_pc;
        have_prev_ = true;
        step_record &mine = tables_.steps[(uint32_t)step_ % kHistory];
        mine = *r;
        mine.step = (uint32_t)step_;
        if (++step_ >= sw_.step_cap) {
            settle();
            return cap_exit(pc, op);
        }

        // The top of the next step. In the fast paths' banks it is left to
        // the step loop; elsewhere they cannot apply.
        if (c_.pb >= 0xC0 && c_.pb <= 0xCC) {
            settle();
            return kBackToTop;
        }
        // The CPU record is brought up to date where the loop is left (the
        // exits publish); nothing between repeated steps reads it. The
        // refresh was accounted at the clock the step left, which nothing
        // has moved since.
        snes_frame_abort_tick();
        if (!c_.flag_i && snes_cpu_irq_line()) {
            settle();
            return leave_with_resume(INTERP_RESUME_IRQ_PENDING);
        }
        if (G.frame_end && cpu_->master_cycles >= G.frame_end) {
            settle();
            return leave_with_resume(INTERP_RESUME_DEADLINE);
        }
        view.step = (uint32_t)step_;
        // The registers the repeated step left are those of the step one
        // period back's successor, whose snapshot is still in the history.
        const uint32_t next = (r->step + 1) % kHistory;
        const int same_as = tables_.history[next].step == r->step + 1 ? (int)next : -1;
        const stable_result seen = stable_loop(view, tables_, same_as);
        if (seen != stable_result::go_on) {
            settle();
            return detector_exit(seen);
        }
        // repeat_candidate, with what it reads outside the tables (the
        // switches and hooks, fixed for the run, and the machine's HDMA
        // and NMI state) looked at again only when it can have changed.
        tables_.steps[view.step % kHistory].step = ~0u;
        r = nullptr;
        const uint32_t d = tables_.period;
        if (d && d <= view.step) {
            const step_record &back = tables_.steps[(view.step - d) % kHistory];
            if (back.step == view.step - d && back.pc == pbpc(c_) && m->clock == checked_at &&
                (!back.quiet_reads || (!m->nmi_flag && !m->nmi_taken)))
                r = &back;
        }
        if (!r) {
            r = repeat_candidate(view);
            checked_at = m->clock;
        }
        if (!r) {
            settle();
            publish();
            return kInterpretNext;
        }
    }
}

// Once a loop of q steps has repeated with nothing changed, every later step
// of it is known: the records of its q steps, the detector's verdicts (worked
// out on the slots' step indexes and repeat counts alone) and the checks at
// the top of each step. The stretch applies them one after another with only
// what each step changes (clocks, refresh, owed APU time, the rings, the
// volatile-read count), brings the rest (registers, bus accounting, counters,
// the detector's tables) up to date where it ends, and ends exactly where the
// step-by-step loop would do something else: an exit, a step to interpret,
// or the clock at which the machine must be caught up after every step.
int bridge_loop::stretch(const vendrel::bridge::step_record *&r, bool &behind, uint64_t lazy_until,
                         uint64_t &checked_at)
{
    using namespace vendrel::bridge;
    using namespace stretch_detail;
    shortcut_tables &t = tables_;
    snes_machine *m = g_snes;
    snes_cpu_regs *cpu = cpu_;
    const uint32_t s = (uint32_t)step_;
    const uint32_t length = t.period;
    // The machine is caught up after every step: nothing to take together.
    if (!lazy_until)
        return kNotTaken;
    // No loop found, or one longer than the phases kept.
    if (length == 0 || length > kMaxPhases || s < length)
        return kNotTaken;
    // An abort is pending: the plain loop leaves at its next top.
    if (g_snes_abort_flag)
        return kNotTaken;
    // The step to repeat is not the record one loop back.
    if (r != &t.steps[(s - length) % kHistory])
        return kNotTaken;
    // Too close to the clock from which the machine is caught up every step.
    if (cpu->master_cycles + SNES_LINE_CLOCKS >= lazy_until)
        return kNotTaken;
    uint64_t remainder, anchor;
    snes_dram_refresh_get(&remainder, &anchor);
    // The DRAM refresh is not accounted up to this step.
    if (!anchor || anchor != cpu->master_cycles)
        return kNotTaken;

    stretch_plan w;
    phase *const ph = w.phases;
    for (uint32_t i = 0; i < length; i++) {
        const uint32_t u = s - length + i, slot = u % kHistory;
        phase &p = ph[i];
        p.rec = t.steps[slot];
        p.snap = t.history[slot];
        p.bucket = t.slot_bucket[slot];
        // The step's record or snapshot belongs to another step.
        if (p.rec.step != u || p.snap.step != u || p.bucket == kNone || p.snap.pbpc() != p.rec.pc)
            return kNotTaken;
        // A bus write or a poll read came after the snapshot.
        if (p.snap.writes != G.bus_write_count || p.snap.polls != G.poll_read_count ||
            p.snap.unlisted_polls != G.poll_read_unlisted_count)
            return kNotTaken;
        // In the fast paths' banks the step loop's own tops apply.
        const uint8_t pb = (uint8_t)(p.snap.regs2 >> 56);
        if (pb >= 0xC0 && pb <= 0xCC)
            return kNotTaken;
        // A quiet RDNMI read repeats only while the NMI flag is clear.
        if (p.rec.quiet_reads && (m->nmi_flag || m->nmi_taken))
            return kNotTaken;
        p.entry = {p.rec.pc & 0xFFFFFFu, snes_frame_counter(), (uint16_t)(p.snap.regs2 >> 16), p.rec.op};
        p.irq_off = p.snap.irq_off();
        p.state_phase = (uint8_t)i;
        for (uint32_t j = 0; j < i; j++)
            if (ph[j].state_phase == j && same_loop_state(ph[j].snap, p.snap)) {
                // One state must lead to one step.
                if (ph[j].bucket != p.bucket || !same_record(ph[j].rec, p.rec))
                    return kNotTaken;
                p.state_phase = (uint8_t)j;
                break;
            }
        const uint64_t most = p.rec.delta + 40 * (p.rec.delta / SNES_LINE_CLOCKS + 1);
        p.hand_over = lazy_until > most ? lazy_until - most : 0;
    }
    // The step before this one must be the loop's last.
    if (!have_prev_ || prev_pc_ != ph[length - 1].rec.pc || prev_op_ != ph[length - 1].rec.op ||
        predicted_ != ph[length - 1].rec.next_pc)
        return kNotTaken;
    for (uint32_t i = 0; i < length; i++) {
        const step_record &from = ph[(i + length - 1) % length].rec;
        ph[i].edge = nullptr;
        if (ph[i].rec.pc != from.next_pc) {
            ph[i].edge = interp_bridge_edge_found(from.pc, ph[i].rec.pc, edge_kind_of(from.op));
            // A transfer not in the edge ring cannot be counted again.
            if (!ph[i].edge)
                return kNotTaken;
        }
    }
    // The detector's slots. A slot of a loop state whose step lies within
    // the last 64 stays a candidate until it is overwritten; one that can
    // never be one again (step 0, later than this one, more than 256 back)
    // leaves the masks; one that would stop being one on the way is not
    // worked out here.
    for (uint32_t i = 0; i < kMaxPhases; i++)
        w.state_slots[i] = 0;
    w.sourced = 0;
    for (uint32_t j = 0; j < kHistory; j++) {
        w.slot_phase[j] = kNone;
        if (t.slot_bucket[j] == kNone)
            continue;
        const loop_snapshot &h = t.history[j];
        w.slot_step[j] = h.step;
        w.slot_repeat[j] = h.repeat;
        for (uint32_t i = 0; i < length; i++) {
            if (ph[i].state_phase != i || ph[i].bucket != t.slot_bucket[j] || !same_loop_state(ph[i].snap, h))
                continue;
            if (!h.step || h.step > s || s - h.step > 256)
                break;
            // A slot that would stop being a candidate on the way.
            if (s - h.step > kHistory)
                return kNotTaken;
            if (t.steps[j].step == h.step) {
                // A record the detector can lead to must be the phase's own.
                if (!same_record(t.steps[j], ph[i].rec))
                    return kNotTaken;
                w.sourced |= 1ull << j;
            }
            w.slot_phase[j] = (uint8_t)i;
            w.state_slots[i] |= 1ull << j;
            break;
        }
    }
    w.length = length;
    w.step_cap = sw_.step_cap;
    w.frame_end = G.frame_end;
    w.flush_threshold = flush_threshold_;
    w.charges_apu = charges_apu_;
    w.irq_line = snes_cpu_irq_line();
    w.nmi_clear = !m->nmi_flag && !m->nmi_taken;
    w.machine_ok = true;
    stretch_start start{s, cpu->cpu_cycles, G.volatile_read_count, nullptr, 0};
    w.recent = interp_bridge_recent_ring(&start.recent_total);
    w.recent_at_step0 = *start.recent_total - s;

    stretch_position mv;
    mv.master = cpu->master_cycles;
    mv.owed = G.owed_apu_clocks;
    mv.remainder = remainder;
    mv.step = s;
    mv.phase = 0;
    mv.period = length;
    const loop_sums sums(w);

    bool after_flush = false;
    uint32_t caught_up = s; // the step the machine was last caught up before
    for (;;) {
        const stop why = run_stretch(w, mv, after_flush);
        after_flush = false;
        if (why == stop::hand_over && mv.step == s)
            return kNotTaken;
        if (mv.step != caught_up)
            behind = true;
        stretch_publish(w, mv, sums, start);
        switch (why) {
            case stop::flush:
                behind = false;
                caught_up = mv.step;
                catch_up_machine(cpu);
                interp_bridge_flush_apu(cpu);
                mv.owed = G.owed_apu_clocks;
                mv.master = cpu->master_cycles;
                // What the machine's catch-up can have changed.
                w.irq_line = snes_cpu_irq_line();
                w.nmi_clear = !m->nmi_flag && !m->nmi_taken;
                w.machine_ok = machine_lets_steps_repeat();
                if (w.machine_ok)
                    checked_at = m->clock;
                after_flush = true;
                continue;
            case stop::hand_over:
                stretch_materialize(w, mv, sums, start);
                r = &t.steps[(mv.step - mv.period) % kHistory];
                return kGoOn;
            case stop::interpret:
                stretch_materialize(w, mv, sums, start);
                return kInterpret;
            default:
                break;
        }
        if (behind) {
            behind = false;
            catch_up_machine(cpu);
        }
        switch (why) {
            case stop::cap:
                return cap_exit(ph[(mv.step - s - 1) % length].rec.pc, ph[(mv.step - s - 1) % length].rec.op);
            case stop::irq:
                return leave_with_resume(INTERP_RESUME_IRQ_PENDING);
            case stop::deadline:
                return leave_with_resume(INTERP_RESUME_DEADLINE);
            default:
                return leave_with_resume(INTERP_RESUME_QUIESCENT);
        }
    }
}

// The state a plain step would have left, after the last step applied.
void bridge_loop::stretch_publish(const stretch_detail::stretch_plan &w, const stretch_detail::stretch_position &mv,
                                  const stretch_detail::loop_sums &sums, stretch_detail::stretch_start &start)
{
    const stretch_detail::phase *const ph = w.phases;
    const uint32_t length = w.length;
    snes_cpu_regs *cpu = cpu_;
    const uint64_t applied = mv.step - start.step;
    cpu->master_cycles = mv.master;
    cpu->cpu_cycles = start.cpu_cycles + sums.cycles(applied);
    G.owed_apu_clocks = mv.owed;
    G.volatile_read_count = start.volatile_reads + sums.quiet_reads(applied);
    *start.recent_total = w.recent_at_step0 + mv.step;
    for (uint64_t x = start.counted; x < applied && path_len_ < 8; x++)
        path_[path_len_++] = {ph[x % length].rec.pc, ph[x % length].rec.op};
    const vendrel::bridge::step_record &lr = ph[(applied - 1) % length].rec;
    vendrel::bridge::load_regs(c_, lr.after);
    c_.step_cycles = lr.cycles;
    G.step_bus_master = lr.bus_master;
    G.step_bus_accesses = lr.bus_accesses;
    G.io_access_offset = lr.io_offset;
    G.io_access_next_offset = lr.io_next_offset;
    G.io_access_addr = lr.io_addr;
    cpu->open_bus = lr.open_bus;
    if (g_snes->cart)
        g_snes->cart->last_address = lr.last_address;
    interp_count_steps(lr.pc, applied - start.counted, sums.cycles(applied) - sums.cycles(start.counted));
    total_steps_ += (long)(applied - start.counted);
    start.counted = applied;
    G.interp_pc = lr.pc;
    G.at_listed_poll_site = 0;
    G.step_accounting = 0;
    cpu->sync_mark = mv.master;
    snes_dram_refresh_set(mv.remainder, mv.master);
    prev_pc_ = lr.pc;
    prev_op_ = lr.op;
    predicted_ = lr.next_pc;
    have_prev_ = true;
    step_ = mv.step;
}

// The detector's tables and the step records as the plain loop leaves
// them: the slots of the steps since the stretch began, and the next step's
// record slot cleared (its top is done).
void bridge_loop::stretch_materialize(const stretch_detail::stretch_plan &w,
                                      const stretch_detail::stretch_position &mv,
                                      const stretch_detail::loop_sums &sums, const stretch_detail::stretch_start &start)
{
    using namespace vendrel::bridge;
    using stretch_detail::kNone;
    shortcut_tables &t = tables_;
    const uint32_t s = start.step, u = mv.step, length = w.length;
    for (uint32_t x = u - s > kHistory ? u - kHistory : s; x < u; x++) {
        step_record &rec = t.steps[x % kHistory];
        rec = w.phases[(x - s) % length].rec;
        rec.step = x;
    }
    t.steps[u % kHistory].step = ~0u;
    for (uint32_t x = u - s >= kHistory ? u - kHistory + 1 : s + 1; x <= u; x++) {
        const uint32_t k = x % kHistory;
        const stretch_detail::phase &p = w.phases[w.slot_phase[k]];
        loop_snapshot &h = t.history[k];
        h = p.snap;
        // The count at the top of step x: that of the steps before.
        h.volatile_reads = start.volatile_reads + sums.quiet_reads(x - s);
        h.step = w.slot_step[k];
        h.repeat = w.slot_repeat[k];
        h.listed_repeat = 0;
        const uint8_t old = t.slot_bucket[k];
        if (old != kNone)
            t.bucket[old] &= ~(1ull << k);
        t.bucket[p.bucket] |= 1ull << k;
        t.slot_bucket[k] = p.bucket;
    }
    t.period = mv.period;
}

int bridge_loop::cap_exit(uint32_t last_pc, uint8_t last_op, bool report)
{
    const bool yield_addr = yield_addr_mode_;
    const uint8_t flag = yield_addr ? peek(cpu_, a_.flag_addr) : 0;
    if (report && g_cap_lines < 32) {
        g_cap_lines++;
        std::fprintf(stderr,
                     "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X flag=$%02X\n",
                     a_.pc & 0xFFFFFFu, last_pc, last_op, c_.flag_m, c_.flag_x, c_.db, c_.s, c_.a, flag);
        std::fprintf(stderr, "[interp_cap] head:");
        for (int i = 0; i < path_len_; i++)
            std::fprintf(stderr, " $%06X/%02X", path_[i].addr, path_[i].opcode);
        std::fprintf(stderr, "\n[interp_cap] edges:");
        const uint64_t total = interp_edge_count();
        for (uint64_t k = total > 8 ? total - 8 : 0; k < total; k++) {
            const interp_edge_entry &e = *interp_edge_at(k);
            std::fprintf(stderr, " $%06X>$%06X(%s x%u)", e.from, e.to, interp_edge_kind_name(e.kind), e.repeat);
        }
        std::fprintf(stderr, "\n");
        if (sw_.trace) {
            interp_trace(a_.pc & 0xFFFFFFu, path_, path_len_, ring_, total_steps_);
            interp_edges(64, stderr);
            interp_resume(32, stderr);
        }
    }
    if (!a_.interrupt_mode)
        interp_bridge_set_resume_pc(pbpc(c_), INTERP_RESUME_STEP_CAP, c_.s);
    leave(0);
    if (last_pc != g_last_diag_pc) {
        g_last_diag_pc = last_pc;
        std::fprintf(stderr, "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n",
                     last_pc, last_op, c_.flag_m, c_.flag_x, c_.db, c_.a, c_.x, c_.y, c_.s);
        if (last_op == 0xCD) {
            const uint16_t operand =
                (uint16_t)(peek(cpu_, (last_pc & 0xFF0000u) | ((last_pc + 1) & 0xFFFF)) |
                           peek(cpu_, (last_pc & 0xFF0000u) | ((last_pc + 2) & 0xFFFF)) << 8);
            std::fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", operand, snes_cpu_read8(cpu_, c_.db, operand));
        }
    }
    return 0;
}

int bridge_loop::run()
{
    cpu_ = a_.cpu;
    c_.ctx = cpu_;
    c_.read8 = interp_bridge_read8;
    c_.write8 = interp_bridge_write8;
    c_.read16 = interp_bridge_read16;
    c_.write16 = interp_bridge_write16;
    load_core(c_, cpu_);
    c_.pb = (uint8_t)(a_.pc >> 16);
    c_.pc = (uint16_t)a_.pc;
    c_.report_brk = 1;

    scheduler_ = a_.yield_mode == INTERP_YIELD_SCHEDULER;
    yield_addr_mode_ = a_.yield_mode != 0 && !scheduler_;
    const uint32_t entry = a_.pc & 0xFFFFFFu;
    if (sw_.watch.on && entry >= sw_.watch.lo && entry <= sw_.watch.hi &&
        (sw_.watch_frame < 0 || sw_.watch_frame == (long)snes_frame_counter())) {
        watched_ = true;
        std::fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n", (int)snes_frame_counter(),
                     entry, a_.s_exit, cpu_->S);
    }
    interp_bridge_note_edge(0, entry, INTERP_EDGE_ENTRY, 0, c_.s);
    seen_writes_ = G.bus_write_count;
    seen_changes_ = G.poll_change_count;
    charges_apu_ = interp_bridge_charges_apu() != 0;
    interp_bridge_bus_run_begin();
    tables_.clear();
    const uint32_t cap = sw_.step_cap;
    const bool pollgate = vendrel::bridge::shortcut_switches_get().pollgate;
    // Whether a step proven to repeat may be applied without the interpreter:
    // only where no diagnostics watch each step and the budget never restarts.
    repeats_ = scheduler_ && !sw_.trace && !sw_.c2watch && !sw_.trap_badpb && !sw_.cyc_watch.on &&
                         !wlog_state_ && sw_.pctrace <= 0 && !watched_ && a_.exit_count == 0 &&
                         a_.restart_budget == 0;

    for (;;) {
        const vendrel::bridge::step_record *again = nullptr;
        snes_frame_abort_tick();
        if (a_.interrupt_mode && !left_handler_ && (int)c_.s - (int)a_.s_exit >= 3)
            left_handler_ = true;
        snes_dram_refresh_account();
        if (sw_.pctrace > 0 && step_ % sw_.pctrace == 0)
            std::fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", step_, pbpc(c_),
                         interp_bridge_read8(cpu_, pbpc(c_)));
        publish();

        if (scheduler_ || left_handler_) {
            if (step_ != 0 && !c_.flag_i && g_snes && snes_cpu_irq_line())
                return leave_with_resume(INTERP_RESUME_IRQ_PENDING);
            if (G.frame_end && cpu_->master_cycles >= G.frame_end)
                return leave_with_resume(INTERP_RESUME_DEADLINE);
        } else if (a_.interrupt_mode && step_ != 0 && G.frame_end && cpu_->master_cycles >= G.frame_end) {
            // A handler still running at the frame's end stops there, as the
            // frame does; the guest goes on inside it next frame (after its
            // own first instruction, so every entry makes progress).
            return leave_with_resume(INTERP_RESUME_DEADLINE);
        }

        if (scheduler_) {
            using namespace vendrel::bridge;
            loop_view view{c_, cpu_, (uint32_t)step_, cap, charges_apu_, flush_threshold_};
            const int d9 = d9_wait(view);
            if (d9 > 0)
                return leave_with_resume((uint8_t)d9);
            if (d9 == 0) {
                if (++step_ >= cap)
                    return cap_exit(pbpc(c_), peek(cpu_, pbpc(c_)));
                continue;
            }
            vblank_wait(view);
            if (const int left = detector_exit(stable_loop(view, tables_)); left >= 0)
                return left;
            again = repeat_candidate(view);
        }

        if (again) {
            const int r = repeat(again);
            if (r >= 0)
                return r;
            if (r == kBackToTop)
                continue;
            // The next step's top is done: it is interpreted here.
        }

        uint32_t pc = pbpc(c_);
        if (g_interp_pc_hook_count) {
            bool redirected = false;
            for (uint32_t i = 0; i < g_interp_pc_hook_count && !redirected; i++) {
                if (!same23(g_interp_pc_hooks[i].addr, pc))
                    continue;
                publish();
                g_interp_redirect = 0;
                g_interp_pc_hooks[i].fn(cpu_, pc);
                load_core(c_, cpu_);
                if (g_interp_redirect) {
                    c_.pb = g_interp_redirect_pb;
                    c_.pc = g_interp_redirect_pc;
                    redirected = true;
                }
            }
            if (redirected) {
                if (++step_ >= cap)
                    return cap_exit(pc, peek(cpu_, pc));
                continue;
            }
        }

        if (sw_.trace && have_prev_ && (prev_pc_ & 0x8000u) && !(pc & 0x8000u) && g_low_exec_lines < 8) {
            g_low_exec_lines++;
            std::fprintf(stderr, "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:",
                         prev_pc_, prev_op_, pc, c_.flag_m, c_.flag_x, c_.db, c_.s, c_.a);
            for (long i = total_steps_ > 64 ? total_steps_ - 64 : 0; i < total_steps_; i++)
                std::fprintf(stderr, " $%06X/%02X", ring_[i % 256].addr, ring_[i % 256].opcode);
            std::fprintf(stderr, "\n");
        }

        if (pollgate && (yield_addr_mode_ || (a_.yield_mode == 0 && G.sched_depth > 0 && G.yield_pc &&
                                              G.yield_pc != (uint32_t)INTERP_YIELD_SCHEDULER && G.bridge_depth > 1))) {
            vendrel::bridge::loop_view view{c_, cpu_, (uint32_t)step_, cap, charges_apu_, flush_threshold_};
            if (const int r = vendrel::bridge::poll_gate(view, tables_, a_.yield_mode, have_prev_, prev_pc_))
                return r;
        }

        // A nested plain run reached the wait its scheduler owns.
        if (a_.yield_mode == 0 && G.sched_depth > 0 && G.yield_pc && G.yield_pc != (uint32_t)INTERP_YIELD_SCHEDULER &&
            G.bridge_depth > 1 && same23(pc, G.yield_pc) &&
            interp_bridge_read8(cpu_, G.yield_flag_addr) == G.yield_want) {
            interp_bridge_note_resume(G.unwind_armed ? G.unwind_pc : 0, pc, c_.s, INTERP_RESUME_NESTED_HANDOFF,
                                      INTERP_ACTION_UNWIND_ARM);
            G.unwind_armed = 1;
            G.unwind_pc = pc;
            G.unwind_owner = (uint32_t)(G.bridge_depth - 1);
            if (watched_)
                std::fprintf(stderr, "[ibr] nested yield hand-off -> $%06X sp=$%04X flag=$%02X owner_depth=%d\n", pc,
                             c_.s, G.yield_want, G.bridge_depth - 1);
            return leave(1);
        }

        if (yield_addr_mode_ && same23(pc, (uint32_t)a_.yield_mode)) {
            const uint8_t flag = interp_bridge_read8(cpu_, a_.flag_addr);
            const bool loop = peek(cpu_, pc) == 0xAD && peek(cpu_, (pc & 0xFF0000u) | ((pc + 1) & 0xFFFF)) == (uint8_t)a_.flag_addr &&
                              peek(cpu_, (pc & 0xFF0000u) | ((pc + 2) & 0xFFFF)) == (uint8_t)(a_.flag_addr >> 8) &&
                              peek(cpu_, (pc & 0xFF0000u) | ((pc + 3) & 0xFFFF)) == 0xD0 &&
                              peek(cpu_, (pc & 0xFF0000u) | ((pc + 4) & 0xFFFF)) == 0xFB;
            if (flag != a_.flag_want && loop) {
                c_.db = c_.pb;
                c_.flag_m = 1;
            }
            if (flag == a_.flag_want) {
                interp_bridge_set_resume_pc(pc, INTERP_RESUME_YIELD_FLAG, c_.s);
                return leave(1);
            }
            if (sw_.yield_diag && step_ > 16 && g_yield_diag_lines < 64) {
                g_yield_diag_lines++;
                std::fprintf(stderr, "[yield_diag] pc=$%06X flag=$%02X want=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X z=%u\n",
                             pc, flag, a_.flag_want, c_.flag_m, c_.flag_x, c_.db, c_.s, c_.a, c_.flag_z);
            }
            if (loop && step_ > 16)
                return leave(1);
        }

        for (uint32_t i = 0; i < a_.exit_count; i++) {
            if (!a_.exit_pcs || !same23(pc, a_.exit_pcs[i]))
                continue;
            publish();
            interp_bridge_flush_apu(cpu_);
            if (aot_has_body(cpu_, pc)) {
                G.interp_pc = 0;
                aot_bounce(cpu_, pc, 0);
                charge_after_bounce();
            }
            return 1;
        }

        const uint8_t op = interp_bridge_read8(cpu_, pc);
        if (sw_.trace && op == 0x02 && g_cop_lines < 8) {
            g_cop_lines++;
            std::fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", pc, c_.flag_m,
                         c_.flag_x, c_.db, c_.s, c_.a);
            for (long i = total_steps_ > 16 ? total_steps_ - 16 : 0; i < total_steps_; i++)
                std::fprintf(stderr, " $%06X/%02X", ring_[i % 256].addr, ring_[i % 256].opcode);
            std::fprintf(stderr, "\n");
        }
        if (sw_.xce && op == 0xFB)
            std::fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", (int)snes_frame_counter(), pc, c_.flag_e,
                         c_.flag_c, c_.s);

        if (path_len_ < 8)
            path_[path_len_++] = {pc, op};
        if (sw_.trace)
            ring_[total_steps_ % 256] = {pc, op};
        interp_bridge_note_step(pc, c_.s, op);
        if (have_prev_ && pc != predicted_)
            interp_bridge_note_edge(prev_pc_, pc, edge_kind_of(prev_op_), prev_op_, c_.s);
        const uint32_t len = insn_length(op, c_);

        if (sw_.c2watch && pc >= 0xC2FC40u && pc <= 0xC2FF00u && g_c2w_lines < 3000) {
            g_c2w_lines++;
            const bool sdd1 = g_snes && g_snes->cart && g_snes->cart->kind == SNES_CART_SDD1;
            uint8_t r[4];
            for (int i = 0; i < 4; i++)
                r[i] = sdd1 ? snes_cpu_read8(cpu_, 0, (uint16_t)(0x4804 + i)) : 0xFF;
            std::fprintf(stderr,
                         "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X "
                         "r4804=%02X r4805=%02X r4806=%02X r4807=%02X\n",
                         (int)snes_frame_counter(), pc, c_.flag_m, c_.flag_x, c_.flag_e, c_.db, c_.s, c_.a, op,
                         peek(cpu_, (pc & 0xFF0000u) | ((pc + 1) & 0xFFFF)),
                         peek(cpu_, (pc & 0xFF0000u) | ((pc + 2) & 0xFFFF)),
                         peek(cpu_, (pc & 0xFF0000u) | ((pc + 3) & 0xFFFF)), r[0], r[1], r[2], r[3]);
        }
        if (sw_.trap_badpb && ((c_.pb >= 0x40 && c_.pb <= 0x7D) || c_.pb >= 0xC0)) {
            std::fprintf(stderr,
                         "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X — corrupted "
                         "control transfer\n",
                         c_.pb, pc, op, (int)snes_frame_counter(), c_.s);
            interp_trace(entry, path_, path_len_, ring_, total_steps_);
            interp_recent(512, stderr);
            std::fflush(stderr);
            std::exit(43);
        }

        // Run the instruction.
        const uint16_t d_before = c_.d, s_before = c_.s;
        interp_bridge_open_step();
        G.interp_pc = pc;
        if (wlog_state_)
            publish();
        cpu_->sync_mark = cpu_->master_cycles;
        if (g_interp_pre_step_hook)
            g_interp_pre_step_hook(pc, c_.flag_m, c_.flag_x);
        bool listed = false;
        for (uint32_t i = 0; i < g_interp_poll_site_count; i++)
            listed = listed || same23(pc, g_interp_poll_sites[i]);
        G.at_listed_poll_site = listed;
        const bool pc_lines = sw_.pctrace > 0 && step_ < 4;
        if (pc_lines)
            std::fprintf(stderr, "[pctrace] step=%ld pre-runOpcode pc=%06X\n", step_, pc);
        const uint64_t volatile_before = G.volatile_read_count;
        uint32_t cycles = interp_step(&c_);
        G.at_listed_poll_site = 0;
        interp_bridge_close_step();
        if (pc_lines)
            std::fprintf(stderr, "[pctrace] step=%ld post-runOpcode cyc=%d pc=%02X:%04X\n", step_, (int)cycles, c_.pb,
                         c_.pc);
        if (sw_.dtrace && c_.d != d_before)
            std::fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n",
                         (int)snes_frame_counter(), pc, op, d_before, c_.d, s_before, c_.s);

        // Time.
        if (cycles < 1)
            cycles = 1;
        const uint64_t idle = cycles > G.step_bus_accesses ? (uint64_t)(cycles - G.step_bus_accesses) : 0;
        const uint64_t delta = G.step_bus_master + 6 * idle;
        cpu_->cpu_cycles += cycles;
        cpu_->master_cycles += delta;
        snes_dram_refresh_account();
        cpu_->sync_mark = cpu_->master_cycles;
        catch_up_machine(cpu_);
        if (charges_apu_) {
            G.owed_apu_clocks += delta;
            if (G.owed_apu_clocks >= flush_threshold_)
                interp_bridge_flush_apu(cpu_);
        }
        // Only a scheduler run with listed poll sites can replay the ring.
        if (scheduler_ && g_interp_poll_site_count)
            tables_.cost[(uint32_t)step_ % vendrel::bridge::kHistory] = {delta, (uint8_t)cycles, cpu_->open_bus};
        const uint64_t quiet_reads = G.volatile_read_count - volatile_before;
        if (repeats_ && repeatable_op(op) && !c_.waiting && !c_.stopped && interp_bridge_step_repeatable() &&
            quiet_reads < 256) {
            const snes_cart *cart = g_snes ? g_snes->cart : nullptr;
            tables_.steps[(uint32_t)step_ % vendrel::bridge::kHistory] = {
                (uint32_t)step_,     pc,
                predicted_of(pc, len), delta,
                G.step_bus_master,   G.step_bus_accesses,
                cart ? cart->last_address : 0, G.io_access_offset,
                G.io_access_next_offset, G.io_access_addr,
                op,                  (uint8_t)cycles,
                cpu_->open_bus,      (uint8_t)quiet_reads, {}};
            vendrel::bridge::save_regs(tables_.steps[(uint32_t)step_ % vendrel::bridge::kHistory].after, c_);
        }
        if (coverage_capturing == 1) {
            coverage_record_cpu_cost(pc, (uint8_t)(c_.flag_x | c_.flag_m << 1), c_.flag_e, cycles);
            // A long interpreted stretch keeps the journal flushed and the
            // checkpoints coming between frame ticks.
            if (++g_cost_records % 16384 == 0)
                coverage_bridge_tick();
        }
        if (sw_.cyc_watch.on && pc >= sw_.cyc_watch.lo && pc <= sw_.cyc_watch.hi)
            std::fprintf(stderr,
                         "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u "
                         "master_delta=%llu now=%llu\n",
                         (int)snes_frame_counter(), pc, op, (int)cycles, G.step_bus_accesses,
                         (unsigned long long)G.step_bus_master, (unsigned)idle, (unsigned long long)delta,
                         (unsigned long long)cpu_->master_cycles);
        total_steps_++;

        if (scheduler_ && (G.bus_write_count != seen_writes_ || G.poll_change_count != seen_changes_)) {
            seen_writes_ = G.bus_write_count;
            seen_changes_ = G.poll_change_count;
            interp_bridge_flush_apu(cpu_);
            step_ = 0;
        }

        if (c_.waiting) {
            c_.waiting = 0;
            if (a_.yield_mode != 0 || a_.interrupt_mode || left_handler_) {
                G.yield_flag = 1;
                return leave_with_resume(INTERP_RESUME_WAI);
            }
        }
        if (a_.interrupt_mode && op == 0x40)
            return leave(1);
        // STP: the core would idle without end, and a later run built afresh
        // would go on past it; leave with the guest parked on the STP.
        if (c_.stopped) {
            c_.pb = (uint8_t)(pc >> 16);
            c_.pc = (uint16_t)pc;
            G.stopped = 1;
            if (a_.yield_mode != 0 || a_.interrupt_mode)
                interp_bridge_set_resume_pc(pc, INTERP_RESUME_WAI, c_.s);
            return leave(1);
        }

        prev_pc_ = pc;
        prev_op_ = op;
        predicted_ = predicted_of(pc, len);
        have_prev_ = true;
        if (step_ == 0 && a_.first_pc_out)
            *a_.first_pc_out = pbpc(c_);

        if (op == 0x6C || op == 0x7C || op == 0xDC) {
            publish();
            if (!aot_has_body(cpu_, pbpc(c_)))
                note_fallback(pc, pbpc(c_), 4);
        }
        if (op == 0x20 || op == 0x22 || op == 0xFC) {
            publish();
            const int r = call(pc, op);
            if (r >= 0)
                return r;
        }
        if ((op == 0x60 || op == 0x6B) && a_.yield_mode == 0 && !a_.interrupt_mode) {
            if (watched_)
                std::fprintf(stderr, "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", op, pc, c_.s,
                             a_.s_exit, c_.s > a_.s_exit ? 1 : 0);
            if (c_.s > a_.s_exit) {
                if (a_.return_pc_out)
                    *a_.return_pc_out = pbpc(c_);
                return leave(1);
            }
        }
        if (++step_ >= cap)
            return cap_exit(pc, op);
    }
}

} // namespace

extern "C" {

int interp_bridge_run(snes_cpu_regs *cpu, uint32_t pc, uint16_t s_exit, uint32_t *first_pc_out,
                      uint32_t *return_pc_out, int32_t yield_mode, uint16_t flag_addr, uint8_t flag_want,
                      uint32_t restart_budget, const uint32_t *exit_pcs, uint32_t exit_count,
                      uint32_t interrupt_mode)
{
    const int saved_accounting = apu_accounting();
    const uint32_t saved_yield_pc = G.yield_pc;
    const uint16_t saved_flag_addr = G.yield_flag_addr;
    const uint8_t saved_want = G.yield_want;
    snes_set_sync_hook(interp_bridge_sync_hook);
    g_snes_apu_pending_hook = interp_bridge_add_apu_pending;
    apu_set_accounting(1);
    if (yield_mode != 0) {
        G.sched_depth++;
        if (yield_mode != INTERP_YIELD_SCHEDULER) {
            G.yield_pc = (uint32_t)yield_mode;
            G.yield_flag_addr = flag_addr;
            G.yield_want = flag_want;
        }
    }
    const uint16_t saved_entry_s = G.entry_s;
    const uint32_t saved_active = G.bridge_active, saved_yield_run = G.yield_run;
    const char *saved_name = G.site_name;
    G.bridge_depth++;
    G.yield_run = yield_mode != 0;
    G.entry_s = s_exit;
    G.bridge_active = 1;
    G.site_name = site_name_for(pc);
    dravik_call_stack_enter(G.site_name);

    const run_args args{cpu,       pc,         s_exit,         first_pc_out, return_pc_out, yield_mode,
                        flag_addr, flag_want, restart_budget, exit_pcs,     exit_count,    interrupt_mode};
    const int result = bridge_loop(args).run();
    interp_bridge_bus_run_end();

    G.interp_pc = 0;
    dravik_call_stack_pop();
    G.bridge_depth--;
    G.site_name = saved_name;
    G.entry_s = saved_entry_s;
    G.bridge_active = saved_active;
    G.yield_run = saved_yield_run;
    G.yield_pc = saved_yield_pc;
    G.yield_flag_addr = saved_flag_addr;
    G.yield_want = saved_want;
    if (yield_mode != 0) {
        G.sched_depth--;
        if (G.unwind_armed) {
            std::fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
                         G.unwind_pc);
            G.unwind_armed = G.unwind_pc = G.unwind_owner = 0;
        }
    }
    apu_set_accounting(saved_accounting);
    return result;
}

int interp_bridge_enter_interrupt(snes_cpu_regs *cpu, uint32_t handler)
{
    return interp_bridge_run(cpu, handler, cpu->S, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 1);
}

int interp_bridge_enter_frame(snes_cpu_regs *cpu, uint32_t pc)
{
    return interp_bridge_run(cpu, pc, cpu->S, nullptr, nullptr, INTERP_YIELD_SCHEDULER, 0, 0, 0, nullptr, 0, 0);
}

void interp_bridge_set_frame_end(uint64_t master_clock) { G.frame_end = master_clock; }
uint32_t interp_bridge_resume_pc(void) { return G.resume_pc; }

uint32_t interp_bridge_take_yield(void)
{
    const uint32_t flag = G.yield_flag;
    G.yield_flag = 0;
    return flag;
}

void interp_bridge_copy_back(const interp_core *core, snes_cpu_regs *cpu) { copy_core(core, cpu); }

int interp_bridge_yield(snes_cpu_regs *cpu, interp_core *core, uint32_t addr, int32_t yield_mode, uint8_t reason)
{
    if (yield_mode != 0) {
        interp_bridge_set_resume_pc(addr, reason, core->s);
    } else {
        interp_bridge_note_resume(G.unwind_armed ? G.unwind_pc : 0, addr, core->s, reason, INTERP_ACTION_UNWIND_ARM);
        G.unwind_armed = 1;
        G.unwind_pc = addr;
        G.unwind_owner = (uint32_t)(G.bridge_depth - 1);
    }
    interp_bridge_copy_back(core, cpu);
    interp_bridge_flush_apu(cpu);
    return 1;
}

void interp_bridge_frame_start(void)
{
    G.bridge_depth = 0;
    G.sched_depth = 0;
    G.yield_pc = 0;
    G.yield_flag_addr = 0;
    G.yield_want = 0;
    G.entry_s = 0;
    G.bridge_active = 0;
    G.yield_run = 0;
    G.unwind_armed = G.unwind_pc = G.unwind_owner = 0;
    G.interp_pc = 0;
    G.site_name = "(none)";
    G.step_accounting = 0;
    G.at_listed_poll_site = 0;
    apu_set_accounting(0);
}

uint32_t interp_bridge_step_cap(void) { return switches().step_cap; }
int interp_bridge_running(void) { return G.bridge_active ? 1 : 0; }
uint32_t interp_bridge_guest_pc(void) { return G.interp_pc; }

} // extern "C"
