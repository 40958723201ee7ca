// Helpers shared by the DMA files: the owner's bus, cartridge and PPU.
#ifndef VENDREL_CORE_DMA_DMA_INTERNAL_H
#define VENDREL_CORE_DMA_DMA_INTERNAL_H

#include "core/dma/dma.h"
#include "core/machine/machine.h"

namespace dma_detail {

inline snes_machine *machine_of(const dma_state *dma) { return dma->machine ? dma->machine : g_snes; }

inline ppu_state *ppu_of(const dma_state *dma)
{
    snes_machine *m = machine_of(dma);
    return m && m->ppu ? m->ppu : g_ppu;
}

inline snes_cart *cart_of(const dma_state *dma)
{
    snes_machine *m = machine_of(dma);
    return m ? m->cart : nullptr;
}

inline uint32_t full_address(uint8_t bank, uint16_t addr) { return (uint32_t)bank << 16 | addr; }

// What the A-bus side of a DMA unit cannot reach: in the system banks, the
// B bus ($2100-$21FF), the DMA registers ($4300-$437F), MDMAEN and HDMAEN.
inline bool a_bus_unreachable(uint8_t bank, uint16_t addr)
{
    if (bank & 0x40)
        return false;
    return (addr >= 0x2100 && addr <= 0x21FF) || (addr >= 0x4300 && addr <= 0x437F) || addr == 0x420B ||
           addr == 0x420C;
}

// Debug lines are capped per kind for the whole process.
inline bool take_line(int &counter, int cap)
{
    if (counter >= cap)
        return false;
    counter++;
    return true;
}

} // namespace dma_detail

#endif
