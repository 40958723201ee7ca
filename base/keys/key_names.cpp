// Key names of keybinds.ini: SDL's, the file's aliases, and the comment a
// player may put after a value.
#include "base/keys/key_names.h"

#include <cstring>

#include "base/text/text.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// 0 for a value that says "no key" on purpose.
bool says_none(const char *name) { return !*name || text_equal_nocase(name, "None"); }

// SDL's name of a key and the name [KeyMap] stores it by: a '#' would start
// a comment, a ',' end the key, and Shift+= or Shift+- on the volume rows
// would be taken for their old defaults and moved to the keypad.
const struct {
  const char *sdl;
  const char *keymap;
} kKeymapNames[] = {
    {"#", "Hash"},   {"Keypad #", "Keypad Hash"}, {",", "Comma"}, {"Keypad ,", "Keypad Comma"},
    {"=", "Equals"}, {"-", "Minus"},
};

}  // namespace

extern "C" {

int32_t key_scancode_from_name(const char *name, key_name_lookup lookup) {
  if (!name || !*name) return 0;
  if (lookup)
    if (int32_t scancode = lookup(name)) return scancode;
  char lower[32];
  size_t n = 0;
  for (; name[n] && n < sizeof lower - 1; ++n) {
    const char c = name[n];
    lower[n] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  }
  lower[n] = '\0';
  static const struct {
    const char *alias;
    int32_t scancode;
  } kAliases[] = {
      {"enter", 40},   {"return", 40}, {"tab", 43},   {"space", 44},     {"lshift", 225}, {"rshift", 229},
      {"lctrl", 224},  {"rctrl", 228}, {"backslash", 49}, {"escape", 41}, {"esc", 41},     {"backspace", 42},
  };
  for (const auto &a : kAliases)
    if (!std::strcmp(lower, a.alias)) return a.scancode;
  return 0;
}

const char *key_keymap_name(const char *name) {
  if (name)
    for (const auto &n : kKeymapNames)
      if (text_equal_nocase(name, n.sdl)) return n.keymap;
  return name;
}

const char *key_name_from_keymap(const char *name) {
  if (name)
    for (const auto &n : kKeymapNames)
      if (text_equal_nocase(name, n.keymap)) return n.sdl;
  return name;
}

const char *key_after_modifiers(const char *key, unsigned *modifiers) {
  static const struct {
    const char *prefix;
    unsigned bit;
  } kPrefixes[] = {{"Shift+", KEY_MOD_SHIFT}, {"Ctrl+", KEY_MOD_CTRL}, {"Alt+", KEY_MOD_ALT}};
  unsigned bits = 0;
  for (bool more = key != nullptr; more;) {
    more = false;
    for (const auto &p : kPrefixes)
      if (const char *rest = text_prefix_nocase(key, p.prefix)) {
        key = rest;
        bits |= p.bit;
        more = true;
      }
  }
  if (modifiers) *modifiers = bits;
  return key;
}

key_value key_value_read(const char *value, key_name_lookup lookup) {
  key_value out = {0, 0, 0};
  if (!value) return out;
  const size_t length = std::strlen(value);
  out.name_length = length;
  out.scancode = key_scancode_from_name(value, lookup);
  if (out.scancode || says_none(value)) {
    out.named = 1;
    return out;
  }
  // Names are short; a candidate that does not fit names no key.
  char name[256];
  bool first = true;
  for (size_t at = 1; at < length; ++at) {
    if ((value[at] != '#' && value[at] != ';') || !is_blank(value[at - 1])) continue;
    size_t end = at;
    while (end > 0 && is_blank(value[end - 1])) --end;
    if (first) {
      out.name_length = end;
      first = false;
    }
    if (!end || end >= sizeof name) continue;
    std::memcpy(name, value, end);
    name[end] = '\0';
    const int32_t scancode = key_scancode_from_name(name, lookup);
    if (scancode || says_none(name)) {
      out.scancode = scancode;
      out.named = 1;
      out.name_length = end;
      return out;
    }
  }
  return out;
}

key_map_value key_map_value_read(const char *value, key_name_lookup lookup) {
  key_map_value out = {0, nullptr, nullptr, 0};
  if (!value) return out;
  const char *hash = std::strchr(value, '#');
  size_t end = hash ? static_cast<size_t>(hash - value) : std::strlen(value);
  while (end > 0 && is_blank(value[end - 1])) --end;
  out.length = end;
  // The whole value, comment and all: a lone '#' or ','.
  const char *first = value;
  while (is_blank(*first)) ++first;
  const char *last = first + std::strlen(first);
  while (last > first && is_blank(last[-1])) --last;
  if (last - first == 1 && (*first == '#' || *first == ',')) {
    out.lone = *first == '#' ? "Hash" : "Comma";
    return out;
  }
  if (!hash || !lookup) return out;
  // The last key before the '#', and whether it runs on into the '#'.
  size_t start = end;
  while (start > 0 && value[start - 1] != ',') --start;
  while (start < end && is_blank(value[start])) ++start;
  if (start == end) return out;
  size_t stop = static_cast<size_t>(hash - value) + 1;
  while (value[stop] && !is_blank(value[stop]) && value[stop] != ',' && value[stop] != '#') ++stop;
  char key[64];
  if (stop - start >= sizeof key) return out;
  const auto names_key = [&](size_t length) {
    std::memcpy(key, value + start, length);
    key[length] = '\0';
    const char *name = key_after_modifiers(key, nullptr);
    return *name && lookup(key_name_from_keymap(name)) != 0;
  };
  if (!names_key(end - start) && names_key(stop - start)) {
    out.cut = value + start;
    out.cut_length = stop - start;
  }
  return out;
}

}  // extern "C"
