// A title for the game-run tests: floor_play's descriptor with eight
// players (the multitap's seats) and an SPC player whose creation and
// reset calls show on stderr.
#include "core/machine/state.h"
#include "host/host.h"
#include "tools/floor_play/floor_title.h"

#include <cstdio>

namespace {

game_info g_info;
vendrel_desktop_descriptor g_descriptor;

struct probe_player {
    snes_spc_player base;
    int resets;
};

void probe_reset(snes_spc_player *player, int32_t arg)
{
    auto *p = reinterpret_cast<probe_player *>(player);
    std::fprintf(stderr, "[title_probe] SPC player reset %d (%d)\n", (int)arg, ++p->resets);
    std::fflush(stderr);
}

const snes_spc_player_ops kOps = {{nullptr, nullptr}, probe_reset};
probe_player g_player = {{&kOps}, 0};

void *make_player()
{
    std::fprintf(stderr, "[title_probe] SPC player created\n");
    return &g_player;
}

} // namespace

int main(int argc, char **argv)
{
    g_descriptor = floor_title_descriptor(&g_info);
    g_descriptor.player_count = 8;
    g_descriptor.spc_player_factory = make_player;
    return vendrel_desktop_main(&g_descriptor, argc, argv);
}
