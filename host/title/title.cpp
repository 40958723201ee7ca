// This title's descriptor and hooks.
#include "host/host.h"
#include "host/config/config.h"

#include <cstdio>

namespace {

// The identity of the one dump this build is made for.
const char *const kRomSha256 = "3f9c0b7a5d1e6f24a8c9b0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1";
const char *const kRomCrc32 = "5A1C9E37";

// Runs once after config.ini is read: without a chosen renderer the game
// starts on OpenGL.
void title_post_config()
{
    if (g_config.Renderer[0] == '\0') {
        std::snprintf(g_config.Renderer, sizeof g_config.Renderer, "opengl");
        g_config.OutputMethod = 2;
    }
}

const game_info kGameInfo = {
    "quarnel", nullptr, nullptr, nullptr, nullptr, "save", nullptr, nullptr, nullptr, nullptr, nullptr,
    0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

vendrel_desktop_descriptor make_descriptor()
{
    vendrel_desktop_descriptor d = {};
    d.display_name = "Quarnel in Skarrow";
    d.title = "Quarnel in Skarrow";
    d.region_label = "USA";
    d.rom_file_hint = "Quarnel in Skarrow (USA).sfc";
    d.rom_sha256 = kRomSha256;
    d.rom_crc32 = kRomCrc32;
    d.mods_target_id = "quarnel-in-skarrow";
    d.version = "0.2.2";
    d.game_info = &kGameInfo;
    d.player_count = 2;
    d.shader_support = 1;
    d.in_game_launcher = 1;
    d.post_config = title_post_config;
    return d;
}

} // namespace

const vendrel_desktop_descriptor vendrel_title_descriptor = make_descriptor();
