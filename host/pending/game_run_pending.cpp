#include "host/pending/game_run_pending.h"

extern "C" {

uint32_t statemenu_filter(uint32_t buttons) { return buttons; }
int statemenu_check_open(uint32_t, int) { return 0; }
int statemenu_is_open(void) { return 0; }
void statemenu_close(void) {}
void statemenu_input(uint32_t, double) {}
void statemenu_set_thumbnail(const uint32_t *, int, int) {}
void statemenu_set_capture(int (*)(uint32_t *, size_t, int *, int *)) {}
void statemenu_key(uint32_t, int) {}
int statemenu_picture(const uint32_t **pixels, int *width, int *height)
{
    if (pixels)
        *pixels = nullptr;
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    return 0;
}

void host_ingame_launcher(int *) {}

} // extern "C"
