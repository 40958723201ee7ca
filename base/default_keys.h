/*
 * The keyboard keys players 1 and 2 start with, one per controller row in
 * the SNES order (Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select):
 * the SDL3 scancode and the name SDL gives it. The game's keybinds.ini
 * defaults, the launcher's binding files and the key names the launcher
 * shows before it has read them all come from here, so none can tell the
 * player different keys. Plain C data, for C and C++.
 */
#ifndef VENDREL_BASE_DEFAULT_KEYS_H
#define VENDREL_BASE_DEFAULT_KEYS_H

#include <stdint.h>

typedef struct default_key {
    int32_t scancode;
    const char *name;
} default_key;

#define DEFAULT_KEY_ROWS 12

static const default_key default_key_table[DEFAULT_KEY_ROWS] = {
    {82, "Up"}, {81, "Down"}, {80, "Left"}, {79, "Right"}, {27, "X"},      {29, "Z"},
    {22, "S"},  {4, "A"},     {6, "C"},     {25, "V"},     {40, "Return"}, {229, "Right Shift"}};

#endif
