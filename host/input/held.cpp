// What the keyboard holds: the keys down with the action each press gave,
// the words those presses hold, the keyboard's words of a frame, and the
// buttons an overlay gave back still held; and the hand-overs that give it
// all back.
#include "host/config/config.h"
#include "host/input/input_internal.h"

#include <cstdint>

using namespace input_detail;

namespace {

// [Controller] SourcePn: the player's input source.
constexpr int kSourceKeyboard = 1;
constexpr int kPlayer2Shift = 12;

// Player 1..8 plays on the keyboard by its source as it is now.
bool on_keyboard(int player)
{
    return player >= 1 && player <= HOST_PAD_SLOTS && g_config.Source[player - 1] == kSourceKeyboard;
}

} // namespace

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
        // Only the hold actions (controls, Turbo) have a release to run.
        if (k.key && k.action)
            host_run_action(k.action, 0);
        k = {};
    }
    h.keyboard_word = 0;
}

void host_input_hold_over(uint32_t buttons) { g_input.keyboard.held_over |= buttons; }

uint32_t host_input_held_over(uint32_t buttons)
{
    g_input.keyboard.held_over &= buttons;
    return g_input.keyboard.held_over;
}

uint16_t host_keyboard_pad(const bool *keyboard_state, int player)
{
    if (!on_keyboard(player))
        return 0;
    uint16_t bits = keybinds_pad_bits(keyboard_state, player);
    if (player <= 2) // players 3-8 get theirs with the machine's other words
        bits |= host_hotkey_word(player);
    return bits;
}

uint32_t host_keyboard_read(const bool *keyboard_state, uint16_t more[HOST_PAD_SLOTS + 1], uint32_t *ports)
{
    // Read every frame: the in-game launcher may move a player without a restart.
    *ports = (on_keyboard(1) ? 1u : 0u) | (on_keyboard(2) ? 2u : 0u);
    uint32_t word = 0;
    for (int player = 1; player <= HOST_PAD_SLOTS; ++player) {
        const uint16_t bits = host_keyboard_pad(keyboard_state, player);
        if (player <= 2)
            word |= (uint32_t)bits << (kPlayer2Shift * (player - 1));
        else
            more[player] = bits;
    }
    g_input.keyboard.keyboard_word = word;
    return word;
}

void host_set_keyboard_word(uint32_t word) { g_input.keyboard.keyboard_word = word; }
uint32_t host_keyboard_word(void) { return g_input.keyboard.keyboard_word; }

} // extern "C"
