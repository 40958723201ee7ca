// Reading config.ini and config.local.ini into the record and the binding
// stores, and rebuilding the stores after the launcher rewrote them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/config/config_internal.h"
#include "base/text/text.h"

using namespace config_detail;

namespace {

constexpr int kNoSection = -1;
constexpr int kInvalidSection = -2;
constexpr int kMaxIncludeDepth = 10;  // files at depths 0..11 are read

// Every file text read stays allocated for the whole process, since fields
// such as Shader point into it.
// Never destroyed, so the texts stay reachable until the process ends.
std::vector<char *> &kept_texts() {
  static std::vector<char *> *kept = new std::vector<char *>;
  return *kept;
}

int section_number(const char *line) {
  static const struct {
    const char *header;
    int section;
  } kHeaders[] = {
      {"[KeyMap]", kSection_KeyMap},         {"[Graphics]", kSection_Graphics},
      {"[Sound]", kSection_Sound},           {"[General]", kSection_General},
      {"[Features]", kSection_Features},     {"[GamepadMap]", kSection_GamepadMap},
      {"[Netplay]", kSection_Netplay},       {"[Controller]", kSection_Controller},
      {"[Video]", kSection_Video},           {"[Emulation]", kSection_Video},
      {"[Rewind]", kSection_Rewind},         {"[Diagnostics]", kSection_Diagnostics},
  };
  for (const auto &h : kHeaders)
    if (text_equal_nocase(line, h.header)) return h.section;
  if (text_prefix_nocase(line, "[Controller.")) return kSection_ControllerProfile;
  return kInvalidSection;
}

// Feeds the key lines of one section of a file to store(); used by the
// binding reloads, which report nothing.
template <typename Store>
void read_section_lines(const char *path, const char *header, Store store) {
  char *text = file_read_all(path, nullptr);
  if (!text) return;
  bool inside = false;
  char *cursor = text;
  while (char *line = text_next_line(&cursor)) {
    if (!*line) continue;
    if (line[0] == '[') {
      inside = text_equal_nocase(line, header);
      continue;
    }
    if (!inside) continue;
    if (char *value = text_split_key_value(line)) store(line, value);
  }
  std::free(text);
}

}  // namespace

extern "C" {

int config_parse_file(const char *path, int depth) {
  char *text = file_read_all(path, nullptr);
  if (!text) return 0;
  kept_texts().push_back(text);
  int section = kNoSection;
  int number = 0;
  char *cursor = text;
  while (char *line = text_next_line(&cursor)) {
    ++number;
    if (!*line) continue;
    if (line[0] == '[') {
      section = section_number(line);
      if (section == kInvalidSection) std::fprintf(stderr, "%s:%d: Invalid .ini section %s\n", path, number, line);
      continue;
    }
    if (line[0] == '!' && text_skip_prefix(line + 1, "include ")) {
      char *word_cursor = line + 9;
      char *joined = path_sibling(path, text_next_word(&word_cursor));
      if (depth > kMaxIncludeDepth || !config_parse_file(joined, depth + 1))
        std::fprintf(stderr, "Warning: Unable to read %s\n", joined);
      std::free(joined);
      continue;
    }
    if (section == kNoSection) {
      std::fprintf(stderr, "%s:%d: Expecting [section]\n", path, number);
      continue;
    }
    char *value = text_split_key_value(line);
    if (!value) {
      std::fprintf(stderr, "%s:%d: Expecting 'key=value'\n", path, number);
      continue;
    }
    if (section == kInvalidSection) continue;
    if (!config_handle_key(section, line, value)) std::fprintf(stderr, "%s:%d: Can't parse '%s'\n", path, number, line);
  }
  return 1;
}

void config_load(const char *path) {
  if (!path) path = "config.ini";
  config_settings &c = g_config;
  c.Mode7Enabled = 1;
  c.Mode7Scale = 8;
  c.Mode7Supersample = 1;
  c.AudioFreq = 32040;
  c.AudioChannels = 2;
  c.AudioSamples = 512;
  c.EnableAudio = 1;
  c.VSync = 1;
  c.RewindEnabled = 1;
  c.RewindDepth = 60;
  c.RewindInterval = 6;
  c.CoverageCapture = -1;
  c.Volume = 100;
  for (int p = 0; p < 8; ++p) {
    c.EnableGamepad[p] = p < 2;
    c.Source[p] = p == 0;
  }
  std::memset(g_state.source_given, 0, sizeof g_state.source_given);
  c.GamepadDeadzone = 3277;
  c.DisplayAspect = 0;
  c.SkipLauncher = 0;
  c.EnableSnes9xOracle = 1;
  clear_key_table();
  clear_pad_table();
  std::memset(g_state.row_given, 0, sizeof g_state.row_given);
  g_state.pad_map_given = 0;

  if (!config_parse_file(path, 0)) std::fprintf(stderr, "Warning: Unable to read config file %s\n", path);
  config_parse_file("config.local.ini", 0);
  key_defaults();
  config_pad_defaults();
}

void config_reload_key_map(const char *path) {
  clear_key_table();
  std::memset(g_state.row_given, 0, sizeof g_state.row_given);
  auto store = [](char *key, char *value) { config_handle_key(kSection_KeyMap, key, value); };
  read_section_lines(path ? path : "config.ini", "[KeyMap]", store);
  read_section_lines("config.local.ini", "[KeyMap]", store);
  key_defaults();
}

void config_reload_gamepad_map(const char *path) {
  clear_pad_table();
  g_state.pad_map_given = 0;
  auto store = [](char *key, char *value) {
    // The record's own pad settings were just written from the record; only
    // the binding rows are rebuilt.
    if (text_equal_nocase(key, "EnableGamepad1") || text_equal_nocase(key, "EnableGamepad2") ||
        text_equal_nocase(key, "GamepadDeadzone"))
      return;
    config_handle_key(kSection_GamepadMap, key, value);
  };
  read_section_lines(path ? path : "config.ini", "[GamepadMap]", store);
  read_section_lines("config.local.ini", "[GamepadMap]", store);
  config_pad_defaults();
}

}  // extern "C"
