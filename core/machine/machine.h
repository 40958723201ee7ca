/*
 * The emulated console around the CPU: beam position and the master clock it
 * has been advanced to, the CPU-side registers at $4200-$421F (NMI and timer
 * IRQ, auto-joypad, multiply/divide, WRIO, WRAM data port), the machine's own
 * 24-bit bus for DMA, HDMA and the interpreter floor, the B-bus, and the
 * DRAM-refresh accounting of interpreted code.
 *
 * Translated code never steps the beam: it advances master_cycles, and the
 * machine catches up whenever an access needs the present position.
 */
#ifndef VENDREL_CORE_MACHINE_MACHINE_H
#define VENDREL_CORE_MACHINE_MACHINE_H

#include <stdint.h>

#include "core/cart/cart.h"
#include "core/snes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SNES_LINE_CLOCKS 1364u
#define SNES_FRAME_LINES 262u
#define SNES_FRAME_CLOCKS 357368u
#define SNES_VBLANK_LINE 225u
#define SNES_HDMA_DOT 1024u
#define SNES_AUTOJOY_CLOCKS 4224u

typedef struct apu_state apu_state;

/* Field order and widths are the machine state image's; the part from `h`
 * on is the 96-byte timing block. */
struct snes_machine {
    uint8_t *cpu_side; /* 24-byte CPU-side block */
    apu_state *apu;
    ppu_state *ppu;
    dma_state *dma;
    snes_cart *cart;
    uint16_t port_word[2]; /* controller words of ports 1 and 2 */
    uint8_t serial_latch;
    uint8_t serial_count[2];
    uint16_t serial_word[2];
    uint32_t wram_port; /* 17 bits */
    uint8_t *wram;
    uint8_t nmi_flag;
    uint8_t exact_timing;
    uint64_t clock; /* master clock the beam has been advanced to */
    /* timing block */
    uint16_t h; /* dot clock 0-1363 */
    uint16_t v; /* line 0-261 */
    uint8_t reserved0[4];
    double apu_budget;
    uint8_t hirq_enable, virq_enable, nmi_enable;
    uint8_t reserved1;
    uint16_t htime, vtime;
    uint8_t nmi_taken;
    uint8_t timeup;
    uint8_t reserved2[2];
    uint32_t irq_count;
    uint32_t frames_without_irq;
    uint16_t vtime_without_irq;
    uint8_t irq_this_frame;
    uint8_t reserved3;
    uint32_t missed_irq_count;
    uint32_t missed_irq_point; /* dot clock bits 0-15, line bits 16-31 */
    uint16_t missed_irq_line, missed_irq_late;
    uint32_t vtime_behind_count;
    uint16_t vtime_behind_value, vtime_behind_line;
    uint8_t reserved4[20];
    uint8_t in_vblank;
    uint8_t hdma_by_caller;
    uint8_t autojoy_enable;
    uint8_t reserved5;
    uint16_t autojoy_busy;
    uint8_t wrio_bit7;
    uint8_t wrmpya;
    uint16_t rdmpy;
    uint16_t wrdiv;
    uint16_t rddiv;
    uint8_t reserved6[2];
    /* end of the timing block */
    /* 1 while frames run without drawing the picture (the host's hidden
     * frames: turbo, run-ahead's look-ahead); not part of the state. */
    uint8_t render_skip;
};

#define SNES_TIMING_BLOCK_SIZE 96u

/* ---- Process-wide timing options --------------------------------------- */
extern snes_machine *g_snes_latch_machine; /* for the H/V latch callback */
extern uint8_t g_snes_irq_eval_disabled;   /* set by snes_set_clock_irq(0) */
extern uint8_t g_snes_vblank_suppressed;   /* generated code only */
extern uint8_t g_snes_catch_up_suspended;  /* generated code only */
/* Where a general DMA that ran past the start of vertical blank ended the
 * frame: catch-ups stop the beam there until the next frame starts (the
 * frame runner clears it); 0 when no transfer cut the frame. */
extern uint64_t g_snes_dma_frame_end;
/* Set when a general DMA runs past a frame's end: the CPU's clock then runs
 * ahead of the frames the transfer holds yet. */
extern uint8_t g_snes_dma_holds_cpu;
/* The beam's clock where the running frame ends, noted as the frame starts
 * (snes_note_frame_end). */
extern uint64_t g_snes_frame_end_clock;
void snes_note_frame_end(snes_machine *m);
/* The master clocks by which a held CPU's clock lies past `clock`: the time
 * of later frames, each of which takes its own share of the transfer (one
 * frame's worth per frame). 0 when no transfer holds the CPU. */
uint64_t snes_dma_held_past(uint64_t clock);
/* The same past the running frame's end. */
uint64_t snes_dma_held_clocks(void);
extern void (*g_snes_dma_charge_hook)(snes_machine *m, uint64_t clocks);
extern void (*g_snes_wram_observer)(uint32_t offset, uint8_t value, const char *source);

/* ---- Beam ---------------------------------------------------------------- */
uint32_t snes_step_clocks(snes_machine *m, uint32_t n);
void snes_run_clocks(snes_machine *m, uint32_t n);
void snes_catch_up(snes_machine *m, uint64_t target);
uint32_t snes_clocks_until_irq(snes_machine *m);
uint32_t snes_clocks_until_line(snes_machine *m, uint32_t line);
void snes_set_clock_hdma(snes_machine *m, int flag);
void snes_set_clock_irq(int flag);
void snes_catch_up_apu(snes_machine *m);
void snes_hv_latch(uint16_t *dot, uint16_t *line);
/* The $4212 polling advance: 64 master clocks without moving `clock`. */
void snes_poll_advance(snes_machine *m);

/* ---- Buses ----------------------------------------------------------------- */
uint8_t snes_read(snes_machine *m, uint32_t addr);
void snes_write(snes_machine *m, uint32_t addr, uint8_t value);
uint8_t snes_read_bbus(snes_machine *m, uint8_t b);
void snes_write_bbus(snes_machine *m, uint8_t b, uint8_t value);
/* APU port read under the emulation lock, as the machine bus does it. */
uint8_t snes_apu_port_read(uint16_t addr);
/* WRAM data port ($2180) and its address bytes ($2181-$2183). */
uint8_t snes_wram_port_read(snes_machine *m);
void snes_wram_port_write(snes_machine *m, uint8_t value);
void snes_wram_port_address(snes_machine *m, uint8_t b, uint8_t value);

/* ---- Registers $4016/$4017 and $4200-$421F ---------------------------------- */
uint8_t snes_read_reg(snes_machine *m, uint16_t addr);
void snes_write_reg(snes_machine *m, uint16_t addr, uint8_t value);
int snes_reg_trace_enabled(void);
/* The master clocks a general DMA of the channels in mask costs (the body,
 * 8 per byte and 8 per channel, optionally returned). */
uint64_t snes_dma_charge(snes_machine *m, uint8_t mask, uint64_t *body);
/* Tests only: the DMA switches (VENDREL_DMA_*) are read again on next use. */
void snes_dma_switches_reload_for_test(void);
/* Running total of general-DMA charges (nothing in the runtime reads it). */
extern uint64_t snes_dma_charged_clocks;

/* ---- DRAM refresh -------------------------------------------------------- */
void snes_dram_refresh_account(void);
void snes_dram_refresh_sync(void);
void snes_dram_refresh_get(uint64_t *remainder, uint64_t *anchor);
void snes_dram_refresh_set(uint64_t remainder, uint64_t anchor);
/* The refresh clocks owed for the whole lines in *remainder, which keeps the
 * part of a line left over. A gap of more than 4096 lines is a clock that was
 * set, not run: it is dropped and charges nothing. Shared by the account above
 * and the bridge's runs of repeated steps, which keep the remainder in a
 * register. */
static inline uint64_t snes_dram_refresh_due(uint64_t *remainder)
{
    uint64_t lines;
    if (*remainder < SNES_LINE_CLOCKS)
        return 0;
    lines = *remainder / SNES_LINE_CLOCKS;
    if (lines > 4096) {
        *remainder = 0;
        return 0;
    }
    *remainder %= SNES_LINE_CLOCKS;
    return 40 * lines;
}

/* The port word of controller port 0 or 1 (12 bits used). */
void snes_machine_set_port_word(int port, uint16_t word);

#ifdef __cplusplus
}
#endif

#endif
