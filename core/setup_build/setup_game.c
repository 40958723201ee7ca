/*
 * The game module of the setup build: no recompiled code is linked, so the
 * game entry only tells the player how to get a playable build.
 */
#include "core/snes.h"
#include "base/services.h"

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
    host_fatal("This is a setup build with no recompiled game code.\n"
               "Start it with --launcher and use \"Generate & rebuild\" with your own ROM; "
               "the rebuilt executable in build/ is the playable one.");
}
