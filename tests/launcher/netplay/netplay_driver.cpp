// One or two launcher runs with the test netplay component, for the hand-off
// tests: netplay_driver [--mods-apply=0|1] [--twice] <scenario> <config.ini> [<initial ROM>].
// The component is set up from the scenario file; --mods-apply gives the
// host a mod provider whose match-mods step returns that; --twice runs the
// launcher a second time in the same process. Prints the action, the ROM,
// the settings' match and the fake's record in hex, and the call log.
#include "launcher/window/window.h"
#include "mods/mod_provider.h"
#include "tests/support/netplay_scenario.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int g_mods_apply = 1;
std::string g_mods_path;

int match_mods_apply(void *, const char *content_path)
{
    g_mods_path = content_path ? content_path : "(null)";
    return g_mods_apply;
}

std::string hex(const void *bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        unsigned char b = static_cast<const unsigned char *>(bytes)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct pointer {
    SDL_WindowID window = 0;
    float x = 0, y = 0;
} g_pointer;

bool SDLCALL watch(void *, SDL_Event *e)
{
    if (e->type == SDL_EVENT_MOUSE_MOTION) {
        g_pointer = {e->motion.windowID, e->motion.x, e->motion.y};
    } else if (e->type == SDL_EVENT_KEY_DOWN && e->key.key == SDLK_F13) {
        for (bool down : {true, false}) {
            SDL_Event b;
            std::memset(&b, 0, sizeof b);
            b.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
            b.button.windowID = g_pointer.window;
            b.button.button = SDL_BUTTON_RIGHT;
            b.button.down = down;
            b.button.clicks = 1;
            b.button.x = g_pointer.x;
            b.button.y = g_pointer.y;
            SDL_PushEvent(&b);
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    bool twice = false, provider_given = false;
    while (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
        if (std::strcmp(argv[1], "--twice") == 0)
            twice = true;
        else if (std::strncmp(argv[1], "--mods-apply=", 13) == 0) {
            provider_given = true;
            g_mods_apply = argv[1][13] == '1';
        }
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: netplay_driver [--mods-apply=0|1] [--twice] <scenario> <config.ini> [<rom>]\n");
        return 2;
    }
    static netplay_fake::fake component;
    std::string error = netplay_fake::scenario_file(component, argv[1]);
    if (!error.empty()) {
        std::fprintf(stderr, "[driver] scenario: %s\n", error.c_str());
        return 2;
    }
    // Events stay up across the runs, so the watch does too.
    if (!SDL_Init(SDL_INIT_EVENTS)) {
        std::fprintf(stderr, "[driver] no events: %s\n", SDL_GetError());
        return 3;
    }
    SDL_AddEventWatch(watch, nullptr);
    static mod_provider provider;
    provider.provider_match_mods_apply = match_mods_apply;

    static launcher_host_config host;
    host.display_name = "Driver Game";
    host.console_label = "SUPER NINTENDO";
    host.console_family = "snes";
    host.config_path = argv[2];
    host.netplay_available = 1;
    host.netplay_ops = component.table();
    host.mod_provider = provider_given ? &provider : nullptr;
    const char *initial = argc > 3 ? argv[3] : nullptr;
    for (int run = 0; run < (twice ? 2 : 1); ++run) {
        static launcher_settings settings;
        char rom[1024] = "unset";
        int action = run_window(nullptr, &settings, &host, initial, rom, sizeof rom);
        std::printf("[driver] run %d action=%d rom=%s\n", run + 1, action, rom);
        std::printf("[driver] settings match=%s\n", hex(settings.netplay_match, sizeof settings.netplay_match).c_str());
    }
    std::printf("[driver] fake match=%s\n", hex(&component.match, sizeof component.match).c_str());
    std::printf("[driver] accepted record=%s\n", component.accepted_record.c_str());
    if (provider_given)
        std::printf("[driver] mods applied for=%s\n", g_mods_path.c_str());
    for (const std::string &line : component.log)
        std::printf("[driver] call %s\n", line.c_str());
    return 0;
}
