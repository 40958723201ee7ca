// What the canvas primitives share with the on-screen display.
#ifndef VENDREL_HOST_OSD_INTERNAL_H
#define VENDREL_HOST_OSD_INTERNAL_H

#include "host/osd/osd.h"

// The display's own text: every character from 32 to 126 as itself, anything
// else as "?" (the canvas text knows only space to "Z").
void osd_draw_text(uint32_t *px, int cw, int ch, int x, int y, const char *text, uint32_t colour, int scale);

// The scaled blit of canvas_blit_scaled; onto a separate layer (with an alpha
// of its own) the colour blends the same way and the alpha accumulates,
// a + layer alpha x (255 - a) / 255, instead of becoming opaque.
void canvas_blit_scaled_onto(uint32_t *px, size_t pitch, int cw, int ch, const uint32_t *src, int sw, int sh, int x,
                             int y, int w, int h, bool layer);

#endif
