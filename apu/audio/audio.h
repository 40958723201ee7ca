/*
 * Audio output: turns the S-DSP ring into output blocks at the device rate
 * (fill-driven resampling, priming, fades), then mixes the MSU-1 track and
 * the sample voices on top. Runs on the audio thread under the emulation
 * lock. Valid C.
 */
#ifndef VENDREL_APU_AUDIO_AUDIO_H
#define VENDREL_APU_AUDIO_AUDIO_H

#include <stdint.h>

#include "apu/dsp/dsp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AUDIO_PRIME_FRAMES 2136
#define AUDIO_FADE_FRAMES 64
#define AUDIO_SAMPLE_SLOTS 64
#define AUDIO_SAMPLE_VOICES 8

typedef struct audio_resampler {
    uint8_t priming;
    double smoothed_fill; /* -1: no fill seen yet */
    double frac;
    uint8_t fade_in;
    int fade_in_count;
    int fade_out;
    int16_t held[2];
} audio_resampler;

typedef struct sample_slot {
    const int16_t *data;
    uint32_t frames;
    uint32_t rate;
    uint32_t channels;
} sample_slot;

typedef struct sample_voice {
    int32_t slot;
    uint64_t position; /* 32.32 frames */
    int32_t volume;    /* percent */
    int32_t rate;      /* 1/1024 steps; <= 0 counts as 1024 */
    int32_t loop;
    uint32_t loop_start, loop_end;
} sample_voice;

/* Slots 1..64 live at index 0..63. */
extern sample_slot sample_slots[AUDIO_SAMPLE_SLOTS];
extern sample_voice sample_voices[AUDIO_SAMPLE_VOICES];

/* The output device's sample rate (8,000-192,000 Hz; others are ignored;
 * 32,040 until set). The machine's snes_set_audio_output_rate sets it. */
void audio_set_output_rate(double rate);
double audio_output_rate(void);

void audio_mix(int16_t *out, int frames, int channels);
void audio_pull_dsp(dsp_state *ring, int16_t *out, int frames);
void audio_fill_underflow(int16_t *out, int frames);
void audio_mix_voices(int16_t *out, int frames, int rate, int channels);
int sample_voice_interpolate(const sample_slot *slot, uint32_t frame, uint32_t fraction, int channel);
void audio_voices_reset(void);
/* Console reset and normal state loads: resampler back to priming (the
 * held frame stays, so the output fades from it). */
void audio_output_reset(void);
const audio_resampler *audio_resampler_get(void);

#ifdef __cplusplus
}
#endif

#endif
