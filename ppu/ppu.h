/*
 * The picture processing unit: the register file the CPU sees at
 * $2100-$213F, VRAM/CGRAM/OAM with their data ports, the counter latch, the
 * raster log that replays a frame's register writes line by line, the
 * write-log ring, the "PPU0" save-state block, and the scanline renderer
 * (layer-at-a-time and per-pixel) that draws into the host's frame buffer.
 *
 * Valid C11 as well as C++: title code reads and writes some fields.
 */
#ifndef VENDREL_PPU_PPU_H
#define VENDREL_PPU_PPU_H

#include <stddef.h>
#include <stdint.h>

#include "base/stream/state_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ppu_state ppu_state;

/* ---- Register block: 64 packed bytes, saved verbatim, little-endian ---- */

typedef struct ppu_regs {
    uint8_t inidisp;     /* 0  $2100 */
    uint8_t obsel;       /* 1  $2101 */
    uint8_t oamaddl;     /* 2  $2102 */
    uint8_t oamaddh;     /* 3  $2103 */
    uint8_t bgmode;      /* 4  $2105 */
    uint8_t mosaic;      /* 5  $2106 */
    uint8_t bgsc[4];     /* 6-9 $2107-$210A */
    uint8_t bg12nba;     /* 10 $210B */
    uint8_t bg34nba;     /* 11 $210C */
    uint8_t m7sel;       /* 12 $211A */
    uint8_t setini;      /* 13 $2133 */
    uint16_t hofs[4];    /* 14-21, 10 bits */
    uint16_t vofs[4];    /* 22-29, 10 bits */
    uint16_t m7a, m7b, m7c, m7d; /* 30-37 */
    uint16_t m7x, m7y;   /* 38-41, 13 bits */
    uint16_t m7hofs, m7vofs; /* 42-45, 13 bits */
    uint16_t fixed_color; /* 46-47 BGR555 */
    uint8_t w12sel;      /* 48 */
    uint8_t w34sel;      /* 49 */
    uint8_t wobjsel;     /* 50 */
    uint8_t reserved;    /* 51, always 0 */
    uint8_t wh[4];       /* 52-55 */
    uint8_t wbglog;      /* 56 */
    uint8_t wobjlog;     /* 57 */
    uint8_t tm;          /* 58 */
    uint8_t ts;          /* 59 */
    uint8_t tmw;         /* 60 */
    uint8_t tsw;         /* 61 */
    uint8_t cgadsub;     /* 62 (stored before CGWSEL) */
    uint8_t cgwsel;      /* 63 */
} ppu_regs;

#define PPU_REGS_SIZE 64
#define PPU_STATE_BLOCK_SIZE 66664u
#define PPU_STATE_PAYLOAD_SIZE 66656u

/* ---- Renderer types ---------------------------------------------------- */

/* Priority-encoded pixel: bits 12-15 priority, 8-11 layer id, 0-7 CGRAM
 * index. The highest key wins. */
typedef uint16_t layer_key;

#define PPU_LINE_ENTRIES 1344
#define PPU_LINE_ORIGIN 544 /* entry of screen column 0 */
#define PPU_BACKDROP_KEY 0x0500u
#define PPU_MAX_MARGIN 272

typedef struct line_buffer {
    layer_key e[PPU_LINE_ENTRIES];
} line_buffer;

/* Column ranges of a line, each inside or outside a layer's window. */
#define PPU_SPAN_MAX 8
typedef struct span_list {
    int16_t bound[PPU_SPAN_MAX + 1];
    uint8_t count;
    uint8_t inside;
    int16_t shift[PPU_SPAN_MAX];
} span_list;

/* render_flags bits */
#define PPU_RENDER_NEW_RENDERER 0x1u
#define PPU_RENDER_NO_SPRITE_LIMITS 0x8u

/* A title's true-colour sprite. */
typedef struct custom_sprite {
    int32_t x;
    int32_t y;
    uint16_t width;
    uint16_t height;
    uint16_t stride;
    uint8_t priority;
    uint8_t color_math;
    int8_t slot;
    uint32_t order;
    const int16_t *pixels;
} custom_sprite;

typedef struct ppu_obj_motion {
    int16_t last_x;
    uint32_t identity;
    uint8_t seen;
    uint8_t counter;
} ppu_obj_motion;

/* A title's copy of one layer inside a rectangle (slots 0-3 BG1-BG4, 4 OBJ):
 * 32-bit pixels, alpha 255 where the layer is opaque, 0 elsewhere. The title
 * owns the buffer and sizes it for rows 0 .. y1 - 1. */
#define PPU_CAPTURE_SLOTS 5
#define PPU_CAPTURE_OBJ 4
#define PPU_CAPTURE_HIDE 0x01u /* flags: the captured pixels leave the screen */
typedef struct ppu_layer_capture {
    uint8_t *buffer;
    uint32_t row_size;      /* bytes per row; 0: slot off */
    int16_t x0, x1;         /* screen columns x0 .. x1 - 1 */
    int16_t y0, y1;         /* frame rows y0 .. y1 - 1 */
    uint8_t flags;
    uint8_t first_sprite;   /* OBJ slot: sprites first .. first + count - 1 */
    uint8_t sprite_count;
} ppu_layer_capture;

/* BG1/BG2 colour indices and BG1 palettes of every line (modes 1 and 2).
 * selector 1: BG1 into table A, 2: BG2; any non-zero value fills table B. */
typedef struct bg_pixel_capture_tables {
    uint8_t selector;
    uint8_t table_a[224][256]; /* palette x 16 + colour, 0 where transparent */
    uint8_t table_b[224][256]; /* BG1's tile palette x 16 */
} bg_pixel_capture_tables;

typedef void (*ppu_margin_hook)(ppu_state *ppu, int line, int is_sub, void *user);

/* Title widescreen policy records (see the fields of ppu_state). */
typedef struct ppu_ws_lines {
    uint8_t start, end; /* drawn lines [start, end); empty when start >= end */
} ppu_ws_lines;

/* A layer's HUD part: columns below x0 stick to the left edge, columns from
 * x1 on to the right edge. Valid when x0 is non-zero and below x1. */
typedef struct ppu_ws_hud_region {
    uint8_t line_start, line_end;
    uint8_t x0, x1;
} ppu_ws_hud_region;

/* Columns x0 .. x1 - 1 of a layer's tilemap space extended into the margins:
 * repeated every period columns, mirrored when the period is 0. */
typedef struct ppu_ws_fill_region {
    uint8_t line_start, line_end;
    uint16_t x0, x1;
    uint16_t period;
    uint8_t scroll_layer; /* 1-4: BG1-BG4's horizontal scroll; else the layer's own */
} ppu_ws_fill_region;

/* Source columns sx0 .. sx1 - 1 of the layer stretched over destination
 * columns dx0 .. dx1 - 1. */
typedef struct ppu_ws_segment {
    int16_t sx0, sx1, dx0, dx1;
} ppu_ws_segment;

#define PPU_WS_REMAP_SEGMENTS 8
typedef struct ppu_ws_remap {
    uint8_t line_start, line_end;
    uint8_t count; /* segments used, up to 8 */
    ppu_ws_segment segments[PPU_WS_REMAP_SEGMENTS];
} ppu_ws_remap;

/* ---- The PPU record ---------------------------------------------------- */

struct ppu_state {
    ppu_regs r; /* must stay first: saved and copied whole */

    /* Memories, contiguous in PPU0 order. */
    uint16_t cgram[256];
    uint16_t oam[256];
    uint8_t oam_high[32];
    uint16_t vram[32768];

    uint32_t vram_changes; /* VRAM data-port byte writes and changing loads */

    /* Ports and latches (not saved). */
    uint16_t vram_addr;
    uint16_t vram_step;
    uint16_t vram_prefetch;
    uint8_t vmain;           /* VMAIN as last written */
    uint8_t vram_inc_high;   /* VMAIN bit 7 */
    uint8_t vram_remap_mode; /* VMAIN bits 2-3 */
    uint8_t cgram_addr;
    uint8_t cgram_flip;
    uint8_t cgram_latch;
    uint8_t oam_addr;        /* internal address, low 8 bits */
    uint8_t oam_high_flag;   /* internal address bit 8 */
    uint8_t oam_flip;
    uint8_t oam_latch;
    uint8_t time_over;
    uint8_t range_over;
    uint8_t scroll_latch;    /* shared previous-byte latch */
    uint8_t hscroll_latch;   /* horizontal previous-byte latch */
    uint8_t m7_latch;
    uint8_t mosaic_start_line;
    uint8_t interlace_field;
    uint8_t overscan_latch;
    uint8_t interlace_latch;
    uint8_t ophct_flip;
    uint8_t opvct_flip;
    uint8_t counter_latched;
    uint16_t h_latch;
    uint16_t v_latch;

    /* Renderer fields (cleared by reset). */
    uint16_t ws_margin;
    uint16_t ws_view_left, ws_view_right;
    uint16_t ws_draw_left, ws_draw_right;
    uint8_t obj_present;
    uint8_t cached_brightness;
    uint8_t cached_mosaic;
    uint8_t brightness_table[127];
    uint8_t mosaic_table[256];
    line_buffer main_line;
    line_buffer sub_line;
    line_buffer obj_line;
    ppu_margin_hook margin_hook;
    void *margin_hook_user;
    uint16_t direct_line[PPU_LINE_ENTRIES];
    uint64_t depth_line[PPU_LINE_ENTRIES];
    const custom_sprite *custom_sprites;
    uint64_t custom_sprite_count;
    /* Sprite motion history and title-set wide X. */
    ppu_obj_motion obj_motion[128];
    int16_t obj_tracker_line;
    uint8_t obj_motion_exempt;
    uint8_t wide_obj_x_enable;
    int16_t wide_obj_x[128];
    uint8_t wide_obj_x_valid[16];
    /* Widescreen policies a title may set; all zero is plain hardware.
     * Line numbers are drawn lines (1-based), ranges [start, end).
     * HUD fields: kept by ppu_clear_layer_policies, cleared by reset. */
    uint8_t ws_hud_control;         /* bit 7 HUD enable; bits 0-6 top HUD lines */
    uint8_t ws_hud_split_left;      /* columns cutting the top HUD and HUD sprites */
    uint8_t ws_hud_split_right;
    uint8_t ws_hud_sprite_first[2]; /* two ranges of HUD sprites */
    uint8_t ws_hud_sprite_count[2];
    uint8_t ws_hud_sprite_line;     /* HUD sprites: OAM Y below this or >= 224; 0 none */
    uint8_t ws_bg3_margin_line;     /* BG3 reaches the margins from this line; 0 never */
    uint8_t ws_layer_margin_mask;   /* non-zero: only these BG layers reach the margins */
    /* Layer fields: zeroed by every ppu_clear_layer_policies, so a title
     * sets them again each frame. Kept together for that clear. */
    uint8_t ws_margin_exclude_mask;
    uint8_t ws_mirror_mask;
    uint8_t ws_wrap_mask;
    ppu_ws_lines ws_exclude_lines[4];
    ppu_ws_lines ws_wrap_lines[4];
    ppu_ws_lines ws_stretch_lines[4];
    ppu_ws_hud_region ws_hud_regions[4][2];
    uint8_t ws_margin_shift_left[4];
    uint8_t ws_margin_shift_right[4];
    ppu_ws_fill_region ws_fill_regions[2][5]; /* [region][BG1-BG4, OBJ] */
    uint8_t ws_fill_clip_mask[2];             /* per region: bit per layer, bit 4 OBJ */
    ppu_ws_remap ws_remap_groups[6][4];       /* [group][BG layer] */
    uint8_t ws_crop_left[4];
    uint8_t ws_crop_right[4];
    uint8_t ws_window_ext_mask;     /* window layers 0-5 whose windows stretch */
    uint8_t ws_window_ext_flags;    /* bit 0 window 1, bit 1 window 2 */
    /* Sprite fields: kept by ppu_clear_layer_policies. */
    uint8_t ws_obj_park_hide;
    uint8_t ws_obj_exempt_mask[16];
    uint8_t ws_obj_right_select;
    uint8_t ws_obj_right_mask[16];
    /* A title's replacement VRAM image (64 KB) for every fetch; null: VRAM. */
    const uint16_t *vram_override;
    /* Title layer captures: buffers and row sizes survive reset, the rest
     * does not. capture_line holds each slot's layer for the current line. */
    ppu_layer_capture layer_capture[PPU_CAPTURE_SLOTS];
    line_buffer capture_line[PPU_CAPTURE_SLOTS];
    bg_pixel_capture_tables bg_pixel_capture;
    /* HD Mode 7 capture record in progress (null: none). */
    void *hdm7_capture;
    /* Mode 7 line start of the per-pixel renderer (8 fractional bits). */
    int32_t m7_x0, m7_y0;

    /* Kept across reset: output target, flags, plan and latch callback. */
    uint32_t *out_pixels;
    int32_t out_pitch;
    uint32_t render_flags;
    void *hdm7_plan;
    void (*hv_latch)(uint16_t *dot, uint16_t *line);
};

/* ---- What the PPU needs of the machine ---------------------------------
 * The machine fills this in (or installs the callbacks); tests set the plain
 * values. A null callback means "use the value field". */
typedef struct ppu_machine_link {
    ppu_state *ppu;            /* the machine's own PPU; null: none */
    uint16_t line;             /* beam line 0..261 */
    uint16_t hclock;           /* master clocks into the line 0..1363 */
    uint8_t latch_enable;      /* WRIO bit 7 */
    uint32_t frame;            /* frame counter */
    uint16_t (*get_line)(void);
    uint16_t (*get_hclock)(void);
    int (*get_latch_enable)(void);
    uint32_t (*get_frame)(void);
} ppu_machine_link;

extern ppu_machine_link ppu_machine;

/* ---- Process-wide values ----------------------------------------------- */

/* Origin of the register writes now being made. */
enum { PPU_SRC_CPU = 0, PPU_SRC_DMA = 1, PPU_SRC_HDMA = 2, PPU_SRC_REPLAY = 3 };
extern uint8_t ppu_write_source;
/* Set by title code: nothing is logged (register effects unchanged). */
extern uint8_t ppu_log_suppress;
/* The last rendered line (argument + 1) and the frame it was drawn in. */
extern int32_t ppu_last_line;
extern int32_t ppu_last_line_frame;
/* Optional observer of VRAM data-port writes (byte address, byte). */
extern void (*ppu_vram_observer)(uint32_t byte_address, uint8_t value);

/* ---- Widescreen tilemap layers ------------------------------------------
 * Two process-wide records a title sets up so BG1/BG2 columns outside the
 * 256-pixel screen come from a large map that mirrors the game's tilemap
 * writes, a provider, a repeat guess or a fallback. All zero: no effect. */

#define PPU_WIDE_MAP_COLUMNS 4096
#define PPU_WIDE_MAP_ROWS 1024

/* Returns 2 (use the entry), 3 (use it outside the screen), 1 (store it and
 * use it unless the map has better) or 0 (nothing). */
typedef int (*ppu_wide_map_provider)(void *user, int column, int row, uint16_t *entry);
typedef uint16_t (*ppu_wide_map_fetcher)(void *user, uint16_t vram_address, uint16_t entry,
                                         uint16_t hscroll);

typedef struct ppu_wide_map_row {
    uint8_t valid;
    uint8_t key;    /* scroll position in tile columns, 0..63 */
    uint8_t period; /* 0: the row does not repeat */
} ppu_wide_map_row;

typedef struct ppu_wide_map {
    uint8_t record;            /* store provider answers even while disabled */
    uint8_t enable;
    uint8_t wide64;            /* hardware tilemap 64 tiles wide */
    uint8_t repeat_detect;
    int32_t scroll_direction;  /* sign only */
    uint8_t tile_shift;        /* log2 tile width; 0 means 3 */
    int32_t origin_x, origin_y;
    int32_t x_ref, y_ref;
    ppu_wide_map_provider provider;
    void *provider_user;
    uint8_t inside;            /* also serve tiles wholly on the screen */
    ppu_wide_map_fetcher fetch;
    void *fetch_user;
    uint16_t tilemap_base;     /* VRAM word address */
    uint16_t *map;             /* 4096 x 1024 entries, row-major */
    uint8_t *written;          /* one bit per map entry */
    uint8_t *stale;            /* optional; cleared by every store */
    uint32_t fallback_plus1;   /* 0: no fallback */
    uint8_t anchored;
    uint32_t age_limit;        /* 0: no ages */
    uint8_t *ages;             /* optional; frame low byte of the last mirror */
    const uint16_t *vram;      /* 32768 words, for repeat detection */
    ppu_wide_map_row row_cache[32];
} ppu_wide_map;

extern ppu_wide_map wide_map_layer[2];

int ppu_wide_map_active(int layer);
uint16_t ppu_wide_map_fetch(int layer, int x, int y, int hscroll, uint16_t vram_address,
                            uint16_t normal);
void ppu_wide_map_vram_write(uint16_t address, uint16_t word);
int32_t ppu_wide_map_origin_x(int layer);
int32_t ppu_wide_map_y_ref(int layer);
int32_t ppu_wide_map_origin_y(int layer);

/* ---- Registers, ports, reset, state ------------------------------------ */

void ppu_write(ppu_state *ppu, uint8_t address, uint8_t value);
uint8_t ppu_read(ppu_state *ppu, uint8_t address);
uint16_t ppu_vram_remap(const ppu_state *ppu);
/* The bus's $2118 16-bit store (VMAIN bit 7 set, no remap): the same as a
 * $2118 then $2119 byte write. */
uint8_t ppu_vmain(ppu_state *ppu);
void ppu_vram_store_word(ppu_state *ppu, uint16_t value);
void ppu_vblank_start(ppu_state *ppu);
void ppu_render_line(ppu_state *ppu, int line);
void ppu_reset(ppu_state *ppu);
/* Saves or loads the PPU0 block. Returns 0, or -1 when a loaded block was
 * refused (the PPU is then unchanged; ppu_serialize_error says why). */
int ppu_serialize(ppu_state *ppu, state_stream *s);
const char *ppu_serialize_error(void);

/* ---- Raster log and replay --------------------------------------------- */

#define PPU_RASTER_MAX_WRITES 4096
#define PPU_RASTER_MAX_SNAPSHOTS 8

typedef struct ppu_raster_write {
    uint16_t key;
    uint16_t address;
    uint8_t value;
} ppu_raster_write;

typedef struct ppu_raster_snapshot {
    uint16_t key;
    uint8_t oam[512];
    uint8_t high[32];
} ppu_raster_snapshot;

typedef struct ppu_raster_field {
    ppu_regs baseline;
    uint8_t base_scroll_latch, base_hscroll_latch, base_m7_latch;
    int32_t write_count;
    int32_t overflow_count;
    ppu_raster_write writes[PPU_RASTER_MAX_WRITES];
    uint8_t oam_baseline[512];
    uint8_t high_baseline[32];
    int32_t snapshot_count;
    int32_t snapshot_pending;
    int32_t snapshot_overflow;
    ppu_raster_snapshot snapshots[PPU_RASTER_MAX_SNAPSHOTS];
} ppu_raster_field;

int ppu_raster_register_listed(uint16_t address);
int ppu_raster_line_key(int line);
void ppu_raster_begin(ppu_state *ppu);
void ppu_raster_field_end(void);
void ppu_raster_log_write(uint16_t address, int line, uint8_t value);
/* The $42xx write path's HDMAEN note: ppu_raster_log_write for $420C. */
void ppu_raster_note_hdmaen(uint8_t value, uint16_t line);
void ppu_raster_draw_begin(ppu_state *ppu);
void ppu_raster_replay_to(ppu_state *ppu, int line);
int ppu_raster_take_hdmaen(uint8_t *value);
void ppu_raster_draw_end(ppu_state *ppu);
void ppu_raster_reset(void);
int ppu_raster_capture_on(void);
/* The two field buffers (for diagnostics and tests). */
const ppu_raster_field *ppu_raster_field_get(int index);
int ppu_raster_recording_index(void);

/* ---- Write-log ring ---------------------------------------------------- */

#define PPU_WRITE_LOG_SIZE 131072u

typedef struct ppu_write_log_entry {
    int32_t frame;
    int16_t line;
    uint16_t address;
    uint8_t value;
    uint8_t source;
} ppu_write_log_entry;

void ppu_write_log_record(uint16_t address, uint8_t value);
uint32_t ppu_write_log_query(uint32_t frame, ppu_write_log_entry *out, uint32_t capacity,
                             int *wrapped);

/* ---- Renderer ---------------------------------------------------------- */

void ppu_set_output(ppu_state *ppu, uint32_t *pixels, int32_t pitch, uint32_t flags);
void ppu_set_widescreen_margin(ppu_state *ppu, int margin);
void ppu_clear_layer_policies(ppu_state *ppu);
void ppu_invalidate_caches(ppu_state *ppu);
void ppu_latch_overscan(ppu_state *ppu);
void ppu_draw_line(ppu_state *ppu, int line);
void ppu_draw_line_layers(ppu_state *ppu, int line);
void ppu_draw_line_pixels(ppu_state *ppu, int line);
/* The layer mask from VENDREL_LAYER_MASK (bit 0 BG1 .. bit 4 OBJ). */
uint8_t ppu_layer_mask(void);
/* Tests only: the mask is all layers again, and the switch is read anew at
 * the next output call. */
void ppu_layer_mask_reload_for_test(void);

/* Windows and mosaic. */
void ppu_window_spans(span_list *spans, const ppu_state *ppu, int layer, int line, int left,
                      int right);
int ppu_window_test(const ppu_state *ppu, int layer, int x);
void ppu_spans_split_at(span_list *spans, int column);
void ppu_refresh_mosaic_table(ppu_state *ppu);
void ppu_spans_clip_to_region(span_list *spans, const ppu_state *ppu, int layer, int line);

/* Widescreen layer policies. */
int ppu_ws_layer_margin(const ppu_state *ppu, int layer, int line, int margin);
int ppu_hud_layer_for_line(const ppu_state *ppu, int line);
int ppu_bg_hud_spans(const ppu_state *ppu, int layer, int line, span_list *spans);
int ppu_ws_remap_group(const ppu_state *ppu, int layer, int line);
int ppu_ws_region_index(const ppu_state *ppu, int layer, int line);
int ppu_ws_region_clip(const ppu_state *ppu, int layer, int line, int *left, int *right);
/* Fill operations: a layer line drawn on its own into a line prefilled with
 * backdrop keys merged into a target line, an entry replaced when lower. */
void ppu_ws_wrap_or_mirror(const ppu_state *ppu, line_buffer *dst, const line_buffer *layer,
                           int wrap, int use_draw_margins);
void ppu_ws_stretch(const ppu_state *ppu, line_buffer *dst, const line_buffer *layer);
void ppu_ws_region_fill(const ppu_state *ppu, line_buffer *dst, const line_buffer *layer, int x0,
                        int x1, int scroll, int clip, int period);
void ppu_ws_remap_segments(const ppu_state *ppu, line_buffer *dst, const line_buffer *layer,
                           const ppu_ws_segment *segments, int count);

/* Title layer captures. */
int ppu_capture_active(const ppu_state *ppu, int slot, int line);
line_buffer *ppu_layer_target_line(ppu_state *ppu, int line, int screen, int layer);
void ppu_merge_capture_line(ppu_state *ppu, int line, int screen, int layer, line_buffer *drawn);
void ppu_write_capture_row(ppu_state *ppu, int slot, int line);
void ppu_bg_pixel_capture(ppu_state *ppu, int line, int screen, int layer);

/* Sprites. */
int ppu_draw_obj_line(ppu_state *ppu, int line);
int ppu_obj_x(const ppu_state *ppu, int sprite);
int ppu_obj_hud_x(const ppu_state *ppu, int sprite, int y, int x);
void ppu_obj_track_motion(ppu_state *ppu, int line);
int ppu_draw_custom_sprites(const custom_sprite *list, uint64_t count, int line, int first_column,
                            int entries, int first_sprite, layer_key *sprite_line,
                            uint16_t *direct_line, uint64_t *depth_line);

#ifdef __cplusplus
}
#endif

#endif
