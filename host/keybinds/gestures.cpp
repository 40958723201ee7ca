// The pad chords of [Controller] that open the rewind filmstrip and the
// in-game launcher.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/keybinds/keybinds.h"

namespace {

// Turns the text of a pad chord, such as "l3+r3", into the button and stick bits of a
// host_pad_gesture. host_parse_pad_gesture lowers a bounded copy of the setting, handles "none",
// and falls back to the default chord when host_parse_gesture_buttons reports an unknown name or
// fewer than two names. The gesture is marked enabled only after parsing, so "none" leaves it
// cleared.
constexpr size_t kTextMax = 63;
constexpr size_t kNameMax = 23;

void lower_copy(char *dst, const char *src) {
  // dst needs kTextMax + 1 bytes; longer text is cut, and a null src gives an empty string.
  size_t n = 0;
  for (; src && src[n] && n < kTextMax; ++n) dst[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(src[n])));
  dst[n] = '\0';
}

}  // namespace

extern "C" {

int host_parse_gesture_buttons(const char *lowered, host_pad_gesture *gesture, const char *tag, const char *key_name) {
  static const struct {
    const char *name;
    uint16_t bit;
  } kButtons[] = {
      {"b", 1u << 0},     {"y", 1u << 1},    {"select", 1u << 2}, {"back", 1u << 2}, {"start", 1u << 3},
      {"up", 1u << 4},    {"down", 1u << 5}, {"left", 1u << 6},   {"right", 1u << 7}, {"a", 1u << 8},
      {"x", 1u << 9},     {"l", 1u << 10},   {"r", 1u << 11},
  };
  // Cleared here because the fallback is parsed into the same gesture after a failed first try.
  gesture->buttons = 0;
  gesture->sticks = 0;
  int count = 0;
  bool unknown = false;
  const char *p = lowered;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    char name[kNameMax + 1];
    size_t n = 0;
    while (*p && *p != '+' && *p != ' ' && *p != '\t') {
      // Characters past the limit are dropped but still stepped over, so an overlong name cannot
      // spill into the next one.
      if (n < kNameMax) name[n++] = *p;
      ++p;
    }
    name[n] = '\0';
    // Text after a blank inside a name, up to the next "+", is ignored.
    while (*p && *p != '+') ++p;
    if (!std::strcmp(name, "l3")) {
      gesture->sticks |= PAD_GESTURE_L3;
      ++count;
    } else if (!std::strcmp(name, "r3")) {
      gesture->sticks |= PAD_GESTURE_R3;
      ++count;
    } else {
      bool found = false;
      for (const auto &b : kButtons) {
        if (!std::strcmp(name, b.name)) {
          gesture->buttons = static_cast<uint16_t>(gesture->buttons | b.bit);
          found = true;
          ++count;
          break;
        }
      }
      // Parsing goes on after an unknown name, so each bad name in the text gets its own message.
      // Empty text or a trailing "+" yields an empty name and ends up here as well.
      if (!found) {
        std::fprintf(stderr, "[%s] unknown button \"%s\" in [Controller] %s\n", tag, name, key_name);
        unknown = true;
      }
    }
    if (*p != '+') break;
    ++p;
  }
  return unknown ? -1 : count;
}

void host_parse_pad_gesture(host_pad_gesture *gesture, const char *configured, const char *fallback, const char *tag,
                            const char *key_name) {
  *gesture = host_pad_gesture{};
  char text[kTextMax + 1];
  lower_copy(text, configured && *configured ? configured : fallback);
  if (!std::strcmp(text, "none")) {
    std::fprintf(stderr, "[%s] pad gesture disabled ([Controller] %s = none)\n", tag, key_name);
    return;
  }
  // An unknown name gives -1 even beside valid ones, so "l3+foo" is replaced as a whole, just like
  // the single button "l3".
  if (host_parse_gesture_buttons(text, gesture, tag, key_name) < 2) {
    std::fprintf(stderr, "[%s] \"%s\" is not a usable gesture; using %s\n", tag, text, fallback);
    char lowered[kTextMax + 1];
    lower_copy(lowered, fallback);
    host_parse_gesture_buttons(lowered, gesture, tag, key_name);
  }
  gesture->enabled = 1;
}

}  // extern "C"
