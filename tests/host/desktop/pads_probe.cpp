// pads_probe: floor_play's program with two of SDL's virtual gamepads of
// different GUIDs, "Pad One" and "Pad Two" (attached in that order, so SDL
// lists Pad Two second), for the tests of the pad a player picks. The
// start-up launcher gets them when it starts; its end shuts SDL down, which
// takes them away, and the game run gets them again, in the same order,
// once its SDL is up (as a player's pads come back under new numbers).
//
// In the game run South is held on Pad Two from the first frame; once a
// frame's input word shows it (SNES B, pad A on the default map) the probe
// prints "[pads-probe] player N reads Pad Two" and ends the run. A run in
// which no player has read it within 30 s prints "[pads-probe] no player
// reads Pad Two" and ends too.
#include "host/host.h"
#include "tools/floor_play/floor_title.h"
#include "tests/support/virtual_pad.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace {

game_info g_info;
vendrel_desktop_descriptor g_descriptor;
void (*g_title_launcher_profile)(launcher_host_config *);
void (*g_title_rom_loaded)(const uint8_t *, size_t);

SDL_Joystick *g_pad_two;
uint64_t g_pressed_at;
std::atomic<bool> g_done;

// South held on a pad: SNES B of its player, bit 0 of player 1's word and
// bit 12 of player 2's.
constexpr uint32_t kPlayer1B = 1u << 0, kPlayer2B = 1u << 12;

void attach_pads(const char *where)
{
    const SDL_JoystickID one = attach_virtual_gamepad("Pad One", 0x1209, 0x0A01);
    const SDL_JoystickID two = attach_virtual_gamepad("Pad Two", 0x1209, 0x0A02);
    g_pad_two = two ? SDL_OpenJoystick(two) : nullptr;
    std::fprintf(stderr, "[pads-probe] %s: pads %s\n", where, one && g_pad_two ? "attached" : SDL_GetError());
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

void finish(const char *line)
{
    if (g_done.exchange(true))
        return;
    std::fprintf(stderr, "[pads-probe] %s\n", line);
    SDL_Event quit = {};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
}

int watch_input(uint32_t *input)
{
    if (!g_pad_two || g_done)
        return 1;
    if (!g_pressed_at) {
        SDL_SetJoystickVirtualButton(g_pad_two, SDL_GAMEPAD_BUTTON_SOUTH, true);
        g_pressed_at = SDL_GetTicks();
    }
    if (*input & kPlayer1B)
        finish("player 1 reads Pad Two");
    else if (*input & kPlayer2B)
        finish("player 2 reads Pad Two");
    else if (SDL_GetTicks() - g_pressed_at > 30000)
        finish("no player reads Pad Two");
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    g_descriptor = floor_title_descriptor(&g_info);
    g_title_launcher_profile = g_descriptor.launcher_profile;
    g_title_rom_loaded = g_descriptor.rom_loaded;
    g_descriptor.launcher_profile = launcher_profile;
    g_descriptor.rom_loaded = rom_loaded;
    g_info.filter_input = watch_input;
    return vendrel_desktop_main(&g_descriptor, argc, argv);
}
