// The rewind filmstrip inside the game run: the modal loop on the desktop's
// pumps, pads, clock and audio device.
#include "host/desktop/game_run.h"
#include "host/config/config.h"
#include "host/keybinds/keybinds.h"
#include "host/input/input.h"
#include "host/pending/game_run_pending.h"
#include "host/rewind/rewind.h"

static_assert(REWIND_KEY_RETURN == SDLK_RETURN && REWIND_KEY_ESCAPE == SDLK_ESCAPE && REWIND_KEY_SPACE == SDLK_SPACE &&
                  REWIND_KEY_RIGHT == SDLK_RIGHT && REWIND_KEY_LEFT == SDLK_LEFT,
              "the filmstrip's keys are SDL's key codes");

namespace {

// Pad 1 as the game loop reads it: keyboard, gamepad and stick words together.
uint32_t pad1_buttons()
{
    uint32_t bits = (uint32_t)host_pad_stick_dpad(1) | host_gamepad_word(0);
    if (g_config.Source[0] == 1)
        bits |= keybinds_pad_bits(SDL_GetKeyboardState(nullptr), 0);
    return bits & 0xFFFu;
}

uint64_t now_ms() { return SDL_GetTicks(); }

void wait_ms(uint32_t ms) { SDL_Delay(ms); }

void enter()
{
    g_run.overlay_open = 1;
    host_audio_pause(1);
}

void leave(uint32_t held)
{
    g_run.overlay_open = 0;
    host_audio_reset();
    if (!g_run.paused)
        host_audio_pause(0);
    g_run.held_mask |= held;
}

} // namespace

extern "C" void host_rewind_filmstrip(int *running)
{
    static const rewind_loop_ops ops = {
        host_overlay_event_pump, overlay_selftest_pad, pad1_buttons, now_ms, host_overlay_frame_pump, wait_ms, enter, leave,
        host_after_state_load,
    };
    rewind_filmstrip_loop(&ops, running);
}
