// Line driver (filled in by the renderer).
#include "ppu/ppu_internal.h"

extern "C" void ppu_draw_line(ppu_state *ppu, int line) { (void)ppu; (void)line; }
extern "C" void ppu_obj_track_motion(ppu_state *ppu, int line) { (void)ppu; (void)line; }
extern "C" void ppu_refresh_mosaic_table(ppu_state *ppu) { (void)ppu; }
