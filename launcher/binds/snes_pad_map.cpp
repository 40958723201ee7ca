// The SNES family's pad buttons: one [GamepadMap] line of config.ini per
// player, twelve pad-button names in the game host's order, and the
// [Controller.<guid>] profile keys. Nothing is cached: every read parses the
// file anew and every write goes through the line editor.
#include "launcher/binds/binds.h"
#include "launcher/binds/binds_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace binds_detail;

namespace {

// Turns a player's pad choices into one comma-separated line of text and back. Reading lays the
// stored names over the built-in defaults, and writing joins twelve names again. A change from the
// page goes through both: read all, replace one slot, write all, then refresh the text shown in
// the model. The names stay in file order, and a position-to-slot table translates wherever the
// page's own order is needed. The profile lookup at the end shares only the trimming and the file
// reading, with a section scan of its own.
const char *const kDefaultNames[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                       "B",      "A",        "Y",        "X",         "Lb",   "Rb"};

// SDL gamepad buttons 0..14 as the game host reads them.
const char *const kButtonNames[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                      "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

// One buffer per player, so keys obtained for different players do not overwrite each other.
char g_controls_keys[8][16];

void copy_name(char out[SNES_PAD_NAME_SIZE], const char *text, size_t n)
{
    // A longer name is cut to leave room for the terminator, so the result is terminated whatever
    // the length.
    if (n > SNES_PAD_NAME_SIZE - 1)
        n = SNES_PAD_NAME_SIZE - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

const char *skip_blanks(const char *s)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    return s;
}

// Trailing blanks, tabs, CR and LF.
size_t trimmed_length(const char *s, size_t n)
{
    while (n && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
        --n;
    return n;
}

// The player's [GamepadMap] value, cut at its '#'; false when there is none.
bool find_map_value(const char *text, const char *key, std::string *value)
{
    bool in_section = false;
    for (const char *p = text; *p;) {
        const char *nl = std::strchr(p, '\n');
        size_t len = nl ? (size_t)(nl - p) : std::strlen(p);
        std::string raw(p, len);
        p = nl ? nl + 1 : p + len;
        const char *line = skip_blanks(raw.c_str());
        std::string trimmed(line, trimmed_length(line, std::strlen(line)));
        if (trimmed.empty())
            continue;
        if (trimmed[0] == '[') {
            size_t close = trimmed.find(']', 1);
            // A header lacking its ']' counts as the rest of the line, so "[GamepadMap" still
            // opens the section.
            std::string name = trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            in_section = text_equals_nocase_n(name.data(), name.size(), "GamepadMap");
            continue;
        }
        if (trimmed[0] == '#' || !in_section)
            continue;
        size_t eq = trimmed.find('=');
        if (eq == std::string::npos)
            continue;
        size_t klen = eq;
        while (klen && (trimmed[klen - 1] == ' ' || trimmed[klen - 1] == '\t'))
            --klen;
        if (!text_equals_nocase_n(trimmed.data(), klen, key))
            continue;
        *value = trimmed.substr(eq + 1);
        size_t hash = value->find('#');
        if (hash != std::string::npos)
            value->resize(hash);
        return true;
    }
    return false;
}

const char *button_name(int code) { return code >= 0 && code <= 14 ? kButtonNames[code] : nullptr; }

} // namespace

extern "C" {

// Indexed by page position, giving the slot in the file's order: position 4 is slot 6 (default
// "B"), and position 10 is slot 5 (default "Start"). Each slot appears exactly once, so no binding
// is lost in the reordering.
const int32_t snes_pad_slot_of_position[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// Trims in place and returns the same pointer it was given. The kept text moves to the front, and
// since source and target may overlap this needs memmove.
char *binds_trim(char *text)
{
    if (!text)
        return text;
    char *start = const_cast<char *>(skip_blanks(text));
    size_t n = trimmed_length(start, std::strlen(start));
    std::memmove(text, start, n);
    text[n] = '\0';
    return text;
}

const char *snes_pad_controls_key(int player)
{
    // A player outside 0 to 7 falls back to player 0. Index 0 gives "Controls" and index 1 gives
    // "ControlsP2", as the number in the key counts from one.
    int index = player >= 0 && player <= 7 ? player : 0;
    if (index == 0)
        std::snprintf(g_controls_keys[0], sizeof g_controls_keys[0], "%s", "Controls");
    else
        std::snprintf(g_controls_keys[index], sizeof g_controls_keys[index], "ControlsP%d", index + 1);
    return g_controls_keys[index];
}

void snes_pad_map_read(int player, char names[12][SNES_PAD_NAME_SIZE])
{
    // Defaults go in first, so a missing file, a missing key or a short list leaves usable names
    // in the slots it does not reach.
    for (int i = 0; i < 12; ++i)
        copy_name(names[i], kDefaultNames[i], std::strlen(kDefaultNames[i]));
    size_t length = 0;
    char *text = file_read_all(binds_config_path(), &length);
    if (!text)
        return;
    std::string value;
    bool found = find_map_value(text, snes_pad_controls_key(player), &value);
    // The value is a copy of its own, so the file text can go before the list is split.
    std::free(text);
    if (!found)
        return;
    size_t at = 0;
    for (int slot = 0; slot < 12; ++slot) {
        size_t comma = value.find(',', at);
        std::string entry = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const char *s = skip_blanks(entry.c_str());
        // An empty entry overwrites the default and leaves the slot unbound: "DpadUp,,DpadLeft"
        // clears slot 1 and keeps the defaults from slot 3 on. Entries past the twelfth are
        // ignored.
        copy_name(names[slot], s, trimmed_length(s, std::strlen(s)));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
}

void snes_pad_map_read_ui(int player, char names[12][SNES_PAD_NAME_SIZE])
{
    // The read needs a separate array, because reordering within one would overwrite slots not yet
    // copied.
    char slots[12][SNES_PAD_NAME_SIZE];
    snes_pad_map_read(player, slots);
    for (int p = 0; p < 12; ++p)
        std::memcpy(names[p], slots[snes_pad_slot_of_position[p]], SNES_PAD_NAME_SIZE);
}

int snes_pad_map_write(int player, char names[12][SNES_PAD_NAME_SIZE])
{
    std::string value;
    for (int i = 0; i < 12; ++i) {
        if (i)
            value += ", ";
        // An unbound slot adds no text but keeps its comma, so later names stay in their places
        // when read back.
        value.append(names[i], strnlen(names[i], SNES_PAD_NAME_SIZE - 1));
    }
    if (value.size() > 767)
        value.resize(767);
    return ini_set_key(binds_config_path(), "GamepadMap", snes_pad_controls_key(player), value.c_str());
}

// Stores the defaults as an explicit line instead of removing the key.
int snes_pad_map_reset(int player)
{
    char names[12][SNES_PAD_NAME_SIZE];
    for (int i = 0; i < 12; ++i)
        copy_name(names[i], kDefaultNames[i], std::strlen(kDefaultNames[i]));
    return snes_pad_map_write(player, names);
}

// Returns 1 when stored, 0 when the request is refused before the file is touched, and -1 when the
// write fails. For example, position 4 with kind 1 and code 1 puts "B" into slot 6. Kind 0
// unbinds.
int snes_pad_map_set_input(launcher_model *model, int player, int page_position, int kind, int code, int direction)
{
    if (!model || player < 0 || player > 7 || page_position < 0 || page_position > 11)
        return 0;
    const char *name = nullptr;
    if (kind == 0)
        name = "";
    else if (kind == 1)
        name = button_name(code);
    else if (kind == 2 && direction >= 0)
        name = code == 4 ? "L2" : code == 5 ? "R2" : nullptr;
    if (!name)
        return 0;
    char names[12][SNES_PAD_NAME_SIZE];
    snes_pad_map_read(player, names);
    int slot = snes_pad_slot_of_position[page_position];
    copy_name(names[slot], name, std::strlen(name));
    if (!snes_pad_map_write(player, names))
        return -1;
    // The model changes only after a successful write, so the page does not show a binding the
    // file lacks.
    snes_pad_button_label(name, model->pad_binding_text[player][page_position],
                          sizeof model->pad_binding_text[player][page_position]);
    return 1;
}

void snes_pad_button_label(const char *name, char *out, size_t size)
{
    if (!out || !size)
        return;
    static const struct {
        const char *name, *label;
    } kLabels[] = {{"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                   {"DpadRight", "D-Pad Right"}, {"Back", "Back"}, {"Guide", "Guide"}, {"Start", "Start"},
                   {"L1", "L1"}, {"Lb", "L1"}, {"R1", "R1"}, {"Rb", "R1"}, {"L2", "L2"}, {"R2", "R2"},
                   {"L3", "L3"}, {"R3", "R3"}};
    // A name without a row in the table, such as "A", is shown as it stands.
    const char *label = name && *name ? name : "(unbound)";
    for (const auto &row : kLabels)
        if (name && text_equals_nocase_n(name, std::strlen(name), row.name))
            label = row.label;
    std::snprintf(out, size, "%s", label);
}

// Returns 1 only for a key with a non-empty value. The output is emptied first, so a failed lookup
// leaves an empty string wherever there is room for one.
int snes_controller_profile_get(const char *guid, const char *key, char *out, size_t size)
{
    if (out && size)
        out[0] = '\0';
    if (!guid || !*guid || !key || !out || !size)
        return 0;
    char section[96];
    std::snprintf(section, sizeof section, "Controller.%s", guid);
    size_t length = 0;
    char *text = file_read_all(binds_config_path(), &length);
    if (!text)
        return 0;
    int result = 0;
    bool in_section = false;
    for (char *p = text; *p;) {
        char *nl = std::strchr(p, '\n');
        if (nl)
            *nl = '\0';
        char *line = binds_trim(p);
        // The newline's position was taken before trimming, so it still leads to the next line. On
        // the last line the trimmed text's terminator is reached instead, which ends the loop.
        p = nl ? nl + 1 : p + std::strlen(p);
        if (!*line || *line == '#' || *line == ';')
            continue;
        if (*line == '[') {
            char *close = std::strchr(line + 1, ']');
            size_t n = close ? (size_t)(close - line - 1) : std::strlen(line + 1);
            in_section = text_equals_nocase_n(line + 1, n, section);
            continue;
        }
        char *eq = std::strchr(line, '=');
        if (!in_section || !eq)
            continue;
        *eq = '\0';
        char *name = binds_trim(line);
        if (!text_equals_nocase_n(name, std::strlen(name), key))
            continue;
        char *value = binds_trim(eq + 1);
        std::snprintf(out, size, "%s", value);
        // The first match decides even when its value is empty: that reports 0 and no later
        // duplicate is tried.
        result = *value ? 1 : 0;
        break;
    }
    std::free(text);
    return result;
}

} // extern "C"
