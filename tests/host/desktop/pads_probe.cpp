// pads_probe: floor_play's program with two of SDL's virtual gamepads of
// different GUIDs, "Pad One" and "Pad Two" (attached in that order, so SDL
// lists Pad Two second), for the tests of the pad a player picks. The
// start-up launcher gets them when it starts; its end shuts SDL down, which
// takes them away, and the game run gets them again, in the same order,
// once its SDL is up (as a player's pads come back under new numbers).
//
// The game run goes in rounds. PADS_PROBE_ROUNDS names the pad of each
// round, "2,2,1" for Pad Two, Pad Two, then Pad One (default "2"). In a
// round South is held on that pad; once a frame's input word shows it (SNES
// B, pad A on the default map) the probe prints "[pads-probe] player N
// reads Pad Two" (or Pad One) and lets it go. Before the next round it
// opens the in-game launcher with its hotkey (Ctrl+L) once the frames show
// nothing held. That launcher is the real one: its run n (1, 2, ...) is
// driven by the script PADS_PROBE_INGAME_<n> in place of ZOV_SCRIPT and
// dumps its items to "ingame-<n>.txt" in the working folder. After the last
// round the probe ends the run; so it does when no player has read the
// round's pad within 30 s ("[pads-probe] no player reads Pad Two"), and
// when the frames still hold a button 30 s after a round ("[pads-probe] the
// pads were never let go").
#include "host/desktop/game_run.h"
#include "host/host.h"
#include "launcher/window/window.h"
#include "tools/floor_play/floor_title.h"
#include "tests/support/virtual_pad.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

game_info g_info;
vendrel_desktop_descriptor g_descriptor;
void (*g_title_launcher_profile)(launcher_host_config *);
void (*g_title_rom_loaded)(const uint8_t *, size_t);

const char *const kPadNames[2] = {"Pad One", "Pad Two"};
SDL_Joystick *g_pads[2];
std::atomic<bool> g_done;

// The pads of the rounds (0 Pad One, 1 Pad Two), the round now, and since
// when it waits.
std::vector<int> g_rounds;
size_t g_round;
bool g_released; // the round's pad was read and let go
uint64_t g_since;
int g_ingame_runs;

// South held on a pad: SNES B of its player, bit 0 of player 1's word and
// bit 12 of player 2's.
constexpr uint32_t kPlayer1B = 1u << 0, kPlayer2B = 1u << 12;
constexpr uint64_t kWaitMs = 30000;

void read_rounds()
{
    const char *text = std::getenv("PADS_PROBE_ROUNDS");
    for (const char *c = text && *text ? text : "2"; *c; ++c)
        if (*c == '1' || *c == '2')
            g_rounds.push_back(*c - '1');
}

void attach_pads(const char *where)
{
    for (int i = 0; i < 2; ++i) {
        const SDL_JoystickID id = attach_virtual_gamepad(kPadNames[i], 0x1209, (uint16_t)(0x0A01 + i));
        g_pads[i] = id ? SDL_OpenJoystick(id) : nullptr;
    }
    std::fprintf(stderr, "[pads-probe] %s: pads %s\n", where, g_pads[0] && g_pads[1] ? "attached" : SDL_GetError());
}

// Before the start-up launcher opens its window; the in-game launcher finds
// the run's pads already there.
void launcher_profile(launcher_host_config *config)
{
    if (!SDL_WasInit(SDL_INIT_GAMEPAD)) {
        if (SDL_InitSubSystem(SDL_INIT_GAMEPAD))
            attach_pads("launcher");
        else
            std::fprintf(stderr, "[pads-probe] no gamepads: %s\n", SDL_GetError());
    }
    if (g_title_launcher_profile)
        g_title_launcher_profile(config);
}

// The run's SDL is up and its pads are not enumerated yet.
void rom_loaded(const uint8_t *bytes, size_t size)
{
    attach_pads("game");
    if (g_title_rom_loaded)
        g_title_rom_loaded(bytes, size);
}

// Both the C environment (the item dump's) and SDL's copy (the script's).
void set_env(const char *name, const char *value)
{
    setenv(name, value, 1);
    SDL_SetEnvironmentVariable(SDL_GetEnvironment(), name, value, true);
}

int ingame_launcher(const char *title, launcher_settings *settings, launcher_host_config *host,
                    const char *initial, char *rom_out, size_t rom_out_size)
{
    ++g_ingame_runs;
    const std::string n = std::to_string(g_ingame_runs);
    const char *script = std::getenv(("PADS_PROBE_INGAME_" + n).c_str());
    set_env("ZOV_SCRIPT", script ? script : "");
    set_env("VENDREL_TEST_ITEM_RECTS", ("ingame-" + n + ".txt").c_str());
    return run_window(title, settings, host, initial, rom_out, rom_out_size);
}

void finish(const char *line)
{
    if (g_done.exchange(true))
        return;
    std::fprintf(stderr, "[pads-probe] %s\n", line);
    SDL_Event quit = {};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
}

void push_ctrl_l(bool down)
{
    SDL_Event e = {};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.key = SDLK_L;
    e.key.scancode = SDL_SCANCODE_L;
    e.key.mod = SDL_KMOD_LCTRL;
    e.key.down = down;
    SDL_PushEvent(&e);
}

void hold_south(bool held)
{
    SDL_SetJoystickVirtualButton(g_pads[g_rounds[g_round]], SDL_GAMEPAD_BUTTON_SOUTH, held);
    g_since = SDL_GetTicks();
}

int watch_input(uint32_t *input)
{
    if (!g_pads[0] || !g_pads[1] || g_done || g_round >= g_rounds.size())
        return 1;
    const uint64_t waited = g_since ? SDL_GetTicks() - g_since : 0;
    if (!g_since) {
        hold_south(true);
    } else if (!g_released) {
        const std::string pad = kPadNames[g_rounds[g_round]];
        const int player = (*input & kPlayer1B) ? 1 : (*input & kPlayer2B) ? 2 : 0;
        if (player) {
            std::fprintf(stderr, "[pads-probe] player %d reads %s\n", player, pad.c_str());
            hold_south(false);
            g_released = true;
        } else if (waited > kWaitMs) {
            finish(("no player reads " + pad).c_str());
        }
    } else if (g_round + 1 >= g_rounds.size()) {
        finish("rounds done");
    } else if (!(*input & (kPlayer1B | kPlayer2B))) {
        // Seen by the next iteration's events, which open the launcher
        // before that frame runs.
        push_ctrl_l(true);
        push_ctrl_l(false);
        ++g_round;
        g_released = false;
        g_since = 0;
    } else if (waited > kWaitMs) {
        finish("the pads were never let go");
    }
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    read_rounds();
    g_descriptor = floor_title_descriptor(&g_info);
    g_title_launcher_profile = g_descriptor.launcher_profile;
    g_title_rom_loaded = g_descriptor.rom_loaded;
    g_descriptor.launcher_profile = launcher_profile;
    g_descriptor.rom_loaded = rom_loaded;
    g_info.filter_input = watch_input;
    host_ingame_set_launcher_run(ingame_launcher);
    return vendrel_desktop_main(&g_descriptor, argc, argv);
}
