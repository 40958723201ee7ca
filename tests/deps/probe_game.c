/*
 * What a game module supplies (generated code, the setup build's or a
 * stand-in), for the probes of the libraries above the machine core: the
 * program carries one, so the libraries do not declare it.
 */
#include "core/snes.h"

snes_machine *g_snes;
ppu_state *g_ppu;
dma_state *g_dma;
snes_cpu_regs *g_cpu;
uint8_t *g_sram;
int32_t g_sram_size;
const uint8_t *g_rom_fallback;

uintptr_t SnesInit(const uint8_t *rom, size_t size)
{
    (void)rom;
    (void)size;
    return 0;
}
