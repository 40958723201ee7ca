/* How keybinds.ini names keys, one rule for the game host and the launcher,
 * which both read and write that file: a value is SDL's name of a key
 * (looked up by whoever links SDL, and handed in here) or one of the file's
 * short aliases, and may be followed by a comment of the player's.
 *
 * Plain C interface; no state, safe from any thread. */
#ifndef VENDREL_BASE_KEYS_KEY_NAMES_H
#define VENDREL_BASE_KEYS_KEY_NAMES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Scancode of a key name (SDL's SDL_GetScancodeFromName), 0 when unknown. */
typedef int32_t (*key_name_lookup)(const char *name);

/* The lookup's scancode for name; when it gives none (or lookup is null),
 * the alias the name is in lower case (its first 31 characters): "enter"
 * and "return" 40, "tab" 43, "space" 44, "lshift" 225, "rshift" 229,
 * "lctrl" 224, "rctrl" 228, "backslash" 49, "escape" and "esc" 41,
 * "backspace" 42. 0 for a null, empty or unmatched name ("None" too). */
int32_t key_scancode_from_name(const char *name, key_name_lookup lookup);

/* One trimmed keybinds.ini value, read. */
typedef struct key_value {
  int32_t scancode; /* 0: unbound */
  int named;        /* 1 when the value names a key or is empty or "None" */
  /* The key's name is the value's first name_length bytes; what follows
   * (blanks, then '#' or ';' and the player's words) is a comment. The
   * whole value when it has no comment. */
  size_t name_length;
} key_value;

/* The whole value names the key when it can ("#", ";" and "Keypad #" are
 * keys too); else the text before a blank that is followed by '#' or ';'
 * does, the first such text that names a key or "None". A value that names
 * nothing binds nothing; its comment then starts at the first such blank. */
key_value key_value_read(const char *value, key_name_lookup lookup);

/* config.ini's [KeyMap] reader takes a '#' anywhere in a line for the start
 * of a comment and a ',' for the end of one key of a list, and moves the
 * volume keys' old defaults Shift+= and Shift+- to the keypad; so the keys
 * SDL names by those characters are written there by spelled names: "#"
 * (the ISO key beside Return) as "Hash", "Keypad #" as "Keypad Hash", ","
 * as "Comma", "Keypad ," as "Keypad Comma", "=" as "Equals" and "-" as
 * "Minus". key_keymap_name gives the name to write for SDL's name of a key;
 * key_name_from_keymap takes a written name (any letter case) back to
 * SDL's. Every other name, and the names written before, are given back as
 * they are. */
const char *key_keymap_name(const char *name);
const char *key_name_from_keymap(const char *name);

/* The modifier prefixes a [KeyMap] key may start with, "Shift+", "Ctrl+"
 * and "Alt+" (any letter case, any order, repeatable), and their bits. */
#define KEY_MOD_SHIFT 1u
#define KEY_MOD_CTRL 2u
#define KEY_MOD_ALT 4u

/* The key's name in a [KeyMap] key: the text after its modifier prefixes
 * (empty when they are all there is). *modifiers, when given, gets the
 * prefixes' bits. */
const char *key_after_modifiers(const char *key, unsigned *modifiers);

/* One config.ini [KeyMap] value as written (the text after its line's '=',
 * blanks before it skipped, the line's comment included), read the one way
 * the game and the launcher both read it: the value is the text before the
 * first '#' (a comment), blanks trimmed. But "#" or "," alone (blanks
 * aside), as launchers wrote those keys before they spelled them, is that
 * key; and a '#' that the key before it runs into ("Ctrl+#", "Shift+#",
 * "Keypad #", keys SDL names with a '#') still starts the comment, so the
 * key is cut and binds nothing. lookup tells a key's name (SDL's, or a
 * spelled one) from any other text: nonzero for a key. */
typedef struct key_map_value {
  size_t length;        /* bytes of the value before its comment */
  const char *lone;     /* "Hash" or "Comma" for "#" or "," alone, else null
                         * (in a list a lone ',' parts two empty keys: the
                         * reader of a list decides) */
  const char *cut;      /* the cut key as written, through the '#' and what
                         * follows it up to a blank or ',' (into the value);
                         * null when no key was cut */
  size_t cut_length;
} key_map_value;
key_map_value key_map_value_read(const char *value, key_name_lookup lookup);

#ifdef __cplusplus
}
#endif

#endif
