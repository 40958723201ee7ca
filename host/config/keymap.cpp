// [KeyMap] and [GamepadMap] binding rows: their syntax, their built-in
// defaults and how they are entered into the binding stores.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/config/config_internal.h"
#include "host/config/default_keys.h"
#include "host/keybinds/keynames.h"
#include "base/keys/key_names.h"
#include "base/text/text.h"

namespace config_detail {

const BindingRow kRows[kRowCount] = {
    {"Null", 0, 65535},          {"Controls", 1, 12},         {"ControlsP2", 13, 12},
    {"ControlsP3", 81, 12},      {"ControlsP4", 93, 12},      {"ControlsP5", 105, 12},
    {"ControlsP6", 117, 12},     {"ControlsP7", 129, 12},     {"ControlsP8", 141, 12},
    {"Load", 25, 20},            {"Save", 45, 20},            {"Fullscreen", 65, 1},
    {"Reset", 66, 1},            {"Pause", 67, 1},            {"PauseDimmed", 68, 1},
    {"Turbo", 69, 1},            {"WindowBigger", 70, 1},     {"WindowSmaller", 71, 1},
    {"VolumeUp", 75, 1},         {"VolumeDown", 76, 1},       {"DisplayPerf", 72, 1},
    {"ToggleRenderer", 73, 1},   {"ToggleWidescreen", 74, 1}, {"SaveStateMenu", 77, 1},
    {"Rewind", 78, 1},           {"Screenshot", 79, 1},       {"OpenLauncher", 80, 1},
    {"ToggleVSync", 153, 1},     {"ToggleFrameBlend", 154, 1}, {"ToggleRunAhead", 155, 1},
};

int find_row(const char *key) {
  for (int i = 0; i < kRowCount; ++i)
    if (text_equal_nocase(key, kRows[i].key)) return i;
  return -1;
}

}  // namespace config_detail

using namespace config_detail;

namespace {

// Built-in default key of one action of a row, null for none.
const char *default_key(const char *row, int position) {
  return default_keys::key_text(row, position, g_state.alternate_key_map != 0, g_state.launcher_key != 0);
}

// Parses a key token with its modifier prefixes into a key code for the
// given action. Returns 0 for an unknown key; *name gets the name without
// the prefixes, and *old_default whether the token was the volume key's old
// default, which is taken on the keypad.
uint16_t key_code_of(const char *token, int action, const char **name, bool *old_default = nullptr) {
  unsigned prefixes;
  token = key_after_modifiers(token, &prefixes);
  uint16_t mods = static_cast<uint16_t>((prefixes & KEY_MOD_SHIFT ? CONFIG_KEY_SHIFT : 0) |
                                        (prefixes & KEY_MOD_CTRL ? CONFIG_KEY_CTRL : 0) |
                                        (prefixes & KEY_MOD_ALT ? CONFIG_KEY_ALT : 0));
  *name = token;
  if (old_default) *old_default = false;
  uint32_t keycode = keyname_keycode_from_name(key_name_from_keymap(token));
  if (!keycode) return 0;
  if (g_state.alternate_key_map && mods == 0) {
    if (action == kAction_Load0 + 6 && text_equal_nocase(token, "F7")) keycode = keyname_keycode_from_name("F11");
    if (action == kAction_Load0 + 7 && text_equal_nocase(token, "F8")) keycode = keyname_keycode_from_name("F12");
  }
  // The volume keys once defaulted to Shift+= and Shift+-; they now live on the keypad.
  const char *moved = nullptr;
  if (mods == CONFIG_KEY_SHIFT && action == kAction_VolumeUp && !std::strcmp(token, "=")) moved = "Keypad +";
  else if (mods == CONFIG_KEY_SHIFT && action == kAction_VolumeDown && !std::strcmp(token, "-")) moved = "Keypad -";
  if (moved) {
    keycode = keyname_keycode_from_name(moved);
    mods = 0;
    if (old_default) *old_default = true;
  }
  uint16_t code = static_cast<uint16_t>((keycode & 0x1FFu) | ((keycode & KEYNAME_SCANCODE_MASK) ? 0x200u : 0u));
  return static_cast<uint16_t>(code | mods);
}

// Whether a name is a key of the [KeyMap] reader's.
int32_t names_key(const char *name) { return keyname_keycode_from_name(name) != 0; }

// An unknown key as the row writes it, modifier prefixes included. Where
// the comma after it completes SDL's name of a key ("Keypad ,", "Shift+,":
// keys [KeyMap] keeps as "Comma"), the comma is named too, so the player
// sees the key that was meant.
std::string written_key(const char *token, bool cut_at_comma) {
  std::string written = token;
  if (cut_at_comma && keyname_keycode_from_name(key_after_modifiers((written + ',').c_str(), nullptr)))
    written += ',';
  return written;
}

// Pad buttons in the order they are tried as prefixes of a chord entry.
const struct {
  const char *name;
  int button;
} kPadNames[] = {
    {"Back", kPad_Back},         {"Guide", kPad_Guide},         {"Start", kPad_Start},
    {"L3", kPad_L3},             {"R3", kPad_R3},               {"L1", kPad_L1},
    {"R1", kPad_R1},             {"DpadUp", kPad_DpadUp},       {"DpadDown", kPad_DpadDown},
    {"DpadLeft", kPad_DpadLeft}, {"DpadRight", kPad_DpadRight}, {"L2", kPad_L2},
    {"R2", kPad_R2},             {"Lb", kPad_L1},               {"Rb", kPad_R1},
    {"A", kPad_A},               {"B", kPad_B},                 {"X", kPad_X},
    {"Y", kPad_Y},
};

// Parses "Back + Start" style chords: the last button and the mask of the
// ones before it. Returns false for anything else.
bool parse_chord(const char *entry, int *button, uint32_t *mask) {
  const char *p = entry;
  *mask = 0;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    const char *rest = nullptr;
    int found = -1;
    for (const auto &n : kPadNames) {
      if ((rest = text_prefix_nocase(p, n.name))) {
        found = n.button;
        break;
      }
    }
    if (found < 0) return false;
    while (*rest == ' ' || *rest == '\t') ++rest;
    if (*rest == '\0') {
      *button = found;
      return true;
    }
    if (*rest != '+') return false;
    *mask |= 1u << found;
    p = rest + 1;
  }
}

}  // namespace

namespace config_detail {

void key_defaults() {
  for (int r = 1; r < kRowCount; ++r) {
    if (g_state.row_given[r]) continue;
    for (int i = 0; i < kRows[r].count; ++i) {
      const char *key = default_key(kRows[r].key, i);
      if (!key) continue;
      const char *name;
      int action = kRows[r].first_action + i;
      if (uint16_t code = key_code_of(key, action, &name)) config_key_bind(code, static_cast<uint16_t>(action));
    }
  }
}

void parse_key_row(char *value, const char *written, int first_action, int count) {
  const key_map_value as_written = key_map_value_read(written ? written : value, names_key);
  // "#" or "," alone: a key that launchers wrote so before they spelled it.
  char lone[8];
  if (as_written.lone && count == 1) {
    std::snprintf(lone, sizeof lone, "%s", as_written.lone);
    value = lone;
  }
  const std::string cut(as_written.cut ? as_written.cut : "", as_written.cut_length);
  // A volume row that holds its old default is written back with that key
  // on the keypad and its other keys as they are.
  const int volume = first_action == kAction_VolumeUp ? 0 : first_action == kAction_VolumeDown ? 1 : -1;
  std::string row;
  bool moved = false;
  char *cursor = value;
  for (int i = 0; cursor && (count == 1 || i < count); ++i) {
    char *token = text_next_token(&cursor, ',');
    int action = first_action == 0 ? 0 : first_action + (count == 1 ? 0 : i);
    if (volume >= 0) row.append(i ? ", " : "").append(token);
    if (!*token || text_equal_nocase(token, "None") || text_equal_nocase(token, "(unbound)")) continue;
    const char *name;
    bool old_default;
    uint16_t code = key_code_of(token, action, &name, &old_default);
    if (old_default && volume >= 0) {
      row.resize(row.size() - std::strlen(token));
      row += action == kAction_VolumeUp ? "Keypad +" : "Keypad -";
      moved = true;
    }
    if (!code) {
      // The last key, cut at a '#' that is part of its name, is named as written.
      const std::string said = !cursor && !cut.empty() ? cut : written_key(token, cursor != nullptr);
      std::fprintf(stderr, "Unknown key: '%s'\n", said.c_str());
      continue;
    }
    if (!config_key_bind(code, static_cast<uint16_t>(action))) std::fprintf(stderr, "Duplicate key: '%s'\n", name);
  }
  if (volume >= 0 && moved && g_state.migratable) g_state.volume_key_row[volume] = row;
}

int store_pad_row(const char *key, char *value) {
  int r = find_row(key);
  if (r < 0) return 0;
  const BindingRow &row = kRows[r];
  int player = -1;
  if (row.first_action >= 1 && row.first_action <= 24) player = (row.first_action - 1) / 12;
  else if (row.first_action >= 81 && row.first_action <= 152) player = (row.first_action - 81) / 12 + 2;
  if (player >= 0) g_state.pad_map_given |= 1u << player;
  int chain_base = (player < 0 ? 0 : player) * kPad_Count;
  char *cursor = value;
  for (int i = 0; i < row.count && cursor; ++i) {
    char *entry = text_next_token(&cursor, ',');
    char *end = entry + std::strlen(entry);
    while (end > entry && (end[-1] == ' ' || end[-1] == '\t')) *--end = '\0';
    if (!*entry) continue;
    int button;
    uint32_t mask;
    if (!parse_chord(entry, &button, &mask)) {
      std::fprintf(stderr, "Unknown gamepad button: '%s'\n", entry);
      continue;
    }
    uint16_t action = r == 0 ? 0 : static_cast<uint16_t>(row.first_action + i);
    config_pad_bind(chain_base + button, mask, action);
  }
  return 1;
}

}  // namespace config_detail

extern "C" {

void config_parse_key_list(char *value, int first_action, int count) {
  config_detail::parse_key_row(value, nullptr, first_action, count);
}

void config_pad_defaults(void) {
  static const int kButtons[12] = {kPad_DpadUp, kPad_DpadDown, kPad_DpadLeft, kPad_DpadRight,
                                   kPad_Back,   kPad_Start,    kPad_B,        kPad_A,
                                   kPad_Y,      kPad_X,        kPad_L1,       kPad_R1};
  for (int p = 0; p < g_state.player_count && p < 8; ++p) {
    if (g_state.pad_map_given & (1u << p)) continue;
    int first = p == 0 ? 1 : p == 1 ? 13 : 57 + 12 * p;
    for (int i = 0; i < 12; ++i) config_pad_bind(p * kPad_Count + kButtons[i], 0, static_cast<uint16_t>(first + i));
  }
}

}  // extern "C"
