// The launcher's config.ini keys: one table read before the launcher window
// opens and written back, only where the player changed something, after.
#include "base/text/text.h"
#include "launcher/settings/settings.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Carries values between config.ini and launcher_settings by way of kKeys, whose rows tie a
// section and key to a field's offset, type and range. launcher_config_load splits the file into
// lines and gives each known, offered key to store, which leaves the field as it was when the
// value is bad. launcher_config_save walks the same table and writes the fields that differ
// between its two settings, so the caller must keep a copy from before the player's edits. Both
// return at once unless launcher_host_is_snes accepts the host.
enum key_type { kInteger, kBoolean, kText, kOutputMethod, kVSync, kDisplayAspect };

// Fields of every type but kText are copied as int32_t, so they must be that wide. On saving, min
// and max bound all of those; on loading, only kInteger consults them.
struct config_key {
    const char *section;
    const char *key;
    size_t offset;
    size_t size;
    size_t gate; // offset of a launcher_host_config flag, or kNoGate
    key_type type;
    int32_t min, max;
};

// Zero would not do as the marker, since it is the valid offset of a first member.
constexpr size_t kNoGate = (size_t)-1;

// Expands to two initialisers, filling offset and size together.
#define FIELD(f) offsetof(launcher_settings, f), sizeof(((launcher_settings *)nullptr)->f)
#define GATE(f) offsetof(launcher_host_config, f)

// Each section and key pair must appear once, because loading stops at the first row that matches.
const config_key kKeys[] = {
    {"Graphics", "WindowScale", FIELD(WindowScale), kNoGate, kInteger, 1, 8},
    {"Graphics", "Fullscreen", FIELD(Fullscreen), kNoGate, kInteger, 0, 2},
    {"Graphics", "IgnoreAspectRatio", FIELD(IgnoreAspectRatio), kNoGate, kBoolean, 0, 1},
    {"Graphics", "LinearFiltering", FIELD(LinearFiltering), kNoGate, kBoolean, 0, 1},
    {"Graphics", "OutputMethod", FIELD(OutputMethod), kNoGate, kOutputMethod, 0, 2},
    {"Graphics", "Shader", FIELD(Shader), GATE(shader_offered), kText, 0, 0},
    {"Graphics", "DisplayAspect", FIELD(DisplayAspect), GATE(display_aspect_offered), kDisplayAspect, 0, 2},
    {"Graphics", "FrameBlend", FIELD(FrameBlend), GATE(frame_blend_offered), kBoolean, 0, 1},
    {"Graphics", "VSync", FIELD(VSync), GATE(vsync_offered), kVSync, 1, 3},
    {"Graphics", "Renderer", FIELD(Renderer), GATE(renderer_choice_offered), kText, 0, 0},
    {"Sound", "EnableAudio", FIELD(EnableAudio), kNoGate, kBoolean, 0, 1},
    {"Sound", "AudioFreq", FIELD(AudioFreq), kNoGate, kInteger, 8000, 96000},
    {"Sound", "Volume", FIELD(Volume), kNoGate, kInteger, 0, 100},
    {"Sound", "Msu1Enabled", FIELD(Msu1Enabled), GATE(msu1_offered), kBoolean, 0, 1},
    {"Sound", "Msu1Dir", FIELD(Msu1Dir), GATE(msu1_offered), kText, 0, 0},
    {"General", "SkipLauncher", FIELD(SkipLauncher), kNoGate, kBoolean, 0, 1},
    {"General", "RunAhead", FIELD(RunAhead), GATE(run_ahead_offered), kInteger, 0, 4},
    {"Rewind", "Enabled", FIELD(Enabled), GATE(rewind_offered), kBoolean, 0, 1},
    {"Rewind", "Depth", FIELD(Depth), GATE(rewind_offered), kInteger, 1, 600},
    {"Rewind", "Interval", FIELD(Interval), GATE(rewind_offered), kInteger, 1, 60},
    {"Controller", "SourceP1", FIELD(SourceP[0]), kNoGate, kInteger, 0, 2},
    {"Controller", "SourceP2", FIELD(SourceP[1]), kNoGate, kInteger, 0, 2},
    {"GamepadMap", "Deadzone", FIELD(Deadzone[0]), kNoGate, kInteger, 0, 100},
    {"GamepadMap", "DeadzoneP2", FIELD(Deadzone[1]), kNoGate, kInteger, 0, 100},
    {"Controller", "GuidP1", FIELD(Guid[0]), kNoGate, kText, 0, 0},
    {"Controller", "GuidP2", FIELD(Guid[1]), kNoGate, kText, 0, 0},
};
static_assert(sizeof kKeys / sizeof kKeys[0] == 26, "26 config.ini keys");

#undef FIELD
#undef GATE

struct named_value {
    const char *text;
    int32_t value;
};
// In tables read by name_of, order matters: the first name listed for a value is the one written
// back, so aspect 0 is saved as "4:3" even if it was read as "CRT".
const named_value kOutputMethods[] = {{"SDL", 0}, {"SDL-Software", 1}, {"OpenGL", 2}};
const named_value kVSyncs[] = {{"1", 1}, {"true", 1}, {"0", 2}, {"false", 2}, {"adaptive", 3}};
const named_value kAspects[] = {{"4:3", 0}, {"CRT", 0}, {"0", 0}, {"8:7", 1}, {"SquarePixels", 1},
                                {"1", 1},   {"1:1", 2}, {"SquareFrame", 2}, {"2", 2}};

template <size_t N> bool lookup(const named_value (&table)[N], const char *text, int32_t *out)
{
    for (const named_value &row : table) {
        if (strcasecmp(row.text, text) == 0) {
            *out = row.value;
            return true;
        }
    }
    return false;
}

// The text each special type writes for a stored value: the first of its
// readable names for that value.
template <size_t N> const char *name_of(const named_value (&table)[N], int32_t value)
{
    for (const named_value &row : table)
        if (row.value == value)
            return row.text;
    return nullptr;
}

const char *written_vsync(int32_t v) { return v == 1 ? "1" : v == 2 ? "0" : v == 3 ? "adaptive" : nullptr; }

// Reads the flag through its byte offset as an int32_t. The host must not be null; both callers
// have checked it.
bool gate_open(const config_key &k, const launcher_host_config *host)
{
    if (k.gate == kNoGate)
        return true;
    int32_t flag;
    std::memcpy(&flag, reinterpret_cast<const char *>(host) + k.gate, sizeof flag);
    return flag != 0;
}

// Accepts only a whole decimal number within the range: "12x" fails because end stops at the x,
// and an empty text fails at once. On failure out is not written.
bool parse_int(const char *text, int32_t min, int32_t max, int32_t *out)
{
    if (!*text)
        return false;
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    // The range is checked on the long, before the cast to int32_t could cut it.
    if (end == text || *end || errno == ERANGE || v < min || v > max)
        return false;
    *out = (int32_t)v;
    return true;
}

int32_t int_field(const launcher_settings *s, const config_key &k)
{
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char *>(s) + k.offset, sizeof v);
    return v;
}

const char *path_of(const launcher_host_config *host)
{
    return host->config_path && *host->config_path ? host->config_path : "config.ini";
}

void store(launcher_settings *settings, const config_key &k, char *value)
{
    char *field = reinterpret_cast<char *>(settings) + k.offset;
    if (k.type == kText) {
        size_t n = std::strlen(value);
        // A text that does not fit with its terminator is dropped whole, not shortened; the field
        // keeps its earlier value.
        if (n < k.size)
            std::memcpy(field, value, n + 1);
        return;
    }
    // Comments may follow a number or a name, never a text.
    value[std::strcspn(value, "#;")] = '\0';
    // Cutting a comment leaves the blanks before it: "2 ; note" becomes "2 ", which parse_int
    // would refuse.
    value = text_trim(value);
    int32_t v;
    bool ok = false;
    switch (k.type) {
    case kInteger:
        ok = parse_int(value, k.min, k.max, &v);
        break;
    case kBoolean:
        if (strcasecmp(value, "true") == 0) {
            v = 1;
            ok = true;
        } else if (strcasecmp(value, "false") == 0) {
            v = 0;
            ok = true;
        } else {
            ok = parse_int(value, 0, 1, &v);
        }
        break;
    case kOutputMethod:
        ok = lookup(kOutputMethods, value, &v);
        break;
    case kVSync:
        ok = lookup(kVSyncs, value, &v);
        break;
    case kDisplayAspect:
        ok = lookup(kAspects, value, &v);
        break;
    case kText:
        break;
    }
    // v has a value only when ok is set.
    if (ok)
        std::memcpy(field, &v, sizeof v);
}

} // namespace

extern "C" {

int launcher_text_equal_nocase(const char *a, const char *b)
{
    return a && b && strcasecmp(a, b) == 0;
}

// Cuts the end in place and returns a pointer into the same buffer, possibly past its start, so
// the result must not be freed.
char *text_trim(char *text)
{
    if (!text)
        return text;
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == '\f' || *text == '\v')
        ++text;
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n' ||
                     text[n - 1] == '\f' || text[n - 1] == '\v'))
        text[--n] = '\0';
    return text;
}

int launcher_host_is_snes(const launcher_host_config *host)
{
    return host && host->console_label && launcher_text_equal_nocase(host->console_label, "SUPER NINTENDO");
}

void launcher_config_load(launcher_settings *settings, const launcher_host_config *host)
{
    if (!settings || !launcher_host_is_snes(host))
        return;
    int status = FILE_READ_OK;
    FILE *f = file_open_read_capped(path_of(host), LAUNCHER_INI_READ_CAP, &status);
    if (!f) {
        // A missing file is normal and leaves the settings as they are without a message; other
        // failures are reported.
        if (status != FILE_READ_MISSING)
            std::fprintf(stderr, "[launcher] %s is not read: %s\n", path_of(host), file_last_problem());
        return;
    }
    char section[64] = "";
    char buf[2048];
    for (bool first = true; std::fgets(buf, sizeof buf, f); first = false) {
        // An editor's byte-order mark is not part of the first section.
        if (first && text_skip_bom(buf) != buf)
            std::memmove(buf, buf + 3, std::strlen(buf + 3) + 1);
        size_t n = std::strlen(buf);
        // A full buffer of 2047 characters without a newline means the line goes on. Without the
        // skip, its tail would be read as a line of its own.
        if (n == sizeof buf - 1 && buf[n - 1] != '\n') {
            // Longer than a line may be: skip the rest of it.
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
            continue;
        }
        char *line = text_trim(buf);
        if (!*line || *line == '#' || *line == ';')
            continue;
        if (*line == '[') {
            char *close = std::strchr(line, ']');
            // Cleared before the name is read, so keys under a header without "]" are ignored
            // instead of joining the section before it.
            section[0] = '\0';
            if (close) {
                *close = '\0';
                std::snprintf(section, sizeof section, "%s", text_trim(line + 1));
            }
            continue;
        }
        // Splits at the first "=", so a value may contain more of them.
        char *eq = std::strchr(line, '=');
        if (!eq || !section[0])
            continue;
        *eq = '\0';
        char *key = text_trim(line);
        char *value = text_trim(eq + 1);
        // A key repeated in the file is stored again each time, so its last acceptable value wins.
        for (const config_key &k : kKeys) {
            if (strcasecmp(k.section, section) != 0 || strcasecmp(k.key, key) != 0)
                continue;
            if (gate_open(k, host))
                store(settings, k, value);
            break;
        }
    }
    std::fclose(f);
}

void launcher_config_save(const launcher_settings *current, const launcher_settings *before,
                          const launcher_host_config *host)
{
    if (!current || !before || !launcher_host_is_snes(host))
        return;
    const char *path = path_of(host);
    for (const config_key &k : kKeys) {
        if (!gate_open(k, host))
            continue;
        if (k.type == kText) {
            const char *now = reinterpret_cast<const char *>(current) + k.offset;
            const char *was = reinterpret_cast<const char *>(before) + k.offset;
            // Both texts must end inside their fields before strcmp may read them. A line break in
            // the value would split it over two lines of the file, so such a text is not written.
            if (!memchr(now, '\0', k.size) || !memchr(was, '\0', k.size) || std::strcmp(now, was) == 0 ||
                std::strpbrk(now, "\r\n"))
                continue;
            ini_set_key(path, k.section, k.key, now);
            continue;
        }
        // An unchanged or out-of-range number leaves the file's own entry alone.
        int32_t now = int_field(current, k), was = int_field(before, k);
        if (now == was || now < k.min || now > k.max)
            continue;
        char number[16];
        const char *text = number;
        switch (k.type) {
        case kOutputMethod:
            text = name_of(kOutputMethods, now);
            break;
        case kVSync:
            text = written_vsync(now);
            break;
        case kDisplayAspect:
            text = name_of(kAspects, now);
            break;
        default:
            std::snprintf(number, sizeof number, "%d", now);
            break;
        }
        // Null means the value has no written name, and the key is then skipped.
        if (text)
            ini_set_key(path, k.section, k.key, text);
    }
    // A changed source is also written as EnableGamepad1 or EnableGamepad2, "true" only for source
    // 2. These keys have no row in kKeys, so loading ignores them.
    for (int p = 0; p < 2; ++p) {
        if (current->SourceP[p] == before->SourceP[p])
            continue;
        char key[32]; // sized for any int: at -O1 GCC does not see the bound
        std::snprintf(key, sizeof key, "EnableGamepad%d", p + 1);
        ini_set_key(path, "GamepadMap", key, current->SourceP[p] == 2 ? "true" : "false");
    }
}

} // extern "C"
