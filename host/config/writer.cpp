// WriteConfigFile: puts the run-time changeable settings back into
// config.ini, keeping every line it does not own.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "host/config/config_internal.h"
#include "host/config/default_keys.h"
#include "base/services.h"
#include "base/text/text.h"

using namespace config_detail;

namespace {

constexpr int kKvsCount = 42;
constexpr size_t kSectionMax = 63;

struct config_kvs {
  const char *section;
  const char *key;
  std::string value;  // carried whole, however long (a shader path may be)
  bool done;
  bool written;  // its line is in the output
};

bool eq_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string_view skip_blanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

config_kvs *config_kvs_find(config_kvs *rows, int count, const char *section, const char *key) {
  for (int i = 0; i < count; ++i)
    if (text_equal_nocase(rows[i].section, section) && text_equal_nocase(rows[i].key, key)) return &rows[i];
  return nullptr;
}

void config_kvs_set(config_kvs *rows, int count, const char *section, const char *key, const char *format, ...) {
  config_kvs *row = config_kvs_find(rows, count, section, key);
  if (!row) host_fatal("WriteConfigFile: no kvs row for the requested key");
  va_list ap, again;
  va_start(ap, format);
  va_copy(again, ap);
  char small[64];
  int n = std::vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) < sizeof small) {
    row->value.assign(small, static_cast<size_t>(n));
  } else {
    row->value.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(row->value.data(), row->value.size(), format, again);
    row->value.resize(static_cast<size_t>(n));
  }
  va_end(again);
}

void config_text_append(std::string &out, std::string_view text) { out.append(text); }

void config_text_append_row(std::string &out, config_kvs &row) {
  out.append(row.key).append(" = ").append(row.value).push_back('\n');
  row.written = true;
}

const char *flag(int v) { return v ? "1" : "0"; }
const char *truth(int v) { return v ? "true" : "false"; }

// The owned rows in their fixed order, filled from the record.
void fill_rows(config_kvs *rows) {
  static const char *const kLayout[kKvsCount][2] = {
      {"Graphics", "Mode7Enabled"},     {"Graphics", "Mode7Scale"},      {"Graphics", "Mode7Supersample"},
      {"Graphics", "WindowScale"},      {"Graphics", "Fullscreen"},      {"Graphics", "DisplayAspect"},
      {"Graphics", "OutputMethod"},     {"Graphics", "LinearFiltering"}, {"Graphics", "Shader"},
      {"Graphics", "Widescreen"},       {"Sound", "EnableAudio"},        {"Sound", "AudioFreq"},
      {"GamepadMap", "EnableGamepad1"}, {"GamepadMap", "EnableGamepad2"}, {"General", "SkipLauncher"},
      {"General", "BackgroundInput"},   {"GamepadMap", "GamepadDeadzone"}, {"Netplay", "PlayerName"},
      {"Graphics", "FrameBlend"},       {"Graphics", "VSync"},           {"Graphics", "Renderer"},
      {"General", "RunAhead"},          {"Sound", "Volume"},             {"Controller", "SourceP1"},
      {"Controller", "SourceP2"},       {"GamepadMap", "EnableGamepad3"}, {"Controller", "SourceP3"},
      {"GamepadMap", "EnableGamepad4"}, {"Controller", "SourceP4"},      {"GamepadMap", "EnableGamepad5"},
      {"Controller", "SourceP5"},       {"GamepadMap", "EnableGamepad6"}, {"Controller", "SourceP6"},
      {"GamepadMap", "EnableGamepad7"}, {"Controller", "SourceP7"},      {"GamepadMap", "EnableGamepad8"},
      {"Controller", "SourceP8"},       {"Rewind", "Enabled"},           {"Rewind", "Depth"},
      {"Rewind", "Interval"},           {"KeyMap", "VolumeUp"},          {"KeyMap", "VolumeDown"},
  };
  for (int i = 0; i < kKvsCount; ++i) {
    rows[i].section = kLayout[i][0];
    rows[i].key = kLayout[i][1];
    rows[i].value.clear();
    rows[i].done = false;
    rows[i].written = false;
  }
  const config_settings &c = g_config;
  const int n = kKvsCount;
  static const char *const kAspects[3] = {"4:3", "8:7", "1:1"};
  config_kvs_set(rows, n, "Graphics", "Mode7Enabled", "%d", c.Mode7Enabled);
  config_kvs_set(rows, n, "Graphics", "Mode7Scale", "%u", c.Mode7Scale);
  config_kvs_set(rows, n, "Graphics", "Mode7Supersample", "%u", c.Mode7Supersample);
  config_kvs_set(rows, n, "Graphics", "WindowScale", "%d", c.WindowScale ? c.WindowScale : 3);
  // A run's own full screen is not the player's setting.
  config_kvs_set(rows, n, "Graphics", "Fullscreen", "%d", config_own_fullscreen());
  config_kvs_set(rows, n, "Graphics", "DisplayAspect", "%s", kAspects[c.DisplayAspect < 3 ? c.DisplayAspect : 0]);
  config_kvs_set(rows, n, "Graphics", "OutputMethod", "%s",
                 c.OutputMethod == 2 ? "OpenGL" : c.OutputMethod == 1 ? "SDL-Software" : "SDL");
  config_kvs_set(rows, n, "Graphics", "LinearFiltering", "%s", flag(c.LinearFiltering));
  config_kvs_set(rows, n, "Graphics", "Shader", "%s", c.Shader ? c.Shader : "");
  config_kvs_set(rows, n, "Graphics", "Widescreen", "%s", flag(c.Widescreen));
  config_kvs_set(rows, n, "Sound", "EnableAudio", "%s", flag(c.EnableAudio));
  config_kvs_set(rows, n, "Sound", "AudioFreq", "%d", c.AudioFreq);
  config_kvs_set(rows, n, "General", "SkipLauncher", "%s", flag(c.SkipLauncher));
  config_kvs_set(rows, n, "General", "BackgroundInput", "%s", flag(c.BackgroundInput));
  config_kvs_set(rows, n, "GamepadMap", "GamepadDeadzone", "%d", c.GamepadDeadzone);
  config_kvs_set(rows, n, "Netplay", "PlayerName", "%s", c.PlayerName);
  config_kvs_set(rows, n, "Graphics", "FrameBlend", "%s", flag(c.FrameBlend));
  config_kvs_set(rows, n, "Graphics", "VSync", "%s", default_keys::vsync_config_text(c.VSync));
  config_kvs_set(rows, n, "Graphics", "Renderer", "%s", c.Renderer[0] ? c.Renderer : "auto");
  config_kvs_set(rows, n, "General", "RunAhead", "%d", c.RunAhead);
  config_kvs_set(rows, n, "Sound", "Volume", "%d", c.Volume);
  for (int p = 0; p < 8; ++p) {
    char enable[32], source[32]; // sized for any int: at -O1 GCC does not see the bound
    std::snprintf(enable, sizeof enable, "EnableGamepad%d", p + 1);
    std::snprintf(source, sizeof source, "SourceP%d", p + 1);
    config_kvs_set(rows, n, "GamepadMap", enable, "%s", truth(c.EnableGamepad[p]));
    config_kvs_set(rows, n, "Controller", source, "%d", c.Source[p]);
    if (p >= g_state.player_count) {
      config_kvs_find(rows, n, "GamepadMap", enable)->done = true;
      config_kvs_find(rows, n, "Controller", source)->done = true;
    }
  }
  config_kvs_set(rows, n, "Rewind", "Enabled", "%s", flag(c.RewindEnabled));
  config_kvs_set(rows, n, "Rewind", "Depth", "%d", c.RewindDepth);
  config_kvs_set(rows, n, "Rewind", "Interval", "%d", c.RewindInterval);
  config_kvs_set(rows, n, "KeyMap", "VolumeUp", "%s", g_state.volume_key_row[0].c_str());
  config_kvs_set(rows, n, "KeyMap", "VolumeDown", "%s", g_state.volume_key_row[1].c_str());
  for (int i = 37; i < 40; ++i) rows[i].done = !g_state.rewind_support;
  // Only a row that held its old default is rewritten: the other is the
  // player's own.
  for (int i = 40; i < 42; ++i) rows[i].done = g_state.volume_key_row[i - 40].empty();
}

// "key =" with optional blanks before the "=", after leading blanks and at
// most one "#" (with its blanks). *commented tells whether the "#" was there.
bool is_key_line(std::string_view t, const char *key, bool *commented) {
  *commented = false;
  if (!t.empty() && t[0] == '#') {
    *commented = true;
    t = skip_blanks(t.substr(1));
  }
  size_t n = std::strlen(key);
  if (t.size() < n || !eq_nocase(t.substr(0, n), key)) return false;
  t = skip_blanks(t.substr(n));
  return !t.empty() && t[0] == '=';
}

// The reader takes a header only as the whole line "[name]" (blanks and a
// "#" comment aside); anything else is no section here either, so no value
// is written where the next read would not find it.
std::string_view section_name(std::string_view header) {
  header = header.substr(0, header.find('#'));
  while (!header.empty() && (header.back() == ' ' || header.back() == '\t' || header.back() == '\r'))
    header.remove_suffix(1);
  if (header.size() < 2 || header.back() != ']') return {};
  std::string_view name = header.substr(1, header.size() - 2);
  if (name.find(']') != std::string_view::npos) return {};
  return name.substr(0, kSectionMax);
}

// The file's lines without their ends. Every line is written back ending in
// a line feed alone: the carriage returns before it are dropped (all of
// them, so a second rewrite gives the first one's text back), which the
// reader takes the same.
std::vector<std::string_view> split_lines(const char *text, size_t length) {
  std::vector<std::string_view> lines;
  std::string_view all(text, length);
  while (!all.empty()) {
    size_t lf = all.find('\n');
    std::string_view line = all.substr(0, lf);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    all.remove_prefix(lf + 1);
  }
  return lines;
}

// A row written where a line was, or added: "key = value", then the "#"
// comment the old line ended with (after the blanks that stood before it,
// when there is a value to part from it), then the line feed.
void append_row(std::string &out, config_kvs &row, std::string_view blanks, std::string_view comment) {
  config_text_append_row(out, row);
  if (comment.empty()) return;
  out.pop_back();
  if (!row.value.empty()) out.append(blanks);
  out.append(comment).push_back('\n');
}

// The "#" comment that ends a key line ("" when none), and the blanks
// between the old value and it ("" when there was no value).
std::string_view trailing_comment(std::string_view line, std::string_view *blanks) {
  *blanks = {};
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  size_t hash = line.find('#', eq + 1);
  if (hash == std::string_view::npos) return {};
  size_t start = hash;
  while (start > eq + 1 && (line[start - 1] == ' ' || line[start - 1] == '\t')) --start;
  if (start > eq + 1) *blanks = line.substr(start, hash - start);
  return line.substr(hash);
}

void append_missing_of(std::string &out, config_kvs *rows, std::string_view section) {
  if (section.empty()) return;
  for (int i = 0; i < kKvsCount; ++i) {
    if (!rows[i].done && eq_nocase(rows[i].section, section)) {
      config_text_append_row(out, rows[i]);
      rows[i].done = true;
    }
  }
}

std::string rewrite(const std::vector<std::string_view> &lines, config_kvs *rows) {
  // A "# key =" line only comes back to life when its section has no active
  // line of that key; otherwise the active line is the one the reader takes,
  // so that is the one that gets the value.
  bool active[kKvsCount] = {};
  std::string_view section;
  for (std::string_view line : lines) {
    std::string_view t = skip_blanks(line);
    if (!t.empty() && t[0] == '[') {
      section = section_name(t);
      continue;
    }
    bool commented;
    for (int i = 0; i < kKvsCount; ++i)
      if (!section.empty() && eq_nocase(rows[i].section, section) && is_key_line(t, rows[i].key, &commented) &&
          !commented)
        active[i] = true;
  }
  std::string out;
  section = {};
  for (std::string_view line : lines) {
    std::string_view t = skip_blanks(line);
    if (!t.empty() && t[0] == '[') {
      append_missing_of(out, rows, section);
      section = section_name(t);
      config_text_append(out, line);
      out.push_back('\n');
      continue;
    }
    if (!section.empty()) {
      bool replaced = false;
      for (int i = 0; i < kKvsCount && !replaced; ++i) {
        bool commented;
        if (!eq_nocase(rows[i].section, section) || !is_key_line(t, rows[i].key, &commented)) continue;
        if (rows[i].done) {
          // A later active line of a key already written (a repeated key or
          // section) would win at the next read: it gets the value too.
          if (!rows[i].written || commented) continue;
        } else if (commented && active[i]) {
          continue;
        }
        // A line that was commented out as a whole keeps no comment of its own.
        std::string_view blanks;
        const std::string_view comment = commented ? std::string_view{} : trailing_comment(t, &blanks);
        append_row(out, rows[i], blanks, comment);
        rows[i].done = true;
        replaced = true;
      }
      if (replaced) continue;
      bool commented;
      if (eq_nocase(section, "Sound") && (is_key_line(t, "Msu1Enabled", &commented) || is_key_line(t, "Msu1Dir", &commented)))
        continue;
    }
    config_text_append(out, line);
    out.push_back('\n');
  }
  append_missing_of(out, rows, section);

  for (int i = 0; i < kKvsCount; ++i) {
    if (rows[i].done) continue;
    out.append("\n[").append(rows[i].section).append("]\n");
    append_missing_of(out, rows, rows[i].section);
  }
  return out;
}

}  // namespace

extern "C" void WriteConfigFile(const char *path) {
  if (!path) path = "config.ini";
  config_kvs rows[kKvsCount];
  fill_rows(rows);

  // Only a file that does not exist counts as empty: one that cannot be read
  // or written, or is no regular file, is left exactly as it is.
  char *text = nullptr;
  uint64_t length = 0;
  if (!file_is_absent(path)) {
    if (::access(path, W_OK) != 0) {
      std::fprintf(stderr, "Warning: unable to write config file %s: it cannot be written (%s)\n", path,
                   std::strerror(errno));
      return;
    }
    int status = file_read_whole(path, FILE_READ_MAX_SIZE, &text, &length);
    if (status == FILE_READ_NO_MEMORY) host_fatal("realloc failure");
    if (status == FILE_READ_NOT_REGULAR || status == FILE_READ_TOO_LARGE) {
      std::fprintf(stderr, "Warning: unable to write config file %s: %s\n", path, file_last_problem());
      return;
    }
    if (status != FILE_READ_OK) {
      std::fprintf(stderr, "Warning: unable to read config file %s, left unchanged\n", path);
      return;
    }
  }
  std::string out;
  try {
    // A byte-order mark stays where it is and hides no section.
    const char *body = text ? text : "";
    size_t bom = text && length >= 3 && text_skip_bom(text) != text ? 3 : 0;
    out.assign(body, bom);
    out += rewrite(split_lines(body + bom, static_cast<size_t>(length) - bom), rows);
  } catch (const std::bad_alloc &) {
    host_fatal("realloc failure");
  }
  std::free(text);
  if (!file_write_replace(path, out.data(), out.size()))
    std::fprintf(stderr, "Warning: unable to write config file %s: %s\n", path, file_last_problem());
}
