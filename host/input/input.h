/*
 * Input devices, events and hotkeys: gamepads and raw joysticks assigned to
 * the eight players' pad slots, their SDL events, the left stick as a
 * d-pad, pad buttons and keys through the binding tables to action numbers,
 * and the dispatcher that carries an action out. Main thread only.
 *
 * Numbering: players are numbered 1..8 at every interface here, and pad
 * slot n belongs to player n; only the action's player (an index, as the
 * binding tables count) and the arrays inside are counted from 0. The game
 * loop turns a number into the machine's seat index where it hands the
 * words over.
 */
#ifndef VENDREL_HOST_INPUT_INPUT_H
#define VENDREL_HOST_INPUT_INPUT_H

#include "host/keybinds/keybinds.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

union SDL_Event;

#define HOST_PAD_SLOTS 8
/* Button indices 0-14 are SDL's gamepad buttons; the triggers are 15 and 16. */
#define HOST_PAD_BUTTONS 17
#define HOST_PAD_LEFT_TRIGGER 15
#define HOST_PAD_RIGHT_TRIGGER 16

/* One player's pad slot. */
typedef struct host_pad_slot {
    uint32_t buttons;    /* held buttons by index */
    int32_t joystick_id; /* SDL joystick instance id, -1 while free */
    void *raw_joystick;  /* SDL_Joystick * of a raw joystick */
    uint8_t raw;         /* 1 raw joystick, 0 gamepad */
    uint8_t player;      /* player index */
    uint8_t stick_dpad;  /* pad word bits from the left stick */
    uint16_t bound_actions[HOST_PAD_BUTTONS];
    int16_t stick_x, stick_y;
} host_pad_slot;

/* ---- Devices --------------------------------------------------------------- */
void host_open_gamepads(void);
void host_reopen_gamepads(void);
void host_open_gamepad(uint32_t joystick_id);
void host_open_raw_joystick(uint32_t joystick_id);
/* The slot (1..8) holding that joystick, 0 when none. */
int host_pad_slot_of(uint32_t joystick_id);
/* Read-only view of slot 1..8, null outside. */
const host_pad_slot *host_pad_slot_get(int slot);
/* The GUID, as SDL writes it, of the pad that slot 1..8 holds; "" while
 * the slot is free (and outside 1..8). */
void host_pad_slot_guid(int slot, char *out, size_t size);
/* The launcher's choice for player 1..8: joystick id + 1 (0 for none) and
 * the pad's GUID as SDL writes it (null or "" for none). A pad is the
 * chosen one while that id is attached with that GUID (the in-game launcher
 * shares SDL with the run); else the first attached pad of the GUID that no
 * other player's choice names: the start-up launcher ended SDL, and the
 * run's SDL numbers every pad anew. */
void host_set_chosen_gamepad(int player, uint32_t joystick_id_plus_one, const char *guid);
/* That choice (0 and "" outside 1..8 or when none). */
uint32_t host_chosen_gamepad(int player);
const char *host_chosen_gamepad_guid(int player);
/* 1 when every player who plays on a pad holds the pad its choice names
 * among those plugged in (a player whose chosen pad is not there holds
 * what it holds); 0 when a reopen would move a player onto its chosen pad. */
int host_pads_as_chosen(void);
/* The pad self-test's virtual gamepad (0 when there is none): while it
 * exists no other pad is taken. */
void host_set_selftest_pad(uint32_t joystick_id);
/* Frees every slot and forgets the launcher's choices (tests). */
void host_input_reset(void);

/* ---- Events ------------------------------------------------------------------ */
/* When the event being handled happened, on SDL's nanosecond clock, so a
 * request counts from the press and not from when a busy loop reached it; 0
 * outside an event. host_event and host_keyboard_event set it around the
 * events they hand on. */
uint64_t host_input_event_time(void);
/* Takes the pad events (returns 1); 0 for every other event. */
int host_event(const union SDL_Event *event);
/* A key press or release of the game loop: its action (or the
 * interpolation key) through host_key_event, with the event's time as the
 * input event time while it runs. 1 when it was a key event. */
int host_keyboard_event(const union SDL_Event *event);
/* Left stick (axes 0 and 1) to the slot's d-pad; triggers (axes 4 and 5)
 * as buttons 15 and 16. */
void host_stick_to_dpad(int slot, int axis, int value);
/* The d-pad bits of a stick position for a deadzone (x, y as SDL gives
 * them: negative y is up). */
uint16_t host_stick_direction(int x, int y, int deadzone);
/* 1 when the button changed. */
int host_pad_set_button(int slot, int button, int pressed);
/* The action of a key event: a press goes by the key map under the
 * modifiers held; the key's repeats and its release give what its press
 * gave, whatever the modifiers are by then. Every key event goes through it
 * once. */
int host_key_action(uint32_t key, uint16_t modifiers, int pressed);
/* A key event: its action pressed or released, and the interpolation key. */
void host_key_event(uint32_t key, uint16_t modifiers, int pressed);
void host_run_action(int action, int pressed);
/* The player (0..7) of a pad control action, -1 for any other action. */
int host_action_player(int action);

/* ---- What the keyboard holds ---------------------------------------------------
 * Kept in this component alone: each key down with the action its press gave,
 * the [KeyMap] control words those presses hold, the keyboard word of the
 * last frame read, and the buttons of players 1 and 2 that an overlay gave
 * back still held. The loop and the overlays read it through the calls here
 * and below; a hand-over gives it back through the calls here. */
/* The host sees no key events for a while (a window loop of its own took the
 * queue, the window lost the focus, the key map was reloaded): every key held
 * is let go and what its press holds is released, so that the next event of
 * any key goes by the key map as it stands. The keyboard word is 0 until the
 * next frame reads the keyboard. */
void host_keys_let_go(void);
/* A window loop of its own took every event (the in-game launcher): the keys
 * are let go as above, and each pad's buttons and triggers are read again
 * from its device, releasing what was let go meanwhile (what was pressed
 * meanwhile counts from its next press); its stick is where it is now. */
void host_input_take_back(void);
/* Buttons of players 1 and 2 (input word layout) still held when an overlay
 * gave the input back: the game gets them only once they were released. */
void host_input_hold_over(uint32_t buttons);
/* The buttons still held over, after those not held in the frame's buttons
 * were let go for good. */
uint32_t host_input_held_over(uint32_t buttons);

/* Player 1..8's keys in SDL's keyboard state: the keybinds.ini keys and,
 * for players 1 and 2, their held [KeyMap] controls; 0 unless the player's
 * input source is the keyboard. */
uint16_t host_keyboard_pad(const bool *keyboard_state, int player);
/* A frame's keyboard, by the players' sources as they are now: the word of
 * players 1 and 2 (kept as the keyboard word, and returned), players 3..8
 * in more[3..8], and in *ports 1 for port 1 and 2 for port 2 while player 1
 * or 2 plays on the keyboard. */
uint32_t host_keyboard_read(const bool *keyboard_state, uint16_t more[HOST_PAD_SLOTS + 1], uint32_t *ports);

/* ---- What the game loop reads (players 1..8; 0 outside) --------------------- */
/* The pad buttons' controls of the player. */
uint16_t host_gamepad_word(int player);
/* The [KeyMap] controls of the player held on the keyboard. */
uint16_t host_hotkey_word(int player);
/* The keyboard word of players 1 and 2 as the last frame read it; the
 * setter puts another in its place. */
void host_set_keyboard_word(uint32_t word);
uint32_t host_keyboard_word(void);
uint16_t host_pad_stick_dpad(int slot);
void host_pad_stick_dpad_clear(int slot);
int host_pad_slot_assigned(int slot);
uint32_t host_pad_raw_buttons(int slot);
/* 1 when the gesture (0 rewind, 1 in-game launcher) has just become held on
 * the players' buttons with the raw stick clicks; again only after the
 * chord was let go. */
int host_pad_gesture_fresh(int which, uint32_t buttons, uint32_t raw);
/* The parsed gesture (0 rewind, 1 in-game launcher). */
host_pad_gesture *host_input_gesture(int which);

#ifdef __cplusplus
}
#endif

#endif
