// The title's desktop descriptor with the interpreter floor as its game:
// no ROM identity or mods target, and a draw hook that renders into
// whatever output the host's picture set-up gave the PPU. floor_play and
// the test probes start from it.
#ifndef VENDREL_TOOLS_FLOOR_PLAY_FLOOR_TITLE_H
#define VENDREL_TOOLS_FLOOR_PLAY_FLOOR_TITLE_H

#include "core/floor/floor.h"
#include "host/host.h"
#include "tools/floor_run/floor_game.h"

// info must outlive the run: the descriptor points at it.
inline vendrel_desktop_descriptor floor_title_descriptor(game_info *info)
{
    *info = floor_game_info;
    info->draw = interp_floor_render_frame;
    vendrel_desktop_descriptor d = vendrel_title_descriptor;
    d.rom_sha256 = nullptr;
    d.rom_crc32 = nullptr;
    d.mods_target_id = nullptr;
    d.game_info = info;
    return d;
}

#endif
