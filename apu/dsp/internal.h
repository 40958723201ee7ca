// Helpers shared by the S-DSP's translation units.
#ifndef VENDREL_APU_DSP_INTERNAL_H
#define VENDREL_APU_DSP_INTERNAL_H

#include <cstdint>

#include "apu/dsp/dsp.h"

namespace dsp_detail {

inline int clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

inline uint16_t rd16(const uint8_t *ram, uint16_t addr)
{
    return static_cast<uint16_t>(ram[addr] | (ram[static_cast<uint16_t>(addr + 1)] << 8));
}
inline void wr16(uint8_t *ram, uint16_t addr, uint16_t v)
{
    ram[addr] = static_cast<uint8_t>(v);
    ram[static_cast<uint16_t>(addr + 1)] = static_cast<uint8_t>(v >> 8);
}

// Process-wide interpolation state (one for all S-DSP instances).
struct interp_state {
    int mode;
    bool sinc_built;
    int sinc_builds;
    float sinc[256][8];
    int32_t alt_output[8];
    int16_t history[8][19];
};
extern interp_state g_interp;

// Counter phase for a period from the rate table (period 0: never used).
extern uint16_t g_offset_by_period[2049];
void build_period_lookup();

// Both forms' ring store; skipped while output is suppressed.
void ring_store(dsp_state *d, int left, int right);

} // namespace dsp_detail

#endif
