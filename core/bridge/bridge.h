/*
 * The interpreter bridge: runs guest code that has no translated body on the
 * 65C816 interpreter core against the emulated machine, bounces calls into
 * translated code where a body exists, and hands control back at a return,
 * an exit address, the frame-end time, a yield or its step budget.
 *
 * Also here: the bus callbacks it gives the interpreter core (with their
 * per-access timing and the master clocks owed to the APU), the diagnostic
 * rings of recent steps, control transfers and resume-address writes, and
 * the "SRBI" bridge state block.
 *
 * Plain C so that generated code can call and register with it.
 */
#ifndef VENDREL_CORE_BRIDGE_BRIDGE_H
#define VENDREL_CORE_BRIDGE_BRIDGE_H

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#include "core/interp/interp_core.h"
#include "core/snes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define INTERP_POLL_CACHE_SIZE 64
#define INTERP_SITE_NAMES 4096
#define INTERP_SITE_NAME_LEN 20

typedef struct interp_poll_entry {
    uint32_t addr;
    uint8_t value;
    uint8_t valid;
    uint8_t reserved[2];
} interp_poll_entry;

/* The bridge's process-wide state. */
typedef struct interp_bridge_globals {
    int32_t bridge_depth;
    int32_t sched_depth;
    uint32_t yield_pc;
    uint16_t yield_flag_addr;
    uint8_t yield_want;
    uint16_t entry_s;
    uint32_t bridge_active;
    uint32_t yield_run;
    uint32_t resume_pc;
    uint32_t yield_flag;
    uint64_t frame_end;
    uint32_t unwind_armed, unwind_pc, unwind_owner;
    uint32_t interp_pc;
    const char *site_name;

    /* Bus accounting of the callbacks. */
    uint64_t owed_apu_clocks;
    uint64_t bus_write_count;
    uint64_t poll_read_count;
    uint64_t poll_read_unlisted_count;
    uint64_t poll_change_count;
    uint64_t volatile_read_count;
    uint64_t step_bus_master;
    uint32_t step_bus_accesses;
    uint32_t step_accounting;
    uint16_t io_access_addr;
    uint32_t io_access_offset, io_access_next_offset;
    interp_poll_entry poll_cache[INTERP_POLL_CACHE_SIZE];
    uint32_t at_listed_poll_site;
    uint32_t apu_read_diag_lines, apu_write_diag_lines, apu_write16_diag_lines;
    /* Set when the guest executed STP; the guest then stays at the STP until
     * its owner clears this (the floor at a restart). */
    uint32_t stopped;
} interp_bridge_globals;

extern interp_bridge_globals g_interp_bridge;

/* ---- Registration tables (generated code fills them; empty = off) ------- */
typedef struct interp_pc_hook {
    uint32_t addr; /* 23 bits compared */
    void (*fn)(snes_cpu_regs *cpu, uint32_t addr);
} interp_pc_hook;

extern const interp_pc_hook *g_interp_pc_hooks;
extern uint32_t g_interp_pc_hook_count;
/* A PC hook sets these to send the guest elsewhere. */
extern uint8_t g_interp_redirect;
extern uint8_t g_interp_redirect_pb;
extern uint16_t g_interp_redirect_pc;

#define INTERP_POLL_SITES_MAX 8
extern uint32_t g_interp_poll_sites[INTERP_POLL_SITES_MAX];
extern uint32_t g_interp_poll_site_count;

/* Call targets always interpreted (23 bits compared). */
extern const uint32_t *g_interp_targets;
extern uint32_t g_interp_target_count;

extern void (*g_interp_pre_step_hook)(uint32_t addr, uint8_t m, uint8_t x);
extern void (*g_interp_pre_bounce_hook)(uint32_t addr, uint8_t m, uint8_t x);

/* ---- Entry and control ---------------------------------------------------- */
#define INTERP_YIELD_SCHEDULER (-2)

int interp_bridge_run(snes_cpu_regs *cpu, uint32_t pc, uint16_t s_exit, uint32_t *first_pc_out,
                      uint32_t *return_pc_out, int32_t yield_mode, uint16_t flag_addr, uint8_t flag_want,
                      uint32_t restart_budget, const uint32_t *exit_pcs, uint32_t exit_count,
                      uint32_t interrupt_mode);
int interp_bridge_enter_interrupt(snes_cpu_regs *cpu, uint32_t handler);
int interp_bridge_enter_frame(snes_cpu_regs *cpu, uint32_t pc);
void interp_bridge_set_frame_end(uint64_t master_clock);
uint32_t interp_bridge_resume_pc(void);
uint32_t interp_bridge_take_yield(void);
void interp_bridge_copy_back(const interp_core *core, snes_cpu_regs *cpu);
int interp_bridge_yield(snes_cpu_regs *cpu, interp_core *core, uint32_t addr, int32_t yield_mode, uint8_t reason);
/* Frame start: a frame abort can leave runs abandoned with their depths and
 * yield context raised; this puts them back to "no run in progress". */
void interp_bridge_frame_start(void);
/* The step budget in force (read once from the environment). */
uint32_t interp_bridge_step_cap(void);

/* What the buses ask of the bridge. */
int interp_bridge_running(void);
uint32_t interp_bridge_guest_pc(void);

/* ---- Bus callbacks, access timing, APU accounting -------------------------- */
uint8_t interp_bridge_read8(void *ctx, uint32_t addr);
bool interp_bridge_read16(void *ctx, uint32_t lo_addr, uint32_t hi_addr, uint16_t *out);
void interp_bridge_write8(void *ctx, uint32_t addr, uint8_t value);
bool interp_bridge_write16(void *ctx, uint32_t lo_addr, uint32_t hi_addr, uint16_t value, uint8_t rmw);
int interp_bridge_is_poll_address(uint32_t addr);
/* At the start of a run: the ROM-page knowledge of the volatile-read test is
 * dropped when the cartridge changed. */
void interp_bridge_bus_run_begin(void);
/* Ends the run's trust in the ROM page table checked at its beginning. */
void interp_bridge_bus_run_end(void);
void interp_bridge_flush_apu(snes_cpu_regs *cpu);
uint64_t interp_bridge_apu_flush_threshold(void);
void interp_bridge_add_apu_pending(void *ctx, uint64_t master_clocks);
void interp_bridge_sync_hook(snes_cpu_regs *cpu);
int32_t interp_bridge_io_cycle(uint16_t addr, int32_t fallback);
void interp_bridge_load_target_list(void);
/* Exact 24-bit lookup in the loaded target file. */
int interp_bridge_target_listed(uint32_t addr);
/* Opens and closes the accounting of one interpreted instruction. */
void interp_bridge_open_step(void);
void interp_bridge_close_step(void);
/* Whether the instruction since the last open step read nothing whose value
 * or side effect can differ when it runs again (only plain memory, and RDNMI
 * while its flag is clear). */
int interp_bridge_step_repeatable(void);
/* Whether the instruction's owed clocks count for the APU (not with guest
 * sync, the budget off and an SA-1 present). */
int interp_bridge_charges_apu(void);
/* The owed-clock callback installed in the machine core. */
extern void (*g_snes_apu_pending_hook)(void *ctx, uint64_t master_clocks);

/* ---- Diagnostic rings ------------------------------------------------------ */
enum interp_edge_kind {
    INTERP_EDGE_BRANCH = 1,
    INTERP_EDGE_JUMP = 2,
    INTERP_EDGE_CALL = 3,
    INTERP_EDGE_RETURN = 4,
    INTERP_EDGE_VECTOR = 5,
    INTERP_EDGE_EXTERNAL = 6,
    INTERP_EDGE_AOT_CALL = 7,
    INTERP_EDGE_ENTRY = 8,
};

enum interp_resume_reason {
    INTERP_RESUME_IRQ_PENDING = 0,
    INTERP_RESUME_DEADLINE = 1,
    INTERP_RESUME_D9_IRQ = 2,
    INTERP_RESUME_D9_DEADLINE = 3,
    INTERP_RESUME_QUIESCENT = 4,
    INTERP_RESUME_STABLE_POLL = 5,
    INTERP_RESUME_JOYPAD_WAIT = 6,
    INTERP_RESUME_NESTED_HANDOFF = 7,
    INTERP_RESUME_YIELD_FLAG = 8,
    INTERP_RESUME_WAI = 9,
    INTERP_RESUME_DEADLINE_UNWIND = 10,
    INTERP_RESUME_YIELD_UNWIND = 11,
    INTERP_RESUME_YIELD_PRIMITIVE = 12,
    INTERP_RESUME_STEP_CAP = 13,
    INTERP_RESUME_EXTERNAL = 14,
    INTERP_RESUME_ROLLBACK = 15,
};

enum interp_resume_action {
    INTERP_ACTION_SET = 0,
    INTERP_ACTION_UNWIND_ARM = 1,
    INTERP_ACTION_UNWIND_CONSUME = 2,
    INTERP_ACTION_RESTORE = 3,
};

#define INTERP_RECENT_RING 8192u
#define INTERP_EDGE_RING 16384u
#define INTERP_RESUME_RING 1024u

typedef struct interp_recent_entry {
    uint32_t addr;
    uint32_t frame;
    uint16_t s;
    uint8_t opcode;
} interp_recent_entry;

typedef struct interp_edge_entry {
    uint32_t from, to;
    uint32_t first_frame, last_frame;
    uint32_t repeat;
    uint16_t s;
    uint8_t kind;
    uint8_t opcode;
} interp_edge_entry;

typedef struct interp_resume_entry {
    uint32_t old_pc, new_pc;
    uint32_t frame;
    uint16_t s;
    uint8_t reason, action, depth, sched;
} interp_resume_entry;

/* Ring access for dumps and tests: count ever recorded, entry k (k < count,
 * only the last ring-size entries are retained). */
uint64_t interp_recent_count(void);
const interp_recent_entry *interp_recent_at(uint64_t k);
uint64_t interp_edge_count(void);
const interp_edge_entry *interp_edge_at(uint64_t k);
uint64_t interp_resume_count(void);
const interp_resume_entry *interp_resume_at(uint64_t k);

void interp_bridge_note_step(uint32_t addr, uint16_t s, uint8_t opcode);
void interp_bridge_note_edge(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s);
/* For a run of repeated steps noted at once: the recent-steps ring (its
 * count through total), and the edge entry that noting the edge would count
 * again (null when it would add one). */
interp_recent_entry *interp_bridge_recent_ring(uint64_t **total);
interp_edge_entry *interp_bridge_edge_found(uint32_t from, uint32_t to, uint8_t kind);
void interp_bridge_note_resume(uint32_t old_pc, uint32_t new_pc, uint16_t s, uint8_t reason, uint8_t action);
void interp_bridge_set_resume_pc(uint32_t addr, uint8_t reason, uint16_t s);
const char *interp_edge_kind_name(uint8_t kind);
const char *interp_resume_reason_name(uint8_t reason);
const char *interp_resume_action_name(uint8_t action);

void interp_recent(int n, FILE *stream);
void interp_edges(int n, FILE *stream);
void interp_resume(int n, FILE *stream);
/* One instruction of a trace: address and opcode. */
typedef struct interp_trace_step {
    uint32_t addr;
    uint8_t opcode;
} interp_trace_step;
void interp_trace(uint32_t entry, const interp_trace_step *path, int path_len, const interp_trace_step *ring,
                  long steps);

/* ---- The bridge state block "SRBI" ------------------------------------------ */
#define INTERP_BRIDGE_STATE_SIZE 584u
#define INTERP_BRIDGE_STATE_MAGIC 0x49425253u

typedef struct interp_bridge_state {
    uint8_t bytes[INTERP_BRIDGE_STATE_SIZE];
} interp_bridge_state;

void interp_bridge_save(interp_bridge_state *block);
void interp_bridge_restore(const interp_bridge_state *block);

#ifdef __cplusplus
}
#endif

#endif
