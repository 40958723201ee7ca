// Runs one launcher run with a fake SNES host for the launcher window tests:
// launcher_driver [--shared-sdl] [--in-game] [--fixture-rom] <config.ini> [<initial ROM>]. The host's
// mod provider has one feature whose content import takes two seconds.
// --shared-sdl runs the launcher as the in-game one does, on a running
// game's SDL (and the clipboard is printed after the run); --in-game marks
// the host configuration in-game; --fixture-rom makes the tests' fixture ROM
// the one the host accepts.
#include "launcher/window/window.h"
#include "mods/mod_provider.h"
#include "tests/launcher/pages/fixture_rom.h"

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int feature_count(void *) { return 1; }

int feature_get(void *, int index, mod_feature_info *out)
{
    if (index != 0)
        return 0;
    std::snprintf(out->feature_id, sizeof out->feature_id, "%s", "pack");
    std::snprintf(out->package_id, sizeof out->package_id, "%s", "demo");
    return 1;
}

int import_content(void *, const char *, const char *, const char *resource, const char *, const char *,
                   mod_provider_job_progress_fn, void *, char *message, int message_size)
{
    std::fprintf(stderr, "[driver] import started: %s\n", resource);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::snprintf(message, (size_t)message_size, "%s", "imported");
    std::fprintf(stderr, "[driver] import finished\n");
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    bool shared = false, in_game = false, fixture = false;
    while (argc > 1 && argv[1][0] == '-' && argv[1][1] == '-') {
        shared = shared || std::strcmp(argv[1], "--shared-sdl") == 0;
        in_game = in_game || std::strcmp(argv[1], "--in-game") == 0;
        fixture = fixture || std::strcmp(argv[1], "--fixture-rom") == 0;
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: launcher_driver <config.ini> [<rom>]\n");
        return 2;
    }
    static mod_provider provider;
    provider.provider_feature_count = feature_count;
    provider.provider_feature_get = feature_get;
    provider.provider_import_content = import_content;

    static launcher_host_config host;
    host.display_name = "Driver Game";
    host.console_label = "SUPER NINTENDO";
    host.console_family = "snes";
    host.config_path = argv[1];
    host.vsync_offered = 1;
    host.mod_provider = &provider;
    host.in_game = in_game ? 1 : 0;
    static uint8_t accepted[1][32];
    if (fixture) {
        char sha[65], crc[9];
        fixture_rom_identity(sha, crc);
        for (int i = 0; i < 32; ++i)
            accepted[0][i] = (uint8_t)std::strtoul(std::string(sha + 2 * i, 2).c_str(), nullptr, 16);
        host.accepted_sha256_list = accepted;
        host.accepted_sha256_count = 1;
        host.expected_crc32 = (uint32_t)std::strtoul(crc, nullptr, 16);
        host.has_expected_crc32 = 1;
        host.region_label = "USA";
        static std::string variant = fixture_sha256_hex(fixture_rom_variant_bytes());
        static launcher_catalog_row catalogue[1] = {{"Quarnel in Skarrow (Beta)", variant.c_str(), nullptr, nullptr, 0,
                                                     nullptr}};
        host.rom_catalog = catalogue;
        host.rom_catalog_count = 1;
    }
    static launcher_settings settings;
    char rom[1024] = "";
    if (shared)
        launcher_set_shared_sdl(1);
    int action = run_window(nullptr, &settings, &host, argc > 2 ? argv[2] : nullptr, rom, sizeof rom);
    std::printf("[driver] action=%d rom=%s\n", action, rom);
    if (shared) {
        launcher_set_shared_sdl(0);
        std::printf("[driver] SDL video still up: %d\n", SDL_WasInit(SDL_INIT_VIDEO) ? 1 : 0);
        char *clip = SDL_GetClipboardText();
        std::printf("[driver] clipboard=%s\n", clip ? clip : "");
        SDL_free(clip);
    }
    return 0;
}
