/*
 * The SuperFX (GSU): a 16-register RISC processor with a 512-byte code
 * cache, a ROM read buffer, a one-entry RAM write buffer and a pixel plotter
 * that writes SNES bitplane characters into the cartridge RAM.
 *
 * The cartridge map dispatches the S-CPU's $3000-$32FF, RAM and ROM accesses
 * here and catches the GSU up with gsu_run_to. Around the chip a title may
 * configure PC hooks, a widescreen replay of a job into a wider pixel buffer
 * and a shadow run of a job on a copy; the runtime leaves them unset. Every
 * job start is kept in a process-wide GO log.
 *
 * Plain C so that the chief header's users can share the record.
 */
#ifndef VENDREL_CORE_COPROCESSORS_GSU_GSU_H
#define VENDREL_CORE_COPROCESSORS_GSU_GSU_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "core/cart/cart.h"
#include "core/snes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GSU_STATE_SIZE 696u
#define GSU_GO_LOG_SIZE 4096u
#define GSU_WIDE_WIDTH 800u
#define GSU_WIDE_ROWS 192u
#define GSU_WIDE_BYTES (GSU_WIDE_WIDTH * GSU_WIDE_ROWS)
#define GSU_CLEAR_LIST 8u

/* SFR bits. */
#define GSU_SFR_Z 0x0002u
#define GSU_SFR_CY 0x0004u
#define GSU_SFR_S 0x0008u
#define GSU_SFR_OV 0x0010u
#define GSU_SFR_GO 0x0020u
#define GSU_SFR_R 0x0040u
#define GSU_SFR_ALT1 0x0100u
#define GSU_SFR_ALT2 0x0200u
#define GSU_SFR_B 0x1000u
#define GSU_SFR_IRQ 0x8000u

typedef struct gsu_state gsu_state;

typedef struct gsu_reg {
    uint16_t value;
    uint8_t written;
    uint8_t reserved;
} gsu_reg;

typedef struct gsu_pixel_cache {
    uint16_t tag; /* ((y << 5) & $1FFF) | ((x >> 3) & $1F); $FFFF when empty */
    uint8_t mask; /* written pixels, bit 7 - (x & 7) */
    uint8_t colour[8];
    uint8_t reserved;
} gsu_pixel_cache;

/* A hook runs title code in place of the instruction at `pc` when it sets
 * the state's redirect flag (and redirect PC). */
typedef void (*gsu_hook_fn)(gsu_state *gsu, uint32_t pc, void *user);
typedef struct gsu_pc_hook {
    uint32_t pc; /* 24-bit */
    gsu_hook_fn callback;
    void *user;
} gsu_pc_hook;

typedef struct gsu_shadow gsu_shadow;

typedef struct gsu_go_log_entry {
    uint64_t start;
    uint64_t stop; /* 0 while running */
    uint32_t pc;   /* 24-bit PC of the job */
} gsu_go_log_entry;

struct gsu_state {
    /* Memories (set by the cartridge set-up, kept by reset). */
    uint8_t *rom;
    uint32_t rom_size, rom_mask;
    uint8_t *ram;
    uint32_t ram_size, ram_mask;

    /* ---- The saved block: from here up to irq_pending, 696 bytes. ---- */
    gsu_reg r[16];
    uint16_t sfr;
    uint8_t pbr, rombr, rambr, reserved69;
    uint16_t cbr;
    uint8_t scbr, scmr, colr, por, bramr, vcr, cfgr, clsr;
    uint8_t pipeline;
    uint8_t reserved81;
    uint16_t last_ram_addr;
    uint8_t sreg, dreg;
    uint8_t reserved86[2];
    uint32_t rom_countdown;
    uint8_t rom_value;
    uint8_t reserved93[3];
    uint32_t ram_countdown;
    uint16_t ram_addr;
    uint8_t ram_value;
    uint8_t cache[512];
    uint8_t cache_valid[32];
    uint8_t reserved647;
    gsu_pixel_cache pixel[2]; /* primary, secondary */
    uint64_t anchor;          /* master clock */
    int64_t budget;           /* master clocks still owed */
    uint8_t irq_pending;
    uint8_t reserved689[7];
    /* ---- End of the saved block. ---- */

    int32_t current_pc; /* 24-bit PC of the instruction in the pipeline; -1 stopped */

    /* Title configuration and state (not saved). */
    gsu_pc_hook *hooks;
    uint32_t hook_count, hook_capacity;
    uint8_t redirect;
    uint16_t redirect_pc;
    uint32_t job_mode; /* 0 none, 1 widescreen replay, 2 shadow run */
    uint8_t *wide_pixels;   /* 800 x 192, row stride wide_stride */
    uint8_t *wide_coverage; /* same layout */
    gsu_state *save_state;  /* copy of the whole state at an armed GO */
    uint8_t *save_ram;      /* copy of the RAM at an armed GO */
    uint16_t wide_stride, margin;
    uint8_t rows;
    uint8_t replay_armed, replay_pending, replay_plot, replay_result;
    uint8_t clear_count;
    uint16_t clear_list[GSU_CLEAR_LIST];
    uint16_t left_limit, right_limit;
    uint16_t entry_pc, left_offset, right_offset;
    uint8_t entry_bank;
    gsu_shadow *shadow;
};

typedef uint8_t (*gsu_shadow_start_fn)(void *user, gsu_state *live, uint8_t *shadow_ram);
typedef void (*gsu_shadow_done_fn)(void *user, gsu_state *stopped_or_null);

struct gsu_shadow {
    gsu_state state;
    uint8_t *ram; /* at least the GSU RAM size, title-owned */
    uint8_t entry_bank;
    uint16_t entry_pc;
    uint8_t watch;
    uint8_t run_pending;
    gsu_shadow_start_fn start;
    gsu_shadow_done_fn done;
    void *user;
};

/* Sets the memories (sizes are powers of two) and resets the chip; the
 * title configuration starts empty. */
void gsu_init(gsu_state *gsu, uint8_t *rom, uint32_t rom_size, uint8_t *ram, uint32_t ram_size);

uint8_t gsu_read_reg(gsu_state *gsu, uint16_t addr);
void gsu_write_reg(gsu_state *gsu, uint16_t addr, uint8_t value);
uint8_t gsu_read_ram(gsu_state *gsu, uint32_t addr, uint8_t open_bus);
void gsu_write_ram(gsu_state *gsu, uint32_t addr, uint8_t value);
uint8_t gsu_read_rom(gsu_state *gsu, uint32_t addr);
void gsu_run_to(gsu_state *gsu, uint64_t master_clock);
void gsu_reset(gsu_state *gsu);
void gsu_serialize(gsu_state *gsu, state_stream *stream);
/* Why the last load was refused (null when it was not); the chip is then
 * unchanged. */
const char *gsu_serialize_error(void);
/* The S-CPU IRQ output. */
bool gsu_irq_line(const gsu_state *gsu);

/* One step (an instruction, or idle time while GO is clear). */
void gsu_step(gsu_state *gsu);
/* The GSU's own bus. */
uint8_t gsu_bus_read(gsu_state *gsu, uint32_t addr);
/* RAM byte address of pixel (x, y) as a 24-bit GSU address. */
uint32_t gsu_plot_address(const gsu_state *gsu, uint32_t x, uint32_t y);

/* Title facilities. */
bool gsu_add_pc_hook(gsu_state *gsu, uint32_t pc, gsu_hook_fn callback, void *user);
void gsu_run_until_stop(gsu_state *gsu);
bool gsu_widescreen_replay(gsu_state *gsu);
size_t gsu_copy_go_log(gsu_go_log_entry *out, int capacity);
/* The GO log's counter (it only grows). */
uint32_t gsu_go_log_count(void);

#ifdef __cplusplus
}
#endif

#endif
