// The PS1 keybinds.ini: five players' keyboard bindings, a primary and an
// alternate key for each of the 24 actions. The PS1 runtime reads and
// regenerates the same file.
#include "launcher/binds/binds.h"
#include "launcher/binds/binds_internal.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace binds_detail;

namespace {

// Rows 0 to 4 in memory are [player1] to [player5] in the file.
constexpr int kPlayers = 5;

// Follows the order of psx_keyboard_actions, and the two must change together. Entries 16 to 19,
// the left stick, repeat the arrow keys of the directions at 0 to 3; the last four, the right
// stick, are 0, meaning unbound. Every player starts with this same row.
const int32_t kDefaults[PSX_KEY_ACTIONS] = {
    SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_A,      SDL_SCANCODE_S,
    SDL_SCANCODE_X,  SDL_SCANCODE_Z,    SDL_SCANCODE_Q,    SDL_SCANCODE_E,     SDL_SCANCODE_W,      SDL_SCANCODE_R,
    SDL_SCANCODE_T,  SDL_SCANCODE_Y,    SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_UP,  SDL_SCANCODE_DOWN,
    SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, 0, 0, 0, 0};

struct tables {
    int32_t primary[kPlayers][PSX_KEY_ACTIONS];
    int32_t alternate[kPlayers][PSX_KEY_ACTIONS];
    bool loaded;
};
// One set of tables serves every path: once loaded, a call through ensure with another path still
// uses the keys in memory. Only a direct psx_keybinds_load reads a file again.
tables g_t;

void put_defaults()
{
    for (int p = 0; p < kPlayers; ++p) {
        std::memcpy(g_t.primary[p], kDefaults, sizeof kDefaults);
        std::memset(g_t.alternate[p], 0, sizeof g_t.alternate[p]);
    }
}

// The actions only the PS1 layout has: a file binding none of them was laid
// out for another console.
bool ps1_only(int action) { return (action >= 4 && action <= 8) || action == 10 || action >= 16; }

std::string key_name(int32_t code)
{
    // Mouse buttons use codes just above SDL's scancode range, so they cannot clash with keys: 514
    // - 512 gives "Mouse2".
    if (code >= 513 && code <= 517)
        return "Mouse" + std::to_string(code - 512);
    // Zero, negative, out-of-range and nameless codes all become "None", which
    // psx_key_code_from_name turns back into 0.
    const char *n = code > 0 && code < SDL_SCANCODE_COUNT ? SDL_GetScancodeName((SDL_Scancode)code) : "";
    return n && *n ? n : "None";
}

void ensure(const char *path)
{
    if (!g_t.loaded)
        psx_keybinds_load(path);
}

bool in_range(int player, int action) { return player >= 0 && player < kPlayers && action >= 0 && action < PSX_KEY_ACTIONS; }

} // namespace

extern "C" {

// The position in this list is the action number used throughout, and the texts are the file's
// keys. They must be lower case, since the parser lowers each key before comparing.
const char *const psx_keyboard_actions[PSX_KEY_ACTIONS] = {
    "up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1", "r2",
    "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};

int32_t psx_key_code_from_name(const char *name)
{
    if (!name)
        return 0;
    // SDL's own names go first; the aliases are tried only for names SDL does not know. An alias
    // is not kept as typed: "rmb" gives 515, which is written back as "Mouse3".
    SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc != SDL_SCANCODE_UNKNOWN)
        return (int32_t)sc;
    std::string t = lower_text(std::string(name).substr(0, 31));
    static const struct {
        const char *text;
        int32_t code;
    } kAliases[] = {{"enter", 40},  {"return", 40}, {"tab", 43},     {"space", 44},     {"lshift", 225},
                    {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},  {"lalt", 226},     {"ralt", 230},
                    {"backslash", 49}, {"escape", 41}, {"esc", 41},   {"backspace", 42}, {"mouse1", 513},
                    {"mouse2", 514}, {"mouse3", 515}, {"mouse4", 516}, {"mouse5", 517},  {"lmb", 513},
                    {"mmb", 514},    {"rmb", 515}};
    for (const auto &a : kAliases)
        if (t == a.text)
            return a.code;
    return 0;
}

void psx_keybinds_load(const char *path)
{
    // Defaults go in first, so that players and actions the file leaves out keep them.
    put_defaults();
    std::string text;
    file_state state = read_binding_file(path, text);
    if (state == file_state::absent) {
        psx_keybinds_write(path);
    } else if (state == file_state::read) {
        // Zero means that no line named an action only the PS1 has. Parsing may still have changed
        // other keys, so the defaults are put back before the file is replaced.
        if (psx_keybinds_parse(path) == 0) {
            put_defaults();
            psx_keybinds_write(path);
        } else {
            // A player left with no primary key at all gets the default primaries, while the
            // alternates stay as read. This changes only the memory; the file is not rewritten
            // here.
            for (int p = 0; p < kPlayers; ++p) {
                bool bound = false;
                for (int32_t c : g_t.primary[p])
                    bound = bound || c != 0;
                if (!bound)
                    std::memcpy(g_t.primary[p], kDefaults, sizeof kDefaults);
            }
        }
    }
    // An unreadable file keeps the defaults in memory and is not replaced.
    g_t.loaded = true;
}

// Overwrites only the entries the file names, and returns how many lines named a PS1-only action,
// whatever their value: "cross = None" counts, "start = Return" does not. Lines are cut to 255
// characters.
int psx_keybinds_parse(const char *path)
{
    std::string text;
    if (read_binding_file(path, text) != file_state::read)
        return 0;
    // A player of -1 means the current section is no player's, and key lines are skipped until a
    // header names one.
    int counted = 0, player = -1;
    for_each_line_head(text, 255, [&](const std::string &raw) {
        std::string line = trim_text(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            return;
        if (line[0] == '[') {
            std::string name = section_name(line);
            player = -1;
            if (name.compare(0, 6, "player") == 0 && name.size() > 6 &&
                name.find_first_not_of("0123456789", 6) == std::string::npos) {
                // "player3" selects row 2. "player6" leaves -1, so its keys are ignored and cannot
                // land in the section before it.
                long n = std::strtol(name.c_str() + 6, nullptr, 10);
                if (n >= 1 && n <= kPlayers)
                    player = (int)n - 1;
            }
            return;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos || player < 0)
            return;
        std::string key = lower_text(trim_text(line.substr(0, eq)));
        std::string value = trim_text(line.substr(eq + 1));
        std::string first = value, second;
        size_t comma = value.find(',');
        if (comma != std::string::npos) {
            first = trim_text(value.substr(0, comma));
            second = trim_text(value.substr(comma + 1));
        }
        for (int a = 0; a < PSX_KEY_ACTIONS; ++a) {
            if (key != psx_keyboard_actions[a])
                continue;
            g_t.primary[player][a] = psx_key_code_from_name(first.c_str());
            // Without a comma the alternate is cleared, not kept. If an action appears twice in a
            // section, the later line wins.
            g_t.alternate[player][a] = comma == std::string::npos ? 0 : psx_key_code_from_name(second.c_str());
            if (ps1_only(a))
                ++counted;
            break;
        }
    });
    return counted;
}

void psx_keybinds_write(const char *path)
{
    std::string out = "# Orlimar Keyboard Keybinds (keyboard -> DualShock).\n"
                      "# Written by lumo's launcher (format of the runtime's own keybinds reader);\n"
                      "# also read/regenerated by the game's own runtime. Edit values and\n"
                      "# restart, or rebind live in the launcher's Controls page.\n"
                      "# Use SDL key names, or \"None\" to leave an input unbound.\n"
                      "\n";
    char line[160];
    for (int p = 0; p < kPlayers; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        out += line;
        for (int a = 0; a < PSX_KEY_ACTIONS; ++a) {
            // The alternate is written only when set. If just the alternate is bound, the line
            // reads "None, X", which keeps X in second place when read back.
            if (g_t.alternate[p][a])
                std::snprintf(line, sizeof line, "%-9s = %s, %s\n", psx_keyboard_actions[a],
                              key_name(g_t.primary[p][a]).c_str(), key_name(g_t.alternate[p][a]).c_str());
            else
                std::snprintf(line, sizeof line, "%-9s = %s\n", psx_keyboard_actions[a],
                              key_name(g_t.primary[p][a]).c_str());
            out += line;
        }
        out += '\n';
    }
    write_binding_file(path && *path ? path : "keybinds.ini", out);
}

int32_t psx_keybinds_get(const char *path, int player, int action, int alternate)
{
    ensure(path);
    if (!in_range(player, action))
        return 0;
    // Only the value 1 selects the alternate; any other number means the primary.
    return alternate == 1 ? g_t.alternate[player][action] : g_t.primary[player][action];
}

void psx_keybinds_set(const char *path, int player, int action, int alternate, int32_t code)
{
    ensure(path);
    if (!in_range(player, action))
        return;
    int32_t &mine = alternate == 1 ? g_t.alternate[player][action] : g_t.primary[player][action];
    int32_t &other = alternate == 1 ? g_t.primary[player][action] : g_t.alternate[player][action];
    // One action never holds the same key twice: with X as primary, setting X as alternate empties
    // the primary. Code 0 is left out because it means unbound. Other actions and players are not
    // checked, as the defaults themselves share keys.
    if (code != 0 && other == code)
        other = 0;
    mine = code;
    // Each change rewrites the whole file at once, so no separate save is needed.
    psx_keybinds_write(path);
}

void psx_keybinds_reset_player(const char *path, int player)
{
    ensure(path);
    if (player < 0 || player >= kPlayers)
        return;
    std::memcpy(g_t.primary[player], kDefaults, sizeof kDefaults);
    std::memset(g_t.alternate[player], 0, sizeof g_t.alternate[player]);
    psx_keybinds_write(path);
}

void psx_keybinds_save(const char *path)
{
    // Without this, a save before any load would write the still empty tables, with every key as
    // "None", over the player's file.
    ensure(path);
    psx_keybinds_write(path);
}

} // extern "C"
