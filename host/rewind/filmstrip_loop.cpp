// The filmstrip's modal loop: the guest stays frozen while the player scrubs
// with the pad or the keyboard, then commits or backs out.
#include "host/rewind/rewind_internal.h"

#include "base/services.h"

namespace {

constexpr uint32_t kPadB = 1u << 0, kPadLeft = 1u << 6, kPadRight = 1u << 7, kPadA = 1u << 8;

} // namespace

extern "C" {

// The repeat argument is ignored, so a repeated key event acts like a new press.
void snes_rewind_filmstrip_key(uint32_t key, int)
{
    switch (key) {
    case REWIND_KEY_RETURN:
    case REWIND_KEY_SPACE:
        snes_rewind_step_back();
        break;
    case REWIND_KEY_ESCAPE:
        snes_rewind_cancel();
        break;
    case REWIND_KEY_RIGHT:
        snes_rewind_scrub(1);
        break;
    case REWIND_KEY_LEFT:
        snes_rewind_scrub(-1);
        break;
    default:
        break;
    }
}

void rewind_pad_begin(rewind_pad_state *pad, uint32_t held)
{
    *pad = rewind_pad_state{};
    // Buttons already down when the strip opens count as old. Otherwise a B still held from
    // opening it would cancel at once.
    pad->previous = held;
}

void rewind_pad_step(rewind_pad_state *pad, uint32_t buttons, uint64_t now_ms)
{
    const uint32_t fresh = buttons & ~pad->previous;
    pad->previous = buttons;
    if (fresh & kPadLeft)
        snes_rewind_scrub(-1);
    if (fresh & kPadRight)
        snes_rewind_scrub(1);
    // Open is tested again before each button because the one before may have closed the strip:
    // with A and B pressed together, A commits and B does nothing.
    if ((fresh & kPadA) && snes_rewind_filmstrip_open())
        snes_rewind_step_back();
    if ((fresh & kPadB) && snes_rewind_filmstrip_open())
        snes_rewind_cancel();

    const uint32_t arrows = buttons & (kPadLeft | kPadRight);
    // Left and Right together match neither comparison, so they give 0 and stop the repeat.
    const int direction = arrows == kPadLeft ? -1 : arrows == kPadRight ? 1 : 0;
    if (direction == 0) {
        pad->held_direction = 0;
        return;
    }
    // The fresh press above has already scrubbed once, so a new direction only starts the clock.
    if (direction != pad->held_direction) {
        pad->held_direction = direction;
        pad->pressed_ms = now_ms;
        pad->last_scrub_ms = now_ms;
        return;
    }
    // A press at 1000 ms repeats on the first step at or after 1350, then no sooner than 90 ms
    // after each repeat.
    if (now_ms - pad->pressed_ms >= REWIND_REPEAT_DELAY_MS && now_ms - pad->last_scrub_ms >= REWIND_REPEAT_RATE_MS) {
        snes_rewind_scrub(direction);
        pad->last_scrub_ms = now_ms;
    }
}

uint32_t rewind_filmstrip_loop(const rewind_loop_ops *ops, int *running)
{
    rewind_pad_state pad;
    rewind_pad_begin(&pad, ops->pad1_buttons());
    host_log("rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter "
             "commits)");
    ops->enter();
    uint32_t pumps = 0;
    while (snes_rewind_filmstrip_open() && *running) {
        ops->event_pump(running, snes_rewind_filmstrip_key);
        // The pump can clear *running; cancelling here keeps the strip from staying marked open,
        // which would block further captures.
        if (!*running) {
            snes_rewind_cancel();
            break;
        }
        if (ops->selftest_step)
            ops->selftest_step(pumps);
        rewind_pad_step(&pad, ops->pad1_buttons(), ops->now_ms());
        ops->frame_pump();
        ops->wait_ms(8);
        ++pumps;
    }
    ops->leave(ops->pad1_buttons());
    host_log("rewind filmstrip CLOSED after %u pumps - guest resuming", pumps);
    // Runs on each way out, after a cancel as well as after a commit.
    ops->after_state_load();
    return pumps;
}

} // extern "C"
