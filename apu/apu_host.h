/*
 * The APU host: maps the S-CPU's master clock onto the SPC700 clock, decides
 * when the audio unit runs, and lands CPU writes to the four APU ports
 * ($2140-$217F, port = address & 3) on the SPC700 side.
 *
 * Everything here runs on the game thread under the emulation lock. The
 * write entry takes the lock itself; the port-read syncs expect the caller
 * to hold it.
 */
#ifndef VENDREL_APU_APU_HOST_H
#define VENDREL_APU_APU_HOST_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct apu_state apu_state;

/* Clock constants. */
#define APU_MASTER_HZ 21477270ull
#define APU_CLOCK_HZ 2050560ull
#define APU_FRAME_MASTER 357368ull
#define APU_FRAME_SPC 17088ull

/* ---- The APU this host drives ------------------------------------------ */
/* The machine installs its APU here (null: no APU). */
void apu_host_attach(apu_state *apu);
apu_state *apu_host_apu(void);

/* ---- CPU port access (the buses call these) ------------------------------ */
/* A CPU write to $2140-$217F. */
void apu_write_port(uint16_t addr, uint8_t value);
/* Bring the APU up to date before the bus reads an APU-to-CPU latch. */
void apu_sync_port_read(uint16_t addr);
void apu_sync_port_read_interp(void);
/* The APU-to-CPU latch the S-CPU sees at addr (addr & 3); 0 without an APU. */
uint8_t apu_port_latch(uint16_t addr);
/* Passes the value read through the read hooks; returns what to deliver. */
uint8_t apu_filter_port_read(uint16_t addr, uint8_t value);
/* The bus counts every CPU access to an APU port here (256 per access). */
void apu_touch_add(uint64_t amount);
void apu_touch(void);
/* The interpreter bridge's flush notes the master clock it accounted up to. */
void apu_host_set_touch_master(uint64_t master_clock);

/* ---- Clocks -------------------------------------------------------------- */
uint64_t apu_clock_from_master(void);
uint64_t apu_master_target_clock(void);
uint64_t apu_guest_target_clock(void);
bool apu_master_clock_mode(void);
bool apu_master_clock_budget_on(void);
bool apu_guest_sync_active(void);
void apu_set_guest_sync_active(bool on);

/* ---- Running the APU ----------------------------------------------------- */
bool apu_sync_guest(uint64_t target);
bool apu_sync_guest_slice(apu_state *apu, uint64_t target, int allowance);
bool apu_sync_to(apu_state *apu, uint64_t target, int64_t budget);
void apu_run(apu_state *apu, int cycles);
void apu_write_port_now(apu_state *apu, uint8_t port, uint8_t value);
/* SPC cycles run by the last apu_sync_guest call. */
uint64_t apu_last_sync_cycles(void);

/* ---- Free-running budget (SPC clocks owed, kept for the machine) --------- */
double apu_budget_get(void);
void apu_budget_set(double budget);
void apu_budget_add(double spc_clocks);
/* Runs the owed budget (capped at 10,000 clocks); clears it in master-clock mode. */
void apu_catch_up_budget(void);

/* ---- Frame boundary (the frame runner's entries) -------------------------- */
/* The master-clock mode runs the APU to its own target; the guest-clock
 * mode runs it to `target` SPC clocks and reports how many it ran. Both
 * return 1 on success, 0 on a timeout. */
int apu_sync_is_master_clock(void);
int apu_frame_sync_master_clock(uint64_t budget);
int apu_frame_sync_guest_clock(uint64_t target, uint64_t *ran);
/* Machine reset: free-running again, touch state and budget cleared. */
void apu_host_reset(uint64_t master_clock);

/* ---- What the port log reports -------------------------------------------- */
uint64_t apu_host_last_write_clock(void);
uint64_t apu_host_last_read_target(void);

/* ---- Touch state and clock offset, for the runtime snapshot --------------- */
typedef struct apu_host_clock_state {
    uint64_t touch_counter;
    uint64_t touch_seen;
    uint64_t touch_master;
    int64_t master_offset;
    double budget;
} apu_host_clock_state;
void apu_host_clock_save(apu_host_clock_state *out);
void apu_host_clock_restore(const apu_host_clock_state *in);

/* ---- What the machine's frame runner and traces read --------------------- */

/* APU presence and the S-DSP output ring (8192 stereo frames). */
int snes_has_apu(void);
int snes_has_dsp(void);
uint32_t dsp_ring_write_counter(void);
uint32_t dsp_ring_read_counter(void);
void dsp_ring_set_write_counter(uint32_t counter);
const int16_t *dsp_ring_frames(void); /* 8192 x (left, right) */
void dsp_set_output_suppress(uint8_t on);
uint8_t *apu_ram_ptr(void);            /* 65,536 bytes */
const uint8_t *dsp_register_ptr(void); /* 128 bytes */

/* ---- The frame runner's anchors and switches --------------------------- */

/* The APU's per-frame anchors, written by the machine's frame runner. */
typedef struct snes_apu_frame_anchors {
    uint64_t frame_start_clock; /* master clock at frame start */
    uint64_t clock_anchor;      /* the same, kept for the SPC budget */
    uint64_t spc_anchor;        /* SPC target of the previous frame */
    uint64_t spc_target;        /* SPC target of this frame */
    uint64_t spc_last_frame;    /* SPC clocks granted to the last frame */
} snes_apu_frame_anchors;

extern snes_apu_frame_anchors g_snes_apu_anchors;
extern uint8_t g_snes_frames_begun;
extern uint8_t g_snes_master_clock_apu;

/* ---- What the machine above gives the APU -------------------------------- */

/* The machine's reset installs this link (snes_link_apu), and the frame
 * runner refuses to run a frame without it. Without one the master clock and
 * frame count read 0, a port access takes the lead as its cycle, and the
 * free-running budget is the host's own: an APU tested on its own. */
typedef struct apu_machine_link {
    uint64_t (*master_clock)(void);
    uint32_t (*frame_counter)(void);
    /* The bus's access cycle of a port access (default: lead). */
    int32_t (*io_cycle)(uint16_t addr, int32_t lead);
    /* Where the machine record keeps the budget; null while none exists. */
    double *(*budget_slot)(void);
} apu_machine_link;

void apu_host_set_machine_link(const apu_machine_link *link);
int apu_host_machine_linked(void);
uint64_t apu_host_master_clock(void);
uint32_t apu_host_frame_counter(void);

/* ---- Seams to components written elsewhere ------------------------------- */
/* The bridge's access-cycle override for a port address (default: lead). */
void apu_host_set_io_cycle_hook(int32_t (*hook)(uint16_t addr, int32_t lead));
/* Whether run-ahead is active (the host's answer; none: inactive). */
void apu_host_set_runahead_query(int (*query)(void));
/* The ring read counter of the S-DSP output (none: never changes). */
void apu_host_set_ring_read_query(uint32_t (*query)(void));
/* Clock hook: master clock plus lead; none installed by the runtime. */
void apu_host_set_clock_hook(uint64_t (*hook)(uint64_t master, int32_t lead));
/* Port hooks (up to 8 each) and the suppress flag; the runtime installs none. */
int apu_host_add_write_hook(int (*hook)(uint16_t addr, uint8_t value));
int apu_host_add_read_hook(int (*hook)(uint16_t addr, uint8_t *value));
void apu_host_clear_hooks(void);
void apu_host_set_suppress(bool on);
/* Test support: read the environment switches again. */
void apu_host_reload_switches_for_test(void);
/* Test support: the wall-clock top-up forgets the ring reads and ticks it saw. */
void apu_host_topup_reset_for_test(void);
/* The bridge sets this while it accounts APU time itself. */
void apu_set_accounting(int on);
int apu_accounting(void);

#ifdef __cplusplus
}
#endif

#endif
