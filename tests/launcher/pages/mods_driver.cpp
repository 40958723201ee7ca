// One launcher run whose host offers the ROM PATCH section, for the mods
// page's window tests: mods_driver <config.ini> <ROM> <patch cache folder>
// [<mods folder>]. The tests' fixture ROM is the one the host accepts; the
// desktop dialogs are installed (a fake zenity answers them). Without a mods
// folder the mod provider lists no packages and its commit logs the path it
// was given and accepts it; with one it is the mod runtime's own provider on
// that folder, for the game id "probe-game" with the fixture ROM as stock.
#include "host/desktop/desktop.h"
#include "launcher/window/window.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime_c.h"
#include "tests/launcher/pages/fixture_rom.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int package_count(void *) { return 0; }
int package_get(void *, int, mod_package_info *) { return 0; }

int commit(void *, const char *path)
{
    std::fprintf(stderr, "[driver] commit: %s\n", path ? path : "");
    return 1;
}

const char *no_error(void *) { return ""; }

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: mods_driver <config.ini> <rom> <patch cache folder>\n");
        return 2;
    }
    desktop_install_sdl_ui();
    char sha[65], crc[9];
    fixture_rom_identity(sha, crc);

    static mod_provider provider;
    provider.provider_package_count = package_count;
    provider.provider_package_get = package_get;
    provider.provider_commit = commit;
    provider.provider_error = no_error;
    provider.package_extension = ".snesmod";
    provider.package_label = "Vendrel mod package (.snesmod)";

    static launcher_host_config host;
    host.display_name = "Driver Game";
    host.console_label = "SUPER NINTENDO";
    host.console_family = "snes";
    host.config_path = argv[1];
    static std::string remembered = std::string(argv[1]) + ".rom.cfg";
    host.remembered_rom_file = remembered.c_str();
    host.mod_provider = &provider;
    if (argc > 4) {
        if (snes_mod_runtime_initialize_c(argv[4], "probe-game", sha) != 1) {
            std::fprintf(stderr, "mods_driver: the mod runtime did not start\n");
            return 2;
        }
        host.mod_provider = snes_mod_runtime_launcher_provider_c();
    }
    host.rom_patch_offered = 1;
    host.rom_patch_cache_dir = argv[3];
    host.rom_patch_info = "Pick an IPS, IPS32 or BPS patch for this ROM.";

    static uint8_t accepted[1][32];
    for (int i = 0; i < 32; ++i)
        accepted[0][i] = (uint8_t)std::strtoul(std::string(sha + 2 * i, 2).c_str(), nullptr, 16);
    host.accepted_sha256_list = accepted;
    host.accepted_sha256_count = 1;
    host.expected_crc32 = (uint32_t)std::strtoul(crc, nullptr, 16);
    host.has_expected_crc32 = 1;
    host.region_label = "USA";

    static launcher_settings settings;
    char rom[1024] = "";
    int action = run_window(nullptr, &settings, &host, argv[2], rom, sizeof rom);
    std::printf("[driver] action=%d rom=%s\n", action, rom);
    return 0;
}
