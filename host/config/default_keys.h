/*
 * The built-in [KeyMap] defaults of the game host, in one table for both of
 * its readers: the host enters them for every row that config.ini leaves
 * out, and the launcher shows them as the hotkey texts before config.ini has
 * been read. Beside it, the two numberings of VSync.
 *
 * Header only, so the launcher can take it through its bridge without
 * linking the host.
 */
#ifndef VENDREL_HOST_CONFIG_DEFAULT_KEYS_H
#define VENDREL_HOST_CONFIG_DEFAULT_KEYS_H

#include "base/text/text.h"

#include <cstdint>

namespace default_keys {

/* One single-action [KeyMap] row. Texts are written as the launcher shows
 * them; the host's key names ignore letter case. */
struct single_row {
    const char *key;
    const char *text;      /* built-in key, null for none */
    const char *alternate; /* with the alternate key map, when it differs */
    uint8_t launcher_only; /* written by the launcher; the host accepts and ignores it */
    uint8_t needs_in_game_launcher;
};

inline constexpr single_row kSingles[] = {
    {"Fullscreen", "Alt+Return", nullptr, 0, 0},
    {"Reset", "Ctrl+R", nullptr, 0, 0},
    {"Pause", "Shift+P", nullptr, 0, 0},
    {"PauseDimmed", "P", nullptr, 0, 0},
    {"Turbo", "Tab", nullptr, 0, 0},
    {"WindowBigger", nullptr, nullptr, 0, 0},
    {"WindowSmaller", nullptr, nullptr, 0, 0},
    {"VolumeUp", "Keypad +", nullptr, 0, 0},
    {"VolumeDown", "Keypad -", nullptr, 0, 0},
    {"DisplayPerf", "F", nullptr, 0, 0},
    {"ToggleRenderer", "R", nullptr, 0, 0},
    {"ToggleWidescreen", "Alt+W", nullptr, 0, 0},
    {"SaveStateMenu", "F11", "F7", 0, 0},
    {"Rewind", "F12", "F8", 0, 0},
    {"Screenshot", nullptr, nullptr, 0, 0},
    {"OpenLauncher", "Ctrl+L", nullptr, 0, 1},
    {"ToggleVSync", nullptr, nullptr, 0, 0},
    {"ToggleFrameBlend", nullptr, nullptr, 0, 0},
    {"ToggleRunAhead", nullptr, nullptr, 0, 0},
    // The launcher's own hotkeys: it writes them, this host has no use for them.
    {"SolarBrighter", nullptr, nullptr, 1, 0},
    {"SolarDimmer", nullptr, nullptr, 1, 0},
    {"SolarLive", nullptr, nullptr, 1, 0},
    {"TurboToggle", "F9", nullptr, 1, 0},
    {"QuickSave", "F5", nullptr, 1, 0},
    {"QuickLoad", "Shift+F5", nullptr, 1, 0},
};

/* The twelve controls of player 1 in action order (Up, Down, Left, Right,
 * Select, Start, A, B, X, Y, L, R); the other players have none. */
inline constexpr const char *kControls[12] = {"Up", "Down", "Left", "Right", "Right Shift", "Return",
                                              "X",  "Z",    "S",    "A",     "C",           "V"};
/* Load and Save slots 1..10; slots 11..20 have none. The alternate key map
 * moves Load slots 7 and 8 to F11 and F12. */
inline constexpr const char *kLoad[10] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
inline constexpr const char *kLoadAlternate[10] = {"F1", "F2", "F3", "F4", "F5",
                                                   "F6", "F11", "F12", "F9", "F10"};
inline constexpr const char *kSave[10] = {"Shift+F1", "Shift+F2", "Shift+F3", "Shift+F4", "Shift+F5",
                                          "Shift+F6", "Shift+F7", "Shift+F8", "Shift+F9", "Shift+F10"};

inline const single_row *find_single(const char *key)
{
    for (const single_row &r : kSingles)
        if (key && text_equal_nocase(key, r.key))
            return &r;
    return nullptr;
}

/* The built-in key of one action of a [KeyMap] row (position counts from 0
 * within the row), null for none. Launcher-only rows give the launcher's
 * own default. */
inline const char *key_text(const char *row, int position, bool alternate_map, bool in_game_launcher)
{
    if (!row || position < 0)
        return nullptr;
    if (text_equal_nocase(row, "Controls"))
        return position < 12 ? kControls[position] : nullptr;
    if (text_equal_nocase(row, "Load"))
        return position < 10 ? (alternate_map ? kLoadAlternate : kLoad)[position] : nullptr;
    if (text_equal_nocase(row, "Save"))
        return position < 10 ? kSave[position] : nullptr;
    const single_row *r = find_single(row);
    if (!r || position != 0)
        return nullptr;
    if (r->needs_in_game_launcher && !in_game_launcher)
        return nullptr;
    return alternate_map && r->alternate ? r->alternate : r->text;
}

/* Keys of config.ini that only the launcher reads: the host takes them
 * without a complaint and its rewrite keeps their lines. */
inline bool launcher_only_key(const char *section, const char *key)
{
    if (!section || !key)
        return false;
    if (text_equal_nocase(section, "KeyMap")) {
        const single_row *r = find_single(key);
        return r && r->launcher_only;
    }
    if (text_equal_nocase(section, "GamepadMap"))
        return text_equal_nocase(key, "Deadzone") || text_equal_nocase(key, "DeadzoneP2");
    return false;
}

/* VSync. The host's settings hold 0 off, 1 on, 2 adaptive, and config.ini
 * holds "0", "1" or "adaptive". The launcher numbers its choices 1 on,
 * 2 off, 3 adaptive (4 is another host's VRR); those numbers never leave
 * the launcher. */
inline int vsync_launcher_from_host(int host)
{
    return host == 0 ? 2 : host == 2 ? 3 : 1;
}
inline int vsync_host_from_launcher(int launcher)
{
    return launcher == 2 ? 0 : launcher == 3 ? 2 : 1;
}
inline const char *vsync_config_text(int host)
{
    return host == 2 ? "adaptive" : host ? "1" : "0";
}

} // namespace default_keys

#endif
