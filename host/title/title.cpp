// This title's descriptor and hooks.
#include "host/host.h"
#include "core/floor/floor.h"
#include "host/config/config.h"
#include "host/savestate/savestate.h"
#include "host/title/extras.h"
#include "host/title/title.h"
#include "host/update/update.h"
#include "launcher/launcher_types.h"

#include <cstdio>

namespace {

// The identity of the one dump this build is made for.
const char *const kRomSha256 = "3f9c0b7a5d1e6f24a8c9b0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1";
const char *const kRomCrc32 = "5A1C9E37";

// The runtime block of a save is put back after the machine's blocks only
// when this load's extra was taken.
bool g_extra_loaded;

void title_run_frame_thunk() { interp_floor_run_frame(); }
void title_draw_thunk() { interp_floor_render_frame(); }
// The console's reset (snes_reset calls on_reset last) starts the game
// again from its reset vector, as the restart hook does.
void title_restart_thunk() { interp_floor_reset_vector(); }
void title_save_extra_thunk(state_stream *s) { rbrs_write(s); }

int title_load_extra_thunk(state_stream *s, uint32_t version)
{
    const int ok = rbrs_read(s, version);
    g_extra_loaded = ok != 0;
    return ok;
}

void title_after_load_thunk(uint32_t)
{
    if (g_extra_loaded)
        rbrs_apply_deferred();
    g_extra_loaded = false;
}

const game_info kGameInfo = {
    "quarnel", nullptr, title_run_frame_thunk, title_draw_thunk, nullptr, "save", title_save_extra_thunk,
    title_load_extra_thunk, title_after_load_thunk, title_restart_thunk, title_restart_thunk, 0, 0, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

} // namespace

extern "C" {

// Runs once after config.ini is read: without a chosen renderer the game
// starts on OpenGL; then the release check, which may end the process.
void title_post_config(void)
{
    if (g_config.Renderer[0] == '\0') {
        std::snprintf(g_config.Renderer, sizeof g_config.Renderer, "opengl");
        g_config.OutputMethod = 2;
    }
    update_check("0.2.2");
}

void title_fill_launcher_profile(launcher_host_config *config)
{
    if (!config)
        return;
    config->renderer_hint = "Shaders need OpenGL: choosing one switches the renderer to OpenGL.";
    extras_fill_launcher_tab(config);
    config->update_toggle_label = "Check for updates on start";
    config->update_toggle_hint = "Look for a newer release on GitHub when the game starts and offer to install "
                                 "it. Save states and settings are kept.";
    config->update_toggle_get = update_check_on_start_get;
    config->update_toggle_set = update_check_on_start_set;
}

} // extern "C"

namespace {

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
    d.rom_replace = extras_patch_rom;
    d.after_state_load = title_after_state_load;
    d.launcher_profile = title_fill_launcher_profile;
    return d;
}

} // namespace

const vendrel_desktop_descriptor vendrel_title_descriptor = make_descriptor();
