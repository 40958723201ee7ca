// Reading config.ini and config.local.ini into the record and the binding
// stores, and rebuilding the stores after the launcher rewrote them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/config/config_internal.h"
#include "base/services.h"
#include "base/text/text.h"

using namespace config_detail;

namespace {

constexpr int kNoSection = -1;
constexpr int kInvalidSection = -2;
constexpr int kMaxIncludeDepth = 10;  // files at depths 0..11 are read
// Includes followed below one top-level file: a few includes of the file
// itself would otherwise fan out into billions of reads.
constexpr int kMaxIncludes = 64;

int g_includes;              // includes followed below the current top-level file
bool g_count_limit_said;     // the limits were reported for it
bool g_depth_limit_said;
bool g_reading_main;         // config_load is reading the main file
std::string g_read_problem;  // why config_parse_file last gave 0; "" for a missing file

// Reads a settings file whole; a failure leaves its reason in g_read_problem.
char *read_settings_file(const char *path, size_t *length) {
  char *text = nullptr;
  uint64_t size = 0;
  int status = file_read_whole(path, FILE_READ_MAX_SIZE, &text, &size);
  g_read_problem.clear();
  if (status == FILE_READ_NO_MEMORY) host_fatal("malloc failed");
  if (status != FILE_READ_OK) {
    if (status != FILE_READ_MISSING) g_read_problem = file_last_problem();
    return nullptr;
  }
  *length = static_cast<size_t>(size);
  return text;
}

// The warning names the file alone; why, when known, follows on a line of
// its own.
void warn_unreadable(const char *what, const char *path, const char *why) {
  std::fprintf(stderr, "Warning: Unable to read %s%s\n", what, path);
  if (why && *why) std::fprintf(stderr, "  %s\n", why);
}

void warn_unreadable(const char *what, const char *path) { warn_unreadable(what, path, g_read_problem.c_str()); }

// Calls line_fn(number, line, written) for each line of text (length
// bytes, past a byte-order mark), each cut by text_next_line; written is
// the line as it was when the cut took a '#' comment, else null. A line
// holding a NUL byte is handed over as null, so the caller can report it
// and go on.
template <typename LineFn>
void for_each_line(char *text, size_t length, LineFn line_fn) {
  char *end = text + length;
  char *p = text_skip_bom(text);
  std::string written;
  for (int number = 1;; ++number) {
    char *lf = static_cast<char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    char *line_end = lf ? lf : end;
    if (std::memchr(p, '\0', static_cast<size_t>(line_end - p))) {
      line_fn(number, static_cast<char *>(nullptr), static_cast<const char *>(nullptr));
    } else {
      *line_end = '\0';
      const bool commented = std::strchr(p, '#') != nullptr;
      if (commented) written.assign(p);
      char *cursor = p;
      line_fn(number, text_next_line(&cursor), commented ? written.c_str() : nullptr);
    }
    if (!lf) break;
    p = lf + 1;
  }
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

// A key line's value as written (past its '=' and the blanks after it,
// its comment included), for the [KeyMap] rows; null when nothing was cut.
const char *written_value(const char *written) {
  if (!written) return nullptr;
  const char *eq = std::strchr(written, '=');
  if (!eq) return nullptr;
  for (++eq; *eq == ' ' || *eq == '\t'; ++eq) {
  }
  return eq;
}

// Feeds the key lines of one section of a file to store(key, value,
// written value); used by the binding reloads, which report nothing.
template <typename Store>
void read_section_lines(const char *path, const char *header, Store store) {
  size_t length = 0;
  char *text = read_settings_file(path, &length);
  if (!text) return;
  bool inside = false;
  for_each_line(text, length, [&](int, char *line, const char *written) {
    if (!line || !*line) return;
    if (line[0] == '[') {
      inside = text_equal_nocase(line, header);
      return;
    }
    if (!inside) return;
    if (char *value = text_split_key_value(line)) store(line, value, written_value(written));
  });
  std::free(text);
}

}  // namespace

extern "C" {

int config_parse_file(const char *path, int depth) {
  size_t length = 0;
  char *text = read_settings_file(path, &length);
  if (!text) return 0;
  if (depth == 0) {
    g_includes = 0;
    g_count_limit_said = g_depth_limit_said = false;
  }
  // Only the main file itself is rewritten by a migration, so only what it
  // says may ask for one (config.local.ini and included files are never
  // written: a rewrite could not settle them, and would recur every start).
  const bool was_main = g_reading_main;
  if (depth > 0) g_reading_main = false;
  config_detail::g_state.migratable = g_reading_main;
  int section = kNoSection;
  for_each_line(text, length, [&](int number, char *line, const char *written) {
    if (!line) {
      std::fprintf(stderr, "%s:%d: Line holds a NUL byte, skipped\n", path, number);
      return;
    }
    // A ";" line is a comment, as in most INI files, wherever it stands.
    if (!*line || line[0] == ';') return;
    if (line[0] == '[') {
      section = section_number(line);
      if (section == kInvalidSection) std::fprintf(stderr, "%s:%d: Invalid .ini section %s\n", path, number, line);
      return;
    }
    if (line[0] == '!' && text_skip_prefix(line + 1, "include ")) {
      char *word_cursor = line + 9;
      char *joined = path_sibling(path, text_next_word(&word_cursor));
      // Each limit is named once per top-level file; a fan-out would
      // otherwise repeat it hundreds of times.
      if (depth > kMaxIncludeDepth) {
        if (!g_depth_limit_said) {
          char why[64];
          std::snprintf(why, sizeof why, "includes nest more than %d deep", kMaxIncludeDepth + 1);
          warn_unreadable("", joined, why);
        }
        g_depth_limit_said = true;
      } else if (g_includes >= kMaxIncludes) {
        if (!g_count_limit_said) {
          char why[96];
          std::snprintf(why, sizeof why, "more than %d includes in one file; it and the rest are skipped",
                        kMaxIncludes);
          warn_unreadable("", joined, why);
        }
        g_count_limit_said = true;
      } else {
        ++g_includes;
        if (!config_parse_file(joined, depth + 1)) warn_unreadable("", joined);
        config_detail::g_state.migratable = g_reading_main;
      }
      std::free(joined);
      return;
    }
    if (section == kNoSection) {
      std::fprintf(stderr, "%s:%d: Expecting [section]\n", path, number);
      return;
    }
    char *value = text_split_key_value(line);
    if (!value) {
      std::fprintf(stderr, "%s:%d: Expecting 'key=value'\n", path, number);
      return;
    }
    if (section == kInvalidSection) return;
    const int stored = section == kSection_KeyMap ? store_key_row(line, value, written_value(written))
                                                  : config_handle_key(section, line, value);
    if (!stored) std::fprintf(stderr, "%s:%d: Can't parse '%s'\n", path, number, line);
  });
  g_reading_main = was_main;
  config_detail::g_state.migratable = was_main;
  // Nothing keeps pointing into the text (text fields are copied).
  std::free(text);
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

  g_reading_main = true;
  if (!config_parse_file(path, 0)) warn_unreadable("config file ", path);
  g_reading_main = false;
  config_detail::g_state.migratable = false;
  // Optional: only a missing one goes unmentioned.
  if (!config_parse_file("config.local.ini", 0) && !g_read_problem.empty()) warn_unreadable("config file ", "config.local.ini");
  key_defaults();
  config_pad_defaults();
}

void config_reload_key_map(const char *path) {
  clear_key_table();
  std::memset(g_state.row_given, 0, sizeof g_state.row_given);
  auto store = [](char *key, char *value, const char *written) { store_key_row(key, value, written); };
  read_section_lines(path ? path : "config.ini", "[KeyMap]", store);
  read_section_lines("config.local.ini", "[KeyMap]", store);
  key_defaults();
}

void config_reload_gamepad_map(const char *path) {
  clear_pad_table();
  g_state.pad_map_given = 0;
  auto store = [](char *key, char *value, const char *) {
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
