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

/* No game code here: the launcher opens with the first-run setup and the
 * setup needs a generate run. */
int host_game_code_linked(void) { return 0; }

uintptr_t SnesInit(const uint8_t *rom, size_t size)
{
    (void)rom;
    (void)size;
    /* Outside a setup pack the launcher offers no "Generate & rebuild" to
     * point to: say what is missing instead. Either way the stop is by
     * design, not a crash. */
    if (host_setup_pack() == 0)
        host_stop("This is a setup build with no recompiled game code.\n"
                  "This folder is not a setup pack, so its launcher has no \"Generate & rebuild\". A setup pack "
                  "is the title's project folder: this program with its assets/ folder beside it, "
                  "vendrel/vendrel_cli.py (the title's generator), dravik/bank00.cfg and the title's CMake project; "
                  "it comes with the title's distribution. Start the program there with --launcher and use "
                  "\"Generate & rebuild\" with your own ROM.");
    host_stop("This is a setup build with no recompiled game code.\n"
              "Start it with --launcher and use \"Generate & rebuild\" with your own ROM; "
              "the rebuilt executable in build/ is the playable one.");
}
