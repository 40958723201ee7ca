// The game host's hotkeys and the PS1 assist keys: config.ini [KeyMap].
#include "launcher/binds/binds.h"
#include "launcher/binds/binds_internal.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace binds_detail;

namespace {

const char *const kKeys[BINDS_HOTKEY_COUNT] = {
    "Fullscreen",    "Reset",         "Pause",        "PauseDimmed",    "Turbo",          "WindowBigger",
    "WindowSmaller", "VolumeUp",      "VolumeDown",   "DisplayPerf",    "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",   "SolarLive",     "Rewind",       "SaveStateMenu",  "OpenLauncher",   "TurboToggle",
    "QuickSave",     "QuickLoad"};
const char *const kDefaults[BINDS_HOTKEY_COUNT] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab", "", "", "Keypad +", "Keypad -", "F", "R", "", "", "",
    "F8",         "F7",     "Ctrl+L",  "F9", "F5",  "Shift+F5"};

// The assist keys of the PS1 family, in row order.
const char *const kAssistKeys[4] = {"Rewind", "SaveStateMenu", "Turbo", "TurboToggle"};
const int32_t kAssistDefaults[4] = {SDL_SCANCODE_F8, SDL_SCANCODE_F7, SDL_SCANCODE_TAB, SDL_SCANCODE_F9};

bool is_psx(const launcher_model *m) { return family_of(m) == family::psx; }

int assist_count(const launcher_model *m)
{
    int n = m->host.assist_action_count;
    return n < 0 ? 0 : n > 4 ? 4 : n;
}

int32_t names_key(const char *name) { return SDL_GetScancodeFromName(name) != SDL_SCANCODE_UNKNOWN; }

bool unbound_text(const char *value)
{
    return !*value || text_equals_nocase_n(value, std::strlen(value), "None") ||
           text_equals_nocase_n(value, std::strlen(value), "(unbound)");
}

// A [KeyMap] value as the row shows it: the modifier prefixes as written,
// then SDL's name of the key, which [KeyMap] may hold by its spelled name.
std::string shown_hotkey(const char *value)
{
    const char *name = key_after_modifiers(value, nullptr);
    return std::string(value, name) + key_name_from_keymap(name);
}

// An assist key is one key: a value with modifier prefixes or a list of
// keys binds none. A '+' within SDL's name of a key ("Keypad +") is the
// key's own; the keys SDL names with a ',' are written by spelled names.
int32_t assist_scancode(const char *value)
{
    unsigned modifiers;
    const char *name = key_after_modifiers(value, &modifiers);
    if (modifiers || std::strchr(name, ','))
        return 0;
    return (int32_t)SDL_GetScancodeFromName(key_name_from_keymap(name));
}

// Calls fn(key, value) for each "key = value" line of config.ini's
// [KeyMap], the value read as the game reads it: cut at its comment, unless
// it is a key an older launcher wrote by SDL's name ("#", ","); a key the
// cut took part of binds nothing (an empty value).
template <typename Fn>
void for_each_keymap_value(Fn fn)
{
    size_t length = 0;
    char *text = file_read_all(binds_config_path(), &length);
    if (!text)
        return;
    bool in_keymap = false;
    for (char *p = text; *p;) {
        char *nl = std::strchr(p, '\n');
        if (nl)
            *nl = '\0';
        char *line = text_trim(p);
        p = nl ? nl + 1 : p + std::strlen(p);
        if (*line == '#')
            continue;
        if (*line == '[') {
            char *close = std::strchr(line + 1, ']');
            size_t n = close ? (size_t)(close - line - 1) : std::strlen(line + 1);
            in_keymap = text_equals_nocase_n(line + 1, n, "KeyMap");
            continue;
        }
        char *eq = std::strchr(line, '=');
        char *hash = std::strchr(line, '#');
        if (!in_keymap || !eq || (hash && hash < eq))
            continue;
        *eq = '\0';
        char *written = eq + 1;
        while (*written == ' ' || *written == '\t')
            ++written;
        const key_map_value read = key_map_value_read(written, names_key);
        written[read.length] = '\0';
        fn(text_trim(line), read.cut ? "" : read.lone ? read.lone : written);
    }
    std::free(text);
}

// The hotkey's text as the row shows it ("" when SDL has no name for the
// key), and as [KeyMap] stores it.
void hotkey_texts(int32_t keycode, uint32_t modifiers, std::string *shown, std::string *stored)
{
    shown->clear();
    stored->clear();
    const char *name = keycode ? SDL_GetKeyName((SDL_Keycode)keycode) : nullptr;
    if (!name || !*name)
        return;
    std::string prefixes;
    if (modifiers & SDL_KMOD_CTRL)
        prefixes += "Ctrl+";
    if (modifiers & SDL_KMOD_ALT)
        prefixes += "Alt+";
    if (modifiers & SDL_KMOD_SHIFT)
        prefixes += "Shift+";
    *stored = (prefixes + key_keymap_name(name)).substr(0, 63);
    *shown = (prefixes + name).substr(0, 63);
}

} // namespace

extern "C" {

const char *binds_hotkey_key(int index) { return index >= 0 && index < BINDS_HOTKEY_COUNT ? kKeys[index] : nullptr; }

int binds_write_hotkey(launcher_model *model, int index, int32_t keycode, uint32_t modifiers)
{
    if (!model || index < 0 || index >= BINDS_HOTKEY_COUNT)
        return 0;
    std::string text, stored;
    hotkey_texts(keycode, modifiers, &text, &stored);
    if (!ini_set_key(binds_config_path(), "KeyMap", kKeys[index], stored.empty() ? "None" : stored.c_str())) {
        not_saved_text(model->hotkey_status, sizeof model->hotkey_status, binds_config_path(), "keys");
        return 0;
    }
    copy_cut(model->hotkey_text[index], text.empty() ? "(unbound)" : text.c_str());
    model->hotkey_status[0] = '\0';
    return 1;
}

int binds_assign_hotkey(launcher_model *model, int index, int32_t keycode, uint32_t modifiers)
{
    if (!model || index < 0 || index >= BINDS_HOTKEY_COUNT)
        return 0;
    std::string text, stored;
    hotkey_texts(keycode, modifiers, &text, &stored);
    const uint32_t shown = binds_hotkeys_shown(model);
    uint32_t holders = 0;
    for (int j = 0; j < BINDS_HOTKEY_COUNT && !text.empty(); ++j)
        if (j != index && (shown & (1u << j)) && binds_hotkeys_same(model->hotkey_text[j], text.c_str()))
            holders |= 1u << j;
    // The new row first: should it fail, the key stays where it was.
    if (!binds_write_hotkey(model, index, keycode, modifiers))
        return 0;
    std::string from;
    for (int j = 0; j < BINDS_HOTKEY_COUNT; ++j) {
        if (!(holders & (1u << j)))
            continue;
        if (!binds_write_hotkey(model, j, 0, 0))
            return 0;
        from += (from.empty() ? "" : " and ") + std::string(hotkey_action_name(j));
    }
    if (!from.empty()) {
        std::snprintf(model->hotkey_status, sizeof model->hotkey_status, "%s moved from %s to %s.", text.c_str(),
                      from.c_str(), hotkey_action_name(index));
        text_mask_controls(model->hotkey_status, 0);
    }
    return 1;
}

uint32_t binds_hotkeys_shown(const launcher_model *model)
{
    if (!model)
        return 0;
    uint32_t mask = model->console ? model->console->hotkey_mask : 0;
    if (model->host.solar_sensor_offered)
        mask |= 7u << 11;
    if (model->host.in_game_launcher_offered)
        mask |= 1u << 16;
    return mask & 0xFFFFFu;
}

int32_t binds_hotkey_code(const char *text, unsigned *modifiers)
{
    unsigned bits = 0;
    const SDL_Keycode key =
        text ? SDL_GetKeyFromName(key_name_from_keymap(key_after_modifiers(text, &bits))) : SDLK_UNKNOWN;
    if (modifiers)
        *modifiers = bits;
    return (int32_t)key;
}

int binds_hotkeys_same(const char *a, const char *b)
{
    if (!a || !b)
        return 0;
    unsigned mods_a, mods_b;
    const int32_t key_a = binds_hotkey_code(a, &mods_a), key_b = binds_hotkey_code(b, &mods_b);
    return key_a != (int32_t)SDLK_UNKNOWN && mods_a == mods_b && key_a == key_b;
}

int binds_write_assist_key(launcher_model *model, int index, int32_t scancode)
{
    if (!model || !is_psx(model) || index < 0 || index >= assist_count(model))
        return 1;
    const char *name =
        scancode > 0 && scancode < SDL_SCANCODE_COUNT ? SDL_GetScancodeName((SDL_Scancode)scancode) : nullptr;
    if (!ini_set_key(binds_config_path(), "KeyMap", kAssistKeys[index], name && *name ? key_keymap_name(name) : "None")) {
        not_saved_text(model->assist_key_status, sizeof model->assist_key_status, binds_config_path(), "keys");
        // The key config.ini still holds is the one the game keeps.
        int32_t kept = kAssistDefaults[index];
        for_each_keymap_value([&](const char *key, const char *value) {
            if (text_equals_nocase_n(key, std::strlen(key), kAssistKeys[index]))
                kept = assist_scancode(value);
        });
        model->working_settings.assist_keys[index] = kept;
        return 0;
    }
    model->working_settings.assist_keys[index] = scancode;
    model->assist_key_status[0] = '\0';
    return 1;
}

void binds_hotkeys_load(launcher_model *model)
{
    if (!model)
        return;
    model->hotkey_status[0] = '\0';
    model->assist_key_status[0] = '\0';
    for (int i = 0; i < BINDS_HOTKEY_COUNT; ++i)
        copy_cut(model->hotkey_text[i], kDefaults[i]);
    const bool psx = is_psx(model);
    if (psx) {
        for (int i = 0; i < assist_count(model); ++i)
            model->working_settings.assist_keys[i] = model->assist_default_keys[i] = kAssistDefaults[i];
    }
    for_each_keymap_value([&](const char *key, const char *value) {
        for (int i = 0; i < BINDS_HOTKEY_COUNT; ++i)
            if (text_equals_nocase_n(key, std::strlen(key), kKeys[i]))
                copy_cut(model->hotkey_text[i], unbound_text(value) ? "(unbound)" : shown_hotkey(value).c_str());
        if (!psx)
            return;
        for (int i = 0; i < assist_count(model); ++i)
            if (text_equals_nocase_n(key, std::strlen(key), kAssistKeys[i]))
                model->working_settings.assist_keys[i] = assist_scancode(value);
    });
}

} // extern "C"
