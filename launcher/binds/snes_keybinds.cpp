// keybinds.ini as the launcher writes it: sixteen keyboard actions for each
// of players 1 to 8, read by the game host at start-up. The launcher keeps
// the tables in memory and, after every change, rewrites the lines of the
// keys it owns; the rest of the file is the player's and stays.
#include "launcher/binds/binds.h"
#include "launcher/binds/binds_internal.h"

#include "base/default_keys.h"
#include "base/text/text.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace binds_detail;

namespace {

// Players 1 and 2: the launcher's default keys on their rows, and Q and E
// on the two extra shoulders.
struct default_row {
    int32_t keys[SNES_KEY_COUNT] = {};
    default_row()
    {
        for (int row = 0; row < DEFAULT_KEY_ROWS; ++row)
            keys[kSnesRows[row]] = default_key_table[row].scancode;
        keys[SNES_KEY_L2] = SDL_SCANCODE_Q;
        keys[SNES_KEY_R2] = SDL_SCANCODE_E;
    }
};
const default_row kDefaultRow;
const int32_t (&kDefaults)[SNES_KEY_COUNT] = kDefaultRow.keys;

struct tables {
    int32_t keys[8][SNES_KEY_COUNT];
    // A value the file gave that names no key this build knows (a typo, a
    // mouse button): written back as it was until the player rebinds it.
    std::string unknown[8][SNES_KEY_COUNT];
    uint8_t present; // bit p-3: [player<p>] was in the file, p 3..8
    std::string path;
    tables()
    {
        std::memset(keys, 0, sizeof keys);
        for (int p = 0; p < 2; ++p)
            std::memcpy(keys[p], kDefaults, sizeof kDefaults);
        present = 0;
    }
};

tables &g()
{
    static tables t;
    return t;
}

const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

int row_of(int player) { return player >= 1 && player <= 8 ? player - 1 : 0; }

// White space off both ends, in place.
char *trim(char *text)
{
    char *end = text + std::strlen(text);
    while (end > text && std::isspace((unsigned char)end[-1]))
        --end;
    *end = '\0';
    while (*text && std::isspace((unsigned char)*text))
        ++text;
    return text;
}

// The row a section header names: "player1", "player2" exactly, or
// "player" and one digit 3 to 8 (which marks that player present).
int section_row(const char *name)
{
    if (std::strcmp(name, "player1") == 0)
        return 0;
    if (std::strcmp(name, "player2") == 0)
        return 1;
    if (std::strncmp(name, "player", 6) == 0 && name[6] >= '3' && name[6] <= '8' && !name[7]) {
        g().present |= (uint8_t)(1u << (name[6] - '3'));
        return name[6] - '1';
    }
    return -1;
}

bool row_bound(int row)
{
    for (int32_t k : g().keys[row])
        if (k)
            return true;
    return false;
}

// One line as the reader sees it: cut to 255 characters and trimmed.
// Section headers move *row (-1 for a section that is no player's);
// action is the action index of a key line inside a player's section
// (value its trimmed text, in buf), else -1.
struct line_parts {
    int action = -1;
    const char *value = "";
    size_t value_at = 0; // where the value starts in the line
    bool header = false;
};

line_parts classify(const char *begin, const char *end, char (&buf)[256], int *row)
{
    line_parts parts;
    size_t n = (size_t)(end - begin);
    if (n > 255)
        n = 255;
    std::memcpy(buf, begin, n);
    buf[n] = '\0';
    char *line = trim(buf);
    if (!*line || *line == '#' || *line == ';')
        return parts;
    if (*line == '[') {
        char *close = std::strchr(line, ']');
        if (close)
            *close = '\0';
        *row = section_row(line + 1);
        parts.header = true;
        return parts;
    }
    char *eq = std::strchr(line, '=');
    if (!eq || *row < 0)
        return parts;
    *eq = '\0';
    char *key = trim(line);
    for (char *q = key; *q; ++q)
        *q = (char)std::tolower((unsigned char)*q);
    for (int a = 0; a < SNES_KEY_COUNT; ++a)
        if (std::strcmp(key, snes_keyboard_actions[a]) == 0) {
            parts.action = a;
            parts.value = trim(eq + 1);
            parts.value_at = (size_t)(parts.value - buf);
        }
    return parts;
}

// "a       = X": the action's line as the launcher writes it, no line end;
// comment is what the player wrote after the old value, kept after the new
// one. A value the launcher could not read is written back whole, its
// comment with it.
std::string action_line(int row, int action, const std::string &comment = std::string())
{
    const tables &t = g();
    const int32_t sc = t.keys[row][action];
    const char *name = sc > 0 && sc < SDL_SCANCODE_COUNT ? SDL_GetScancodeName((SDL_Scancode)sc) : "";
    const std::string &kept = t.unknown[row][action];
    const bool keeping = !sc && !kept.empty();
    if (keeping)
        name = kept.c_str();
    char line[300];
    std::snprintf(line, sizeof line, "%-7s = %s", snes_keyboard_actions[action], name && *name ? name : "None");
    return keeping ? std::string(line) : line + comment;
}

// Players 3 to 8 get a section when the file had one or a key is bound.
bool row_written(int row) { return row < 2 || (g().present & (1u << (row - 2))) || row_bound(row); }

std::string section_text(int row, const char *eol)
{
    std::string out = "[player" + std::to_string(row + 1) + "]" + eol;
    for (int a = 0; a < SNES_KEY_COUNT; ++a)
        out += action_line(row, a) + eol;
    return out + eol;
}

std::string fresh_file()
{
    std::string out = kHeader;
    for (int row = 0; row < 8; ++row)
        if (row_written(row))
            out += section_text(row, "\n");
    return out;
}

// The player's own file with the launcher's keys changed in place: every
// line it does not own (comments, other keys, other sections, a
// byte-order mark, the line ends) stays as it was. A player's section
// that lacks some actions gets them after its last line; a player to be
// written whose section is missing gets one at the end.
std::string rewrite(const char *text, size_t length)
{
    const char *end_of_text = text + length;
    const char *body = text_skip_bom(const_cast<char *>(text));
    const char *first_nl = static_cast<const char *>(std::memchr(body, '\n', (size_t)(end_of_text - body)));
    const char *eol = first_nl && first_nl > body && first_nl[-1] == '\r' ? "\r\n" : "\n";
    std::string out(text, (size_t)(body - text));
    bool seen_section[8] = {};
    bool seen_key[8][SNES_KEY_COUNT] = {};
    int row = -1;
    // Where the open player's section's last non-blank line ends in out,
    // for the actions it lacks.
    size_t section_tail = std::string::npos;
    const auto close_section = [&]() {
        if (row < 0 || section_tail == std::string::npos)
            return;
        std::string missing;
        for (int a = 0; a < SNES_KEY_COUNT; ++a)
            if (!seen_key[row][a]) {
                missing += action_line(row, a) + eol;
                seen_key[row][a] = true;
            }
        out.insert(section_tail, missing);
        section_tail = std::string::npos;
    };
    for (const char *p = body; p < end_of_text;) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', (size_t)(end_of_text - p)));
        const char *end = nl ? nl : end_of_text;
        const char *content_end = end > p && end[-1] == '\r' ? end - 1 : end;
        const char *next = nl ? nl + 1 : end_of_text;
        char buf[256];
        const int before = row;
        int after = row;
        const line_parts parts = classify(p, content_end, buf, &after);
        if (parts.header) {
            row = before;
            close_section();
            row = after;
            if (row >= 0)
                seen_section[row] = true;
        }
        if (parts.action >= 0) {
            // The comment runs to the line's end, past the reader's 255
            // characters too.
            const key_value old = binds_key_value(parts.value);
            const char *comment = old.name_length < std::strlen(parts.value) ? p + parts.value_at + old.name_length
                                                                              : content_end;
            out += action_line(row, parts.action, std::string(comment, (size_t)(content_end - comment)));
            out.append(content_end, (size_t)(next - content_end));
            seen_key[row][parts.action] = true;
        } else {
            out.append(p, (size_t)(next - p));
        }
        if (!nl && row >= 0)
            out += eol; // keys may follow the last line
        const bool blank = std::strspn(p, " \t\r") >= (size_t)(end - p);
        if (row >= 0 && (parts.header || !blank))
            section_tail = out.size();
        p = next;
    }
    close_section();
    for (int r = 0; r < 8; ++r)
        if (!seen_section[r] && row_written(r)) {
            if (!out.empty() && out.back() != '\n')
                out += eol;
            out += section_text(r, eol);
        }
    return out;
}

} // namespace

extern "C" {

const char *const snes_keyboard_actions[SNES_KEY_COUNT] = {"a",  "b",    "x",    "y",     "l",  "r",
                                                           "start", "select", "up", "down", "left", "right",
                                                           "l2", "r2",   "l3",   "r3"};

void snes_keybinds_open(const char *path)
{
    tables &t = g();
    std::string file = "keybinds.ini";
    if (path && *path) {
        const char *slash = std::strrchr(path, '/');
        const char *back = std::strrchr(path, '\\');
        if (!slash || (back && back > slash))
            slash = back;
        if (slash && (size_t)(slash - path) + 1 + file.size() <= 511)
            file = std::string(path, (size_t)(slash - path) + 1) + file;
    }
    t.path = file;
    t.present = 0;
    for (auto &row : t.unknown)
        for (std::string &kept : row)
            kept.clear();
    if (file_is_absent(t.path.c_str()))
        snes_keybinds_write(t.path.c_str());
    else
        snes_keybinds_parse(t.path.c_str());
}

const char *snes_keybinds_path(void) { return g().path.empty() ? "keybinds.ini" : g().path.c_str(); }

void snes_keybinds_parse(const char *path)
{
    if (!path)
        return;
    size_t length = 0;
    char *text = file_read_all(path, &length);
    if (!text)
        return;
    int row = -1;
    const char *body = text_skip_bom(text);
    for (const char *p = body; p < text + length;) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', (size_t)(text + length - p)));
        const char *end = nl ? nl : text + length;
        char buf[256];
        const line_parts parts = classify(p, end, buf, &row);
        p = nl ? nl + 1 : text + length;
        if (parts.action < 0)
            continue;
        const key_value value = binds_key_value(parts.value);
        g().keys[row][parts.action] = value.scancode;
        g().unknown[row][parts.action] = value.named ? "" : parts.value;
    }
    std::free(text);
    std::printf("[Keybinds] Loaded %s\n", path);
}

int snes_keybinds_write(const char *path)
{
    if (!path || !*path)
        return 0;
    // A file that is there but cannot be read is never replaced: it may
    // hold bindings this run never saw.
    char *text = nullptr;
    size_t length = 0;
    if (!file_is_absent(path)) {
        text = file_read_all(path, &length);
        if (!text)
            return 0;
    }
    const std::string out = text ? rewrite(text, length) : fresh_file();
    std::free(text);
    if (!file_write_replace(path, out.data(), out.size()))
        return 0;
    std::printf("[Keybinds] Wrote %s\n", path);
    return 1;
}

int snes_keybinds_save(void) { return snes_keybinds_write(snes_keybinds_path()); }

int32_t snes_keybinds_get(int player, int action)
{
    return action >= 0 && action < SNES_KEY_COUNT ? g().keys[row_of(player)][action] : 0;
}

void snes_keybinds_set(int player, int action, int32_t scancode)
{
    if (action >= 0 && action < SNES_KEY_COUNT) {
        g().keys[row_of(player)][action] = scancode;
        g().unknown[row_of(player)][action].clear();
    }
}

void snes_keybinds_reset_player(int player)
{
    int row = row_of(player);
    for (std::string &kept : g().unknown[row])
        kept.clear();
    if (row < 2)
        std::memcpy(g().keys[row], kDefaults, sizeof kDefaults);
    else
        std::memset(g().keys[row], 0, sizeof g().keys[row]);
}

} // extern "C"
