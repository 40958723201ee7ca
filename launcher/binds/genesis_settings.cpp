// The Genesis runtime's settings.ini: the launcher owns only [input.p1] to
// [input.p4]. A change rewrites that one player's lines in place and leaves
// every other line of the runtime's file as it was.
#include "launcher/binds/binds.h"
#include "launcher/binds/binds_internal.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace binds_detail;

namespace {

// Keeps the key and pad bindings of four players in one table, g_t, filled on first use and read
// by the getters. Loading puts in the defaults first and lets the file's lines overwrite them. A
// setter or reset changes the table, then write_player reads the file again, swaps in that
// player's lines and writes the text back. Once loaded, the table is not read again for a
// different path: switching files takes a call to genesis_settings_load.
struct pad_binding {
    int32_t kind, number, direction;
};

// Rows are players, columns follow the order of genesis_actions. There are rows for the first two
// players only, so defaults() must not index this with a higher player.
const int32_t kKeys[2][GENESIS_ACTION_COUNT] = {
    {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_Z, SDL_SCANCODE_X,
     SDL_SCANCODE_C, SDL_SCANCODE_RETURN, SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D, SDL_SCANCODE_BACKSPACE},
    {SDL_SCANCODE_I, SDL_SCANCODE_K, SDL_SCANCODE_J, SDL_SCANCODE_L, SDL_SCANCODE_N, SDL_SCANCODE_M,
     SDL_SCANCODE_COMMA, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_U, SDL_SCANCODE_O, SDL_SCANCODE_P, SDL_SCANCODE_SLASH}};
// In the order of genesis_actions and shared by all four players: index 4, "A", is button 1.
const int32_t kPadButtons[GENESIS_ACTION_COUNT] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

struct tables {
    int32_t keys[4][GENESIS_ACTION_COUNT];
    // Kind 1 is a button and kind 2 an axis, whose direction is -1 or 1; other kinds are written
    // as "none".
    pad_binding pads[4][GENESIS_ACTION_COUNT];
    bool loaded;
};
tables g_t;

const char *file_of(const char *path) { return path && *path ? path : "settings.ini"; }

// Fills the table only and does not touch the file. The third and fourth players get key 0 for
// every action, but the same pad buttons as the others.
void defaults(int player)
{
    for (int a = 0; a < GENESIS_ACTION_COUNT; ++a) {
        g_t.keys[player][a] = player < 2 ? kKeys[player][a] : 0;
        g_t.pads[player][a] = {1, kPadButtons[a], 0};
    }
}

std::string header_of(int player) { return "[input.p" + std::to_string(player + 1) + "]"; }

std::string genesis_trim(const std::string &text)
{
    size_t b = text.find_first_not_of(" \t\r\n");
    // A text of blanks alone has to stop here, since substr() throws when its start is npos.
    if (b == std::string::npos)
        return std::string();
    size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

// Overwrites only what the file names, so defaults() must have run first. If the file can't be
// read, the table stays as it was.
void parse(const char *path)
{
    std::string text;
    if (read_binding_file(file_of(path), text) != file_state::read)
        return;
    int player = -1;
    // A return inside the lambda ends the handling of this one line, not the parse.
    for_each_line_head(text, 511, [&](const std::string &raw) {
        std::string line = genesis_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            return;
        if (line[0] == '[') {
            size_t close = line.find(']');
            if (close == std::string::npos)
                return;
            std::string name = line.substr(1, close - 1);
            // Cleared for every complete section header, so that a "key." line under some other
            // section does not land in the player read before it.
            player = -1;
            for (int p = 0; p < 4; ++p)
                if (name == "input.p" + std::to_string(p + 1))
                    player = p;
            return;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos || player < 0)
            return;
        std::string key = genesis_trim(line.substr(0, eq));
        std::string value = genesis_trim(line.substr(eq + 1));
        if (key.compare(0, 4, "key.") == 0) {
            // The action name starts after the four characters of the prefix, and its case must
            // match genesis_actions.
            int a = genesis_action_index(key.c_str() + 4);
            if (a >= 0)
                g_t.keys[player][a] = (int32_t)std::atoi(value.c_str());
        } else if (key.compare(0, 4, "pad.") == 0) {
            int a = genesis_action_index(key.c_str() + 4);
            if (a < 0)
                return;
            pad_binding &b = g_t.pads[player][a];
            // Cleared before the value is looked at, so "none" or a form not known here unbinds
            // the action rather than leaving its default.
            b = {0, 0, 0};
            if (value.compare(0, 7, "button:") == 0) {
                b = {1, std::atoi(value.c_str() + 7), 0};
            } else if (value.compare(0, 5, "axis:") == 0) {
                // For "axis:2:-" the last colon is at 6 and a '-' follows it, so the direction is
                // -1, while atoi stops at that colon and gives 2. With no sign, as in "axis:2",
                // the direction is 1.
                size_t colon = value.rfind(':');
                bool negative = colon + 1 < value.size() && value[colon + 1] == '-';
                b = {2, std::atoi(value.c_str() + 5), negative ? -1 : 1};
            }
        }
    });
}

void ensure(const char *path)
{
    if (!g_t.loaded)
        genesis_settings_load(path);
}

// Builds the key lines, then the pad lines, from the table. Each must keep a space right after its
// key, because write_player cuts the key there, and must stay in a form that parse() reads back.
std::vector<std::string> section_lines(int player)
{
    std::vector<std::string> lines;
    char buf[64];
    for (int a = 0; a < GENESIS_ACTION_COUNT; ++a) {
        std::snprintf(buf, sizeof buf, "key.%s = %d", genesis_actions[a], g_t.keys[player][a]);
        lines.push_back(buf);
    }
    for (int a = 0; a < GENESIS_ACTION_COUNT; ++a) {
        const pad_binding &b = g_t.pads[player][a];
        if (b.kind == 1)
            std::snprintf(buf, sizeof buf, "pad.%s = button:%d", genesis_actions[a], b.number);
        else if (b.kind == 2)
            std::snprintf(buf, sizeof buf, "pad.%s = axis:%d:%c", genesis_actions[a], b.number,
                          b.direction < 0 ? '-' : '+');
        else
            std::snprintf(buf, sizeof buf, "pad.%s = none", genesis_actions[a]);
        lines.push_back(buf);
    }
    return lines;
}

void write_player(const char *path, int player)
{
    std::string text;
    if (read_binding_file(file_of(path), text) == file_state::unreadable)
        return; // the runtime's other settings would be lost
    std::vector<std::string> lines = split_lines(text);
    std::string header = header_of(player);
    // lines.size() stands for "no such section" until the header is found.
    size_t start = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string lead = skip_blanks(lines[i]);
        if (!lead.empty() && lead.compare(0, header.size(), header) == 0) {
            start = i;
            break;
        }
    }
    std::vector<std::string> mine = section_lines(player);
    if (start == lines.size()) {
        // Sets the new section off from the text before it with one empty line, unless the file is
        // empty or already ends in one.
        if (!lines.empty() && !lines.back().empty())
            lines.push_back("");
        lines.push_back(header);
        lines.insert(lines.end(), mine.begin(), mine.end());
    } else {
        size_t end = start + 1;
        // The section runs up to the next line that opens with '[', or to the end of the file.
        while (end < lines.size() && skip_blanks(lines[end]).compare(0, 1, "[") != 0)
            ++end;
        for (const std::string &line : mine) {
            std::string key = line.substr(0, line.find(' '));
            bool replaced = false;
            for (size_t i = start + 1; i < end && !replaced; ++i)
                if (line_sets_key(lines[i], key)) {
                    lines[i] = line;
                    replaced = true;
                }
            if (replaced)
                continue;
            // A key the section lacks goes after its last line that isn't blank, so the gap before
            // the next section stays. With the header at 0, one key at 1, a blank at 2 and the
            // next header at 3, the new line goes in at 2.
            size_t last = start;
            for (size_t i = start + 1; i < end; ++i)
                if (!trim_text(lines[i]).empty())
                    last = i;
            lines.insert(lines.begin() + (std::ptrdiff_t)last + 1, line);
            // The insertion moved the next section down by one; without this the section's last
            // line would fall out of the later searches.
            ++end;
        }
    }
    write_binding_lines(file_of(path), lines);
}

bool in_range(int player, int action) { return player >= 0 && player < 4 && action >= 0 && action < GENESIS_ACTION_COUNT; }

} // namespace

extern "C" {

const char *const genesis_actions[GENESIS_ACTION_COUNT] = {"Up", "Down", "Left", "Right", "A", "B",
                                                           "C",  "Start", "X",   "Y",     "Z", "Mode"};

int genesis_action_index(const char *name)
{
    // A null name fails the loop condition at once and gives -1, like an unknown one.
    for (int a = 0; name && a < GENESIS_ACTION_COUNT; ++a)
        if (std::strcmp(name, genesis_actions[a]) == 0)
            return a;
    return -1;
}

void genesis_settings_load(const char *path)
{
    for (int p = 0; p < 4; ++p)
        defaults(p);
    parse(path);
    // Set even when no file could be read, so the getters go on with the defaults instead of
    // trying the file at every call.
    g_t.loaded = true;
}

int32_t genesis_key_get(const char *path, int player, int action)
{
    ensure(path);
    return in_range(player, action) ? g_t.keys[player][action] : 0;
}

void genesis_pad_get(const char *path, int player, int action, int *kind, int *number, int *direction)
{
    ensure(path);
    // A player or action out of range reads as unbound. Each of the three outputs may be null.
    pad_binding b = in_range(player, action) ? g_t.pads[player][action] : pad_binding{0, 0, 0};
    if (kind)
        *kind = b.kind;
    if (number)
        *number = b.number;
    if (direction)
        *direction = b.direction;
}

void genesis_key_set(const char *path, int player, int action, int32_t scancode)
{
    ensure(path);
    if (!in_range(player, action))
        return;
    g_t.keys[player][action] = scancode;
    write_player(path, player);
}

void genesis_pad_set(const char *path, int player, int action, int kind, int number, int direction)
{
    ensure(path);
    if (!in_range(player, action))
        return;
    // Only an axis keeps a direction, reduced to -1 or 1 with 0 counting as positive; the other
    // kinds store 0.
    g_t.pads[player][action] = {kind, number, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
    write_player(path, player);
}

void genesis_player_reset(const char *path, int player)
{
    ensure(path);
    if (player < 0 || player > 3)
        return;
    // The defaults are written out as lines of their own; the player's section is not removed from
    // the file.
    defaults(player);
    write_player(path, player);
}

} // extern "C"
