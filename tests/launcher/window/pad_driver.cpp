// Runs one launcher run with a fake SNES host (or, with "psx" or "psx-pad",
// a fake PS1 host whose keybinds.ini and input.ini sit beside config.ini and
// whose player 1 is on the keyboard or on a gamepad: that host keeps its
// own settings) and SDL virtual gamepads for the controller page tests:
// launcher_pad_driver <config.ini> <pads> [psx|psx-pad]. Every
// pad has the same vendor and product, so the same GUID, and the name
// "Test Pad" or PAD_DRIVER_NAME when set. The script's keys
// F13 to F24 work the first pad:
//   F13/F14 press/release South, F15/F16 press/release East,
//   F17 unplug, F18 plug it in again, F19/F20 push/release the right
//   trigger, F21/F22 press/release Back, F23 press North on the second pad.
#include "launcher/window/window.h"
#include "tests/support/virtual_pad.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<SDL_JoystickID> g_ids;
std::vector<SDL_Joystick *> g_sticks;

SDL_JoystickID attach()
{
    const char *name = std::getenv("PAD_DRIVER_NAME");
    return attach_virtual_gamepad(name && *name ? name : "Test Pad", 0x1209, 0x5A17);
}

void set_button(size_t pad, int button, bool down)
{
    if (pad < g_sticks.size() && g_sticks[pad])
        SDL_SetJoystickVirtualButton(g_sticks[pad], button, down);
}

bool SDLCALL watch(void *, SDL_Event *e)
{
    if (e->type != SDL_EVENT_KEY_DOWN)
        return true;
    switch (e->key.key) {
    case SDLK_F13: set_button(0, SDL_GAMEPAD_BUTTON_SOUTH, true); break;
    case SDLK_F14: set_button(0, SDL_GAMEPAD_BUTTON_SOUTH, false); break;
    case SDLK_F15: set_button(0, SDL_GAMEPAD_BUTTON_EAST, true); break;
    case SDLK_F16: set_button(0, SDL_GAMEPAD_BUTTON_EAST, false); break;
    case SDLK_F17:
        if (!g_sticks.empty() && g_sticks[0]) {
            SDL_CloseJoystick(g_sticks[0]);
            SDL_DetachVirtualJoystick(g_ids[0]);
            g_sticks[0] = nullptr;
        }
        break;
    case SDLK_F18:
        if (!g_sticks.empty() && !g_sticks[0]) {
            g_ids[0] = attach();
            g_sticks[0] = SDL_OpenJoystick(g_ids[0]);
        }
        break;
    case SDLK_F19:
        if (!g_sticks.empty() && g_sticks[0])
            SDL_SetJoystickVirtualAxis(g_sticks[0], SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 30000);
        break;
    case SDLK_F20:
        if (!g_sticks.empty() && g_sticks[0])
            SDL_SetJoystickVirtualAxis(g_sticks[0], SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);
        break;
    case SDLK_F21: set_button(0, SDL_GAMEPAD_BUTTON_BACK, true); break;
    case SDLK_F22: set_button(0, SDL_GAMEPAD_BUTTON_BACK, false); break;
    case SDLK_F23: set_button(1, SDL_GAMEPAD_BUTTON_NORTH, true); break;
    default: break;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: launcher_pad_driver <config.ini> <pads> [psx|psx-pad]\n");
        return 2;
    }
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (!SDL_Init(SDL_INIT_GAMEPAD)) {
        std::fprintf(stderr, "[pad-driver] no gamepads: %s\n", SDL_GetError());
        return 3;
    }
    int pads = std::atoi(argv[2]);
    for (int i = 0; i < pads; ++i) {
        g_ids.push_back(attach());
        g_sticks.push_back(SDL_OpenJoystick(g_ids.back()));
        // Triggers rest at their lowest value.
        SDL_SetJoystickVirtualAxis(g_sticks.back(), SDL_GAMEPAD_AXIS_LEFT_TRIGGER, -32768);
        SDL_SetJoystickVirtualAxis(g_sticks.back(), SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);
    }
    SDL_AddEventWatch(watch, nullptr);
    char guid[40] = "";
    if (!g_ids.empty())
        SDL_GUIDToString(SDL_GetJoystickGUIDForID(g_ids[0]), guid, sizeof guid);
    std::printf("[pad-driver] guid=%s\n", guid);
    std::fflush(stdout);

    static launcher_host_config host;
    host.display_name = "Pad Driver Game";
    host.console_label = "SUPER NINTENDO";
    host.console_family = "snes";
    host.config_path = argv[1];
    host.max_players = 2;
    static launcher_settings settings;
    static std::string bindings;
    if (argc > 3 && std::strncmp(argv[3], "psx", 3) == 0) {
        settings.SourceP[0] = std::strcmp(argv[3], "psx-pad") == 0 ? 2 : 1;
        host.console_label = "PLAYSTATION";
        host.console_family = "psx";
        bindings = argv[1];
        size_t slash = bindings.find_last_of('/');
        bindings = (slash == std::string::npos ? std::string() : bindings.substr(0, slash + 1)) + "keybinds.ini";
        host.bindings_path = bindings.c_str();
    }
    char rom[1024] = "";
    int action = run_window(nullptr, &settings, &host, nullptr, rom, sizeof rom);
    std::printf("[pad-driver] action=%d\n", action);
    return 0;
}
