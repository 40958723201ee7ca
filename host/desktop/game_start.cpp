// From the verified ROM to the title's game entry: settings for the run,
// SDL, key binds, the window size and presenter choice, ROM loading with the
// title's ROM hooks, and SnesInit.
#include "host/desktop/desktop.h"
#include "host/desktop/game_run.h"
#include "apu/msu1/msu1.h"
#include "host/cli/cli.h"
#include "host/config/config.h"
#include "host/crash/crash.h"
#include "host/input/input.h"
#include "host/keybinds/keybinds.h"
#include "host/keybinds/keynames.h"
#include "core/coverage/coverage.h"
#include "host/rom/rom.h"
#include "codegen/codegen.h"
#include "mods/mod_runtime_c.h"
#include "base/os/os.h"
#include "base/services.h"
#include "base/text/text.h"

#include <SDL3/SDL.h>
#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>

namespace {

// Read by the audio callback while a volume hotkey may change it.
std::atomic<int> g_mixer_volume{128};
char g_rom_path[1024];

struct run_picture {
    int margin = 0;
    int widescreen = 0;
    unsigned ppu_flags = 0;
    SDL_WindowFlags window_flags = SDL_WINDOW_RESIZABLE;
    int window_scale = 2;
    int window_w = 0, window_h = 0;
};
run_picture g_picture;

void prepare_picture(const vendrel_desktop_descriptor *d, int base_width)
{
    g_picture.margin = d->widescreen_allowed ? (base_width - 256) / 2 : 0;
    g_picture.widescreen = g_picture.margin != 0;
    g_picture.ppu_flags = (g_config.NoSpriteLimits ? 8u : 0u) | (g_config.NewRenderer ? 1u : 0u);
    if (g_config.Fullscreen == 1 || g_config.Fullscreen == 2)
        g_picture.window_flags ^= SDL_WINDOW_FULLSCREEN;
    g_picture.window_scale = config_window_scale_for_run();
    config_clamp_audio();
}

void window_size(const vendrel_desktop_descriptor *d, int base_width)
{
    if (g_config.WindowWidth && g_config.WindowHeight) {
        g_picture.window_w = g_config.WindowWidth;
        g_picture.window_h = g_config.WindowHeight;
        return;
    }
    int w = d->window_width ? d->window_width(base_width) : (base_width * 5 + 2) / 4;
    int h = d->window_height ? d->window_height() : 240;
    g_picture.window_w = g_picture.window_scale * w;
    g_picture.window_h = g_picture.window_scale * h;
}

void choose_presenter()
{
    // The renderer row settles the output method, as the launcher shows it.
    host_renderer_select(host_renderer_index());
    if (g_config.OutputMethod == 2) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        g_picture.window_flags |= SDL_WINDOW_OPENGL;
    }
}

// A ROM that cannot be read is the player's file, not a fault of the
// program: the stop says what stands at the path, and no crash report is
// kept for it.
[[noreturn]] void refuse_rom(const char *rom_path, const char *why)
{
    host_log("rom refused: %s: %s", rom_path, why);
    char text[1400];
    std::snprintf(text, sizeof text, "unable to load rom (%s): %s", why, rom_path);
    host_stop(text);
}

uint8_t *load_rom(const vendrel_desktop_descriptor *d, const char *rom_path, size_t *size)
{
    // The ROM reader caps the size (a file above 64 MiB is no ROM and is
    // not read), which matters when verification is off.
    uint8_t *bytes = nullptr;
    uint64_t measured = 0;
    int read = rom_file_read(rom_path, &bytes, &measured);
    if (read == ROM_READ_TOO_LARGE)
        refuse_rom(rom_path, "the file is over 64 MiB, too large to be a ROM");
    if (read != ROM_READ_OK) {
        // Named by what was found, so a folder or a pipe is not called a
        // file that went away.
        const char *why = file_unreadable_reason(rom_path);
        refuse_rom(rom_path, *why ? why : "no file is there; it may have been moved or deleted");
    }
    if (!bytes)
        refuse_rom(rom_path, "it is empty");
    size_t length = (size_t)measured;
    host_log("rom loaded: %u bytes", (unsigned)length);
    // Coverage checkpoints name the dump they were taken from.
    char sha256[65];
    rom_data_sha256_hex(bytes, length, sha256);
    coverage_set_identity(sha256, nullptr, nullptr, nullptr, nullptr);
    if (d->rom_loaded)
        d->rom_loaded(bytes, length);
    if (d->rom_replace) {
        size_t new_size = 0;
        uint8_t *replaced = d->rom_replace(bytes, length, &new_size);
        if (replaced && replaced != bytes) {
            if (new_size >= 1 && new_size <= 16u * 1024 * 1024) {
                std::free(bytes);
                bytes = replaced;
                length = new_size;
                host_log("rom replaced by the game: %u bytes", (unsigned)length);
            } else {
                std::free(replaced);
            }
        }
    }
    *size = length;
    return bytes;
}

} // namespace

namespace {

// The key names the launcher writes are SDL's; the game reads them with the
// same SDL.
int32_t sdl_scancode_of(const char *name) { return (int32_t)SDL_GetScancodeFromName(name); }

} // namespace

extern "C" void host_key_names_from_sdl(void) { keybinds_use_name_lookup(sdl_scancode_of); }

// Beside the executable's real path: argv[0] may be relative to a folder the
// program has left by now. Start-up and every later reload read the same file.
extern "C" void host_keybinds_reload(void)
{
    char exe[CLI_PATH_MAX];
    host_key_names_from_sdl();
    keybinds_load(exe_module_path(exe, sizeof exe) ? exe : nullptr);
}

extern "C" const char *host_keybinds_file(void)
{
    static char path[sizeof g_keybinds_path];
    char exe[CLI_PATH_MAX];
    keybinds_path_beside(exe_module_path(exe, sizeof exe) ? exe : nullptr, path, sizeof path);
    return path;
}

extern "C" void desktop_apply_title_switches(const vendrel_desktop_descriptor *d)
{
    if (d->in_game_launcher)
        config_enable_launcher_key();
    int players = d->player_count < 2 ? 2 : d->player_count > 8 ? 8 : d->player_count;
    config_set_player_count(players);
}

extern "C" void desktop_volume_to_mixer(void)
{
    if (g_config.Volume < 0)
        g_config.Volume = 0;
    if (g_config.Volume > 100)
        g_config.Volume = 100;
    g_mixer_volume = (g_config.Volume * 128 + 50) / 100;
}

extern "C" int desktop_mixer_volume(void) { return g_mixer_volume; }

extern "C" void desktop_keymap_dump(void)
{
    if (!host_getenv("KEYMAP_DUMP"))
        return;
    static const struct {
        const char *name;
        int action;
    } actions[] = {
        {"VolumeUp", kAction_VolumeUp}, {"VolumeDown", kAction_VolumeDown},
        {"SaveStateMenu", kAction_SaveStateMenu}, {"Rewind", kAction_Rewind},
        {"Screenshot", kAction_Screenshot}, {"DisplayPerf", kAction_DisplayPerf},
        {"Pause", kAction_Pause}, {"Reset", kAction_Reset}, {"OpenLauncher", kAction_OpenLauncher},
    };
    static const char *const keys[] = {"Keypad +", "Keypad -", "F11", "F12", "F", "P", "=", "-", "F7", "F8", "R", "L"};
    // The lookup takes the keyboard's modifier state, as an event carries it.
    static const struct {
        const char *prefix;
        uint32_t state;
    } mods[] = {{"", 0}, {"Shift+", KEYNAME_MOD_LSHIFT}, {"Ctrl+", KEYNAME_MOD_LCTRL}};
    for (const auto &a : actions) {
        char found[64] = "";
        for (const char *key : keys) {
            uint32_t code = keyname_keycode_from_name(key);
            if (!code)
                continue;
            for (const auto &m : mods)
                if (config_key_to_action(code, m.state) == a.action)
                    std::snprintf(found, sizeof found, "%s%s", m.prefix, key);
        }
        std::printf("[keymap] %s = %s\n", a.name, found[0] ? found : "(unbound among the probed keys)");
    }
}

extern "C" void desktop_parse_gestures(const vendrel_desktop_descriptor *d)
{
    host_parse_pad_gesture(host_input_gesture(0), g_config.RewindGesture, "Select+R3", "rewind", "RewindGesture");
    if (d->in_game_launcher)
        host_parse_pad_gesture(host_input_gesture(1), g_config.LauncherGesture, "Select+L3", "launcher",
                               "LauncherGesture");
}

extern "C" void desktop_publish_rom_path(const char *rom_path)
{
    std::snprintf(g_rom_path, sizeof g_rom_path, "%s", rom_path ? rom_path : "");
}

extern "C" const char *desktop_rom_path(void) { return g_rom_path; }

extern "C" int desktop_start_game(const vendrel_desktop_descriptor *d, const char *program, const char *rom_path,
                                  int base_width, int base_height)
{
    (void)base_height;
    prepare_picture(d, base_width);

    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, g_config.BackgroundInput ? "1" : "0");
    SDL_SetMainReady();
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMEPAD)) {
        host_log("SDL_Init FAILED: %s", SDL_GetError());
        std::printf("Failed to init SDL: %s\n", SDL_GetError());
        return 1;
    }
    const char *video = SDL_GetCurrentVideoDriver();
    const char *audio = SDL_GetCurrentAudioDriver();
    host_log("SDL init ok: video=%s audio=%s", video ? video : "(none)", audio ? audio : "(none)");
    crash_set_sdl_info(SDL_VERSION, SDL_GetVersion(), SDL_GetCurrentVideoDriver, SDL_GetCurrentAudioDriver);
    os_x11_ignore_vanished_windows();

    (void)program;
    host_keybinds_reload();
    window_size(d, base_width);
    choose_presenter();

    size_t size = 0;
    uint8_t *rom = load_rom(d, rom_path, &size);
    snes_attach_game_info(d->game_info);
    // The mod runtime sits above the machine core: its frame ticks and APU
    // filters reach the core through these hooks.
    snes_set_mod_hooks(snes_mod_runtime_frame_tick_c, snes_mod_runtime_filter_apu_write_c);
    msu1_set_rom_path(rom_path);
    // A setup build's game entry tells the player where to go from here.
    host_set_setup_pack_query(codegen_setup_pack_found);
    uintptr_t ok = SnesInit(rom, size);
    host_log("SnesInit: %s", ok ? "ok" : "FAILED");
    if (!ok)
        host_fatal("unable to load rom");
    // The committed plan's plugins hook the frames from here on.
    if (desktop_mods_committed())
        snes_mod_runtime_activate_plugins_c();

    return desktop_run_game(d, g_picture.window_flags, g_picture.window_w, g_picture.window_h,
                            g_picture.window_scale);
}
