// What the keyboard holds: the keys down with the action each press gave,
// the words those presses hold, the loop's keyboard word, and the buttons an
// overlay gave back still held; and the hand-overs that give it all back.
#include "host/config/config.h"
#include "host/input/input_internal.h"

#include <cstdint>

using namespace input_detail;

extern "C" {

int host_key_action(uint32_t key, uint16_t modifiers, int pressed)
{
    held_key *entry = nullptr, *unused = nullptr;
    for (held_key &k : g_input.keyboard.keys) {
        if (key && k.key == key)
            entry = &k;
        else if (!k.key && !unused)
            unused = &k;
    }
    // A key keeps the action of its first press until it is let go: its
    // repeats, and its release, whatever modifier was pressed or let go in
    // between (A held, Shift pressed, A let go must not leave A held).
    if (pressed && entry)
        return entry->action;
    if (pressed) {
        const int action = config_key_to_action(key, modifiers);
        if (key && unused)
            *unused = {key, action};
        return action;
    }
    const int action = entry ? entry->action : config_key_to_action(key, modifiers);
    if (entry)
        *entry = {};
    return action;
}

void host_keys_let_go(void)
{
    key_holdings &h = g_input.keyboard;
    for (held_key &k : h.keys) {
        // Emptied first: a release may not find its own entry again.
        const held_key was = k;
        k = {};
        if (was.key && was.action)
            host_run_action(was.action, 0);
    }
    h.keyboard_word = 0;
}

void host_input_hold_over(uint32_t buttons) { g_input.keyboard.held_over |= buttons; }

uint32_t host_input_held_over(uint32_t buttons)
{
    g_input.keyboard.held_over &= buttons;
    return g_input.keyboard.held_over;
}

void host_set_keyboard_word(uint32_t word) { g_input.keyboard.keyboard_word = word; }
uint32_t host_keyboard_word(void) { return g_input.keyboard.keyboard_word; }

} // extern "C"
