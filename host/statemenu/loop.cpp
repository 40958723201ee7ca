// The browser's modal loop: the guest stays frozen while the player picks a
// slot and loads or saves it.
#include "host/statemenu/statemenu.h"

#include "base/services.h"

extern "C" uint32_t statemenu_loop(const statemenu_loop_ops *ops, int *running)
{
    host_log("save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
    ops->enter();
    uint32_t pumps = 0;
    while (statemenu_is_open() && *running) {
        ops->event_pump(running, statemenu_key);
        if (!*running) {
            statemenu_close();
            break;
        }
        if (ops->selftest_step)
            ops->selftest_step(pumps);
        statemenu_input(ops->pad1_buttons(), ops->now_ms());
        ops->frame_pump();
        ops->wait_ms(8);
        ++pumps;
    }
    ops->leave(ops->pad1_buttons());
    host_log("save-state browser CLOSED after %u pumps - guest resuming", pumps);
    ops->after_state_load();
    return pumps;
}
