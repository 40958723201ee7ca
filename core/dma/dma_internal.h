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
