// A title for the game-run tests: floor_play's descriptor with eight
// players, the seats a multitap offers.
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
    g_descriptor.player_count = 8;
    return vendrel_desktop_main(&g_descriptor, argc, argv);
}
