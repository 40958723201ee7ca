// floor_play: this title's desktop program running a ROM image on the
// interpreter floor. The descriptor is the title's own without a ROM
// identity or mods target, and the draw hook renders into whatever output
// the host's picture set-up gave the PPU.
#include "core/floor/floor.h"
#include "host/host.h"
#include "tools/floor_run/floor_game.h"

namespace {

game_info g_info;
vendrel_desktop_descriptor g_descriptor;

} // namespace

int main(int argc, char **argv)
{
    g_info = floor_game_info;
    g_info.draw = interp_floor_render_frame;
    g_descriptor = vendrel_title_descriptor;
    g_descriptor.rom_sha256 = nullptr;
    g_descriptor.rom_crc32 = nullptr;
    g_descriptor.mods_target_id = nullptr;
    g_descriptor.game_info = &g_info;
    return vendrel_desktop_main(&g_descriptor, argc, argv);
}
