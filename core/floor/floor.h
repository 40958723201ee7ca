/*
 * The interpreter floor: runs whole guest frames on the interpreter bridge
 * (the reset vector first, then each frame from the vertical blank with the
 * NMI handler up to the start of line 225) and draws the frame afterwards by
 * replaying the raster log line by line with HDMA.
 *
 * A title that runs on the floor names these routines as its game_info
 * frame, draw and restart hooks, the restart also as its console-reset hook.
 */
#ifndef VENDREL_CORE_FLOOR_FLOOR_H
#define VENDREL_CORE_FLOOR_FLOOR_H

#include <stdbool.h>
#include <stdint.h>

#include "core/snes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Where the guest continues at the next bridge run (0: not started), and the
 * WAI carried across frames. */
extern uint32_t g_interp_floor_pc;
extern uint8_t g_interp_floor_waiting;

/* The S-CPU IRQ line: the machine's timer IRQ flag, or the IRQ output of the
 * cartridge's GSU, Cx4 or SA-1. */
bool snes_cpu_irq_line(void);

void interp_floor_interrupt(uint16_t vector, uint64_t frame_end);
void interp_floor_run_frame(void);
/* Draws into the PPU's output; with the machine's render-skip flag set the
 * lines run without one and the picture stays as it was. */
void interp_floor_render_frame(void);
/* The console's reset as the floor sees it: the next frame starts the guest
 * at its reset vector, with the CPU in its reset state (emulation mode,
 * interrupts off) and nothing kept of where the old program was: the floor
 * PC, the WAI it carried, and the bridge's resume address, yield flag and
 * STP. The machine's own reset (snes_reset) calls it through the title's
 * on_reset; a title or tool with a reset of its own calls it too. */
void interp_floor_reset_vector(void);

#ifdef __cplusplus
}
#endif

#endif
