#include "host/pending/game_run_pending.h"

extern "C" {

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
