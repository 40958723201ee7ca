// keybinds.ini: reading, the default file, and keyboard pad words.
#include "host/keybinds/keybinds.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/keybinds/keynames.h"
#include "base/default_keys.h"
#include "base/keys/key_names.h"
#include "base/text/text.h"

int32_t g_keybinds[8][kKeybind_Count];
char g_keybinds_path[512];

namespace {

const char *const kButtonNames[kKeybind_Count] = {"a",      "b",  "x",    "y",    "l",    "r",
                                                  "start", "select", "up", "down", "left", "right"};
// Each button's row in the shared table of default keys (its SNES order).
const int kDefaultRow[kKeybind_Count] = {4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3};
// Pad word bit of each button.
const uint8_t kPadBit[kKeybind_Count] = {8, 0, 9, 1, 10, 11, 3, 2, 4, 5, 6, 7};

constexpr size_t kLineMax = 255;

// SDL's own name lookup once the desktop layer has handed it in; before
// that (and in builds without SDL) the host's table of SDL's names.
key_name_lookup name_lookup() { return keyname_scancode_lookup; }

const char kHeader[] =
    "# SNES Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

void reset_defaults() {
  std::memset(g_keybinds, 0, sizeof g_keybinds);
  for (int p = 0; p < 2; ++p)
    for (int b = 0; b < kKeybind_Count; ++b) g_keybinds[p][b] = default_key_table[kDefaultRow[b]].scancode;
}

// Takes the next line of at most kLineMax bytes from [*p, end); the rest of
// a longer line is consumed with it, so its tail is never taken for a line of
// its own. False at the end of the text; *has_nul tells of a NUL byte.
bool next_line(const char **p, const char *end, char *buf, bool *has_nul) {
  if (*p >= end) return false;
  const char *lf = static_cast<const char *>(std::memchr(*p, '\n', static_cast<size_t>(end - *p)));
  const char *line_end = lf ? lf : end;
  size_t n = static_cast<size_t>(line_end - *p);
  *has_nul = std::memchr(*p, '\0', n) != nullptr;
  if (n > kLineMax) n = kLineMax;
  std::memcpy(buf, *p, n);
  buf[n] = '\0';
  *p = lf ? lf + 1 : end;
  return true;
}

int player_of_section(const char *name) {
  if (!std::strcmp(name, "player1")) return 0;
  if (!std::strcmp(name, "player2")) return 1;
  if (!std::strncmp(name, "player", 6) && name[6] >= '3' && name[6] <= '8' && !name[7]) return name[6] - '1';
  return -1;
}

void read_text(const char *path, char *text, size_t length) {
  char buf[kLineMax + 1];
  int player = -1;
  const char *p = text_skip_bom(text);
  const char *end = text + length;
  bool has_nul = false;
  for (int number = 1; next_line(&p, end, buf, &has_nul); ++number) {
    if (has_nul) {
      std::fprintf(stderr, "[Keybinds] %s:%d: line holds a NUL byte, skipped\n", path, number);
      continue;
    }
    char *line = keybinds_trim(buf);
    if (!*line || *line == '#' || *line == ';') continue;
    if (*line == '[') {
      char *close = std::strchr(line, ']');
      if (close) *close = '\0';
      player = player_of_section(line + 1);
      continue;
    }
    char *eq = std::strchr(line, '=');
    if (!eq || player < 0) continue;
    *eq = '\0';
    char *name = keybinds_trim(line);
    char *value = keybinds_trim(eq + 1);
    for (char *q = name; *q; ++q) *q = static_cast<char>(std::tolower(static_cast<unsigned char>(*q)));
    for (int b = 0; b < kKeybind_Count; ++b)
      if (!std::strcmp(name, kButtonNames[b])) g_keybinds[player][b] = key_value_read(value, name_lookup()).scancode;
  }
}

}  // namespace

extern "C" {

// Trims the buffer itself (the launcher keeps using its own buffer), so the
// text is moved to the front; returns the buffer.
char *keybinds_trim(char *text) {
  char *end = text + std::strlen(text);
  while (end > text && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
  *end = '\0';
  char *start = text;
  while (*start && std::isspace(static_cast<unsigned char>(*start))) ++start;
  if (start != text) std::memmove(text, start, static_cast<size_t>(end - start) + 1);
  return text;
}

int32_t keybinds_scancode_from_name(const char *name) { return key_scancode_from_name(name, name_lookup()); }

void keybinds_use_name_lookup(key_name_lookup lookup) { keyname_use_lookup(lookup); }

uint16_t keybinds_pad_bits(const bool *keyboard_state, int player) {
  if (!keyboard_state || player < 1 || player > 8) return 0;
  uint16_t bits = 0;
  for (int b = 0; b < kKeybind_Count; ++b) {
    int32_t sc = g_keybinds[player - 1][b];
    if (sc > 0 && sc < KEYNAME_SCANCODE_COUNT && keyboard_state[sc]) bits |= static_cast<uint16_t>(1u << kPadBit[b]);
  }
  return bits;
}

void keybinds_write_default(const char *path) {
  std::string text = kHeader;
  char line[128];
  for (int p = 0; p < 2; ++p) {
    std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
    text += line;
    for (int b = 0; b < kKeybind_Count; ++b) {
      const char *name = g_keybinds[p][b] ? keyname_scancode_name(g_keybinds[p][b]) : "";
      std::snprintf(line, sizeof line, "%-7s = %s\n", kButtonNames[b], *name ? name : "None");
      text += line;
    }
    text += "\n";
  }
  // Written aside and put in place only where no file exists.
  if (file_write_exclusive(path, text.data(), text.size()) == 1) std::printf("[Keybinds] Wrote %s\n", path);
}

void keybinds_path_beside(const char *exe_path, char *out, size_t size) {
  if (!out || !size) return;
  const char *slash = exe_path ? std::strrchr(exe_path, '/') : nullptr;
  const char *back = exe_path ? std::strrchr(exe_path, '\\') : nullptr;
  if (!slash || (back && back > slash)) slash = back;
  size_t folder = slash ? static_cast<size_t>(slash - exe_path) + 1 : 0;
  if (folder && folder + 14 <= size)
    std::snprintf(out, size, "%.*skeybinds.ini", static_cast<int>(folder), exe_path);
  else
    std::snprintf(out, size, "keybinds.ini");
}

void keybinds_load(const char *exe_path) {
  keybinds_path_beside(exe_path, g_keybinds_path, sizeof g_keybinds_path);
  reset_defaults();
  char *text = nullptr;
  uint64_t length = 0;
  int status = file_read_whole(g_keybinds_path, FILE_READ_MAX_SIZE, &text, &length);
  if (status == FILE_READ_MISSING) {
    // Only a missing file gets the defaults written; anything else under the
    // name (a link to nothing too) is kept.
    if (file_is_absent(g_keybinds_path)) keybinds_write_default(g_keybinds_path);
    return;
  }
  if (status != FILE_READ_OK) {
    std::fprintf(stderr, "[Keybinds] Not reading %s: %s; the default keys apply\n", g_keybinds_path,
                 file_last_problem());
    return;
  }
  read_text(g_keybinds_path, text, static_cast<size_t>(length));
  std::free(text);
  std::printf("[Keybinds] Loaded %s\n", g_keybinds_path);
}

}  // extern "C"
