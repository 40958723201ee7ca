// The hotkey dispatcher, and the words and gestures the game loop reads.
#include "apu/dsp/dsp.h"
#include "base/services.h"
#include "base/text/text.h"
#include "host/config/config.h"
#include "host/desktop/game_run.h"
#include "host/input/input_internal.h"
#include "host/osd/osd.h"
#include "host/savestate/runahead.h"
#include "host/savestate/savestate.h"
#include "host/statemenu/statemenu.h"
#include "video/video.h"

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdio>

using namespace input_detail;

namespace {

constexpr int kToastAudioMs = 2500;

// Player 1..8's word: 1 and 2 share one word, 3 to 8 have their own.
uint16_t player_word(uint32_t players_1_2, const uint16_t *more, int player)
{
    // Twelve bits for each player: with a shared word of 0x010080, player 1 gets 0x080 and player
    // 2 gets 0x010.
    if (player == 1 || player == 2)
        return (uint16_t)((players_1_2 >> (12 * (player - 1))) & 0xFFFu);
    // The array is indexed from 0, so player 3 reads more[2]. The range test comes first, so a
    // number outside 1..8 gives 0 without touching the array.
    return player >= 3 && player <= HOST_PAD_SLOTS ? more[player - 1] : 0;
}

void cycle_interpolation()
{
    // Steps 0, 1, 2 and back to 0. The new mode is in force before the file is written, so a
    // failed write only costs the saved choice.
    const int mode = (dsp_interpolation_get() + 1) % 3;
    dsp_interpolation_set(mode);
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d\n", mode);
    if (!file_write_replace("audio_interpolation.txt", text, (size_t)n))
        host_log("could not write audio_interpolation.txt");
    char toast[OSD_TEXT_MAX + 1];
    std::snprintf(toast, sizeof toast, "Audio: %s", dsp_interpolation_name(mode));
    osd_toast(toast, kToastAudioMs);
}

// "Slot 3 not loaded: empty": the load's reason without the words the
// toast already says, cut to what the display holds.
void toast_refusal(int slot, const char *why)
{
    const char *reason = text_skip_prefix(why ? why : "", "save state refused: ");
    char toast[OSD_TEXT_MAX + 1];
    std::snprintf(toast, sizeof toast, "Slot %d not loaded: %s", slot, reason ? reason : why);
    osd_toast(toast, 3000);
}

void toggle_fullscreen()
{
    SDL_Window *win = g_run.window;
    // The window's own flags decide which way to toggle; the config value serves only while there
    // is no window.
    const bool full = win ? (SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN) != 0 : g_config.Fullscreen != 0;
    if (win) {
        SDL_SetWindowFullscreen(win, !full);
        if (!full)
            SDL_HideCursor();
        else
            SDL_ShowCursor();
    }
    // full still holds the state from before the toggle, so the config gets its opposite.
    config_set_fullscreen(full ? 0 : 1);
    g_config.Dirty = 1;
}

void toggle_pause(bool dimmed)
{
    g_run.paused = !g_run.paused;
    // The picture is darkened only on the way into a pause. With OutputMethod 2 the flag still
    // changes but nothing is drawn here.
    if (!dimmed || !g_run.paused || g_config.OutputMethod == 2)
        return;
    // The SDL renderer presenter shows the pause over the last picture.
    if (auto *renderer = static_cast<SDL_Renderer *>(sdl_video_renderer())) {
        // Black at alpha 159 of 255 leaves about 38% of the picture's brightness. Without the
        // blend mode the fill would cover it completely.
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 159);
        SDL_RenderFillRect(renderer, nullptr);
        SDL_RenderPresent(renderer);
    }
}

void toggle_vsync()
{
    g_config.VSync = g_config.VSync ? 0 : 1;
    g_config.Dirty = 1;
    // The mode is worked out once, after the setting has changed, so that the swap interval and
    // the title's refresh hook get the same value.
    const int mode = host_vsync_mode();
    gl_video_set_swap_interval(mode);
    if (g_run.ops.refresh)
        g_run.ops.refresh(mode);
}

void step_run_ahead()
{
    // The sum is made in 64 bits because adding 1 to INT32_MAX would overflow a signed 32-bit
    // value; that case comes out as 0.
    int64_t frames = (int64_t)g_config.RunAhead + 1;
    if (frames < 0 || frames > INT32_MAX) // what wrapping to a negative value would have given
        frames = 0;
    g_config.RunAhead = (int32_t)frames;
    g_config.Dirty = 1;
    runahead_set_frames(g_config.RunAhead);
}

} // namespace

extern "C" {

// Sorts control actions into blocks of twelve and returns a player index counted from 0. Players 3
// to 8 share one range of 72: kAction_ControlsP3 + 25 gives 25 / 12 + 2 = 4, which is player 5.
int host_action_player(int action)
{
    if (action >= 1 && action <= 12)
        return 0;
    if (action >= 13 && action <= 24)
        return 1;
    if (action >= kAction_ControlsP3 && action < kAction_ControlsP3 + 72)
        return (action - kAction_ControlsP3) / 12 + 2;
    return -1;
}

void host_key_event(uint32_t key, uint16_t modifiers, int pressed)
{
    // Looked up on releases too, since the lookup also records and clears the held key. It must
    // run just once for each event.
    const int action = host_key_action(key, modifiers, pressed);
    if (action) {
        host_run_action(action, pressed);
        return;
    }
    // Reached only when the key has no action, so a key map entry for this key takes precedence
    // over the interpolation switch.
    if (pressed && key == 'i')
        cycle_interpolation();
}

// Carries out one action in three stages. Player controls come first and then Turbo, both of which
// need the press and the release; everything after them acts on the press alone.
void host_run_action(int action, int pressed)
{
    // Kept apart from the keyboard word, which the loop rebuilds every frame.
    if (set_control(action, pressed != 0, &g_input.keyboard.action_word, g_input.keyboard.actions))
        return;
    if (action == kAction_Turbo) {
        g_run.turbo = pressed != 0;
        return;
    }
    // A release ends here; otherwise letting go of a toggle key would undo what its press did.
    if (!pressed)
        return;
    // The range tests rely on the order of the action numbers: the load slots, then the save
    // slots, then kAction_Fullscreen. A new action placed between them would be taken for a slot.
    if (action >= kAction_Load0 && action < kAction_Save0) {
        const int slot = action - kAction_Load0;
        // A negative result means the slot is empty, 0 means the load was refused with a reason to
        // show, and a positive one needs no message.
        const int loaded = savestate_slot_command(0, slot);
        if (loaded < 0)
            osd_toast_slot_empty(slot);
        else if (loaded == 0)
            toast_refusal(slot, savestate_last_error());
        host_after_state_load();
        return;
    }
    if (action >= kAction_Save0 && action < kAction_Fullscreen) {
        statemenu_save_slot(action - kAction_Save0);
        return;
    }
    switch (action) {
    case kAction_Fullscreen:
        toggle_fullscreen();
        break;
    case kAction_Reset:
        host_console_reset();
        break;
    case kAction_Pause:
        toggle_pause(false);
        break;
    case kAction_PauseDimmed:
        toggle_pause(true);
        break;
    case kAction_WindowBigger:
        host_window_scale_step(1);
        break;
    case kAction_WindowSmaller:
        host_window_scale_step(-1);
        break;
    case kAction_DisplayPerf:
        osd_toggle_fps();
        break;
    case kAction_ToggleRenderer:
        g_config.NewRenderer = !g_config.NewRenderer;
        host_configure_picture(); // hands the PPU its new output flags
        std::printf("New renderer = %x\n", (unsigned)g_config.NewRenderer);
        std::fflush(stdout);
        break;
    case kAction_ToggleWidescreen:
        std::printf("Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
        std::fflush(stdout);
        break;
    case kAction_VolumeUp:
        host_volume_step(1);
        break;
    case kAction_VolumeDown:
        host_volume_step(-1);
        break;
    case kAction_SaveStateMenu:
        // Only raises a request, as do the rewind and launcher cases. The dispatcher can be
        // running inside an SDL event handler, so nothing is opened from here.
        g_run.request_browser = 1;
        break;
    case kAction_Rewind:
        g_run.request_rewind = 1;
        break;
    case kAction_Screenshot:
        host_request_screenshot();
        break;
    case kAction_OpenLauncher:
        // The request is dropped unless a descriptor is set and its title supports the launcher
        // during a run.
        if (g_run.desc && g_run.desc->in_game_launcher)
            g_run.request_launcher = 1;
        break;
    case kAction_ToggleVSync:
        toggle_vsync();
        break;
    case kAction_ToggleFrameBlend:
        // The setting is flipped before the update call, which takes no argument to tell it the
        // new value.
        g_config.FrameBlend = !g_config.FrameBlend;
        g_config.Dirty = 1;
        host_update_frame_blend();
        break;
    case kAction_ToggleRunAhead:
        step_run_ahead();
        break;
    default:
        break;
    }
}

uint16_t host_gamepad_word(int player)
{
    return player_word(g_input.gamepad_word, g_input.gamepad_more, player);
}

// Reads the controls held through key map actions, which are kept apart from the keyboard word of
// the frame.
uint16_t host_hotkey_word(int player)
{
    return player_word(g_input.keyboard.action_word, g_input.keyboard.actions, player);
}

uint16_t host_pad_stick_dpad(int slot)
{
    const host_pad_slot *s = slot_at(slot);
    return s ? s->stick_dpad : 0;
}

// Clears only the derived bits. The stored stick position stays, so the next event of either stick
// axis works the d-pad out afresh.
void host_pad_stick_dpad_clear(int slot)
{
    if (host_pad_slot *s = slot_at(slot))
        s->stick_dpad = 0;
}

int host_pad_slot_assigned(int slot)
{
    // Free slots hold -1, so joystick id 0 counts as assigned.
    const host_pad_slot *s = slot_at(slot);
    return s && s->joystick_id >= 0;
}

// The bits are SDL button indices with the triggers at 15 and 16, not the layout of the pad words.
uint32_t host_pad_raw_buttons(int slot)
{
    const host_pad_slot *s = slot_at(slot);
    return s ? s->buttons : 0;
}

host_pad_gesture *host_input_gesture(int which)
{
    return which == 0 || which == 1 ? &g_input.gestures[which] : nullptr;
}

// Reports a chord once for each time it is held: three calls during one hold give 1, 0, 0. The
// call changes the latch, so a second reader of the same gesture would miss the press.
int host_pad_gesture_fresh(int which, uint32_t buttons, uint32_t raw)
{
    host_pad_gesture *g = host_input_gesture(which);
    if (!g || !g->enabled)
        return 0;
    // Either player's buttons; the stick clicks come from pad slot 1.
    const uint32_t pads = (buttons | (buttons >> 12)) & 0xFFFu;
    // The two players' buttons are merged, so a chord of 0x300 is also met by player 1 holding
    // 0x100 and player 2 holding 0x200. A mask of 0 is met by anything.
    const bool held = (pads & g->buttons) == g->buttons && (raw & g->sticks) == g->sticks;
    if (!held) {
        g->latch = 0;
        return 0;
    }
    if (g->latch)
        return 0;
    g->latch = 1;
    return 1;
}

} // extern "C"
