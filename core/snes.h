/*
 * The machine core's chief header: everything that generated game code
 * (translated 65C816 functions, written in C) and the runtime share.
 *
 * This file must stay valid C11 (tests compile it with -std=c11 -pedantic
 * -Werror); C++ sees the same declarations inside extern "C".
 */
#ifndef VENDREL_CORE_SNES_H
#define VENDREL_CORE_SNES_H

#include <stddef.h>
#include <stdint.h>

#include "base/stream/state_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records shared with generated code ------------------------------- */

/* The S-CPU register record. Translated bodies receive a pointer to it; the
 * runtime snapshot copies it whole (56 bytes on 64-bit hosts). */
typedef struct snes_cpu_regs {
    uint16_t A, X, Y, S, D;
    uint8_t DB, PB;
    uint8_t entry_mode; /* 2 JSR, 3 JSL, 0 any other entry */
    uint8_t P;          /* N V M X D I Z C, bit 7 to bit 0 */
    uint8_t flag_m, flag_x, flag_e, flag_n, flag_v, flag_z, flag_c, flag_i, flag_d;
    uint8_t open_bus;
    uint8_t *ram;       /* points at g_ram */
    uint64_t cpu_cycles;
    uint64_t master_cycles;
    uint64_t sync_mark;
} snes_cpu_regs;

#define SNES_WRAM_SIZE 131072u
/* Work RAM of banks $7E and $7F, $7E:0000 at offset 0. */
extern uint8_t g_ram[SNES_WRAM_SIZE];


/* The title's record of hooks and settings; every hook may be null. */
typedef struct game_info {
    const char *id;
    const void *reserved1;
    void (*run_frame)(void);
    void (*draw)(void);
    const void *reserved2;
    const char *save_prefix;
    void (*save_state_extra)(state_stream *s);
    int (*load_state_extra)(state_stream *s, uint32_t version);
    void (*after_state_load)(uint32_t version);
    void (*restart_frame)(void);
    void (*on_reset)(void);
    uint32_t coverage_default;
    uint32_t min_state_version;
    size_t (*state_extra_size)(void);
    size_t (*snapshot_write)(uint8_t *dst, size_t capacity);
    int (*snapshot_read)(const uint8_t *src, size_t len);
    const char *(*state_title_id)(void);
    int (*state_header_ok)(const uint8_t *state, size_t len);
    int (*state_allowed)(void);
    int (*filter_input)(uint32_t *input);
    void (*after_frame)(void);
} game_info;

/* A translated body: takes the register record, returns a bridge result. */
typedef int (*aot_body_fn)(snes_cpu_regs *cpu);

/* One row of the recompiled-function table, sorted by pc and closed by a
 * row whose pc is AOT_SENTINEL_PC (not counted). */
typedef struct aot_entry {
    uint32_t pc;
    aot_body_fn bodies[4]; /* index flag_m * 2 + flag_x: M0X0 M0X1 M1X0 M1X1 */
    uint8_t return_skip;
} aot_entry;

#define AOT_SENTINEL_PC 0xFFFFFFFFu

/* One RAM-guard row: FNV-1a 32 of the WRAM bytes a body was translated from. */
typedef struct aot_guard {
    uint32_t pc;
    uint32_t length;
    uint32_t hash;
} aot_guard;

/* Opaque here; defined with the machine record. */
typedef struct snes_machine snes_machine;
typedef struct ppu_state ppu_state;
typedef struct dma_state dma_state;

/* ---- Supplied by the game module (generated code, or the setup build) -- */

/* The game entry: nonzero on success. The setup build's never returns; its
 * module also tells it holds no game code (host_game_code_linked). */
uintptr_t SnesInit(const uint8_t *rom, size_t size);

/* Core pointers the game module installs before the first frame. */
extern snes_machine *g_snes;
extern ppu_state *g_ppu;
extern dma_state *g_dma;
extern snes_cpu_regs *g_cpu;
extern uint8_t *g_sram;
extern int32_t g_sram_size;
extern const uint8_t *g_rom_fallback;

/* ---- Runtime core and frame runner ------------------------------------ */

void snes_attach_game_info(const game_info *info);
const game_info *snes_game_info(void);
const char *snes_game_name(void);
void snes_cpu_cold_reset(void);
void snes_frame_prologue(void);
void snes_run_frame(uint32_t input);
void snes_set_joypad(int seat, uint16_t word);
void snes_set_audio_output_rate(double rate);
double snes_audio_output_rate(void);
void snes_set_audio_muted(int muted);
int snes_audio_muted(void);
uint32_t snes_dsp_sample_index_get(void);
void snes_dsp_sample_index_set(uint32_t index);
void snes_set_host_pump_hook(void (*hook)(void));
void snes_host_pump(void);
void snes_enable_master_clock_apu(void);
double snes_apu_frame_ratio(void);
void snes_frame_abort_tick(void);
void snes_set_snapshot_extra_size_hook(size_t (*hook)(void));
size_t (*snes_snapshot_extra_size_hook(void))(void);
uint64_t snes_state_epoch(void);
void snes_state_epoch_bump(void);
void snes_set_frame_capture_hook(void (*hook)(uint32_t frame, const uint8_t *ram));
/* The mod runtime's hooks, installed by the host above it (null: none): one
 * call at the end of every frame that is not muted, and the filter a CPU
 * write to an APU port passes first (nonzero consumes the write). */
void snes_set_mod_hooks(void (*frame_tick)(void), int (*apu_write_filter)(uint16_t addr, uint8_t value));
int snes_mod_apu_write_filter(uint16_t addr, uint8_t value);
uint32_t snes_frame_counter(void);

/* Frame-abort mechanism: generated code arms these. The abort exit is a
 * jump buffer owned by generated code; the frame exit is the runtime's. */
extern uint8_t g_snes_abort_flag;
extern int32_t g_snes_abort_countdown;
extern uint8_t g_snes_pump_suspend;
/* Generated code ends a frame early through this; never returns. */
void snes_frame_exit(void);
/* Generated code's abort exit point: set with snes_abort_arm, taken by
 * snes_frame_abort_tick. Stored as an opaque jump buffer pointer. */
void snes_abort_arm(void *jmpbuf);

/* Frame-prologue data: written at every frame start, read by generated code. */
extern int32_t g_snes_frame_clock_ms;
extern uint32_t g_snes_frame_active;
extern uint32_t g_snes_frame_counter_a;
extern uint32_t g_snes_frame_counter_b;
extern uint8_t g_snes_frame_flag;
extern uint16_t g_snes_frame_word;

/* ---- Recompiled-function table, bounce and RAM guard ------------------ */

void aot_install_table(const aot_entry *rows, uint32_t count);
void aot_install_guards(const aot_guard *rows, uint32_t count);
const aot_entry *aot_table_find(uint32_t target);
const aot_guard *aot_guard_find(uint32_t target);
aot_body_fn aot_body_for(snes_cpu_regs *cpu, uint32_t target);
int aot_ram_guard_check(snes_cpu_regs *cpu, uint32_t target);
uint64_t aot_ram_guard_note_site(uint32_t site);
int aot_has_body(snes_cpu_regs *cpu, uint32_t target);
int aot_bounce(snes_cpu_regs *cpu, uint32_t target, uint8_t entry_mode);
uint8_t aot_return_skip(uint32_t target);
void snes_set_sync_hook(void (*hook)(snes_cpu_regs *cpu));
void snes_run_sync_hook(snes_cpu_regs *cpu);

/* ---- Dravik call stack ------------------------------------------------- */

#define DRAVIK_STACK_MAX 64
typedef struct dravik_frame {
    const char *name;
    uint8_t entry_mode;
    uint16_t entry_s;
    uint8_t flag_a, flag_b;
} dravik_frame;

typedef struct dravik_call_stack_t {
    int32_t depth;
    dravik_frame frames[DRAVIK_STACK_MAX];
    const char *current;
} dravik_call_stack_t;

extern dravik_call_stack_t dravik_call_stack;

void dravik_call_stack_enter(const char *name);
void dravik_call_stack_leave(void);
void dravik_call_stack_pop(void);
void dravik_call_stack_print(void);

#define DRAVIK_ABANDON_SITES 256
typedef struct dravik_abandon_site {
    uint32_t site;
    uint64_t hits;
    int32_t first_frame, last_frame;
    uint8_t last_hrv;
} dravik_abandon_site;

typedef struct dravik_abandons_t {
    uint64_t total_hits;
    uint64_t overflowed_hits;
    int32_t distinct_sites;
    dravik_abandon_site sites[DRAVIK_ABANDON_SITES];
} dravik_abandons_t;

extern dravik_abandons_t dravik_unresolved_abandons;

/* ---- Compiled-code bus ------------------------------------------------- */

uint8_t snes_cpu_read8(snes_cpu_regs *cpu, uint8_t bank, uint16_t addr);
uint16_t snes_cpu_read16(snes_cpu_regs *cpu, uint8_t bank, uint16_t addr);
void snes_cpu_write8(snes_cpu_regs *cpu, uint8_t bank, uint16_t addr, uint8_t value);
void snes_cpu_write16(snes_cpu_regs *cpu, uint8_t bank, uint16_t addr, uint16_t value);
/* Whether a 24-bit address and its twin in bank (bank XOR $80) show the same
 * ROM byte. */
int snes_rom_mirror_same(uint32_t addr);
/* Installed by generated code: called for stores into WRAM offsets
 * $1E72-$1E79 with the offset, the interpreter's last opcode address and,
 * for a 16-bit store, the high byte's offset ($FFFFFFFF for 8-bit stores). */
extern void (*g_snes_wram_write_hook)(uint32_t offset, uint32_t pc, uint32_t high_offset);

#ifdef __cplusplus
}
#endif

#endif
