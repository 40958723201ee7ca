/* SDL3 keyboard names and numbers, without SDL.
 *
 * Scancodes are the USB HID usage numbers that SDL_Scancode publishes, and the
 * names are the ones SDL_GetScancodeName gives; keycodes follow SDL's default
 * (US) key map: a printable key is its character, any other key is its
 * scancode with bit 30 set. Stored files and SDL's event values rely on these
 * numbers, so they are fixed. */
#ifndef VENDREL_HOST_KEYNAMES_H
#define VENDREL_HOST_KEYNAMES_H

#include <stdint.h>

#include "base/keys/key_names.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KEYNAME_SCANCODE_MASK 0x40000000u /* SDLK_SCANCODE_MASK */
#define KEYNAME_SCANCODE_COUNT 512        /* SDL_SCANCODE_COUNT */

/* SDL_Keymod bits. */
#define KEYNAME_MOD_LSHIFT 0x0001u
#define KEYNAME_MOD_RSHIFT 0x0002u
#define KEYNAME_MOD_LCTRL 0x0040u
#define KEYNAME_MOD_RCTRL 0x0080u
#define KEYNAME_MOD_LALT 0x0100u
#define KEYNAME_MOD_RALT 0x0200u

/* Scancode of SDL's name (any letter case), 0 when unknown. */
int32_t keyname_scancode_from_name(const char *name);
/* Scancode of a key name by SDL's own lookup once the desktop layer has
 * handed it in, else by keyname_scancode_from_name; 0 when unknown. The
 * launcher writes SDL's names of every key, beyond this host's table. */
int32_t keyname_scancode_lookup(const char *name);
/* Hands in SDL's lookup (SDL_GetScancodeFromName); null puts back the table. */
void keyname_use_lookup(key_name_lookup lookup);
/* SDL's name of a scancode, "" when it has none. */
const char *keyname_scancode_name(int32_t scancode);
/* Keycode of a scancode in the default key map, 0 for none. */
uint32_t keyname_keycode_from_scancode(int32_t scancode);
/* Keycode of a key name as SDL_GetKeyFromName reads it: a single character
 * is that character (letters lower case), else a scancode name
 * (keyname_scancode_lookup); 0 when unknown. */
uint32_t keyname_keycode_from_name(const char *name);

#ifdef __cplusplus
}
#endif

#endif
