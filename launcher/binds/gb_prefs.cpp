// The Game Boy runtime's runtime_prefs.ini: the launcher reads and rewrites
// only the sixteen keyboard keys, wherever they stand in the file. A key
// serves one slot only.
#include "launcher/binds/binds.h"
#include "launcher/binds/binds_internal.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace binds_detail;

namespace {

// Rows follow gb_actions, columns are the slots, and 0 is an empty slot, as in the second one of
// Start. beats also uses this table to tell a chosen key from a default.
const int32_t kDefaults[GB_ACTION_COUNT][2] = {
    {SDL_SCANCODE_UP, SDL_SCANCODE_W},       {SDL_SCANCODE_DOWN, SDL_SCANCODE_S}, {SDL_SCANCODE_LEFT, SDL_SCANCODE_A},
    {SDL_SCANCODE_RIGHT, SDL_SCANCODE_D},    {SDL_SCANCODE_Z, SDL_SCANCODE_J},    {SDL_SCANCODE_X, SDL_SCANCODE_K},
    {SDL_SCANCODE_RETURN, 0},                {SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_RSHIFT}};

// The keys in force, as scancodes with 0 for none. After loading or setting, a key stands in one
// slot only.
int32_t g_slots[GB_ACTION_COUNT][2];
// Once this is set, gb_key_get and gb_key_set no longer read the file; only gb_prefs_load does.
bool g_loaded;

// Action 4 with slot 1 gives "keyboard.a.1".
std::string key_of(int action, int slot) { return "keyboard." + std::string(gb_actions[action]) + "." + std::to_string(slot); }

void parse(const char *path)
{
    std::string text;
    // Without a readable file the slots keep the defaults that gb_prefs_load has just copied in.
    if (read_binding_file(path, text) != file_state::read)
        return;
    for_each_line_head(text, 255, [&](const std::string &raw) {
        std::string line = skip_blanks(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            return;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            return;
        std::string key = line.substr(0, eq);
        // Blanks around the equals sign are allowed: "keyboard.a.0 = key:29" yields the key
        // "keyboard.a.0" and the value "key:29".
        while (!key.empty() && std::isspace((unsigned char)key.back()))
            key.pop_back();
        std::string value = trim_text(line.substr(eq + 1));
        for (int a = 0; a < GB_ACTION_COUNT; ++a)
            for (int s = 0; s < 2; ++s) {
                if (key != key_of(a, s))
                    continue;
                // "none" empties the slot on purpose; a value in an unknown form leaves it alone.
                if (value == "none") {
                    g_slots[a][s] = 0;
                } else if (value.compare(0, 4, "key:") == 0) {
                    char *end = nullptr;
                    long n = std::strtol(value.c_str() + 4, &end, 10);
                    // A code past the scancode range leaves the slot as it was.
                    if (end != value.c_str() + 4 && n >= 0 && n <= 511)
                        g_slots[a][s] = (int32_t)n;
                }
            }
    });
}

// Owner order between two slots holding the same key: an explicit binding
// beats a default, slot 0 beats slot 1, an earlier action beats a later one.
bool beats(int a1, int s1, int a2, int s2, int32_t key)
{
    // If the file gives Z to b.0, Z is also still the default of a.0. For a.0 it equals the
    // default, for b.0 it does not, so b.0 wins and a.0 is emptied.
    bool explicit1 = kDefaults[a1][s1] != key, explicit2 = kDefaults[a2][s2] != key;
    if (explicit1 != explicit2)
        return explicit1;
    if (s1 != s2)
        return s1 < s2;
    return a1 < a2;
}

// For each key in use, finds the slot that beats all others holding it, then clears those others.
// Zero is skipped, as many slots may be empty.
void resolve_duplicates()
{
    for (int a = 0; a < GB_ACTION_COUNT; ++a)
        for (int s = 0; s < 2; ++s) {
            int32_t key = g_slots[a][s];
            if (!key)
                continue;
            int oa = a, os = s;
            for (int b = 0; b < GB_ACTION_COUNT; ++b)
                for (int t = 0; t < 2; ++t)
                    if (g_slots[b][t] == key && beats(b, t, oa, os, key))
                        oa = b, os = t;
            for (int b = 0; b < GB_ACTION_COUNT; ++b)
                for (int t = 0; t < 2; ++t)
                    if (g_slots[b][t] == key && (b != oa || t != os))
                        g_slots[b][t] = 0;
        }
}

// Takes the key from the other slots before it is assigned. The old slot ends up empty; the two
// keys are not swapped.
void release(int32_t key, int action, int slot)
{
    if (!key)
        return;
    for (int b = 0; b < GB_ACTION_COUNT; ++b)
        for (int t = 0; t < 2; ++t)
            if ((b != action || t != slot) && g_slots[b][t] == key)
                g_slots[b][t] = 0;
}

// Replaces the lines of the sixteen keys where they stand and appends those not found; the other
// lines keep their text and place.
void write(const char *path)
{
    if (!path || !*path)
        return;
    std::string text;
    if (read_binding_file(path, text) == file_state::unreadable)
        return; // the runtime's other preferences would be lost
    std::vector<std::string> lines = split_lines(text);
    for (int a = 0; a < GB_ACTION_COUNT; ++a)
        for (int s = 0; s < 2; ++s) {
            std::string key = key_of(a, s);
            // An empty slot is written as "none" and not left out, because loading starts from the
            // defaults and a missing line would bring the default key back.
            std::string line = g_slots[a][s] ? key + "=key:" + std::to_string(g_slots[a][s]) : key + "=none";
            bool replaced = false;
            for (std::string &l : lines)
                if (line_sets_key(l, key)) {
                    l = line;
                    replaced = true;
                    break;
                }
            if (!replaced)
                lines.push_back(line);
        }
    write_binding_lines(path, lines);
}

} // namespace

extern "C" {

// The index is the action number used throughout, and the names are part of the keys in the file,
// so the order must match kDefaults.
const char *const gb_actions[GB_ACTION_COUNT] = {"up", "down", "left", "right", "a", "b", "start", "select"};

void gb_prefs_load(const char *path)
{
    // Defaults come first so that keys missing from the file have a value; duplicates can be
    // settled only after the file has been applied.
    std::memcpy(g_slots, kDefaults, sizeof g_slots);
    if (path && *path)
        parse(path);
    resolve_duplicates();
    g_loaded = true;
}

int32_t gb_key_get(const char *path, int action, int slot)
{
    if (!g_loaded)
        gb_prefs_load(path);
    // A bad action or slot gives 0, the same answer as an empty slot.
    return action >= 0 && action < GB_ACTION_COUNT && slot >= 0 && slot <= 1 ? g_slots[action][slot] : 0;
}

void gb_key_set(const char *path, int action, int slot, int32_t scancode)
{
    if (action < 0 || action >= GB_ACTION_COUNT || slot < 0 || slot > 1 || scancode < 0 || scancode > 511)
        return;
    // Loading has to come before the change: write puts out all sixteen slots, and unloaded ones
    // would be saved as "none".
    if (!g_loaded)
        gb_prefs_load(path);
    release(scancode, action, slot);
    g_slots[action][slot] = scancode;
    write(path);
}

void gb_keys_reset(const char *path)
{
    std::memcpy(g_slots, kDefaults, sizeof g_slots);
    // The slots now hold valid defaults without duplicates, so a later read must not load the file
    // over them.
    g_loaded = true;
    write(path);
}

} // extern "C"
