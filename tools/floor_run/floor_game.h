/*
 * A game module of ours that runs any ROM image on the interpreter floor:
 * it supplies SnesInit, the core pointers and a game_info whose frame, draw
 * and restart hooks are the floor's routines and whose extra-state hooks
 * carry the runtime block in save states (prefix "save": saves/save3.sav). floor_run and the ROM tests
 * link it where a rebuilt game would link its generated code.
 */
#ifndef VENDREL_TOOLS_FLOOR_RUN_FLOOR_GAME_H
#define VENDREL_TOOLS_FLOOR_RUN_FLOOR_GAME_H

#include <stddef.h>
#include <stdint.h>

#include "core/snes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FLOOR_GAME_WIDTH 256
#define FLOOR_GAME_HEIGHT 224

extern const game_info floor_game_info;

/* Copier header stripped when the size is 512 more than a multiple of 1024;
 * returns the image offset. */
size_t floor_game_header_skip(size_t size);
/* 2 for HiROM, 1 for LoROM, chosen from the internal header's checksum pair
 * and map-mode byte (LoROM when neither looks valid). */
int floor_game_pick_map(const uint8_t *image, size_t size);
/* The mapper kind of a DSP-1 (LoROM or HiROM), Cx4 or S-DD1 cartridge from
 * the internal header's map-mode and cartridge-type bytes; 0 for others. */
int floor_game_dsp1_cx4_sdd1_kind(uint8_t map_mode, uint8_t cart_type);
/* Why the last SnesInit failed (empty when it did not). */
const char *floor_game_error(void);

/* The frame drawn by the last draw call: 256 x 224 pixels, 0x00RRGGBB. */
const uint32_t *floor_game_pixels(void);
/* Memories for dumps: VRAM (65,536 bytes), CGRAM (512 bytes), battery SRAM. */
const uint8_t *floor_game_vram(void);
const uint8_t *floor_game_cgram(void);
const uint8_t *floor_game_sram(size_t *size);

/* The console's reset button: the CPU and the $4200 interrupt and joypad
 * enables return to their power-on state and the next frame starts at the
 * reset vector; memories are kept. */
void floor_game_reset(void);

/* Runs n frames with no buttons pressed, each followed by the draw hook as
 * the host does; the picture of the last one is written to the pixels when
 * picture is nonzero. */
void floor_game_run(uint32_t frames, int picture);
/* The draw hook alone, with or without writing the picture (none while the
 * machine's render-skip flag is 1). */
void floor_game_draw(int picture);
/* One frame with the given input word, then the draw hook. */
void floor_game_run_input(uint32_t input, int picture);

#ifdef __cplusplus
}
#endif

#endif
