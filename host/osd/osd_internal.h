// What the canvas primitives share with the on-screen display.
#ifndef VENDREL_HOST_OSD_INTERNAL_H
#define VENDREL_HOST_OSD_INTERNAL_H

#include "host/osd/osd.h"

// The display's own text: every character from 32 to 126 as itself, anything
// else as "?" (the canvas text knows only space to "Z").
void osd_draw_text(uint32_t *px, int cw, int ch, int x, int y, const char *text, uint32_t colour, int scale);

#endif
