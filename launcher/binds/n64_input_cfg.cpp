// The N64 runners' input.cfg: keyboard bindings (device kb) and one gamepad
// layout shared by all pads (device pad), two bindings an input. The whole
// file is rewritten after each change.
#include "launcher/binds/binds.h"
#include "launcher/binds/binds_internal.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace binds_detail;

namespace {

using binding = n64_input_binding;
// Unbound is told by kind 0 alone; the -1 is just the number that goes with it.
const binding kNone = {0, -1};

// [device][input][index]
const binding kDefaults[2][N64_INPUT_COUNT][2] = {
    {{{1, 27}, kNone},  {{1, 29}, kNone},  {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kNone}, {{1, 81}, kNone},
     {{1, 80}, kNone},  {{1, 79}, kNone},  {{1, 20}, kNone},    {{1, 8}, kNone},    {{1, 12}, kNone}, {{1, 14}, kNone},
     {{1, 13}, kNone},  {{1, 15}, kNone},  {{1, 26}, kNone},    {{1, 22}, kNone},   {{1, 4}, kNone},  {{1, 7}, kNone}},
    {{{2, 0}, kNone},   {{2, 1}, kNone},   {{3, 4}, {3, 5}},    {{2, 6}, kNone},    {{2, 11}, kNone}, {{2, 12}, kNone},
     {{2, 13}, kNone},  {{2, 14}, kNone},  {{2, 9}, kNone},     {{2, 10}, kNone},   {{4, 3}, kNone},  {{3, 3}, kNone},
     {{4, 2}, kNone},   {{3, 2}, kNone},   {{4, 1}, kNone},     {{3, 1}, kNone},    {{4, 0}, kNone},  {{3, 0}, kNone}}};

// The position is the device number, the first index of kDefaults and g_table.
const char *const kDevices[2] = {"kb", "pad"};
// The position is the binding's kind, for writing and for reading back: {3, 4} is "axis+:4". A
// change of order would change the meaning of the numbers in kDefaults.
const char *const kFields[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// The bindings in use, indexed as kDefaults is. The setters change this table first and then write
// the file from it.
binding g_table[2][N64_INPUT_COUNT][2];
bool g_loaded;

const char *file_of(const char *path) { return path && *path ? path : "input.cfg"; }

// Leading decimal digits (a sign allowed); false when there are none.
bool leading_number(const std::string &text, long &out)
{
    const char *s = text.c_str();
    char *end = nullptr;
    out = std::strtol(s, &end, 10);
    // strtol leaves end at the start when it found no digits, which tells "no number" from a real
    // 0.
    return end != s;
}

// Starts from the defaults and lets each valid line replace one binding, so an input the file
// doesn't name keeps its default, and so does the whole table when the file can't be read.
void parse(const char *path)
{
    std::memcpy(g_table, kDefaults, sizeof g_table);
    std::string text;
    if (read_binding_file(file_of(path), text) != file_state::read)
        return;
    for_each_line_head(text, 255, [&](std::string line) {
        // Only line ends are removed. Blanks after the '=' are not: a field of " key:4" matches no
        // name, and the line is skipped.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            return;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            return;
        std::string key = line.substr(0, eq);
        // The key splits at its first and last dot and needs both. In "kb.C_UP.0" they are at 2
        // and 7, which leaves the four characters "C_UP" as the input.
        size_t first = key.find('.'), last = key.rfind('.');
        if (first == std::string::npos || first == last)
            return;
        std::string device = key.substr(0, first);
        int dev = device == "kb" ? 0 : device == "pad" ? 1 : -1;
        if (dev < 0)
            return;
        std::string input = key.substr(first + 1, last - first - 1);
        int in = -1;
        for (int i = 0; i < N64_INPUT_COUNT; ++i)
            if (input == n64_input_names[i])
                in = i;
        long index = 0;
        if (in < 0 || !leading_number(key.substr(last + 1), index) || index < 0 || index > 1)
            return;
        std::string field = line.substr(eq + 1);
        binding b = kNone;
        // "none" has no colon and would fail the field parser, so it is checked first and stores
        // kNone. A field that can't be read leaves the binding as it was.
        if (field != "none" && !n64_input_field_parse(field.c_str(), &b))
            return;
        g_table[dev][in][index] = b;
        // Drops the default second binding along with the first: "kb.START.0=key:40" alone leaves
        // START without its default key 88. A line for index 1 therefore has to come after the one
        // for index 0, the order in which the file is written.
        if (index == 0)
            g_table[dev][in][1] = kNone;
    });
}

// Loads once; after that the path no longer matters for reading, until n64_input_cfg_load is
// called again.
void ensure(const char *path)
{
    if (!g_loaded)
        n64_input_cfg_load(path);
}

bool in_range(int device, int input, int index)
{
    return device >= 0 && device <= 1 && input >= 0 && input < N64_INPUT_COUNT && index >= 0 && index <= 1;
}

} // namespace

extern "C" {

const char *const n64_input_names[N64_INPUT_COUNT] = {
    "A", "B", "Z", "START", "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT", "DPAD_RIGHT", "L", "R",
    "C_UP", "C_DOWN", "C_LEFT", "C_RIGHT", "STICK_UP", "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};

void n64_input_cfg_load(const char *path)
{
    parse(path);
    g_loaded = true;
}

// Reads "name:number" by looking the name up in kFields, so "axis+:4" gives kind 3 and number 4.
// Returns 0 for a null text, a missing colon, an unknown name or a missing number, and then leaves
// out untouched.
int n64_input_field_parse(const char *text, n64_input_binding *out)
{
    if (!text)
        return 0;
    const char *colon = std::strchr(text, ':');
    if (!colon)
        return 0;
    std::string name(text, (size_t)(colon - text));
    // Starts at 1 because "none" carries no number and is left to the caller.
    for (int kind = 1; kind <= 7; ++kind) {
        long n = 0;
        if (name != kFields[kind] || !leading_number(colon + 1, n))
            continue;
        if (out)
            *out = {kind, (int32_t)n};
        return 1;
    }
    return 0;
}

void n64_input_cfg_get(const char *path, int device, int input, int index, int *kind, int *number)
{
    ensure(path);
    // An index out of range reads the same as an unbound input.
    binding b = in_range(device, input, index) ? g_table[device][input][index] : binding{0, -1};
    if (kind)
        *kind = b.kind;
    if (number)
        *number = b.number;
}

void n64_input_cfg_set(const char *path, int device, int input, int index, int kind, int number)
{
    ensure(path);
    if (!in_range(device, input, index))
        return;
    // Kind 0 drops the number passed in, so a cleared binding looks the same however it was
    // cleared.
    g_table[device][input][index] = kind == 0 ? kNone : binding{kind, number};
    n64_input_cfg_write(path);
}

void n64_input_cfg_reset_device(const char *path, int device)
{
    ensure(path);
    if (device < 0 || device > 1)
        return;
    // Copies one device's half of the table; the other device keeps its bindings, though the file
    // is written for both.
    std::memcpy(g_table[device], kDefaults[device], sizeof g_table[device]);
    n64_input_cfg_write(path);
}

// Writes out the table as it stands and does not load it first, so a caller must have loaded it,
// as the setter and the reset do through ensure().
void n64_input_cfg_write(const char *path)
{
    std::string out = "# Marrowick input bindings - managed by the launcher's\n"
                      "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
                      "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
                      "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    char line[96];
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < N64_INPUT_COUNT; ++i)
            for (int x = 0; x < 2; ++x) {
                const binding &b = g_table[d][i][x];
                if (b.kind == 0) {
                    // A line for index 0 replaces both defaults when read, so
                    // a cleared first binding is kept as "none"; otherwise a
                    // reload would bring the default back.
                    if (x == 0 && kDefaults[d][i][0].kind != 0) {
                        std::snprintf(line, sizeof line, "%s.%s.0=none\n", kDevices[d], n64_input_names[i]);
                        out += line;
                    }
                    // A cleared second binding needs no line: the line for index 0 already empties
                    // it when the file is read.
                    continue;
                }
                // Other kinds have no name in kFields and would index past its end.
                if (b.kind < 0 || b.kind > 7)
                    std::snprintf(line, sizeof line, "%s.%s.%d=none\n", kDevices[d], n64_input_names[i], x);
                else
                    std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDevices[d], n64_input_names[i], x,
                                  kFields[b.kind], b.number);
                out += line;
            }
    write_binding_file(file_of(path), out);
}

// Turns a binding into the text to show. Kind 0 and unknown kinds keep the text set before the
// switch.
void n64_input_label(int kind, int number, char *out, size_t size)
{
    if (!out || !size)
        return;
    static const char *const kButtons[15] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",
                                             "Start", "L3", "R3",    "LB",         "RB",         "D-Pad Up",
                                             "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    // Axes 4 and 5 have the same label in both tables, as a trigger is shown alike for either
    // sign.
    static const char *const kPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    static const char *const kMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    // Declared outside the switch because text may point into it until the copy at the end.
    char buf[64];
    const char *text = "\xE2\x80\x94";
    switch (kind) {
    case 1: {
        // SDL gives an empty name for a scancode it has no name for; that and a number out of
        // range fall back to "Key" and the number.
        const char *n = number > 0 && number < SDL_SCANCODE_COUNT ? SDL_GetScancodeName((SDL_Scancode)number) : "";
        if (n && *n)
            text = n;
        else {
            std::snprintf(buf, sizeof buf, "Key %d", number);
            text = buf;
        }
        break;
    }
    case 2:
        text = number >= 0 && number < 15 ? kButtons[number] : "Button";
        break;
    case 3:
        text = number >= 0 && number < 6 ? kPlus[number] : "Axis+";
        break;
    case 4:
        text = number >= 0 && number < 6 ? kMinus[number] : "Axis-";
        break;
    // The joystick kinds show the bare number, with no table of names behind them.
    case 5:
        std::snprintf(buf, sizeof buf, "Btn %d", number);
        text = buf;
        break;
    case 6:
        std::snprintf(buf, sizeof buf, "Axis %d+", number);
        text = buf;
        break;
    case 7:
        std::snprintf(buf, sizeof buf, "Axis %d-", number);
        text = buf;
        break;
    default:
        break;
    }
    text_copy_utf8(out, size, text);
}

} // extern "C"
