// The setup program built for the tests: the title's descriptor, except that
// the one ROM it accepts is the tests' fixture ROM.
#include "host/host.h"
#include "tests/launcher/pages/fixture_rom.h"

namespace {

char g_sha256[65];
char g_crc32[9];

const game_info kGameInfo = {
    "quarnel", nullptr, nullptr, nullptr, nullptr, "save", nullptr, nullptr, nullptr, nullptr, nullptr,
    0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

vendrel_desktop_descriptor make_descriptor()
{
    fixture_rom_identity(g_sha256, g_crc32);
    vendrel_desktop_descriptor d = {};
    d.display_name = "Quarnel in Skarrow";
    d.title = "Quarnel in Skarrow";
    d.region_label = "USA";
    d.rom_file_hint = "Quarnel in Skarrow (USA).sfc";
    d.rom_sha256 = g_sha256;
    d.rom_crc32 = g_crc32;
    d.mods_target_id = "quarnel-in-skarrow";
    d.version = "0.2.2";
    d.game_info = &kGameInfo;
    d.player_count = 2;
    d.in_game_launcher = 1;
    return d;
}

} // namespace

const vendrel_desktop_descriptor vendrel_title_descriptor = make_descriptor();

int main(int argc, char **argv) { return host_process_entry(argc, argv); }
