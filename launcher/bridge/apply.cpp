// After a launcher run: the edited settings back into the runtime settings,
// config.ini rewritten from them, and the binding maps the launcher wrote
// into config.ini reloaded.
#include "launcher/bridge/bridge.h"

#include "base/text/text.h"
#include "host/config/config.h"
#include "host/desktop/desktop.h"
#include "host/host.h"
#include "host/input/input.h"

#include <cstdint>
#include <cstdio>

namespace {

// The runtime shader setting points here after an apply.
char g_shader_path[512];

uint8_t flag(int32_t value) { return value ? 1 : 0; }

} // namespace

extern "C" void launcher_bridge_apply(const launcher_settings *s, const char *config_path)
{
    if (!s)
        return;
    const vendrel_desktop_descriptor *d = host_descriptor();
    config_settings &c = g_config;

    c.OutputMethod = (uint8_t)s->OutputMethod;
    c.WindowScale = (uint8_t)s->WindowScale;
    // The player's own value handed back unchanged is no new choice: a
    // run's own full screen stays the run's alone.
    if ((uint8_t)s->Fullscreen != config_own_fullscreen())
        config_set_fullscreen((uint8_t)s->Fullscreen);
    c.IgnoreAspectRatio = flag(s->IgnoreAspectRatio);
    c.LinearFiltering = flag(s->LinearFiltering);
    if (d && d->aspect_choice)
        c.DisplayAspect = (uint8_t)((s->DisplayAspect >= 0 && s->DisplayAspect <= 2) ? s->DisplayAspect : 0);
    // A path config.ini cannot keep whole is none the launcher let the
    // player pick; it came from a line written by hand, which the runtime
    // already read as the game reads it, and that line stays as it is.
    if (d && d->shader_support && !text_value_not_kept(s->Shader)) {
        std::snprintf(g_shader_path, sizeof g_shader_path, "%s", s->Shader);
        c.Shader = g_shader_path[0] ? g_shader_path : nullptr;
    }

    // Audio stays as the player left it. A rate the 16-bit field cannot hold
    // would wrap into another rate, so the runtime keeps its own then.
    c.EnableAudio = flag(s->EnableAudio);
    if (s->AudioFreq >= 0 && s->AudioFreq <= UINT16_MAX)
        c.AudioFreq = (uint16_t)s->AudioFreq;
    c.Volume = s->Volume < 0 ? 0 : s->Volume > 100 ? 100 : s->Volume;
    desktop_volume_to_mixer();

    // Players 3 to 8 only exist for a title with that many players. A
    // keyboard player 1 keeps its pad flag, so keyboard plus pad survives.
    const int count = d ? (d->player_count > 8 ? 8 : d->player_count) : 2;
    for (int p = 0; p < 8; ++p) {
        if (p >= 2 && !(count > 2 && count > p))
            continue;
        const int32_t source = s->SourceP[p];
        c.Source[p] = source;
        if (!(p == 0 && source == 1))
            c.EnableGamepad[p] = source == 2;
        // The GUID finds the pad again where its number no longer does.
        char guid[sizeof s->Guid[p] + 1];
        std::snprintf(guid, sizeof guid, "%.*s", (int)sizeof s->Guid[p], source == 2 ? s->Guid[p] : "");
        host_set_chosen_gamepad(p + 1, source == 2 ? (uint32_t)s->gamepad_index[p] : 0, guid);
    }
    c.GamepadDeadzone = (int32_t)(((int64_t)s->Deadzone[0] * 32767 + 50) / 100);

    c.SkipLauncher = flag(s->SkipLauncher);
    c.FrameBlend = flag(s->FrameBlend);
    c.RunAhead = s->RunAhead;
    if (d && d->rewind_support) {
        c.RewindEnabled = flag(s->Enabled);
        if (s->Depth > 0)
            c.RewindDepth = s->Depth;
        if (s->Interval > 0)
            c.RewindInterval = s->Interval;
    }
    c.VSync = s->VSync == 2 ? 0 : s->VSync == 3 ? 2 : 1;
    host_renderer_select(s->renderer_index);

    WriteConfigFile(config_path);
    config_reload_key_map(config_path);
    // A key held now gave its action by the map just replaced.
    host_keys_let_go();
    config_reload_gamepad_map(config_path);
}
