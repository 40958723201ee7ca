// The NES keybinds.ini: four players' keys, the Zapper options and the keys
// of the optional 3D camera, beside the NES runtime's own gamepad sections.
// A missing file is created complete; afterwards single keys are changed in
// place through the line editor so that everything else survives.
#include "launcher/binds/binds.h"
#include "launcher/binds/binds_internal.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

using namespace binds_detail;

namespace {

// Keeps one in-memory table of NES key bindings and copies changes back into an ini file. The
// getters and setters first go through ensure, which fills the table on first use: defaults are
// laid down, then parse overwrites them with what the file holds. A setter changes the table and
// then writes just the lines concerned. The table is shared by all callers whatever path they
// pass, so once it is loaded another file is read only by calling nes_keybinds_load directly.
const char *const kKeys[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Columns follow kKeys, so index 4 of the first row puts Z on "a". Only players one and two have a
// row; code that wants a default for the other two must supply 0 itself.
const int32_t kDefaults[2][8] = {
    {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_Z, SDL_SCANCODE_X,
     SDL_SCANCODE_RETURN, SDL_SCANCODE_BACKSLASH},
    {SDL_SCANCODE_W, SDL_SCANCODE_S, SDL_SCANCODE_A, SDL_SCANCODE_D, SDL_SCANCODE_K, SDL_SCANCODE_L,
     SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_RSHIFT}};
const int32_t kCameraDefaults[NES_CAMERA_KEYS] = {
    SDL_SCANCODE_KP_8,    SDL_SCANCODE_KP_2,     SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_7, SDL_SCANCODE_KP_9,
    SDL_SCANCODE_KP_PLUS, SDL_SCANCODE_KP_MINUS, SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_5, SDL_SCANCODE_KP_0};

// keys is indexed by zero-based player and then by position in kKeys; camera and named by position
// in nes_camera_actions. named marks the camera actions the file mentioned, so that loading can
// tell a missing line from one that was set to no key.
struct tables {
    int32_t keys[4][8];
    int32_t camera[NES_CAMERA_KEYS];
    bool named[NES_CAMERA_KEYS];
    bool mouse, crosshair, loaded;
};
tables g_t;

// A null or empty path means keybinds.ini in the working directory.
const char *file_of(const char *path) { return path && *path ? path : "keybinds.ini"; }

// Zero, negative and out-of-range codes, and codes without an SDL name, all become "None", so a
// written line is never left without a value.
std::string key_name(int32_t code)
{
    const char *n = code > 0 && code < SDL_SCANCODE_COUNT ? SDL_GetScancodeName((SDL_Scancode)code) : "";
    return n && *n ? n : "None";
}

void ensure(const char *path)
{
    if (!g_t.loaded)
        nes_keybinds_load(path);
}

void set_line(const char *path, const char *section, const char *key, const std::string &value)
{
    ini_set_key(file_of(path), section, key, value.c_str());
}

void write_player_key(const char *path, int player, int key)
{
    // Sections count from one: player index 0 is written to [player1].
    std::string section = "player" + std::to_string(player + 1);
    set_line(path, section.c_str(), kKeys[key], key_name(g_t.keys[player][key]));
}

// Overwrites only the entries the file names, so the table must hold the defaults beforehand. If
// the file cannot be read the table stays untouched. A key that occurs twice takes its last value.
void parse(const char *path)
{
    std::string text;
    if (read_binding_file(file_of(path), text) != file_state::read)
        return;
    enum { none, player, zapper, camera } section = none;
    int current = -1;
    for_each_line_head(text, 255, [&](const std::string &raw) {
        std::string line = trim_text(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            return;
        if (line[0] == '[') {
            std::string name = section_name(line);
            section = none;
            // Exactly seven characters ending in 1 to 4: "player3" gives current = 2, while
            // "player5" and "player10" leave section at none, so their lines are skipped.
            if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '4') {
                section = player;
                current = name[6] - '1';
            } else if (name == "zapper")
                section = zapper;
            else if (name == "camera")
                section = camera;
            return;
        }
        // The first equals sign splits the line; later ones belong to the value. Lines of sections
        // not handled here, such as [gamepad1], are dropped by the test below.
        size_t eq = line.find('=');
        if (eq == std::string::npos || section == none)
            return;
        std::string key = lower_text(trim_text(line.substr(0, eq)));
        std::string value = trim_text(line.substr(eq + 1));
        if (section == zapper) {
            // Anything but true, 1 or yes, in whatever letter case, switches the option off, an
            // empty value included.
            std::string v = lower_text(value.substr(0, 15));
            bool on = v == "true" || v == "1" || v == "yes";
            if (key == "mouse")
                g_t.mouse = on;
            else if (key == "crosshair")
                g_t.crosshair = on;
        } else if (section == camera) {
            for (int i = 0; i < NES_CAMERA_KEYS; ++i)
                if (key == nes_camera_actions[i]) {
                    g_t.camera[i] = binds_scancode_from_name(value.c_str());
                    // Set whatever the value was, so a line holding None counts as present and
                    // loading does not write the default over it.
                    g_t.named[i] = true;
                }
        } else {
            for (int k = 0; k < 8; ++k)
                if (key == kKeys[k])
                    g_t.keys[current][k] = binds_scancode_from_name(value.c_str());
        }
    });
}

} // namespace

extern "C" {

const char *const nes_camera_actions[NES_CAMERA_KEYS] = {"look_up",    "look_down",      "look_left",     "look_right",
                                                         "roll_left",  "roll_right",     "zoom_in",       "zoom_out",
                                                         "sprite_smaller", "sprite_larger", "reset",       "toggle"};

// Starts from the defaults and rereads the file even if the table was loaded before. A missing
// file is written from those defaults; an unreadable one is left alone and the defaults stand in
// memory.
void nes_keybinds_load(const char *path)
{
    g_t.mouse = g_t.crosshair = true;
    // The clear is needed because kDefaults fills just two of the four rows; players three and
    // four stay at 0, which means no key.
    std::memset(g_t.keys, 0, sizeof g_t.keys);
    std::memcpy(g_t.keys, kDefaults, sizeof kDefaults);
    std::memcpy(g_t.camera, kCameraDefaults, sizeof kCameraDefaults);
    std::memset(g_t.named, 0, sizeof g_t.named);
    std::string text;
    file_state state = read_binding_file(file_of(path), text);
    if (state == file_state::absent) {
        nes_keybinds_write(path);
    } else if (state == file_state::read) {
        parse(path);
        // Adds a line for each camera action the file lacked. With only look_up present, the other
        // eleven are written with their defaults.
        for (int i = 0; i < NES_CAMERA_KEYS; ++i)
            if (!g_t.named[i])
                set_line(path, "camera", nes_camera_actions[i], key_name(g_t.camera[i]));
    }
    // Set even after a failed read, so ensure does not try the file again on every call.
    g_t.loaded = true;
}

// Replaces the whole file from the current table, with key sections for players one and two only.
// It must not call ensure: loading calls it while loaded may still be false, and with the file
// absent the two would call each other without end. Other callers need a filled table first.
void nes_keybinds_write(const char *path)
{
    std::string out = "# NES Controller Keybinds\n"
                      "# Edit key names to customize. Use SDL key names.\n"
                      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
                      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
                      "\n";
    // Affects the order of lines only, since parse finds keys by name.
    static const int kOrder[8] = {4, 5, 7, 6, 0, 1, 2, 3}; // a, b, select, start, up, down, left, right
    char line[128];
    for (int p = 0; p < 2; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        out += line;
        for (int k : kOrder) {
            std::snprintf(line, sizeof line, "%s = %s\n", kKeys[k], key_name(g_t.keys[p][k]).c_str());
            out += line;
        }
        out += '\n';
    }
    out += "[zapper]\n"
           "# Mouse as the Zapper light gun (default on for Zapper games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    out += std::string("mouse = ") + (g_t.mouse ? "true" : "false") + "\n";
    out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    out += std::string("crosshair = ") + (g_t.crosshair ? "true" : "false") + "\n\n";
    out += "[camera]\n"
           "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int i = 0; i < NES_CAMERA_KEYS; ++i) {
        std::snprintf(line, sizeof line, "%s = %s\n", nes_camera_actions[i], key_name(g_t.camera[i]).c_str());
        out += line;
    }
    out += '\n';
    out += "# Gamepad bindings (SDL game-controller button names).\n"
           "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
           "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
           "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
           "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
           "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
           "\n";
    // Fixed text: the table holds no gamepad bindings and parse skips these sections.
    for (int p = 1; p <= 2; ++p) {
        std::snprintf(line, sizeof line, "[gamepad%d]\n", p);
        out += line;
        out += "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
               "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    }
    write_binding_file(file_of(path), out);
}

// Bad indexes return 0, the same value as an unbound key.
int32_t nes_keybinds_get(const char *path, int player, int key)
{
    ensure(path);
    return player >= 0 && player < 4 && key >= 0 && key < 8 ? g_t.keys[player][key] : 0;
}

// Another key holding the same scancode is not cleared, so two keys may share one. Bad indexes
// change neither table nor file.
void nes_keybinds_set(const char *path, int player, int key, int32_t scancode)
{
    ensure(path);
    if (player < 0 || player > 3 || key < 0 || key > 7)
        return;
    g_t.keys[player][key] = scancode;
    write_player_key(path, player, key);
}

void nes_keybinds_reset_player(const char *path, int player)
{
    ensure(path);
    if (player < 0 || player > 3)
        return;
    for (int k = 0; k < 8; ++k) {
        // Players three and four have no default row, so their keys go to 0 and are written as
        // None.
        g_t.keys[player][k] = player < 2 ? kDefaults[player][k] : 0;
        write_player_key(path, player, k);
    }
}

int32_t nes_camera_key_get(const char *path, int index)
{
    ensure(path);
    return index >= 0 && index < NES_CAMERA_KEYS ? g_t.camera[index] : 0;
}

void nes_camera_key_set(const char *path, int index, int32_t scancode)
{
    ensure(path);
    if (index < 0 || index >= NES_CAMERA_KEYS)
        return;
    g_t.camera[index] = scancode;
    set_line(path, "camera", nes_camera_actions[index], key_name(scancode));
}

void nes_camera_keys_reset(const char *path)
{
    ensure(path);
    std::memcpy(g_t.camera, kCameraDefaults, sizeof kCameraDefaults);
    for (int i = 0; i < NES_CAMERA_KEYS; ++i)
        set_line(path, "camera", nes_camera_actions[i], key_name(g_t.camera[i]));
}

// Either pointer may be null if the caller wants just the other option.
void nes_zapper_get(const char *path, int *mouse, int *crosshair)
{
    ensure(path);
    if (mouse)
        *mouse = g_t.mouse ? 1 : 0;
    if (crosshair)
        *crosshair = g_t.crosshair ? 1 : 0;
}

// Both options are stored and written together, so a caller changing one must pass the present
// value of the other, as nes_zapper_get returns it.
void nes_zapper_set(const char *path, int mouse, int crosshair)
{
    ensure(path);
    g_t.mouse = mouse != 0;
    g_t.crosshair = crosshair != 0;
    set_line(path, "zapper", "mouse", g_t.mouse ? "true" : "false");
    set_line(path, "zapper", "crosshair", g_t.crosshair ? "true" : "false");
}

} // extern "C"
