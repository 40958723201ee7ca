// Shared inside the DSP-1: the timing trace, the HLE's busy times and its
// busy countdown.
#pragma once

#include <algorithm>

#include "core/coprocessors/dsp1/dsp1.h"

namespace dsp1_detail {

// VENDREL_DSP1_TIMING_TRACE whose first character is "1"; read once.
bool trace_on();
// The trace's next stage: its start is now, and the stage count grows.
void trace_stage(dsp1_state *d);
// An instruction raised RQM from 0 to 1.
void trace_rqm_raised(dsp1_state *d);

// Busy countdowns of the HLE's protocol, in DSP cycles: after a byte that
// does not end its stage, after the last result, before a raster line that
// continues.
constexpr uint32_t kBusyByte = 2, kBusyResultsDone = 3, kBusyRasterLine = 121;

// Chooses between two busy times: `by_input` as the command's inputs decide;
// `longest` the longer whatever they are, so that one walk of every branch
// gives the bound below.
struct by_input {
    constexpr uint32_t operator()(bool first, uint32_t a, uint32_t b) const { return first ? a : b; }
};
struct longest {
    constexpr uint32_t operator()(bool, uint32_t a, uint32_t b) const { return std::max(a, b); }
};

// Busy time after the last parameter byte; Parameter and Project depend on
// their inputs (Project on the stored Parameter inputs too).
template <class Choose>
constexpr uint32_t busy_time(const dsp1_hle &h, uint8_t command, Choose pick)
{
    switch (command) {
    case 0x00: case 0x04: case 0x0C: case 0x20: return 4;
    case 0x08: case 0x18: return 6;
    case 0x0A: return 130;
    case 0x10: return 40;
    case 0x28: return 65;
    case 0x02: {
        const uint16_t fx = h.params[0], az = h.params[5];
        const uint32_t fx_0ee0 = pick(az == 0x8000, 505, pick(az == 0x00C0, 517, 521));
        return pick(fx == 0x0880, 529, pick(fx == 0x0800, 483, pick(fx == 0x0EE0, fx_0ee0, 503)));
    }
    case 0x06: {
        const uint16_t fx = h.parameter_inputs[0], az = h.parameter_inputs[5];
        const uint16_t x = h.params[0], y = h.params[1];
        const bool az_c0 = az == 0x00C0, az_8000 = az == 0x8000;
        const uint32_t low_x = pick(az_c0, 327, pick(az_8000, 339, 334));
        const uint32_t at_3680 = pick(az_c0, pick((y & 0x80) != 0, 351, 353), pick(az_8000, 353, 356));
        const uint32_t at_3808 = pick(az_c0, pick(y == 3024 || y == 2832, 346, pick(y == 2640, 342, 344)),
                                      pick(az_8000, 321, pick(y == 3024, 298, 338)));
        const uint32_t fx_0ee0 = pick(x <= 1072, low_x, pick(x == 3680, at_3680, pick(x == 3808, at_3808, 338)));
        return pick(fx == 0x0800, pick(y < 2832, 336, 334), pick(fx == 0x0EE0, fx_0ee0, 338));
    }
    default: return 2;
    }
}

constexpr uint32_t longest_busy()
{
    const dsp1_hle none{};
    uint32_t n = std::max({kBusyByte, kBusyResultsDone, kBusyRasterLine});
    for (unsigned command = 0; command < 256; command++)
        n = std::max(n, busy_time(none, (uint8_t)command, longest{}));
    return n;
}

// The longest busy countdown the HLE starts. Only time lowers it, so a
// loaded state with a longer one was not made by the chip.
constexpr uint32_t kLongestBusy = longest_busy();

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
