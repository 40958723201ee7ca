// The settings record, its defaults, and how each config.ini key is stored.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/config/config_internal.h"
#include "host/config/default_keys.h"
#include "base/text/text.h"

// Holds the settings record and turns one key and its text value into a stored field.
// config_handle_key picks a handler by section; the handler matches the key without regard to
// case, converts the value and returns 1, or 0 to have the reader report the line. [KeyMap] rows
// and pad rows go on to the binding parsers in keymap.cpp. g_state carries what is not a setting
// itself: run choices, which rows were given and which old values were moved. Run choices that
// affect default bindings must be made before config_load, which applies them.
config_settings g_config;

namespace config_detail {
State g_state;
}

using namespace config_detail;

namespace {

bool eq(const char *a, const char *b) { return text_equal_nocase(a, b) != 0; }

// A decimal number the way the C library's atoi reads it: leading blanks
// and a sign allowed, reading stops at the first other byte, no digits give 0.
long long number(const char *v) {
  while (*v == ' ' || *v == '\t') ++v;
  bool neg = false;
  // Steps past either sign, but only a minus sets neg.
  if (*v == '+' || *v == '-') neg = *v++ == '-';
  long long n = 0;
  while (*v >= '0' && *v <= '9') {
    // Once n reaches twelve digits the rest are skipped, not added, so n stays below 10^12 and
    // cannot overflow however long the input is.
    if (n < 100000000000LL) n = n * 10 + (*v - '0');
    ++v;
  }
  return neg ? -n : n;
}

// Decimal digits only, within lo..hi.
bool digits_in(const char *v, unsigned lo, unsigned hi, uint32_t *out) {
  if (!*v) return false;
  unsigned long n = 0;
  for (const char *p = v; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + static_cast<unsigned>(*p - '0');
    // Checked after each digit, so a long run of digits ends before n can overflow. With hi = 64,
    // "65" passes at 6 and fails at 65. *out is written only on success.
    if (n > hi) return false;
  }
  if (n < lo) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

// Fixed-size fields are cut at whole UTF-8 characters.
void copy_text(char *dst, size_t size, const char *v) { text_copy_utf8(dst, size, v); }

// The shader path is kept here, since the file texts are freed after reading.
std::string &shader_text() {
  // Never deleted, so g_config.Shader can still point into it while other static objects are
  // destroyed at exit.
  static std::string *text = new std::string;
  return *text;
}

int store_bool(uint8_t *field, const char *v) { return text_parse_bool(v, field); }

// Takes "Auto" or a width and height joined by a lower-case x: "1280x720" gives 1280 and 720. Both
// fields are written only after both numbers pass, so a refused value leaves the earlier size in
// place.
int parse_window_size(const char *v) {
  if (eq(v, "Auto")) {
    g_config.WindowWidth = g_config.WindowHeight = 0;
    return 1;
  }
  const char *x = std::strchr(v, 'x');
  if (!x) return 0;
  // The first number must run right up to the "x".
  const char *p = v;
  while (*p == ' ' || *p == '\t') ++p;
  // A sign is let through here, but a negative width still fails the range check below.
  if (*p == '+' || *p == '-') ++p;
  while (*p >= '0' && *p <= '9') ++p;
  // "1280 x720" stops at the blank and is refused, while a blank after the x is skipped by
  // number().
  if (p != x) return 0;
  long long w = number(v), h = number(x + 1);
  // No window above 16384 pixels a side: no display is that wide or tall
  // (16K is 15360 x 8640), and it is the largest texture and render target
  // side GPUs commonly take, which the window's frame buffer must fit. A
  // bigger size only makes the run ask for gigabytes (99999 x 99999 is
  // 40 GB) and fail without a word of the size. A height of 0 leaves the
  // size automatic.
  constexpr long long kLargestSide = 16384;
  // "x720" gets this far with a width of 0 and fails here; "1280x" has a height of 0 and passes.
  if (w < 1 || w > kLargestSide || h < 0 || h > kLargestSide) return 0;
  g_config.WindowWidth = static_cast<int32_t>(w);
  g_config.WindowHeight = static_cast<int32_t>(h);
  return 1;
}

int parse_display_aspect(const char *v) {
  if (eq(v, "4:3") || eq(v, "CRT") || eq(v, "0")) g_config.DisplayAspect = 0;
  else if (eq(v, "8:7") || eq(v, "SquarePixels") || eq(v, "1")) g_config.DisplayAspect = 1;
  else if (eq(v, "1:1") || eq(v, "SquareFrame") || eq(v, "2")) g_config.DisplayAspect = 2;
  else return 0;
  return 1;
}

// Keys that [Graphics], [Video] and [Emulation] share.
int shared_video_key(const char *key, const char *v, bool *handled) {
  *handled = true;
  if (eq(key, "FrameBlend")) return store_bool(&g_config.FrameBlend, v);
  if (eq(key, "VSync")) return config_parse_vsync(v, &g_config.VSync);
  if (eq(key, "Renderer")) {
    copy_text(g_config.Renderer, sizeof g_config.Renderer, v);
    return 1;
  }
  *handled = false;
  return 0;
}

int graphics_key(const char *key, char *v) {
  bool handled;
  int r = shared_video_key(key, v, &handled);
  // handled is tested rather than r, because 0 means both a key that is not shared and a shared
  // key with a bad value.
  if (handled) return r;
  if (eq(key, "WindowSize")) return parse_window_size(v);
  if (eq(key, "NewRenderer")) return store_bool(&g_config.NewRenderer, v);
  if (eq(key, "Mode7Enabled")) return store_bool(&g_config.Mode7Enabled, v);
  if (eq(key, "Mode7Supersample")) return digits_in(v, 1, 4, &g_config.Mode7Supersample);
  if (eq(key, "Mode7Scale")) return digits_in(v, 1, 64, &g_config.Mode7Scale);
  if (eq(key, "IgnoreAspectRatio")) return store_bool(&g_config.IgnoreAspectRatio, v);
  if (eq(key, "DisplayAspect")) return parse_display_aspect(v);
  if (eq(key, "Fullscreen")) {
    g_config.Fullscreen = static_cast<uint8_t>(number(v));
    return 1;
  }
  if (eq(key, "WindowScale")) {
    g_config.WindowScale = static_cast<uint8_t>(number(v));
    return 1;
  }
  if (eq(key, "OutputMethod")) {
    // Any other name selects 0 and still counts as stored, so it is not reported.
    g_config.OutputMethod = eq(v, "SDL-Software") ? 1 : eq(v, "OpenGL") ? 2 : 0;
    return 1;
  }
  if (eq(key, "LinearFiltering")) return store_bool(&g_config.LinearFiltering, v);
  if (eq(key, "NoSpriteLimits")) return store_bool(&g_config.NoSpriteLimits, v);
  if (eq(key, "Widescreen")) return store_bool(&g_config.Widescreen, v);
  if (eq(key, "Shader")) {
    if (*v) {
      // Copy first, then take the pointer: assigning may move the string's buffer and leave an
      // earlier c_str() dangling.
      shader_text() = v;
      g_config.Shader = shader_text().c_str();
    } else {
      g_config.Shader = nullptr;
    }
    return 1;
  }
  return 0;
}

// Serves [Video] and [Emulation]. Unknown keys return 1 and are passed over silently, unlike in
// [Graphics]. LinearFilter and RunAhead write the same fields as LinearFiltering in [Graphics] and
// RunAhead in [General], so whichever line is read last wins.
int video_key(const char *key, const char *v) {
  bool handled;
  int r = shared_video_key(key, v, &handled);
  // Without this return a bad VSync or FrameBlend value would reach the final return 1 and go
  // unreported.
  if (handled) return r;
  if (eq(key, "LinearFilter")) return store_bool(&g_config.LinearFiltering, v);
  if (eq(key, "RunAhead")) g_config.RunAhead = static_cast<int32_t>(number(v));
  return 1;
}

int sound_key(const char *key, const char *v) {
  if (eq(key, "Volume")) {
    long long n = number(v);
    // Pulled to the nearest end instead of refused: 150 becomes 100 and -5 becomes 0.
    g_config.Volume = static_cast<int32_t>(n < 0 ? 0 : n > 100 ? 100 : n);
    return 1;
  }
  if (eq(key, "EnableAudio")) return store_bool(&g_config.EnableAudio, v);
  // The three audio numbers are not range-checked here; config_clamp_audio does that on the
  // record.
  if (eq(key, "AudioFreq")) g_config.AudioFreq = static_cast<uint16_t>(number(v));
  else if (eq(key, "AudioChannels")) g_config.AudioChannels = static_cast<uint8_t>(number(v));
  else if (eq(key, "AudioSamples")) g_config.AudioSamples = static_cast<uint16_t>(number(v));
  else return 0;
  return 1;
}

int general_key(const char *key, const char *v) {
  if (eq(key, "RunAhead")) {
    g_config.RunAhead = static_cast<int32_t>(number(v));
    return 1;
  }
  if (eq(key, "Autosave")) {
    g_config.Autosave = number(v) != 0;
    return 1;
  }
  if (eq(key, "DisplayPerfInTitle")) return store_bool(&g_config.DisplayPerfInTitle, v);
  if (eq(key, "DisableFrameDelay")) return store_bool(&g_config.DisableFrameDelay, v);
  if (eq(key, "EnableSnes9xOracle")) return store_bool(&g_config.EnableSnes9xOracle, v);
  if (eq(key, "SkipLauncher")) return store_bool(&g_config.SkipLauncher, v);
  if (eq(key, "BackgroundInput")) return store_bool(&g_config.BackgroundInput, v);
  return 0;
}

// Only a SourceP value outside 0..2 fails; unknown keys are accepted without storing anything. The
// player must be a single digit 1 to 8 at the end of the key, so "SourceP12" counts as unknown.
int controller_key(const char *key, const char *v) {
  if (eq(key, "RewindGesture")) copy_text(g_config.RewindGesture, sizeof g_config.RewindGesture, v);
  else if (eq(key, "LauncherGesture")) copy_text(g_config.LauncherGesture, sizeof g_config.LauncherGesture, v);
  else if (const char *n = text_prefix_nocase(key, "SourceP"); n && n[0] >= '1' && n[0] <= '8' && !n[1]) {
    long long s = number(v);
    if (s < 0 || s > 2) return 0;
    int p = n[0] - '1';
    g_config.Source[p] = static_cast<int32_t>(s);
    // Lets config_player_mode_explicit tell a source the file chose from the default config_load
    // put there.
    g_state.source_given[p] = 1;
  }
  return 1;
}

// Tries the pad settings first, then the keys meant for the launcher, which are accepted without
// being stored, and takes what remains as a binding row. The value is not const because
// store_pad_row cuts it into tokens in place.
int gamepad_key(const char *key, char *v) {
  if (const char *n = text_prefix_nocase(key, "EnableGamepad"); n && n[0] >= '1' && n[0] <= '8' && !n[1])
    return store_bool(&g_config.EnableGamepad[n[0] - '1'], v);
  if (eq(key, "GamepadDeadzone")) {
    g_config.GamepadDeadzone = static_cast<int32_t>(number(v));
    // 10000 (30%) was the former default; 3277 (10%) replaces it.
    if (g_config.GamepadDeadzone == 10000) {
      g_config.GamepadDeadzone = 3277;
      // The new value applies whichever file held the old one, but the move is noted only while
      // the main file's own lines are read.
      if (g_state.migratable) g_state.deadzone_moved = 1;
    }
    return 1;
  }
  if (default_keys::launcher_only_key("GamepadMap", key)) return 1;
  return store_pad_row(key, v);
}

int rewind_key(const char *key, const char *v) {
  if (eq(key, "Enabled")) return store_bool(&g_config.RewindEnabled, v);
  if (eq(key, "Depth")) g_config.RewindDepth = static_cast<int32_t>(number(v));
  else if (eq(key, "Interval")) g_config.RewindInterval = static_cast<int32_t>(number(v));
  return 1;
}

int diagnostics_key(const char *key, const char *v) {
  uint8_t b;
  // The value is parsed before the key is known, so a value that is no boolean fails for every key
  // here. CoverageCapture starts at -1 in config_load, which keeps "not given" apart from 0 and 1.
  if (!text_parse_bool(v, &b)) return 0;
  if (eq(key, "ExposeCoverageMod")) g_config.ExposeCoverageMod = b;
  else if (eq(key, "CoverageCapture")) g_config.CoverageCapture = b;
  else return 0;
  return 1;
}

}  // namespace

namespace config_detail {

int store_key_row(const char *key, char *value, const char *written) {
  int r = find_row(key);
  if (r < 0) return default_keys::launcher_only_key("KeyMap", key) ? 1 : 0;
  parse_key_row(value, written, kRows[r].first_action, kRows[r].count);
  // Set even if the row bound nothing, so key_defaults leaves it alone: "Pause = None" keeps Pause
  // without a key.
  g_state.row_given[r] = 1;
  return 1;
}

}  // namespace config_detail

extern "C" {

int config_parse_vsync(const char *value, uint8_t *out) {
  // Tested before the boolean parser so that "2" is stored as 2, a third state beside off and on.
  if (eq(value, "adaptive") || !std::strcmp(value, "2")) {
    *out = 2;
    return 1;
  }
  return text_parse_bool(value, out);
}

// Returns 1 for a key that was stored or is deliberately passed over, 0 for one the caller should
// report. The value may be modified, since binding lists are split in place.
int config_handle_key(int section, const char *key, char *value) {
  switch (section) {
    // No uncut text is at hand on this path; the file reader calls store_key_row itself to pass
    // the value as it stood before a '#' cut it.
    case kSection_KeyMap: return store_key_row(key, value, nullptr);
    case kSection_Graphics: return graphics_key(key, value);
    case kSection_Sound: return sound_key(key, value);
    case kSection_General: return general_key(key, value);
    case kSection_GamepadMap: return gamepad_key(key, value);
    case kSection_Netplay:
      if (!eq(key, "PlayerName")) return 0;
      copy_text(g_config.PlayerName, sizeof g_config.PlayerName, value);
      return 1;
    case kSection_Controller: return controller_key(key, value);
    case kSection_ControllerProfile: return 1;  // the launcher's per-controller profiles
    case kSection_Video: return video_key(key, value);
    case kSection_Rewind: return rewind_key(key, value);
    case kSection_Diagnostics: return diagnostics_key(key, value);
    default: return 0;  // [Features] and anything unknown
  }
}

// Kept within 2..8, so 1 becomes 2 and 12 becomes 8. config_pad_defaults binds default buttons for
// this many players, so a later change shows only after the pad map is loaded again.
void config_set_player_count(int count) { g_state.player_count = count < 2 ? 2 : count > 8 ? 8 : count; }
void config_use_alternate_key_map(void) { g_state.alternate_key_map = 1; }
void config_enable_launcher_key(void) { g_state.launcher_key = 1; }
void config_set_rewind_support(void) { g_state.rewind_support = 1; }
int config_volume_keys_migrated(void) {
  // A row is non-empty once parse_key_row has moved an old volume default to the keypad; the
  // string is the row to write back.
  return !g_state.volume_key_row[0].empty() || !g_state.volume_key_row[1].empty();
}
int config_deadzone_migrated(void) { return g_state.deadzone_moved; }
int config_player_count(void) { return g_state.player_count; }
int config_rewind_supported(void) { return g_state.rewind_support; }
int config_player_mode_explicit(int player_index) {
  return player_index >= 0 && player_index < 8 && g_state.source_given[player_index];
}

void config_fullscreen_for_run(void) {
  // Saved on the first call only; a second call would otherwise save the forced 1 over the
  // player's own mode. With 2 set, the run uses 1 and config_own_fullscreen still gives 2.
  if (!g_state.run_fullscreen) g_state.own_fullscreen = g_config.Fullscreen;
  g_state.run_fullscreen = 1;
  g_config.Fullscreen = 1;
}

void config_set_fullscreen(uint8_t value) {
  g_config.Fullscreen = value;
  // Ends the override, so the value just set becomes the player's own.
  g_state.run_fullscreen = 0;
}

uint8_t config_own_fullscreen(void) { return g_state.run_fullscreen ? g_state.own_fullscreen : g_config.Fullscreen; }

int config_window_scale_for_run(void) {
  int s = g_config.WindowScale;
  // Limits only the returned scale; the record keeps what the file said.
  return s == 0 ? 2 : s > 10 ? 10 : s;
}

void config_clamp_audio(void) {
  // A rate out of range is replaced by 44100, not moved to the nearer limit.
  if (g_config.AudioFreq < 11025 || g_config.AudioFreq > 48000) g_config.AudioFreq = 44100;
  if (g_config.AudioChannels != 1 && g_config.AudioChannels != 2) g_config.AudioChannels = 2;
  uint16_t n = g_config.AudioSamples;
  // A power of two has a single bit set, so n & (n - 1) is 0: 512 stays, while 500 & 499 is 496
  // and gives 2048.
  if (n == 0 || (n & (n - 1))) g_config.AudioSamples = 2048;
}

// Leaves the record all zero, not at its defaults, which config_load fills in. The player count,
// key map and launcher choices are dropped too and must be made again before the next load.
void config_reset(void) {
  std::memset(&g_config, 0, sizeof g_config);
  // Assigned rather than zeroed by memset because State holds std::string rows.
  g_state = State{};
  clear_key_table();
  clear_pad_table();
}

}  // extern "C"
