/*
 * MSU-1: a data file and numbered 44.1 kHz PCM tracks behind $2000-$2007,
 * switched on by VENDREL_MSU1. Register access comes from the game thread,
 * mixing from the audio thread; both under the emulation lock. Valid C.
 */
#ifndef VENDREL_APU_MSU1_MSU1_H
#define VENDREL_APU_MSU1_MSU1_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MSU1_BASE_BYTES 1024
/* Track frames the mixer holds at once; longer blocks mix in parts. */
#define MSU1_SCRATCH_FRAMES 4096

typedef struct msu1_state {
    uint8_t enabled, rom_path_mode, base_known;
    char base[MSU1_BASE_BYTES];
    FILE *data;
    uint8_t data_tried;
    uint8_t seek[4];
    uint8_t track_low;
    /* The track last asked for through $2005 (valid once track_chosen is
     * set), open or found missing. */
    uint16_t track_number;
    uint8_t track_chosen;
    FILE *track;
    uint32_t loop_point;
    uint32_t audio_start;
    uint8_t playing, repeat, missing;
    uint8_t volume;
    double frac;
    int16_t carry[8][2];
    int carry_count;
    int16_t scratch[MSU1_SCRATCH_FRAMES][2];
} msu1_state;

void msu1_init(void);
void msu1_set_rom_path(const char *rom_path);
int msu1_active(void);
uint8_t msu1_read(uint16_t addr);
void msu1_write(uint16_t addr, uint8_t value);
void msu1_open_track(uint16_t track);
void msu1_detect_pack(void);
void msu1_mix(int16_t *out, int frames);
const msu1_state *msu1_get(void);

#ifdef __cplusplus
}
#endif

#endif
