// floor_play: this title's desktop program running a ROM image on the
// interpreter floor.
#include "tools/floor_play/floor_title.h"

namespace {

game_info g_info;
vendrel_desktop_descriptor g_descriptor;

} // namespace

int main(int argc, char **argv)
{
    g_descriptor = floor_title_descriptor(&g_info);
    return vendrel_desktop_main(&g_descriptor, argc, argv);
}
