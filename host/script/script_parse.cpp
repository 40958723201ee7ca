// Reading a script file into its entry list, and the button syntax.
#include "host/script/script_internal.h"
#include "base/os/stop_signal.h"
#include "base/text/text.h"
#include "core/snes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace script_detail;

namespace {

constexpr size_t kLineMax = 255;
// A script is typed or generated commands, a few bytes a frame: 16 MiB is
// hours of them, and keeps a huge (or sparse) file from being read for
// minutes.
constexpr uint64_t kScriptMaxBytes = 16u << 20;

struct button_name {
    const char *name;
    uint32_t bit;
};
constexpr button_name kButtons[] = {
    {"b", 0x001},  {"y", 0x002},    {"select", 0x004}, {"start", 0x008}, {"up", 0x010},  {"down", 0x020},
    {"left", 0x040}, {"right", 0x080}, {"a", 0x100},    {"x", 0x200},     {"l", 0x400},   {"r", 0x800},
};

uint32_t one_button(const char *piece)
{
    const char *name = piece;
    int shift = 0;
    if (piece[0] == 'p' && (piece[1] == '1' || piece[1] == '2') && piece[2] == ':') {
        shift = piece[1] == '2' ? 12 : 0;
        name = piece + 3;
    }
    for (const button_name &b : kButtons)
        if (std::strcmp(name, b.name) == 0)
            return b.bit << shift;
    std::fprintf(stderr, "script: unknown button '%s'\n", piece);
    return 0;
}

// A hexadecimal number as sscanf's %x reads it, but in 64 bits so that no
// address wraps into range. 0 when no digit was found.
bool parse_hex(const char *text, uint64_t *out)
{
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 16);
    if (end == text)
        return false;
    *out = v;
    return true;
}

// HEX: an even number of digits, two per byte.
bool decode_bytes(const char *hex, std::vector<uint8_t> *out)
{
    const size_t n = std::strlen(hex);
    if (n == 0 || n % 2 != 0 || n > kLineMax)
        return false;
    out->clear();
    for (size_t i = 0; i < n; i += 2) {
        const int hi = text_hex_digit(hex[i]), lo = text_hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out->push_back((uint8_t)(hi << 4 | lo));
    }
    return true;
}

bool fits_wram(uint64_t address, uint64_t length)
{
    return address < SNES_WRAM_SIZE && address + length <= SNES_WRAM_SIZE;
}

// The poke lines: dropped without a message when anything is off.
bool parse_poke(const char *addr_text, const char *hex, entry *e)
{
    uint64_t address = 0;
    if (!parse_hex(addr_text, &address) || !decode_bytes(hex, &e->bytes) || !fits_wram(address, e->bytes.size()))
        return false;
    e->address = (uint32_t)address;
    return true;
}

bool parse_until(const char *line, int width, entry *e)
{
    char cmd[64], addr[64], op[16], value[64];
    int timeout = kDefaultTimeout;
    const int n = std::sscanf(line, "%63s %63s %15s %63s %d", cmd, addr, op, value, &timeout);
    uint64_t address = 0, v = 0;
    if (n < 4 || (std::strcmp(op, "==") != 0 && std::strcmp(op, "!=") != 0) || !parse_hex(addr, &address) ||
        !parse_hex(value, &v) || !fits_wram(address, (uint64_t)width))
        return false;
    e->kind = kUntil;
    e->address = (uint32_t)address;
    e->width = (uint8_t)width;
    e->not_equal = op[0] == '!';
    e->value = (uint16_t)v;
    // A time-out below 0 would report a wait of negative frames.
    if (n >= 5 && timeout < 0)
        return false;
    e->timeout = n >= 5 ? timeout : kDefaultTimeout;
    return true;
}

// A dump name that stays a name: no folder separator, no "." or "..", and
// no control character (the name goes into file names and onto the
// terminal), by the same rule the masking for printing follows.
bool dump_name_plain(const char *name)
{
    if (!*name || std::strcmp(name, ".") == 0)
        return false;
    std::string masked = name;
    text_mask_controls(masked.data(), 0);
    return masked == name && !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

// Reads one line of at most kLineMax characters; the tail of a longer line
// is read past and dropped, so it never runs as a line of its own.
bool read_line(FILE *f, char *buf, size_t size)
{
    if (!std::fgets(buf, (int)size, f))
        return false;
    const size_t n = std::strlen(buf);
    if (n > 0 && buf[n - 1] == '\n') {
        buf[n - 1] = '\0';
    } else {
        int c;
        unsigned long skipped = 0;
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
            // A line can be as long as the file: a stop signal ends the read.
            if ((++skipped & 0xFFFFu) == 0)
                stop_signal_exit_if_pending();
        }
    }
    const size_t m = std::strlen(buf);
    if (m > 0 && buf[m - 1] == '\r')
        buf[m - 1] = '\0';
    return true;
}

} // namespace

namespace script_detail {

runner &state()
{
    static runner r;
    return r;
}

} // namespace script_detail

extern "C" {

uint32_t script_parse_buttons(const char *text)
{
    if (!text)
        return 0;
    if (!std::strpbrk(text, "+,|"))
        return one_button(text);
    uint32_t bits = 0;
    const char *p = text;
    while (*p) {
        const size_t n = std::strcspn(p, "+,|");
        if (n == 0 || n >= 32)
            return 0;
        char piece[32];
        std::memcpy(piece, p, n);
        piece[n] = '\0';
        bits |= one_button(piece);
        p += n;
        if (*p)
            ++p; // a separator at the very end is allowed
    }
    return bits;
}

int script_load(const char *path)
{
    script_reset();
    runner &r = state();
    int status = FILE_READ_MISSING;
    // A folder, FIFO or device is refused at once: reading one would block
    // or never end.
    FILE *f = path ? file_open_read_capped(path, kScriptMaxBytes, &status) : nullptr;
    if (!f && status == FILE_READ_TOO_LARGE) {
        std::fprintf(stderr, "script: '%s' is not read: %s\n", path, file_last_problem());
        return 0;
    }
    if (!f) {
        std::fprintf(stderr, "script: cannot open '%s'\n", path ? path : "");
        if (status != FILE_READ_MISSING)
            std::fprintf(stderr, "script: %s\n", file_last_problem());
        return 0;
    }
    r.entries.reserve(64);
    uint32_t pending_delay = 0;
    char line[kLineMax + 1];
    bool first_line = true;
    while (read_line(f, line, sizeof line)) {
        stop_signal_exit_if_pending();
        if (first_line) {
            // An editor's byte-order mark is not part of the first command.
            first_line = false;
            if (text_skip_bom(line) != line)
                std::memmove(line, line + 3, std::strlen(line + 3) + 1);
        }
        if (char *hash = std::strchr(line, '#'))
            *hash = '\0';
        char cmd[64], arg[64];
        int number = 0;
        const int n = std::sscanf(line, "%63s %63s %d", cmd, arg, &number);
        if (n < 1)
            continue;
        entry e;
        bool made = true;
        if (std::strcmp(cmd, "wait") == 0) {
            const long frames = n >= 2 ? std::strtol(arg, nullptr, 10) : 0;
            if (frames > 0) // a negative wait would wrap into a wait of years
                pending_delay += (uint32_t)frames;
            made = false;
        } else if (std::strcmp(cmd, "turbo") == 0) {
            if (n >= 2 && (std::strcmp(arg, "on") == 0 || std::strcmp(arg, "off") == 0)) {
                e.kind = kSwitch | (arg[1] == 'n' ? 1u : 0u);
            } else {
                std::fprintf(stderr, "script: expected 'turbo on' or 'turbo off': %s\n", line);
                r.quit_requested = r.timed_out = true;
                made = false;
            }
        } else if (std::strcmp(cmd, "renderer") == 0) {
            if (n >= 2 && std::strcmp(arg, "toggle") == 0) {
                e.kind = kSwitch;
                e.action = kRendererToggle;
            } else {
                std::fprintf(stderr, "script: expected 'renderer toggle': %s\n", line);
                r.quit_requested = r.timed_out = true;
                made = false;
            }
        } else if (std::strcmp(cmd, "loadstate") == 0 || std::strcmp(cmd, "savestate") == 0) {
            // Only the sixteen slots there are: a wrapped number would save
            // over (or load) another slot without a word.
            char *end = arg;
            const long slot = n >= 2 ? std::strtol(arg, &end, 10) : 0;
            made = slot >= 0 && slot <= 15 && (n < 2 || (end != arg && *end == '\0'));
            if (made) {
                e.kind = kState | (uint32_t)slot;
                e.is_save = cmd[0] == 's';
            } else {
                std::fprintf(stderr, "script: bad %s line: %s (slots are 0 to 15)\n", cmd, line);
            }
        } else if (std::strcmp(cmd, "reset") == 0) {
            e.kind = kReset;
        } else if (std::strcmp(cmd, "forcepoke") == 0 || std::strcmp(cmd, "poke") == 0 ||
                   std::strcmp(cmd, "pokefor") == 0) {
            char addr[64], hex[kLineMax + 1], extra[8];
            int count = 1;
            const bool force = cmd[0] == 'f', timed_many = cmd[4] == 'f';
            const int k = timed_many ? std::sscanf(line, "%*s %63s %255s %d", addr, hex, &count)
                                     : std::sscanf(line, "%*s %63s %255s %7s", addr, hex, extra);
            made = k >= 2 && (!force || k == 2) && parse_poke(addr, hex, &e);
            if (made) {
                e.kind = force ? kForcePoke : kPoke;
                e.count = timed_many ? (k >= 3 && count >= 1 ? count : 1) : 1;
            }
        } else if (std::strcmp(cmd, "until") == 0 || std::strcmp(cmd, "until16") == 0) {
            made = parse_until(line, cmd[5] == '1' ? 2 : 1, &e);
            if (!made)
                std::fprintf(stderr, "script: bad %s line: %s\n", cmd, line);
        } else if (std::strcmp(cmd, "dump") == 0) {
            made = n >= 2;
            e.kind = kDump;
            // The name becomes file names in the dump folder: a plain name
            // only, so a script never writes beside or above that folder.
            if (made && !dump_name_plain(arg)) {
                std::string shown = line;
                text_mask_controls(shown.data(), 0);
                std::fprintf(stderr, "script: bad dump line: %s (a dump name is a plain file name)\n",
                             shown.c_str());
                made = false;
            }
            if (made)
                e.name = arg;
        } else if (std::strcmp(cmd, "quit") == 0) {
            e.kind = kQuit;
        } else if (std::strcmp(cmd, "press") == 0) {
            e.kind = n >= 2 ? script_parse_buttons(arg) & 0xFFFFFFu : 0;
            e.count = n >= 3 ? number : 1;
            if (e.kind & 0xFFFu)
                r.ports |= 1u;
            if (e.kind & 0xFFF000u)
                r.ports |= 2u;
        } else {
            std::fprintf(stderr, "script: unknown command '%s'\n", cmd);
            made = false;
        }
        if (!made)
            continue;
        e.delay = pending_delay;
        pending_delay = 0;
        if (r.entries.size() == r.entries.capacity())
            r.entries.reserve(r.entries.capacity() * 2);
        r.entries.push_back(std::move(e));
    }
    std::fclose(f);
    if (!r.entries.empty()) {
        r.counter = r.entries[0].delay;
        std::fprintf(stderr, "script: loaded %d entries from '%s'\n", (int)r.entries.size(), path);
    }
    return 1;
}

} // extern "C"
