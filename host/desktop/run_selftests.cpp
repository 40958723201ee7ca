// The game run's self-tests of its overlays: the save-state browser opened,
// used and closed at a chosen frame, and the pad gestures driven through a
// virtual gamepad.
#include "host/desktop/game_run.h"
#include "base/services.h"
#include "host/input/input.h"
#include "host/rewind/rewind.h"
#include "host/statemenu/statemenu.h"

#include <cstdio>

namespace {

// Drives the overlays without a player, as environment variables ask, and reports to stderr. The
// tests share g_st: run_selftests_read fills it first, run_selftest_pad_attach then needs its pad
// frame, and run_selftests_release gives the gamepad back. The load and browser tests feed button
// words straight to the browser's functions. The pad test works through SDL instead and has two
// clocks: run_selftest_pad_step counts game frames and holds the opening gestures, while
// overlay_selftest_pad counts the pumps of the open overlay and works it.
constexpr uint32_t kPadSelect = 1u << 2, kPadA = 1u << 8, kPadX = 1u << 9, kPadR = 1u << 11;

struct selftests {
    // The frame each test starts at; -1 leaves the test off, and 0 is a valid frame.
    long loadat = -1, browser = -1, pad = -1;
    int saveonly = 0, saveload = 0;
    bool loadat_done = false, browser_done = false;
    SDL_Joystick *pad_stick = nullptr;
    bool pad_failed = false, pad_reported = false;
    // A start value that lets frame 0 through the repeated-frame check.
    uint32_t pad_last_frame = 0xFFFFFFFFu;
    // Set when an overlay opens and kept until the next run_selftests_read, so the verdict can
    // still see an overlay that has closed since.
    bool seen_browser = false, seen_rewind = false;
    int mode = 0; // the overlay under test: 1 browser, 2 rewind
};

selftests g_st;

// Opens the browser as its pad gesture would; false when it stayed shut.
bool open_browser()
{
    // The empty pad goes in first, so the chord arrives as a change from nothing held.
    statemenu_check_open(0);
    statemenu_check_open(kPadSelect | kPadR);
    return statemenu_is_open() != 0;
}

// A button fed to the browser, then nothing.
void press(uint32_t button)
{
    statemenu_input(button, SDL_GetTicks());
    // The release lets the next press of the same button count as a new one.
    statemenu_input(0, SDL_GetTicks());
}

void set_buttons(bool back, bool shoulder, bool stick)
{
    SDL_SetJoystickVirtualButton(g_st.pad_stick, SDL_GAMEPAD_BUTTON_BACK, back);
    SDL_SetJoystickVirtualButton(g_st.pad_stick, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, shoulder);
    SDL_SetJoystickVirtualButton(g_st.pad_stick, SDL_GAMEPAD_BUTTON_RIGHT_STICK, stick);
}

// The gesture under test stays held until its overlay has opened: a press
// of one frame can come and go between two event pumps and never be seen.
bool gesture_waiting()
{
    return (g_st.mode == 1 && !g_st.seen_browser) || (g_st.mode == 2 && !g_st.seen_rewind);
}

} // namespace

extern "C" {

void run_selftests_read(void)
{
    g_st = selftests();
    g_st.loadat = host_parse_number(host_getenv("OVERLAY_SELFTEST_LOADAT"), -1);
    g_st.browser = host_parse_number(host_getenv("OVERLAY_SELFTEST"), -1);
    // Being set is what counts here: even a value of 0 turns the option on.
    g_st.saveonly = host_getenv("OVERLAY_SELFTEST_SAVEONLY") != nullptr;
    g_st.saveload = host_getenv("OVERLAY_SELFTEST_SAVELOAD") != nullptr;
    g_st.pad = host_parse_number(host_getenv("OVERLAY_SELFTEST_PAD"), -1);
}

void run_selftest_pad_attach(void)
{
    if (g_st.pad < 0)
        return;
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.name = "vendrel self-test pad";
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    // SDL returns id 0 on failure. A null pad_stick makes the later pad functions return at once.
    g_st.pad_stick = id ? SDL_OpenJoystick(id) : nullptr;
    host_set_selftest_pad(g_st.pad_stick ? id : 0);
    std::fprintf(stderr, "[overlay_selftest_pad] virtual gamepad %s\n", g_st.pad_stick ? "attached" : "FAILED to attach");
    if (!g_st.pad_stick)
        g_st.pad_failed = true;
}

void run_selftest_note_overlay(int rewind)
{
    if (rewind)
        g_st.seen_rewind = true;
    else
        g_st.seen_browser = true;
}

void run_selftest_pad_step(uint32_t frame)
{
    // A second call for the same frame does nothing, and after the verdict the pad is left alone.
    if (!g_st.pad_stick || frame == g_st.pad_last_frame || g_st.pad_reported)
        return;
    g_st.pad_last_frame = frame;
    // The marks are matched by equality, so each needs a call with its exact frame. With a start
    // of 300, the browser gesture begins at 300, the rewind gesture at 360 and the verdict comes
    // at 420.
    const uint32_t start = (uint32_t)g_st.pad;
    if (frame == start) {
        std::fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R on the pad\n", frame);
        g_st.mode = 1;
        set_buttons(true, true, false);
    } else if (frame == start + 60) {
        std::fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R3 on the pad\n", frame);
        g_st.mode = 2;
        set_buttons(true, false, true);
    } else if (frame == start + 120) {
        set_buttons(false, false, false);
        // One line: the browser, tried first, is named until it has opened.
        if (!(g_st.seen_browser && g_st.seen_rewind)) {
            std::fprintf(stderr, "[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n",
                         g_st.seen_browser ? "rewind" : "the save-state browser");
            g_st.pad_failed = true;
        }
        std::fprintf(stderr, "[overlay_selftest_pad] %s\n",
                     g_st.pad_failed ? "FAIL" : "ok: browser and rewind both opened and closed from the pad");
        // pad_failed may also have been set by overlay_selftest_pad, so the verdict covers closing
        // as well as opening.
        g_st.pad_reported = true;
    } else if (!gesture_waiting()) {
        // Once its overlay has opened, the gesture is let go so that it cannot open it again.
        host_release_virtual_pad();
    }
}

void host_release_virtual_pad(void)
{
    if (!g_st.pad_stick)
        return;
    // The count matches nbuttons in run_selftest_pad_attach; change both together.
    for (int button = 0; button < 15; ++button)
        SDL_SetJoystickVirtualButton(g_st.pad_stick, button, false);
}

void overlay_selftest_pad(uint32_t pump)
{
    // With mode 0 no gesture has been tried yet, so an overlay opened by other means is not
    // touched.
    if (!g_st.pad_stick || g_st.mode == 0)
        return;
    const bool browser = g_st.mode == 1;
    switch (pump) {
    case 0:
        run_selftest_note_overlay(browser ? 0 : 1);
        break;
    case 2:
    case 9:
        // Pump 2 lets go of the opening gesture and pump 9 the direction pressed at pump 6, so
        // each later press starts from an idle pad.
        host_release_virtual_pad();
        break;
    case 6:
        SDL_SetJoystickVirtualButton(g_st.pad_stick, browser ? SDL_GAMEPAD_BUTTON_DPAD_DOWN : SDL_GAMEPAD_BUTTON_DPAD_LEFT,
                                     true);
        break;
    case 14:
        SDL_SetJoystickVirtualButton(g_st.pad_stick, SDL_GAMEPAD_BUTTON_SOUTH, true);
        break;
    case 40:
        // An overlay still open is closed by force, so its modal loop does not hold the run up.
        if (browser ? statemenu_is_open() : snes_rewind_filmstrip_open()) {
            std::fprintf(stderr, "[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n",
                         browser ? "save-state browser" : "rewind");
            g_st.pad_failed = true;
            if (browser)
                statemenu_close();
            else
                snes_rewind_cancel();
        }
        break;
    default:
        break;
    }
}

void run_selftest_loadat(uint32_t frame)
{
    if (g_st.loadat < 0 || g_st.loadat_done || (long)frame < g_st.loadat)
        return;
    // Marked before the attempt, so a browser that stays shut is not tried again on the next
    // frame.
    g_st.loadat_done = true;
    std::fprintf(stderr, "[overlay_selftest] loading the state saved earlier, at frame %ld\n", (long)frame);
    if (open_browser()) {
        press(kPadA);
        statemenu_close();
        host_audio_reset();
        host_after_state_load();
    }
    std::fprintf(stderr, "[overlay_selftest] load issued\n");
}

void run_selftest_browser(uint32_t frame)
{
    if (g_st.browser < 0 || g_st.browser_done || (long)frame < g_st.browser)
        return;
    g_st.browser_done = true;
    std::fprintf(stderr, "[overlay_selftest] opening save-state browser at frame %ld\n", (long)frame);
    if (!open_browser()) {
        std::fprintf(stderr, "[overlay_selftest] FAILED: gesture did not open it\n");
        return;
    }
    // The test calls the browser outside its modal loop, so it has to present the frames itself.
    for (int i = 0; i < 30; ++i)
        host_overlay_frame_pump();
    // Save-only wins when both options are set.
    if (g_st.saveonly) {
        std::fprintf(stderr, "[overlay_selftest] pad X (save) only\n");
        press(kPadX);
    } else if (g_st.saveload) {
        std::fprintf(stderr, "[overlay_selftest] pad X (save)...\n");
        press(kPadX);
        host_overlay_frame_pump();
        std::fprintf(stderr, "[overlay_selftest] pad A (load)...\n");
        press(kPadA);
        std::fprintf(stderr, "[overlay_selftest] after load, menu is %s\n", statemenu_is_open() ? "open" : "closed");
    }
    statemenu_close();
    std::fprintf(stderr, "[overlay_selftest] pumped 30 present passes, closed: %s\n",
                 statemenu_is_open() ? "no" : "yes");
    host_audio_reset();
    host_after_state_load();
}

void run_selftests_release(void)
{
    if (g_st.pad_stick) {
        // The id is read while the joystick is open, since the handle is no longer valid after
        // closing and detaching needs the id.
        const SDL_JoystickID id = SDL_GetJoystickID(g_st.pad_stick);
        SDL_CloseJoystick(g_st.pad_stick);
        SDL_DetachVirtualJoystick(id);
    }
    g_st.pad_stick = nullptr;
    host_set_selftest_pad(0);
}

} // extern "C"
