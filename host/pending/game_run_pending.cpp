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

int script_load(const char *) { return 0; }
int script_step(uint32_t, uint32_t *pad_bits, uint32_t *port_bits)
{
    if (pad_bits)
        *pad_bits = 0;
    if (port_bits)
        *port_bits = 0;
    return 0;
}
const host_wram_poke *script_pokes(size_t *count)
{
    if (count)
        *count = 0;
    return nullptr;
}

void framedump(const char *) {}
void frame_bmp_dump(const uint32_t *, int, int, uint32_t) {}

} // extern "C"
