// The H/V counter latch, OPHCT/OPVCT and the two status registers, and the
// machine values they read.
#include "ppu/ppu_internal.h"

extern "C" {
// Latches the current horizontal and vertical counters into a PPU and answers reads of registers
// 0x3C to 0x3F from that state. The ppu_machine link supplies the live values, each from its
// callback when one is set and from the plain field otherwise. Reading 0x3F also resets the byte
// order of the two counter reads.
ppu_machine_link ppu_machine;
}

uint16_t ppu_machine_line()
{
    return ppu_machine.get_line ? ppu_machine.get_line() : ppu_machine.line;
}

uint16_t ppu_machine_hclock()
{
    return ppu_machine.get_hclock ? ppu_machine.get_hclock() : ppu_machine.hclock;
}

bool ppu_machine_latch_enabled()
{
    return ppu_machine.get_latch_enable ? ppu_machine.get_latch_enable() != 0
                                        : ppu_machine.latch_enable != 0;
}

uint32_t ppu_machine_frame()
{
    return ppu_machine.get_frame ? ppu_machine.get_frame() : ppu_machine.frame;
}

void ppu_counter_latch(ppu_state *ppu)
{
    // While latching is disabled the earlier values and the latched flag stay as they were.
    if (!ppu_machine_latch_enabled())
        return;
    if (ppu->hv_latch) {
        ppu->hv_latch(&ppu->h_latch, &ppu->v_latch);
    } else {
        // Four clocks make one horizontal step, so a clock of 700 latches 175.
        ppu->h_latch = static_cast<uint16_t>(ppu_machine_hclock() / 4);
        ppu->v_latch = ppu_machine_line();
    }
    ppu->counter_latched = 1;
}

uint8_t ppu_counter_read(ppu_state *ppu, uint8_t address)
{
    switch (address) {
    case 0x3C: {
        // The first read gives the low byte and the second bit 8: 0x0123 reads as 0x23, then 0x01.
        uint8_t v = ppu->ophct_flip ? static_cast<uint8_t>((ppu->h_latch >> 8) & 1)
                                    : static_cast<uint8_t>(ppu->h_latch);
        ppu->ophct_flip ^= 1;
        return v;
    }
    case 0x3D: {
        uint8_t v = ppu->opvct_flip ? static_cast<uint8_t>((ppu->v_latch >> 8) & 1)
                                    : static_cast<uint8_t>(ppu->v_latch);
        ppu->opvct_flip ^= 1;
        return v;
    }
    case 0x3E:
        return static_cast<uint8_t>(((ppu->time_over ? 1 : 0) << 7) |
                                    ((ppu->range_over ? 1 : 0) << 6) | 1);
    case 0x3F: {
        uint8_t v = static_cast<uint8_t>(((ppu->interlace_field ? 1 : 0) << 7) |
                                         ((ppu->counter_latched ? 1 : 0) << 6) | 3);
        ppu->ophct_flip = 0;
        ppu->opvct_flip = 0;
        // The result was built beforehand, so this read still reports the latch and the next does
        // not.
        ppu->counter_latched = 0;
        return v;
    }
    default: return 0;
    }
}
