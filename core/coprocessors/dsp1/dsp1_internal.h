// Shared inside the DSP-1: the timing trace and the HLE's busy countdown.
#pragma once

#include "core/coprocessors/dsp1/dsp1.h"

namespace dsp1_detail {

// VENDREL_DSP1_TIMING_TRACE whose first character is "1"; read once.
bool trace_on();
// The trace's next stage: its start is now, and the stage count grows.
void trace_stage(dsp1_state *d);
// An instruction raised RQM from 0 to 1.
void trace_rqm_raised(dsp1_state *d);

// The HLE's busy countdown drops by `cycles`; reaching 0 sets RQM.
inline void hle_spend(dsp1_state *d, uint64_t cycles)
{
    dsp1_hle &h = d->hle_state;
    if (!h.busy)
        return;
    if (cycles >= h.busy) {
        h.busy = 0;
        d->rqm = 1;
    } else {
        h.busy -= (uint32_t)cycles;
    }
}

} // namespace dsp1_detail
