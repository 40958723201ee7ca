// ingame_probe: floor_play's program with a scripted launcher in place of
// the launcher window, for the in-game launcher's tests. It prints its
// arguments first, so a restarted run shows what it was started with.
//
// INGAME_PROBE holds the script: fields separated by ';' that the launcher
// run applies to the settings record before it returns:
//   rate=N  (AudioFreq)   volume=N  (Volume)   scale=N  (WindowScale)
//   rom=PATH  (the chosen ROM)   action=N  (the launcher action, default 0)
//   source1=N, source2=N  (SourceP1, SourceP2: 0 none, 1 keyboard, 2 pad)
//   unlink=1  (removes this program's file, so a restart cannot start it)
// The script is used once: the variable is removed, so a restarted run that
// opens the launcher again finds it unchanged and plays on.
//
// Each frame whose input word plugs in other ports than the frame before
// prints "[probe] frame N: ports P" (1 port 1, 2 port 2, 3 both), and each
// frame whose player 1 buttons differ from the frame before prints
// "[probe] frame N: player 1 %03x".
//
// INGAME_PROBE_PAD=1 attaches one of SDL's virtual gamepads in the first
// frame, which the run assigns to player 1. INGAME_PROBE_KEY=N presses x
// (player 1's A in the key map) before frame N, as a key event.
// INGAME_PROBE_GESTURE=1 (with the pad) holds the launcher's gesture,
// Select+L3, on it before frame 4; the scripted launcher lets both go and
// takes their events, as a window loop of its own does; then Select alone is
// pressed before frame 6, let go before frame 8 and pressed again before
// frame 10.
// The scripted launcher prints "[probe] launcher shows player 1 on %d" with
// the source it was given; the end "[probe] player 1 source %d pad flag %d".
#include "host/config/config.h"
#include "host/desktop/game_run.h"
#include "host/host.h"
#include "host/keybinds/keybinds.h"
#include "video/video.h"
#include "tools/floor_play/floor_title.h"
#include "tests/support/virtual_pad.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

game_info g_info;
vendrel_desktop_descriptor g_descriptor;
int g_overlay_calls;

void count_overlay(int, int, int, int, video_viewport *) { g_overlay_calls++; }

uint32_t g_frames_seen;
int g_ports_seen = -1;
uint32_t g_player1_seen;
long g_key_frame = -1;
SDL_Joystick *g_pad;
bool g_gesture;

void pad_buttons(bool select, bool l3)
{
    SDL_SetJoystickVirtualButton(g_pad, SDL_GAMEPAD_BUTTON_BACK, select);
    SDL_SetJoystickVirtualButton(g_pad, SDL_GAMEPAD_BUTTON_LEFT_STICK, l3);
}

void attach_pad()
{
    const SDL_JoystickID id = attach_virtual_gamepad("probe pad");
    g_pad = id ? SDL_OpenJoystick(id) : nullptr;
    std::fprintf(stderr, "[probe] virtual pad %s\n", g_pad ? "attached" : SDL_GetError());
}

void press_x()
{
    SDL_Event e = {};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = SDLK_X;
    e.key.scancode = SDL_SCANCODE_X;
    e.key.down = true;
    SDL_PushEvent(&e);
}

int note_ports(uint32_t *input)
{
    const int ports = (int)(*input >> 30);
    ++g_frames_seen;
    if (ports != g_ports_seen) {
        g_ports_seen = ports;
        std::fprintf(stderr, "[probe] frame %u: ports %d\n", g_frames_seen, ports);
    }
    const uint32_t player1 = *input & 0xFFFu;
    if (player1 != g_player1_seen) {
        g_player1_seen = player1;
        std::fprintf(stderr, "[probe] frame %u: player 1 %03x\n", g_frames_seen, (unsigned)player1);
    }
    // Seen by the next frame's events.
    if (g_frames_seen == 1 && std::getenv("INGAME_PROBE_PAD"))
        attach_pad();
    if ((long)g_frames_seen + 1 == g_key_frame)
        press_x();
    if (g_pad && g_gesture) {
        if (g_frames_seen == 3)
            pad_buttons(true, true);
        else if (g_frames_seen == 5 || g_frames_seen == 9)
            pad_buttons(true, false);
        else if (g_frames_seen == 7)
            pad_buttons(false, false);
    }
    return 1;
}

int scripted_launcher(const char *, launcher_settings *settings, launcher_host_config *host, const char *initial,
                      char *rom_out, size_t rom_out_size)
{
    const char *env = std::getenv("INGAME_PROBE");
    std::string script = env ? env : "";
    unsetenv("INGAME_PROBE");
    std::fprintf(stderr, "[probe] launcher on %s, in game %d\n", initial ? initial : "(none)",
                 host ? host->in_game : -1);
    std::fprintf(stderr, "[probe] launcher shows player 1 on %d\n", settings->SourceP[0]);
    if (g_pad && g_gesture) {
        pad_buttons(false, false);
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
        std::fprintf(stderr, "[probe] the launcher took the pad's releases\n");
    }
    int action = 0;
    size_t pos = 0;
    while (pos <= script.size()) {
        size_t end = script.find(';', pos);
        if (end == std::string::npos)
            end = script.size();
        const std::string field = script.substr(pos, end - pos);
        pos = end + 1;
        const size_t eq = field.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
        if (key == "rate")
            settings->AudioFreq = std::atoi(value.c_str());
        else if (key == "volume")
            settings->Volume = std::atoi(value.c_str());
        else if (key == "scale")
            settings->WindowScale = std::atoi(value.c_str());
        else if (key == "rom")
            std::snprintf(rom_out, rom_out_size, "%s", value.c_str());
        else if (key == "action")
            action = std::atoi(value.c_str());
        else if (key == "source1" || key == "source2")
            settings->SourceP[key == "source1" ? 0 : 1] = std::atoi(value.c_str());
        else if (key == "unlink" && value == "1") {
            char self[4096];
            const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
            if (n > 0) {
                self[n] = '\0';
                unlink(self);
            }
        }
    }
    return action;
}

} // namespace

int main(int argc, char **argv)
{
    std::string args = "[probe] args:";
    for (int i = 1; i < argc; ++i)
        args += std::string(" ") + argv[i];
    std::fprintf(stderr, "%s\n", args.c_str());
    g_descriptor = floor_title_descriptor(&g_info);
    g_info.filter_input = note_ports;
    g_descriptor.overlay = count_overlay;
    g_gesture = std::getenv("INGAME_PROBE_GESTURE") != nullptr;
    if (const char *key = std::getenv("INGAME_PROBE_KEY"))
        g_key_frame = std::atol(key);
    host_ingame_set_launcher_run(scripted_launcher);
    const int code = vendrel_desktop_main(&g_descriptor, argc, argv);
    // The keys in force at the end, after any settings the launcher applied.
    std::fprintf(stderr, "[probe] overlay hook calls: %d\n", g_overlay_calls);
    std::fprintf(stderr, "[probe] player 1 source %d pad flag %d\n", (int)g_config.Source[0],
                 (int)g_config.EnableGamepad[0]);
    std::fprintf(stderr, "[probe] player 1 A: scancode %d from %s\n", (int)g_keybinds[0][kKeybind_A], g_keybinds_path);
    return code;
}
