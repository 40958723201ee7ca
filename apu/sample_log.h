// One sample of the per-sample S-DSP with the VENDREL_DSP_LOG line of the
// ENDX bits it set, wherever the sample is made: the stepping's 32-cycle
// boundaries and the $F3 catch-up inside an instruction.
#ifndef VENDREL_APU_SAMPLE_LOG_H
#define VENDREL_APU_SAMPLE_LOG_H

#include "apu/apu.h"
#include "apu/switches.h"

// The logged sample, out of line; `clock` is the SPC clock of its cycle.
void apu_sample_with_log(apu_state *a, uint64_t clock);

inline void apu_sample(apu_state *a, uint64_t clock)
{
    if (apu_switches::get().dsp_log) [[unlikely]]
        apu_sample_with_log(a, clock);
    else
        dsp_sample(a->dsp);
}

#endif
