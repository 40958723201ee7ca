// State shared by the input component's devices, events and dispatcher.
#pragma once

#include "host/input/input.h"

#include <cstdint>

namespace input_detail {

// A key held down (key 0: a free entry) and the action its press gave.
struct held_key {
    uint32_t key;
    int action;
};
// More keys than anyone holds at once; a press beyond them is released by
// its key's binding under the modifiers of the release.
constexpr int kHeldKeys = 16;

// What the keyboard holds, kept here alone: the loop and the overlays read
// it through the component's calls, and a hand-over gives it back whole.
struct key_holdings {
    held_key keys[kHeldKeys];             // keys down now and the action each press gave
    uint32_t action_word;                 // players 1-2 from [KeyMap] actions 1-24
    uint16_t actions[HOST_PAD_SLOTS];     // players 3-8 (indices 2..7) from [KeyMap] actions 81-152
    uint32_t keyboard_word;               // players 1-2 on the keyboard, as the last frame read them
    uint32_t held_over;                   // players 1-2 buttons an overlay gave back still held
};

struct state {
    host_pad_slot slots[HOST_PAD_SLOTS];
    uint32_t gamepad_word;                    // players 1-2 from pad actions 1-24
    uint16_t gamepad_more[HOST_PAD_SLOTS];    // players 3-8 (indices 2..7) from pad actions 81-152
    key_holdings keyboard;
    uint32_t chosen[HOST_PAD_SLOTS];          // joystick id + 1 the launcher chose, 0 none
    char chosen_guid[HOST_PAD_SLOTS][40];     // that pad's GUID, "" none
    uint32_t selftest_pad;                    // joystick id of the self-test's pad, 0 none
    host_pad_gesture gestures[2];
};

extern state g_input;
state fresh_state();

// Slot 1..8 to its record, null outside.
host_pad_slot *slot_at(int slot);
void free_slot(host_pad_slot &s);
// Closes the slot's raw joystick or gamepad.
void close_device(host_pad_slot &s);
// Pad word bit of control 0..11 (Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R).
uint16_t control_bit(int control);
// Sets or clears the bit of a control action: 1-24 in the word of players
// 1 and 2, 81-152 in the word of players 3-8 (indices 2..7). False for any
// other action.
bool set_control(int action, bool pressed, uint32_t *players_1_2, uint16_t *more);
// Players the title has, 2..8.
int player_limit();

} // namespace input_detail
