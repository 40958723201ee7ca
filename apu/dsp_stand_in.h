/*
 * Stand-in S-DSP: keeps the register files and counts what the APU asks of
 * each form, so the APU's stepping can be checked before the real S-DSP
 * exists. It produces no sound. The real S-DSP replaces apu/dsp/ and this
 * header with the same operations (declared in apu/apu.h).
 */
#ifndef VENDREL_APU_DSP_STAND_IN_H
#define VENDREL_APU_DSP_STAND_IN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct dsp_state {
    uint8_t *ram;
    uint8_t regs[128];       /* per-sample register file */
    uint8_t clock_regs[128]; /* per-clock register file */
    uint8_t clock_step;      /* 0..31; a sample leaves at step 27 */
    uint32_t produced;       /* samples from either form */
    uint32_t sample_calls, clock_calls;
    uint32_t to_clock, to_sample; /* hand-overs */
    uint64_t last_sample_counter; /* APU cycle counter of the latest sample */
};

/* Tests tell the stand-in which APU cycle counter the next call belongs to. */
void dsp_stand_in_set_counter_source(const uint32_t *cycle_counter);
/* Per-clock form on or off (default: VENDREL_DSP_PER_CLOCK). */
void dsp_stand_in_force_per_clock(int on);

#ifdef __cplusplus
}
#endif

#endif
