/*
 * The shadow renderer: a simplified floating-point model of the S-DSP's
 * voices that may stand in for the canonical output while it follows it.
 * Off unless a context is attached to a dsp_state and enabled.
 */
#ifndef VENDREL_APU_DSP_SHADOW_H
#define VENDREL_APU_DSP_SHADOW_H

#include <stdint.h>

#include "apu/dsp/dsp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DSP_SHADOW_POINTS 1024u

struct dsp_shadow_state {
    float follow[4]; /* canonical left, right, shadow left, right */
    float hist[2][DSP_SHADOW_POINTS][2];
    uint32_t points, samples;
    uint32_t failure_streak;
    float level_gain;
    uint8_t calibrated;
    float cal_ratios[3];
    uint32_t cal_count;
    uint8_t engaged;
    uint32_t required_good;
    uint32_t good_streak;
    uint64_t degradations;
    char report[160];
    float last_correlation, last_ratio;
    uint8_t low_correlation;
    uint32_t enabled;
};

/* A context that is enabled, not engaged, with gain 1 and the given number
 * of good verdicts required before it is trusted. */
void dsp_shadow_init(dsp_shadow_state *s, uint32_t required_good);
void dsp_shadow_check(dsp_shadow_state *s, const dsp_state *d, int left, int right, int *out_left, int *out_right);
void dsp_shadow_render(const dsp_shadow_state *s, const dsp_state *d, float *left, float *right);
int dsp_shadow_verdict(dsp_shadow_state *s, float cl, float cr, float sl, float sr);
bool dsp_shadow_measure(dsp_shadow_state *s, float cl, float cr, float sl, float sr, float *correlation,
                        float *level_ratio);

#ifdef __cplusplus
}
#endif

#endif
