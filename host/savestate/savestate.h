/*
 * Save states, runtime snapshots and battery saves: the state image with its
 * optional guard, its writers and loaders, the numbered and quick slots and
 * their folders; the runtime block "RBRS" that a title carries as its extra
 * state and that closes every in-memory snapshot; the battery SRAM file.
 *
 * Everything runs on the game thread; the machine's serialization runs with
 * the emulation lock held. All integers in the formats are little-endian.
 */
#ifndef VENDREL_HOST_SAVESTATE_SAVESTATE_H
#define VENDREL_HOST_SAVESTATE_SAVESTATE_H

#include <stddef.h>
#include <stdint.h>

#include "apu/apu.h"
#include "core/snes.h"
#include "base/stream/state_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The state image and its guard -------------------------------------- */

#define SAVESTATE_VERSION 11u
#define SAVESTATE_MAX_LOAD 16777216u
#define SAVESTATE_MAGIC_PLAIN "SLTR"
#define SAVESTATE_MAGIC_DSP1 "SLP1"

#define RSGUARD_HEADER_SIZE 48u
#define RSGUARD_OVERHEAD 52u

/* 1 when id is not null, not empty and shorter than 32 characters. */
int rsguard_id_valid(const char *id);
/* Wraps the payload already at buffer + 48; returns the total length
 * (payload + 52) or 0. */
uint64_t rsguard_wrap(uint8_t *buffer, uint64_t capacity, uint64_t payload_length, const char *id);
/* 1 with the payload found (unchanged input when it carries no guard and the
 * title has no id), 0 refused. */
int rsguard_unwrap(const uint8_t *buffer, uint64_t length, const char *id, const uint8_t **payload,
                   uint64_t *payload_length);

/* Bytes written, 0 on failure; a null buffer measures. */
uint64_t savestate_serialize(uint8_t *buffer, uint64_t capacity);
int savestate_write_file(const char *path);
int savestate_load_buffer(const uint8_t *buffer, uint64_t length);
int savestate_load_file(const char *path);

/* Why the last load was refused (empty after a successful one). */
const char *savestate_last_error(void);

/* ---- Slots and folders ---------------------------------------------------- */

#define SAVESTATE_PATH_SIZE 128u
#define SAVESTATE_QUICK_SLOT 12

/* The saves folder ("saves") and the quick-slot folder (empty: the saves
 * folder). Longer texts than a path buffer can take are refused (0). */
const char *saves_folder(void);
const char *saves_quick_folder(void);
int saves_set_folder(const char *folder);
int saves_set_quick_folder(const char *folder);
void saves_ensure_dirs(void);

/* The slot's file name; 1 when it fit the buffer, else 0 and an empty text. */
int savestate_slot_path(int slot, char *buffer, size_t size);
/* op 1 saves, any other op loads. 1 done; 0 refused (a refused load says
 * why on stdout and in the host log, the reason in savestate_last_error());
 * -1 a load of a slot with no file. */
int savestate_slot_command(int op, int slot);
/* Moves a slot file that was refused out of the way of the next save, to
 * "<path>.refused" (or "<path>.refused-2" and on when that is taken; never
 * over another file). 1 with the new name in kept; 0 when it stays where it
 * is, with the reason in kept. */
int savestate_keep_refused(const char *path, char *kept, size_t size);

/* ---- Runtime snapshot block --------------------------------------------- */

/* The PPU's latches and sprite tracking, which the PPU block leaves out. */
typedef struct ppu_latch_block {
    uint16_t vram_addr;
    uint16_t vram_read_latch;
    uint8_t vram_inc_high;
    uint8_t vram_remap;
    uint8_t vram_step; /* 1, 32 or 128 */
    uint8_t cgram_addr;
    uint8_t cgram_flip;
    uint8_t cgram_latch;
    uint8_t scroll_latch;
    uint8_t hscroll_latch;
    uint8_t m7_latch;
    uint8_t mosaic_start_line;
    uint8_t reserved0[2];
    int32_t m7_x0;
    int32_t m7_y0;
    uint16_t h_latch;
    uint16_t v_latch;
    uint8_t ophct_flip;
    uint8_t opvct_flip;
    uint8_t counter_latched;
    uint8_t time_over;
    uint8_t range_over;
    uint8_t interlace_field;
    uint8_t overscan_latch;
    uint8_t interlace_latch;
    uint8_t oam_addr;
    uint8_t oam_high_flag;
    uint8_t oam_flip;
    uint8_t oam_latch;
    int16_t obj_tracker_line;
    uint8_t track_x[256];        /* last X of each sprite, s16 */
    uint8_t reserved1[2];
    uint8_t track_identity[512]; /* identity of each sprite, u32 */
    uint8_t track_counter[144];  /* motion counter per sprite, then 128 seen bits */
} ppu_latch_block;

#define PPU_LATCH_BLOCK_SIZE 956u
/* The part a version-7 block carries (its first 36 bytes come from the live PPU). */
#define PPU_LATCH_V7_FROM 36u

typedef struct rbrs_block {
    char magic[4]; /* "RBRS" */
    uint32_t version;
    uint8_t cpu_regs[56];
    uint8_t apu_queue[APU_SNAPSHOT_BYTES];
    uint64_t clock_mark;
    uint64_t apu_touch_count;
    uint64_t apu_touch_seen;
    uint64_t apu_touch_master;
    uint64_t apu_frame_anchor;
    uint64_t bus_access_count;
    uint32_t frame_counter;
    uint8_t in_frame;
    uint8_t reserved0[3];
    uint8_t bridge[1024];
    uint8_t fastrom;
    uint8_t last_hdmaen;
    uint8_t bridge_active;
    /* The interpreter floor's WAI carried across frames and the bridge's
     * STP (0 or 1 each): zero in blocks written before they were kept. */
    uint8_t floor_waiting;
    uint8_t bridge_stopped;
    uint8_t reserved1[3];
    uint64_t dram_remainder;
    uint64_t dram_anchor;
    uint8_t hdma_init_pending;
    uint8_t reserved2[7];
    ppu_latch_block ppu_latch;
    uint8_t reserved3[4];
    uint64_t apu_sync_a[2];
    uint64_t apu_sync_b[2];
} rbrs_block;

#define RBRS_VERSION 8u
#define RBRS_SIZE_V8 18608u
#define RBRS_SIZE_V7 18568u
#define RBRS_SIZE_V6 18576u
#define SNAPSHOT_TRAILER_SIZE (RBRS_SIZE_V8 + 4u)
#define SNAPSHOT_BASE_SIZE 1067188u

void ppu_latch_capture(const ppu_state *ppu, ppu_latch_block *block);
void ppu_latch_restore(ppu_state *ppu, const ppu_latch_block *block);
void rbrs_capture(rbrs_block *block);
void rbrs_restore(const rbrs_block *block);
/* Why a block cannot be put back (null when it can): magic and version,
 * port queue, bridge block, latch ranges. */
const char *rbrs_check(const rbrs_block *block);

/* The title's extra-state hooks: save-extra, load-extra, after-load. */
void rbrs_write(state_stream *s);
int rbrs_read(state_stream *s, uint32_t version);
void rbrs_apply_deferred(void);
/* 1 while a load-extra has filled the deferred block. */
int rbrs_pending(void);

uint64_t snapshot_size(void);
uint64_t snapshot_save(uint8_t *buffer, uint64_t capacity);
int snapshot_load(const uint8_t *buffer, uint64_t length);
/* 1 while snapshot_load restores. */
int snapshot_restoring(void);

/* ---- Battery saves --------------------------------------------------------- */

void saves_load_sram(void);
int saves_write_sram(void);
int saves_publish_file(const char *path, const void *data, size_t size);

/* Test support for the publish steps (1 write ".tmp", 2 copy the target to
 * ".bak", 3 rename ".tmp" over the target): mode 1 makes the step fail, mode
 * 2 stops the publish right after it as if the process had ended there
 * (result 0, files left as they are); step 0 turns it off. */
void saves_publish_inject(int step, int mode);

#ifdef __cplusplus
}
#endif

#endif
