// The in-game launcher: the whole launcher run inside the game's process
// with the guest frozen, the settings it changed applied at once, or a
// restart (with a snapshot of this moment in saves/resume.sav) for the
// changes a running game cannot take.
#include "host/desktop/game_run.h"
#include "base/os/os.h"
#include "base/services.h"
#include "base/text/text.h"
#include "host/config/config.h"
#include "host/input/input.h"
#include "host/savestate/savestate.h"
#include "launcher/bridge/bridge.h"
#include "launcher/window/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Runs the launcher while the guest stands still and decides what its result means for the running
// game. host_ingame_launcher records the settings, the shader text and the mods file before the
// window opens, and restart_change compares them afterwards. Without a difference the settings are
// applied in place; with one, a restart request is left in g_run for the end of the run to carry
// out, together with a snapshot if the ROM's contents are the same. The caller's running flag and
// reason change only when the loop has to stop.
host_launcher_run_fn g_launcher_run = run_window;

// The caller recognizes a ROM change by comparing the returned text with this one, so both sides
// must use the same constant.
const char kDifferentRom[] = "a different ROM";

// A whole file, or absent (also when it cannot be read).
struct file_bytes {
    // Tells an empty file from a missing one, so a mods file that appears or vanishes counts as a
    // change even with no bytes in it.
    bool present = false;
    std::string bytes;
};

file_bytes read_file(const char *path)
{
    file_bytes f;
    if (!path || !*path)
        return f;
    size_t size = 0;
    if (char *data = file_read_all(path, &size)) {
        f.present = true;
        f.bytes.assign(data, size);
        std::free(data);
    }
    return f;
}

// Two files that cannot be read are not the same: without both contents the ROM counts as
// different, and no snapshot is carried over to it.
bool same_file_contents(const char *a, const char *b)
{
    const file_bytes x = read_file(a), y = read_file(b);
    return x.present && y.present && x.bytes == y.bytes;
}

const char *text_of(const char *text) { return text ? text : ""; }

// The first change a running game cannot take, or null.
const char *restart_change(const char *chosen_rom, const char *current_rom, const config_settings &before,
                           const std::string &before_shader, const file_bytes &mods_before,
                           const char *mods_path)
{
    // An empty choice means that the ROM was left alone. Another path with the same bytes, such as
    // a copy, is no change either. This test comes first because a ROM change must not be hidden
    // behind another one: the caller would then resume the old game's snapshot in the new ROM.
    if (chosen_rom[0] && std::strcmp(chosen_rom, current_rom) != 0 && !same_file_contents(chosen_rom, current_rom))
        return kDifferentRom;
    if (before.EnableAudio != g_config.EnableAudio)
        return "audio output";
    if (before.OutputMethod != g_config.OutputMethod || std::strcmp(before.Renderer, g_config.Renderer) != 0 ||
        before_shader != text_of(g_config.Shader))
        return "the renderer";
    if (before.AudioFreq != g_config.AudioFreq)
        return "the audio rate";
    if (mods_path && *mods_path) {
        const file_bytes now = read_file(mods_path);
        if (now.present != mods_before.present || now.bytes != mods_before.bytes)
            return "the mods";
    }
    return nullptr;
}

// The snapshot of this moment; 1 only when all of it reached the file.
bool write_resume_state(const char *path)
{
    const size_t size = (size_t)snapshot_size();
    if (!size)
        return false;
    // Lack of memory becomes a plain false here, and the caller then goes on with the game instead
    // of restarting it.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
    if (!buffer)
        return false;
    // The snapshot may be shorter than its buffer, so only the bytes reported as written go to the
    // file.
    const size_t written = (size_t)snapshot_save(buffer.get(), size);
    if (!written)
        return false;
    return file_write_replace(path, buffer.get(), written) != 0;
}

// The self-test switches, emptied so that the restarted run does not open
// the launcher again.
void empty_selftest_switches()
{
    // Each switch is emptied under the common prefix and under the title's own, if it has one:
    // with ABC, both VENDREL_INGAME_LAUNCHER_SELFTEST and ABC_INGAME_LAUNCHER_SELFTEST.
    const char *names[] = {"INGAME_LAUNCHER_SELFTEST", "INGAME_LAUNCHER_SELFTEST_RESTART"};
    const char *prefix = g_run.desc ? g_run.desc->env_prefix : nullptr;
    for (const char *name : names) {
        char full[128];
        std::snprintf(full, sizeof full, "VENDREL_%s", name);
        setenv(full, "", 1);
        if (prefix && *prefix) {
            std::snprintf(full, sizeof full, "%s_%s", prefix, name);
            setenv(full, "", 1);
        }
    }
}

} // namespace

extern "C" {

void host_ingame_set_launcher_run(host_launcher_run_fn run) { g_launcher_run = run ? run : run_window; }

void host_ingame_launcher(int *running, const char **reason)
{
    const game_run_options *options = desktop_run_options();
    const char *config_path = options->config_path;
    const char *mods_path = options->mods_state_path;
    host_log("in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)");
    const config_settings before = g_config;
    // The text is copied by itself, so the later comparison goes by its characters and not by what
    // the settings copy holds for Shader.
    const std::string before_shader = text_of(g_config.Shader);
    g_run.turbo = 0;
    const file_bytes mods_before = read_file(mods_path);

    host_overlay_enter();
    const bool cursor_shown = SDL_CursorVisible();
    if (g_run.window)
        SDL_HideWindow(g_run.window);
    launcher_set_shared_sdl(1);
    // Both records are large; they live on the heap for this run.
    auto settings = std::make_unique<launcher_settings>();
    auto host = std::make_unique<launcher_host_config>();
    launcher_bridge_prepare(settings.get(), host.get(), config_path, 1);
    char current_rom[1024];
    std::snprintf(current_rom, sizeof current_rom, "%s", desktop_rom_path());
    char chosen[1024] = "";
    const int action = g_launcher_run(options->launcher_title, settings.get(), host.get(),
                                      current_rom[0] ? current_rom : nullptr, chosen, sizeof chosen);
    launcher_set_shared_sdl(0);
    host_log("in-game launcher: action=%d rom=%s", action, chosen[0] ? chosen : "(unchanged)");
    // Action 2 drops what was changed in the launcher. Every other result, quitting included,
    // hands the changes on before the action is looked at.
    if (action != 2)
        launcher_bridge_apply(settings.get(), config_path);

    if (g_run.window) {
        SDL_ShowWindow(g_run.window);
        SDL_RaiseWindow(g_run.window);
    }
    // A quit event left over from the launcher's window would otherwise reach poll_events and end
    // the game.
    SDL_FlushEvent(SDL_EVENT_QUIT);
    if (cursor_shown)
        SDL_ShowCursor();
    else
        SDL_HideCursor();
    if (g_run.ops.refresh)
        g_run.ops.refresh(host_vsync_mode());

    if (action == 1) {
        *running = 0;
        if (reason)
            *reason = "player quit from the in-game launcher";
    } else if (action == 0) {
        // Compares the copies with g_config as it is now, so it has to come after
        // launcher_bridge_apply.
        const char *change = restart_change(chosen, current_rom, before, before_shader, mods_before, mods_path);
        const bool different_rom = change && std::strcmp(change, kDifferentRom) == 0;
        if (!change && !host_getenv("INGAME_LAUNCHER_SELFTEST_RESTART")) {
            host_apply_settings(&before);
            host_log("in-game launcher CLOSED - settings applied, guest resuming");
            if (host_getenv("INGAME_LAUNCHER_SELFTEST"))
                host_request_screenshot();
        } else {
            if (!change) {
                empty_selftest_switches();
                change = "the self-test";
            }
            std::snprintf(g_run.restart_rom, sizeof g_run.restart_rom, "%s", chosen[0] ? chosen : current_rom);
            // Cleared first, so an earlier request cannot add a snapshot to a start from another
            // ROM.
            g_run.restart_resume = 0;
            bool restart = true;
            // A ROM with other contents starts from its own beginning.
            if (!different_rom) {
                if (os_full_path("saves/resume.sav", g_run.restart_resume_path, sizeof g_run.restart_resume_path) &&
                    write_resume_state(g_run.restart_resume_path)) {
                    g_run.restart_resume = 1;
                } else {
                    // Restarting without a snapshot would lose the player's moment, so the game
                    // goes on with the settings that can be applied now.
                    host_log("in-game launcher: %s changed but the game could not be saved to restart; it applies "
                             "next time the game starts",
                             change);
                    host_apply_settings(&before);
                    restart = false;
                }
            }
            if (restart) {
                // This is only a request: the loop ends on running 0, and restart_if_requested
                // starts the new process after the shutdown.
                g_run.restart_requested = 1;
                *running = 0;
                if (reason)
                    *reason = "in-game launcher: restarting to apply a setting";
                host_log("in-game launcher: %s changed, which a running game cannot take; restarting%s", change,
                         g_run.restart_resume ? " from this moment" : "");
            }
        }
    }

    // Its window loop took every key and pad event meanwhile, the releases too.
    host_input_take_back();
    host_overlay_leave(host_overlay_pad1_buttons());
    // The time spent in the launcher must not be made up with extra frames, so the pacer starts
    // afresh.
    g_run.pacer_restart = 1;
}

} // extern "C"
