/*
 * HD Mode 7 capture: while a frame is drawn, what the software renderer drew
 * on every line and the Mode 7 state behind it, with deduplicated VRAM
 * snapshots; at the frame's end consecutive lines of one plane are grouped
 * and their matrix coefficients fitted to a perspective curve. The GPU
 * renderer reads the completed capture through its summary and samples the
 * affine parameters of any fraction of a line. Game thread only.
 */
#ifndef VENDREL_PPU_HDM7_H
#define VENDREL_PPU_HDM7_H

#include <stddef.h>
#include <stdint.h>

#include "ppu/ppu.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HDM7_MAX_SPAN 1024
#define HDM7_MAX_LINES 512
#define HDM7_MAX_VRAM_SNAPSHOTS 512
#define HDM7_MAX_TILEMAP_SNAPSHOTS 16
#define HDM7_VISIBILITY_COLUMNS 1344 /* screen columns -544 .. 799 */

enum {
    HDM7_KIND_NONE = 0,
    HDM7_KIND_PIXELS = 1,
    HDM7_KIND_STEPS = 2,
    HDM7_KIND_AFFINE = 3,
    HDM7_KIND_MODE7 = 4,
};

/* Visibility bits per column. */
enum {
    HDM7_VIS_BG1_MAIN = 0x01,
    HDM7_VIS_BG1_SUB = 0x02,
    HDM7_VIS_OBJ_MAIN = 0x04,
    HDM7_VIS_OBJ_SUB = 0x08,
    HDM7_VIS_COLOUR_WINDOW = 0x10,
    HDM7_VIS_BG2_MAIN = 0x20,
    HDM7_VIS_BG2_SUB = 0x40,
};

/* Referred to by its tag: the function that takes a snapshot has the name. */
struct hdm7_vram_snapshot {
    uint64_t key; /* FNV-1a 64 over the 32768 words as 16-bit units */
    uint8_t vram[65536];
};

typedef struct hdm7_tilemap_snapshot {
    uint64_t key;
    uint32_t cells_across, cells_down;
    uint8_t cells[1024 * 512];
} hdm7_tilemap_snapshot;

typedef struct hdm7_line {
    uint32_t pixels[HDM7_MAX_SPAN];
    uint32_t overlay_pixels[HDM7_MAX_SPAN];
    uint16_t keys[HDM7_MAX_SPAN];
    uint16_t colours[HDM7_MAX_SPAN];
    uint16_t palette[256];
    uint8_t visibility[HDM7_MAX_SPAN];
    uint8_t keep_native[HDM7_MAX_SPAN];
    int32_t origin[2];
    int32_t x_step[2];
    int32_t y_step[2];
    int16_t first_column;
    int16_t view_start;
    int16_t view_end;
    uint16_t vram_snapshot;
    uint16_t fixed_colour;
    uint8_t kind;
    uint8_t m7sel;
    uint8_t brightness;
    uint8_t cgwsel;
    uint8_t cgadsub;
    double affine[8]; /* start X, Y, X step, Y step; then their change top to bottom */
    double matrix[8]; /* M7A..M7D, then M7X, M7Y, M7HOFS, M7VOFS */
    double fit[8];    /* intercepts of A..D, then slopes */
    uint16_t line_number;
    uint16_t plane_id;
    uint8_t fit_flags;
    uint8_t colour_modes; /* bit 1 EXTBG, bit 0 direct colour */
    uint32_t tilemap_offset[2];
    uint16_t tilemap_snapshot;
} hdm7_line;

typedef struct hdm7_capture {
    uint32_t span_width;
    uint32_t line_count;
    uint32_t vram_snapshot_count;
    struct hdm7_vram_snapshot *vram_snapshots[HDM7_MAX_VRAM_SNAPSHOTS];
    /* Snapshot buffers allocated (in use or kept for reuse); >= the count. */
    uint32_t vram_snapshot_pool;
    uint32_t supersample;
    uint8_t complete;
    uint8_t failed;
    hdm7_line *lines;
    uint32_t tilemap_snapshot_count;
    hdm7_tilemap_snapshot *tilemap_snapshots[HDM7_MAX_TILEMAP_SNAPSHOTS];
    /* The VRAM last snapshotted, its change counter then, and its index. */
    const uint16_t *cached_source;
    uint32_t cached_changes;
    int32_t cached_index;
} hdm7_capture;

typedef struct hdm7_plan {
    ppu_state *ppu;
    hdm7_capture *current;
    hdm7_capture *completed;
    /* The capture finished before the completed one, kept for reuse. */
    hdm7_capture *spare;
    uint32_t height;
    uint32_t span;
    uint32_t last_line;
    uint32_t supersample;
    uint8_t failed;
} hdm7_plan;

/* The read-only view of a completed capture; valid until the plan's next
 * last line, clear, detach or destroy. */
typedef struct hdm7_capture_summary {
    uint32_t span_width;
    uint32_t line_count;
    uint32_t vram_snapshot_count;
    const hdm7_line *lines;
    struct hdm7_vram_snapshot *const *vram_snapshots;
    uint64_t total_bytes;
    uint32_t tilemap_snapshot_count;
    hdm7_tilemap_snapshot *const *tilemap_snapshots;
    uint32_t supersample;
} hdm7_capture_summary;

/* Keeps lines drawn on this thread from reaching the capture (title code). */
#ifdef __cplusplus
extern thread_local uint32_t ppu_thread_suppress;
#else
extern _Thread_local uint32_t ppu_thread_suppress;
#endif

/* ---- Plan ------------------------------------------------------------- */
hdm7_plan *hdm7_plan_create(void);
void hdm7_plan_destroy(hdm7_plan *plan);
int hdm7_attach(hdm7_plan *plan, ppu_state *ppu, int height);
int hdm7_set_supersample(hdm7_plan *plan, int factor);
const hdm7_capture *hdm7_completed_capture(const hdm7_plan *plan);
void hdm7_plan_clear(hdm7_plan *plan);
void hdm7_capture_line(hdm7_plan *plan, ppu_state *ppu, int line);

/* ---- Capture ------------------------------------------------------------ */
hdm7_capture *hdm7_capture_create(int span, int lines);
void hdm7_capture_free(hdm7_capture *capture);
/* Empties a capture for a new frame of the same size, keeping its line
 * records and snapshot buffers; false for null. */
int hdm7_capture_recycle(hdm7_capture *capture);
int hdm7_capture_set_supersample(hdm7_capture *capture, int factor);
int hdm7_record_line(hdm7_capture *capture, int index, const ppu_state *ppu, int line, int first_column,
                     int allow);
int hdm7_vram_snapshot(hdm7_capture *capture, const uint16_t *vram);
int hdm7_store_line(hdm7_capture *capture, int index, const hdm7_line *record);
int hdm7_capture_finish(hdm7_capture *capture);
int hdm7_capture_summarize(const hdm7_capture *capture, hdm7_capture_summary *out);
int hdm7_line_sample(const hdm7_capture *capture, int index, double fraction, double out[4]);

/* The finishing pass's routines. */
int hdm7_lines_continuous(const hdm7_line *a, const hdm7_line *b);
/* mode 0 two-point, 1 least squares; returns the fitted-coefficient bits. */
int hdm7_fit_run(const hdm7_capture *capture, int first, int end, int mode, double out[8]);
/* A line's affine start (X, Y), x step and y step from the registers. */
void hdm7_line_geometry(const ppu_regs *r, int line, double start[2], double x_step[2], double y_step[2]);
uint64_t hdm7_vram_key(const uint16_t *vram);
int hdm7_wrap10(int d);

#ifdef __cplusplus
}
#endif

#endif
