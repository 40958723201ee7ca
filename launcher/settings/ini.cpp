// The line editor of config.ini and the binding files: one key at a time,
// every other line kept as it was.
#include "launcher/settings/settings.h"

#include "base/text/text.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Rewrites a settings file around one key: the file is split into lines, a single line is replaced
// or inserted, and the joined result goes to file_write_replace. The small predicates classify a
// line after stepping over its indentation and change nothing. ini_set_key checks its arguments
// and finishes reading before it builds any output, so a refusal up to that point leaves the file
// untouched.
const char *skip_blanks(const char *s)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    return s;
}

bool is_header(const std::string &line) { return *skip_blanks(line.c_str()) == '['; }

// Lengths are compared before the text, so a prefix does not match: for section "Input", "[input]"
// matches and "[Input2]" does not. Blanks inside the brackets count, so "[ Input ]" fails too.
bool header_names(const std::string &line, const char *section)
{
    const char *s = skip_blanks(line.c_str());
    if (*s != '[')
        return false;
    ++s;
    const char *end = std::strchr(s, ']');
    size_t n = end ? (size_t)(end - s) : std::strlen(s);
    return n == std::strlen(section) && strncasecmp(s, section, n) == 0;
}

// "key", optional blanks, then '='.
bool names_key(const char *s, const char *key)
{
    size_t n = std::strlen(key);
    // Only the first n characters are compared here; the '=' test then rejects longer names. With
    // key "Vol", the line "Volume = 3" leaves 'u' after the match and fails.
    if (strncasecmp(s, key, n) != 0)
        return false;
    return *skip_blanks(s + n) == '=';
}

bool key_line(const std::string &line, const char *key)
{
    const char *s = skip_blanks(line.c_str());
    return *s != '#' && names_key(s, key);
}

bool commented_key_line(const std::string &line, const char *key)
{
    const char *s = skip_blanks(line.c_str());
    return *s == '#' && names_key(skip_blanks(s + 1), key);
}

bool blank(const std::string &line) { return *skip_blanks(line.c_str()) == '\0'; }

} // namespace

extern "C" int ini_set_key(const char *file, const char *section, const char *key, const char *value)
{
    if (!file || !*file || !section || !key || !*key)
        return 0;
    if (!value)
        value = "";
    // A value with a line break would become a second line of its own.
    if (std::strpbrk(value, "\r\n") || std::strpbrk(key, "\r\n") || std::strpbrk(section, "\r\n]"))
        return 0;

    std::vector<std::string> lines;
    if (!file_is_absent(file)) {
        char *data = nullptr;
        uint64_t size = 0;
        if (file_read_whole(file, LAUNCHER_INI_READ_CAP, &data, &size) != FILE_READ_OK)
            return 0; // never rewrite what could not be read
        std::string text(data, (size_t)size);
        std::free(data);
        size_t pos = 0;
        // A final newline ends the last line and does not start an empty one: "a\nb\n" gives two
        // lines, as does "a\nb".
        while (pos < text.size()) {
            size_t nl = text.find('\n', pos);
            std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            if (nl != std::string::npos && !line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            if (nl == std::string::npos)
                break;
            pos = nl + 1;
        }
    }

    std::string entry = std::string(key) + " = " + value;
    if (entry.size() > 767)
        entry.resize(767);

    // lines.size() stands for "not found". When a section appears twice, the first one is edited.
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (header_names(lines[i], section)) {
            header = i;
            break;
        }
    }
    if (header == lines.size()) {
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        // Appended piece by piece: g++ 12 misreads "[" + std::string as an
        // overlapping copy at -O3 (a false -Wrestrict).
        std::string head = "[";
        head += section;
        head += ']';
        lines.push_back(std::move(head));
        lines.push_back(entry);
    } else {
        size_t end = header + 1;
        while (end < lines.size() && !is_header(lines[end]))
            ++end;
        size_t target = end;
        // Live lines are searched before commented ones. With "#Vol = 1" above "Vol = 2", the
        // second line is replaced and the comment stays.
        for (size_t i = header + 1; i < end && target == end; ++i)
            if (key_line(lines[i], key))
                target = i;
        for (size_t i = header + 1; i < end && target == end; ++i)
            if (commented_key_line(lines[i], key))
                target = i;
        if (target != end) {
            lines[target] = entry;
        } else {
            // A new key goes after the section's last line that is not blank, which keeps the gap
            // before the next header. With "[A]", "X = 1", a blank line and "[B]", after is 1 and
            // the entry lands at index 2.
            size_t after = header;
            for (size_t i = header + 1; i < end; ++i)
                if (!blank(lines[i]))
                    after = i;
            lines.insert(lines.begin() + (std::ptrdiff_t)(after + 1), entry);
        }
    }

    std::string out;
    for (const std::string &line : lines) {
        out += line;
        out += '\n';
    }
    return file_write_replace(file, out.data(), out.size());
}
