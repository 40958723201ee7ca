// A title for the launcher tests: the desktop main with a descriptor whose
// identity (LAUNCHER_TITLE_SHA256, LAUNCHER_TITLE_CRC32) a test's fixture ROM
// matches, on the stand-in game code.
#include "host/host.h"
#include "tests/stand_in/game_stand_in.h"

#include <cstdlib>

int main(int argc, char **argv)
{
    static vendrel_desktop_descriptor d = {};
    d.display_name = "Launcher Title";
    d.game_info = &stand_in_game;
    d.rom_sha256 = std::getenv("LAUNCHER_TITLE_SHA256");
    d.rom_crc32 = std::getenv("LAUNCHER_TITLE_CRC32");
    return vendrel_desktop_main(&d, argc, argv);
}
