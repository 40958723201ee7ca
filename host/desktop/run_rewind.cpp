// The rewind filmstrip inside the game run: the modal loop on the desktop's
// pumps, pads, clock and audio device.
#include "host/desktop/game_run.h"
#include "host/config/config.h"
#include "host/input/input.h"
#include "host/rewind/rewind.h"

static_assert(REWIND_KEY_RETURN == SDLK_RETURN && REWIND_KEY_ESCAPE == SDLK_ESCAPE && REWIND_KEY_SPACE == SDLK_SPACE &&
                  REWIND_KEY_RIGHT == SDLK_RIGHT && REWIND_KEY_LEFT == SDLK_LEFT,
              "the filmstrip's keys are SDL's key codes");

namespace {

uint64_t now_ms() { return SDL_GetTicks(); }

void wait_ms(uint32_t ms) { SDL_Delay(ms); }

} // namespace

extern "C" void host_rewind_filmstrip(int *running)
{
    static const rewind_loop_ops ops = {
        host_overlay_event_pump, overlay_selftest_pad, host_overlay_pad1_buttons, now_ms, host_overlay_frame_pump, wait_ms,
        host_overlay_enter, host_overlay_leave,
        host_after_state_load,
    };
    rewind_filmstrip_loop(&ops, running);
}
