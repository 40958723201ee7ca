/* keybinds.ini (the keyboard keys of the twelve SNES buttons of each player)
 * and the pad gestures of [Controller]. */
#ifndef VENDREL_HOST_KEYBINDS_H
#define VENDREL_HOST_KEYBINDS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "base/keys/key_names.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Buttons in keybinds.ini order. */
enum {
  kKeybind_A, kKeybind_B, kKeybind_X, kKeybind_Y, kKeybind_L, kKeybind_R, kKeybind_Start,
  kKeybind_Select, kKeybind_Up, kKeybind_Down, kKeybind_Left, kKeybind_Right, kKeybind_Count
};

/* SDL scancodes per player (0 = unbound). */
extern int32_t g_keybinds[8][kKeybind_Count];
/* The keybinds.ini path chosen by keybinds_load. */
extern char g_keybinds_path[512];

void keybinds_load(const char *exe_path);
/* The keybinds.ini keybinds_load reads for that executable: beside it, or
 * "keybinds.ini" in the working folder when its folder is unknown or the
 * path does not fit out. */
void keybinds_path_beside(const char *exe_path, char *out, size_t size);
void keybinds_write_default(const char *path);
/* The key-name lookup's scancode for name (SDL's, once handed in), else the
 * file's aliases (base/keys/key_names.h); 0 when neither knows it. */
int32_t keybinds_scancode_from_name(const char *name);
/* Hands in SDL's name lookup, which the desktop layer links; null puts back
 * the host's own table of SDL's names (builds and tests without SDL). */
void keybinds_use_name_lookup(key_name_lookup lookup);
/* Removes white space at both ends of text in place; returns text. */
char *keybinds_trim(char *text);
/* keyboard_state: SDL's array of 512 key-down flags; player 1..8. */
uint16_t keybinds_pad_bits(const bool *keyboard_state, int player);

/* Stick-click bits of a gesture. */
#define PAD_GESTURE_L3 0x80u
#define PAD_GESTURE_R3 0x100u

typedef struct host_pad_gesture {
  uint16_t buttons; /* pad word bits */
  uint32_t sticks;  /* PAD_GESTURE_L3 / PAD_GESTURE_R3 */
  uint8_t enabled;
  uint8_t latch; /* set while the chord is held after it fired */
} host_pad_gesture;

void host_parse_pad_gesture(host_pad_gesture *gesture, const char *configured, const char *fallback,
                            const char *tag, const char *key_name);
int host_parse_gesture_buttons(const char *lowered, host_pad_gesture *gesture, const char *tag,
                               const char *key_name);

#ifdef __cplusplus
}
#endif

#endif
