// The save-state browser inside the game run: its modal loop on the
// desktop's pumps, pads, clock and audio device.
#include "host/desktop/game_run.h"
#include "host/input/input.h"
#include "host/statemenu/statemenu.h"

static_assert(STATEMENU_KEY_BACKSPACE == SDLK_BACKSPACE && STATEMENU_KEY_ESCAPE == SDLK_ESCAPE && SDLK_1 == '1' &&
                  SDLK_0 == '0' && SDLK_MINUS == '-' && SDLK_EQUALS == '=' && SDLK_Q == 'q',
              "the browser's keys are SDL's key codes");

namespace {

// Pad 1 as it is on this pump, and the player-1 buttons whose key map keys
// the overlay pump holds pressed, whatever player 1's source: keys held when
// the browser opened count only while they stay held.
uint32_t browser_buttons() { return host_overlay_pad1_buttons() | (host_hotkey_word(1) & 0xFFFu); }

uint64_t now_ms() { return SDL_GetTicks(); }

void wait_ms(uint32_t ms) { SDL_Delay(ms); }

} // namespace

extern "C" void host_statemenu_browser(int *running)
{
    static const statemenu_loop_ops ops = {
        host_overlay_event_pump, overlay_selftest_pad, browser_buttons,     now_ms,
        host_overlay_frame_pump, wait_ms,              host_overlay_enter, host_overlay_leave,
        host_after_state_load,
    };
    statemenu_loop(&ops, running);
}
