// State shared by the config reader, the binding stores and the rewriter.
#pragma once

#include <cstdint>
#include <string>

#include "host/config/config.h"

namespace config_detail {

// One [KeyMap] / [GamepadMap] row: key, first action, action count, and the
// built-in default key names of its actions ("" for none).
struct BindingRow {
  const char *key;
  uint16_t first_action;
  uint16_t count;
};

constexpr int kRowCount = 30;
extern const BindingRow kRows[kRowCount];
int find_row(const char *key);  // index in kRows, -1 when unknown

struct State {
  uint8_t source_given[8];
  uint8_t row_given[kRowCount];
  uint32_t pad_map_given;
  // VolumeUp and VolumeDown (0, 1): for a row that held its old default,
  // the row as the rewrite writes it (that key on the keypad, its other
  // keys as they were); empty for a row that did not.
  std::string volume_key_row[2];
  uint8_t deadzone_moved;
  // Set while the main config file itself is read: only migrations found
  // there are flagged, since only that file is rewritten.
  uint8_t migratable;
  int player_count = 2;
  uint8_t alternate_key_map;
  uint8_t launcher_key;
  uint8_t rewind_support;
  // Full screen for this run alone: while set, config.ini keeps the
  // player's own Fullscreen rather than the run's.
  uint8_t run_fullscreen;
  uint8_t own_fullscreen;
};
extern State g_state;

void clear_key_table();
void clear_pad_table();
// Enters the built-in defaults of every row that no file named.
void key_defaults();
// [GamepadMap] binding row storing; returns 0 when the key is not a row.
int store_pad_row(const char *key, char *value);
// One [KeyMap] row's keys (the value cut at its comment); written is the
// value as the line holds it, comment included, which may name a key the
// cut took ("#" alone, "Ctrl+#"). Null: the value is all there was.
void parse_key_row(char *value, const char *written, int first_action, int count);
// A [KeyMap] key line: its row's keys, as parse_key_row reads them; 0 when
// the key is no row of the game's or the launcher's.
int store_key_row(const char *key, char *value, const char *written);

}  // namespace config_detail
