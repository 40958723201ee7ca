// Before a launcher run: the runtime settings into a fresh launcher_settings
// record, and the description of this title (profile, texts, identity,
// catalogue, offered settings, renderer list, mods, rebuild pipeline) into a
// fresh launcher_host_config.
#include "launcher/bridge/bridge.h"
#include "launcher/bridge/bridge_internal.h"

#include "codegen/codegen.h"
#include "host/config/config.h"
#include "host/desktop/desktop.h"
#include "host/host.h"
#include "host/input/input.h"
#include "host/rom/rom.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime_c.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *const kRomHint = "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming "
                             "a file does not change which dump it is.";
const char *const kAspects[] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
const char *const kAspectHint = "4:3 recreates a traditional TV. 8:7 uses square pixels. 1:1 presents the native "
                                "picture in a square. Also controls pixel proportions in adaptive widescreen.";

// Owned by the bridge: the texts and tables the host configuration points
// to live until the next prepare.
char g_region_label[64];
uint8_t g_expected_sha256[32];
launcher_catalog_row *g_catalog;
mod_provider g_previous_provider;
mod_provider g_wrapped_provider;

int display_aspect_of(int runtime) { return runtime >= 3 ? 0 : runtime; }

// The in-game launcher gets no pads from config.ini: each gamepad player
// is shown on the pad the run gives it (its number and GUID, so that an
// unchanged row applied back names that same pad), or, with its slot free,
// on the GUID it chose, for the launcher to find among the attached pads.
void prepare_running_pads(launcher_settings *s)
{
    for (int p = 0; p < 8; ++p) {
        if (s->SourceP[p] != 2)
            continue;
        const host_pad_slot *slot = host_pad_slot_get(p + 1);
        if (slot && slot->joystick_id >= 0) {
            s->gamepad_index[p] = slot->joystick_id + 1;
            host_pad_slot_guid(p + 1, s->Guid[p], sizeof s->Guid[p]);
        } else {
            s->gamepad_index[p] = 0;
            std::snprintf(s->Guid[p], sizeof s->Guid[p], "%s", host_chosen_gamepad_guid(p + 1));
        }
    }
}

void prepare_settings(launcher_settings *s, const vendrel_desktop_descriptor *d, int in_game)
{
    std::memset(s, 0, sizeof *s);
    const config_settings &c = g_config;
    s->OutputMethod = c.OutputMethod;
    s->WindowScale = c.WindowScale ? c.WindowScale : 2;
    // The launcher edits the player's setting, which the start-up launcher
    // reads from config.ini as well: a run's own full screen is not it.
    s->Fullscreen = config_own_fullscreen();
    s->IgnoreAspectRatio = c.IgnoreAspectRatio;
    s->LinearFiltering = c.LinearFiltering;
    s->DisplayAspect = display_aspect_of(c.DisplayAspect);
    if (c.Shader)
        std::snprintf(s->Shader, sizeof s->Shader, "%s", c.Shader);

    s->EnableAudio = c.EnableAudio;
    s->AudioFreq = c.AudioFreq;
    s->Volume = c.Volume;

    // A mode config.ini gives stays. Otherwise the row shows what the run
    // plays the player on: its own source, or, for a source of 0 (players 2
    // to 8 start so), the pad its flag gives it. So player 1 keeps the
    // keyboard it plays on beside a pad (a connected pad is no choice of the
    // player's), and an untouched row applied back moves no player.
    for (int p = 0; p < 8; ++p) {
        if (config_player_mode_explicit(p) || c.Source[p] != 0)
            s->SourceP[p] = c.Source[p];
        else
            s->SourceP[p] = c.EnableGamepad[p] ? 2 : 0;
    }
    if (in_game)
        prepare_running_pads(s);
    const int percent = (int)(((int64_t)c.GamepadDeadzone * 100 + 16383) / 32767);
    for (int p = 0; p < 8; ++p)
        s->Deadzone[p] = percent;

    s->SkipLauncher = c.SkipLauncher;
    s->Msu1Enabled = 0;
    s->FrameBlend = c.FrameBlend ? 1 : 0;
    s->RunAhead = c.RunAhead;
    s->VSync = c.VSync == 0 ? 2 : c.VSync == 2 ? 3 : 1;
    s->renderer_index = host_renderer_index();
    if (d && d->rewind_support) {
        s->Enabled = c.RewindEnabled;
        s->Depth = c.RewindDepth;
        s->Interval = c.RewindInterval;
    }
}

void build_catalogue(launcher_host_config *h, const vendrel_desktop_descriptor *d)
{
    std::free(g_catalog);
    g_catalog = nullptr;
    const int count = (d->rom_catalog && d->rom_catalog_count > 0) ? d->rom_catalog_count : 0;
    if (count)
        g_catalog = static_cast<launcher_catalog_row *>(std::calloc((size_t)count, sizeof *g_catalog));
    if (!g_catalog)
        return;
    for (int i = 0; i < count; ++i) {
        const rom_catalog_entry &e = d->rom_catalog[i];
        launcher_catalog_row &r = g_catalog[i];
        r.label = e.label;
        r.sha256_hex = e.sha256_hex;
        r.sha1_hex = e.sha1_hex;
        r.crc32_hex = e.crc32_hex;
        r.note = e.note;
        r.accepted = catalog_entry_is_accepted(&r);
    }
    h->rom_catalog = g_catalog;
    h->rom_catalog_count = count;
}

void attach_mod_provider(launcher_host_config *h, const vendrel_desktop_descriptor *d)
{
    const mod_provider *chosen = d->mods_provider_factory ? d->mods_provider_factory() : nullptr;
    if (!chosen)
        chosen = snes_mod_runtime_launcher_provider_c();
    if (chosen)
        g_previous_provider = *chosen;
    else
        std::memset(&g_previous_provider, 0, sizeof g_previous_provider);
    const hdm7_settings_binding hd = {&g_config.Mode7Enabled, &g_config.Mode7Scale, &g_config.Mode7Supersample,
                                      &g_config.Dirty};
    hdm7_provider_install(&g_previous_provider, &hd, &g_wrapped_provider);
    h->mod_provider = &g_wrapped_provider;
}

void build_host_config(launcher_host_config *h, const vendrel_desktop_descriptor *d, const char *config_path,
                       int in_game)
{
    std::memset(h, 0, sizeof *h);
    launcher_apply_platform_profile("snes", h);

    h->display_name = d->display_name;
    if (d->region_label && *d->region_label) {
        std::snprintf(g_region_label, sizeof g_region_label, "(%s)", d->region_label);
        h->region_label = g_region_label;
    }
    h->battery_save_path = in_game ? nullptr : d->battery_save_path;
    h->max_players = d->player_count < 1 ? 1 : d->player_count;

    uint32_t crc32 = 0;
    if (host_parse_rom_identity(g_expected_sha256, &crc32)) {
        h->expected_crc32 = crc32;
        h->has_expected_crc32 = 1;
        h->accepted_sha256_list = &g_expected_sha256;
        h->accepted_sha256_count = 1;
    }
    if (d->accepted_roms && d->accepted_rom_count > 0) {
        h->accepted_sha1_list = d->accepted_roms;
        h->accepted_sha1_count = (uint64_t)d->accepted_rom_count;
    }

    build_catalogue(h, d);
    h->rom_hint = (d->rom_note && *d->rom_note) ? d->rom_note : kRomHint;
    h->rom_describe_callback = launcher_identify_rom_callback;
    h->rom_describe_context = nullptr;
    h->profile_aux_flag = d->launcher_flags[0];
    h->msu1_offered = d->launcher_flags[1];
    h->frame_blend_offered = 1;

    const bool own_aspects = d->aspect_table && d->aspect_count > 0;
    if (d->aspect_choice && !own_aspects) {
        h->aspect_list = kAspects;
        h->aspect_count = 3;
        h->aspect_label = "Display aspect";
        h->aspect_hint = kAspectHint;
        h->display_aspect_offered = 1;
    }
    h->shader_offered = d->shader_support ? 1 : 0;
    if (own_aspects) {
        h->aspect_list = d->aspect_table;
        h->aspect_count = d->aspect_count;
        h->aspect_label = d->aspect_label ? d->aspect_label : "Aspect ratio";
        h->aspect_hint = d->aspect_help;
    }
    h->run_ahead_offered = 1;
    h->vsync_offered = 1;
    h->rewind_offered = d->rewind_support ? 1 : 0;
    h->renderer_choice_offered = 1;

    int renderers = 0;
    host_renderer_list_init();
    h->renderer_labels = host_renderer_labels(&renderers);
    h->renderer_count = renderers;
    h->config_path = config_path;
    // The launcher rebinds keys in the file the game reads, wherever the
    // start-up left the working folder.
    h->bindings_path = host_keybinds_file();

    attach_mod_provider(h, d);
    h->in_game = in_game ? 1 : 0;
    h->in_game_launcher_offered = d->in_game_launcher ? 1 : 0;

    // May hand over to a rebuilt executable and not return; never from
    // inside a running game.
    if (!in_game)
        bridge_attach_pipeline(h, d->display_name);
    if (d->launcher_profile)
        d->launcher_profile(h);
}

} // namespace

extern "C" {

void launcher_bridge_prepare(launcher_settings *settings, launcher_host_config *host_config, const char *config_path,
                             int in_game)
{
    const vendrel_desktop_descriptor *d = host_descriptor();
    if (settings)
        prepare_settings(settings, d, in_game);
    if (host_config) {
        if (d)
            build_host_config(host_config, d, config_path, in_game);
        else
            std::memset(host_config, 0, sizeof *host_config);
    }
}

int32_t launcher_identify_rom_callback(void *, const uint8_t *image, size_t size, char *out, size_t out_size)
{
    return romcheck_describe_header(image, size, out, out_size);
}

} // extern "C"
