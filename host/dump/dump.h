/*
 * Pictures and machine state written to files for comparing runs: single
 * BMP pictures and BMP series (the VENDREL_FRAME_BMP switches), the
 * per-frame set of --framedump, and the state dump of one moment (the
 * script's dump command). Diagnostics only: a file that cannot be written
 * is reported and the game goes on. Every file is written to "<name>.tmp"
 * first and then renamed, so none is ever left half-written.
 */
#ifndef VENDREL_HOST_DUMP_DUMP_H
#define VENDREL_HOST_DUMP_DUMP_H

#include <stddef.h>
#include <stdint.h>

#include "core/snes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A 32-bit top-down BMP of packed pixels (blue lowest); 1 when written,
 * 0 (and nothing on disk) when the file could not be made. */
int bmp_write32(const char *path, const uint32_t *pixels, int width, int height);

/* The present path's plain copy of the picture into the presenter's frame,
 * then the VENDREL_FRAME_BMP switches with the frame number. */
void frame_bmp_dump(uint32_t *dst, int dst_row_bytes, const uint32_t *picture, int picture_row_bytes, int width,
                    int height, uint32_t frame);

/* --framedump <folder>: starts the per-frame dump. */
void framedump(const char *folder);
/* The machine core's frame-capture hook while the frame dump runs. */
void framedump_frame(uint32_t frame, const uint8_t *wram);
/* The present path's part, with the frame number of the picture. */
void framedump_bmp(uint32_t frame, const uint32_t *pixels, int row_bytes, int width, int height);
void framedump_video(uint32_t frame, const ppu_state *ppu);

/* The 13 files of one moment, named folder/name.<suffix> ("name.<suffix>"
 * in the working folder when the folder is empty). pixels may be null.
 * 0 when every file was written; 2 when the audio-port file was not, else 1
 * when any other was not (each missing file is named on stderr with the
 * reason). */
int state_dump(const char *folder, const char *name, const uint32_t *pixels, int row_bytes, int margin, int height,
               uint32_t frame);

/* Test support: forget the switches read and the frame dump's settings. */
void dump_reset_for_test(void);

#ifdef __cplusplus
}
#endif

#endif
