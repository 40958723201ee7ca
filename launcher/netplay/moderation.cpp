#include "launcher/netplay/moderation.h"

#include "base/text/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t k_line_limit = 511;
// No hand-kept list comes near this; a larger file is not one of ours.
constexpr uint64_t k_file_cap = 1024 * 1024;

// One line of the file as it was read: a section header, an entry this list
// manages (by id), or anything else, which is written back as it was.
struct file_line {
    enum { other, header, entry } type = other;
    std::string text;
    std::string id;
    int kind = 0; // the section it stands in: 0 none or unknown, 1 ignored, 2 blocked
};

struct moderation_state {
    moderation_entry entries[MODERATION_MAX_ENTRIES];
    int count = 0;
    char path[1024] = "";
    bool loaded = false;
    // The file's own lines, so a save keeps what a person wrote that this
    // list does not understand (comments, other sections, entries past the
    // cap, ids too long to hold); empty when there was no file.
    std::vector<file_line> lines;
    bool from_file = false;
};

moderation_state g_list;

const char *const k_header[] = {
    "# Players you have chosen not to hear from, or not to meet.",
    "#",
    "# The key on the left is an opaque account id from the lobby server.",
    "# The name on the right is only a LABEL, so this file is readable --",
    "# it is never matched on, and it is whatever the player was last",
    "# called. Renaming does not escape this list, and nobody inherits an",
    "# entry by taking a name.",
    "#",
    "#   [ignored]  their chat is hidden",
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to",
    "#              pair you",
    "#",
    "# Written by the launcher; safe to edit by hand while it is closed.",
};

bool blank(char c) { return c == ' ' || c == '\t'; }
bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// An id the file can hold as the key of one line and read back unchanged.
bool id_acceptable(const char *id)
{
    size_t n = id ? std::strlen(id) : 0;
    if (n == 0 || n > 39)
        return false;
    if (id[0] == '[' || id[0] == '#' || id[0] == ';' || space(id[0]) || space(id[n - 1]))
        return false;
    for (size_t i = 0; i < n; ++i)
        if (control(static_cast<unsigned char>(id[i])) || id[i] == '=')
            return false;
    return true;
}

int find(const char *id)
{
    for (int i = 0; i < g_list.count; ++i)
        if (std::strcmp(g_list.entries[i].account_id, id) == 0)
            return i;
    return -1;
}

void append(const char *id, const char *label, int kind)
{
    moderation_entry &e = g_list.entries[g_list.count++];
    std::memset(&e, 0, sizeof e);
    text_copy_utf8(e.account_id, sizeof e.account_id, id);
    text_copy_utf8(e.label, sizeof e.label, label ? label : "");
    e.kind = kind;
}

// Trims blanks in place at both ends: leading blanks and tabs, trailing white space.
char *trim(char *s)
{
    while (blank(*s))
        ++s;
    size_t n = std::strlen(s);
    while (n && space(s[n - 1]))
        s[--n] = '\0';
    return s;
}

void read_lines(char *data, uint64_t size)
{
    int kind = 0;
    bool full_reported = false;
    uint64_t at = 0;
    while (at < size) {
        uint64_t end = at;
        while (end < size && data[end] != '\n')
            ++end;
        // An over-long line keeps its first 511 bytes; the rest is skipped.
        uint64_t length = end - at;
        if (length > k_line_limit)
            length = k_line_limit;
        std::string raw(data + at, static_cast<size_t>(length));
        file_line kept;
        kept.text.assign(data + at, static_cast<size_t>(end - at));
        at = end + 1;
        if (raw.find('\0') != std::string::npos)
            raw.resize(raw.find('\0'));
        char *line = trim(raw.data());
        kept.kind = kind;
        if (*line == '[') {
            kind = std::strcmp(line, "[ignored]") == 0 ? 1 : std::strcmp(line, "[blocked]") == 0 ? 2 : 0;
            kept.type = file_line::header;
            kept.kind = kind;
        }
        g_list.lines.push_back(std::move(kept));
        if (!*line || *line == '#' || *line == ';' || *line == '[' || !kind)
            continue;
        if (g_list.count >= MODERATION_MAX_ENTRIES) {
            if (!full_reported) {
                std::fprintf(stderr,
                             "[moderation] %s holds more than %d entries; the rest stay in the file but are not "
                             "applied\n",
                             g_list.path, MODERATION_MAX_ENTRIES);
                full_reported = true;
            }
            continue;
        }
        char *eq = std::strchr(line, '=');
        char *label = const_cast<char *>("");
        if (eq) {
            *eq = '\0';
            label = trim(eq + 1);
        }
        char *id = trim(line);
        if (!id_acceptable(id))
            continue;
        g_list.lines.back().type = file_line::entry;
        g_list.lines.back().id = id;
        append(id, label, kind);
    }
}

std::string entry_line(const moderation_entry &e);

// A list that came from a file goes back in the file's own order: each line
// as it was, each entry line as the entry now is (or gone when removed or
// moved to the other section), and entries the file did not have at the end
// of the first section of their kind. A section the file lacks is new: an
// [ignored] one goes before the file's first [blocked], a [blocked] one at
// the end, so the two stand in the order a new file has them.
std::string rewrite_file()
{
    std::string out;
    std::vector<bool> written(static_cast<size_t>(g_list.count), false);
    bool section_seen[3] = {false, false, false};
    bool file_has[3] = {false, false, false};
    for (const file_line &l : g_list.lines)
        if (l.type == file_line::header)
            file_has[l.kind] = true;
    auto new_entries = [&](int kind) {
        for (int i = 0; i < g_list.count; ++i) {
            const moderation_entry &e = g_list.entries[i];
            if (e.kind != kind || written[static_cast<size_t>(i)])
                continue;
            out += entry_line(e);
            written[static_cast<size_t>(i)] = true;
        }
    };
    static const char *const names[] = {"", "[ignored]", "[blocked]"};
    auto unwritten = [&](int kind) {
        for (int i = 0; i < g_list.count; ++i)
            if (g_list.entries[i].kind == kind && !written[static_cast<size_t>(i)])
                return true;
        return false;
    };
    int current = 0;
    bool current_first = false;
    for (const file_line &l : g_list.lines) {
        if (l.type == file_line::header) {
            if (current_first)
                new_entries(current);
            if (l.kind == 2 && !section_seen[2] && !file_has[1] && unwritten(1)) {
                out.append(names[1]).push_back('\n');
                new_entries(1);
                out.push_back('\n');
            }
            current = l.kind;
            current_first = current && !section_seen[current];
            if (current)
                section_seen[current] = true;
        }
        if (l.type != file_line::entry) {
            out.append(l.text).push_back('\n');
            continue;
        }
        const int at = find(l.id.c_str());
        if (at < 0 || written[static_cast<size_t>(at)] || g_list.entries[at].kind != l.kind)
            continue;
        out += entry_line(g_list.entries[at]);
        written[static_cast<size_t>(at)] = true;
    }
    if (current_first)
        new_entries(current);
    for (int kind = 1; kind <= 2; ++kind)
        if (unwritten(kind)) {
            out.append("\n").append(names[kind]).push_back('\n');
            new_entries(kind);
        }
    return out;
}

// The label as one line: control bytes become blanks.
std::string safe_label(const char *label)
{
    std::string out(label);
    for (char &c : out)
        if (control(static_cast<unsigned char>(c)))
            c = ' ';
    return out;
}

std::string entry_line(const moderation_entry &e)
{
    return std::string(e.account_id) + " = " + safe_label(e.label) + "\n";
}

} // namespace

extern "C" {

void moderation_load(const char *folder)
{
    g_list.count = 0;
    g_list.loaded = false;
    g_list.lines.clear();
    g_list.from_file = false;
    std::snprintf(g_list.path, sizeof g_list.path, "%s/moderation.ini", folder && *folder ? folder : ".");
    char *data = nullptr;
    uint64_t size = 0;
    int got = file_read_whole(g_list.path, k_file_cap, &data, &size);
    if (got == FILE_READ_MISSING) {
        g_list.loaded = true;
        return;
    }
    if (got != FILE_READ_OK)
        return; // there but unreadable: never rewrite it
    read_lines(data, size);
    std::free(data);
    g_list.loaded = true;
    g_list.from_file = true;
}

int moderation_save(void)
{
    if (!g_list.loaded)
        return -1;
    // A new file starts with the header; one that was read keeps its own lines.
    std::string out;
    if (!g_list.from_file)
        for (const char *line : k_header)
            out.append(line).push_back('\n');
    out += rewrite_file();
    return file_write_replace(g_list.path, out.data(), out.size()) ? 0 : -1;
}

void moderation_set(const char *account_id, const char *label, int kind)
{
    if (!id_acceptable(account_id) || kind < 0 || kind > 2)
        return;
    int at = find(account_id);
    if (at < 0 && kind == 0)
        return;
    // A hand-edited file can list an id twice (under both sections, say):
    // one entry stays, so a removal or a change reaches every line of it.
    for (int i = g_list.count - 1; at >= 0 && i > at; --i)
        if (std::strcmp(g_list.entries[i].account_id, account_id) == 0) {
            if (g_list.entries[i].kind > g_list.entries[at].kind)
                g_list.entries[at].kind = g_list.entries[i].kind;
            g_list.entries[i] = g_list.entries[g_list.count - 1];
            --g_list.count;
        }
    if (kind == 0) {
        g_list.entries[at] = g_list.entries[g_list.count - 1];
        --g_list.count;
    } else {
        if (at < 0) {
            if (g_list.count >= MODERATION_MAX_ENTRIES) {
                std::fprintf(stderr, "[moderation] the list is full (%d entries); %s was not added\n",
                             MODERATION_MAX_ENTRIES, account_id);
                return;
            }
            append(account_id, "", kind);
            at = g_list.count - 1;
        }
        moderation_entry &e = g_list.entries[at];
        if (label && *label)
            text_copy_utf8(e.label, sizeof e.label, label);
        e.kind = kind;
    }
    moderation_save();
}

int moderation_kind_of(const char *account_id)
{
    if (!account_id || !*account_id)
        return 0;
    int at = find(account_id);
    return at < 0 ? 0 : g_list.entries[at].kind;
}

int moderation_is_listed(const char *account_id) { return moderation_kind_of(account_id) != 0; }

int moderation_is_blocked(const char *account_id) { return moderation_kind_of(account_id) == 2; }

int moderation_count(void) { return g_list.count; }

int moderation_entry_at(int n, char *id, size_t id_size, char *label, size_t label_size, int *kind)
{
    if (n < 0 || n >= g_list.count)
        return 0;
    const moderation_entry &e = g_list.entries[n];
    if (id && id_size)
        text_copy_utf8(id, id_size, e.account_id);
    if (label && label_size)
        text_copy_utf8(label, label_size, e.label);
    if (kind)
        *kind = e.kind;
    return 1;
}

size_t moderation_block_list_text(char *out, size_t size)
{
    size_t total = 0;
    size_t written = 0;
    bool room = out && size;
    if (room)
        out[0] = '\0';
    for (int i = 0; i < g_list.count; ++i) {
        const moderation_entry &e = g_list.entries[i];
        if (e.kind != 2)
            continue;
        size_t sep = total ? 1 : 0;
        size_t n = std::strlen(e.account_id);
        total += sep + n;
        // Whole ids only: the id, its separator and the terminator must fit.
        if (room && written + sep + n + 1 <= size) {
            if (sep)
                out[written++] = ';';
            std::memcpy(out + written, e.account_id, n);
            written += n;
            out[written] = '\0';
        } else {
            room = false;
        }
    }
    return total;
}

const char *moderation_path(void) { return g_list.path; }

} // extern "C"
