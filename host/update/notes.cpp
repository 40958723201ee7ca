// The release notes for the update box: Markdown turned into plain lines
// within a budget, then wrapped.
#include "host/update/update.h"

#include <cstring>
#include <string>

namespace {

// Three bytes but one character on screen, which is why the wrapping below measures with
// char_count and not size().
const char kBullet[] = "\xE2\x80\xA2";
const char kMore[] = "...\n(The full notes are on the release page.)\n";

// One line of Markdown as plain text.
std::string clean_line(const std::string &raw)
{
    size_t i = 0;
    while (i < raw.size() && raw[i] == '#')
        ++i;
    // The indent goes before the bullet test, so a nested "  - item" also becomes a bullet, at the
    // left margin.
    while (i < raw.size() && raw[i] == ' ')
        ++i;
    std::string line = raw.substr(i);
    if (line.rfind("- ", 0) == 0)
        line = std::string(kBullet) + " " + line.substr(2);
    std::string out;
    for (size_t k = 0; k < line.size();) {
        if (line.compare(k, 2, "**") == 0) {
            k += 2;
            continue;
        }
        if (line[k] == '`') {
            ++k;
            continue;
        }
        if (line[k] == '[') {
            // Only "[text](address)" with nothing between "]" and "(" is a link; any other "["
            // falls through and is kept as it stands.
            const size_t close = line.find(']', k + 1);
            if (close != std::string::npos && close + 1 < line.size() && line[close + 1] == '(') {
                const size_t paren = line.find(')', close + 2);
                if (paren != std::string::npos) {
                    // The link's text, cleaned the same way.
                    for (size_t t = k + 1; t < close; ++t)
                        if (line[t] != '`' && !(line[t] == '*' && t + 1 < close && line[t + 1] == '*'))
                            out += line[t];
                        else if (line[t] == '*')
                            ++t;
                    k = paren + 1;
                    continue;
                }
            }
        }
        out += line[k++];
    }
    return out;
}

bool ends_with(const std::string &s, const char *tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Counts the UTF-8 characters that start in [from, to) by skipping continuation bytes (10xxxxxx).
size_t char_count(const std::string &s, size_t from, size_t to)
{
    size_t n = 0;
    for (size_t i = from; i < to; ++i)
        if (((unsigned char)s[i] & 0xC0) != 0x80)
            ++n;
    return n;
}

} // namespace

extern "C" void update_clean_notes(const char *notes, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = '\0';
    if (!notes)
        return;
    // Holds back 200 bytes so that kMore still fits after the text: a size of 1000 gives 800, and
    // from 1700 up it stays at 1500. At 200 or less no line fits, and at most kMore is written.
    const size_t budget = size < 1701 ? (size > 200 ? size - 200 : 0) : 1500;
    std::string result;
    for (const char *p = notes; *p;) {
        const char *end = std::strchr(p, '\n');
        size_t len = end ? (size_t)(end - p) : std::strlen(p);
        // Only the copy is cut; p moves on by the full len, so the rest of an overlong line is
        // dropped and not read as a line of its own.
        std::string raw(p, len > 2047 ? 2047 : len);
        p = end ? end + 1 : p + len;
        if (raw.find("setup pack") != std::string::npos || raw.find("Buy me a coffee") != std::string::npos ||
            raw.rfind("SHA-256", 0) == 0)
            continue;
        const std::string line = clean_line(raw);
        // A line of nothing but marks, such as "##", counts as blank too. A run of blanks leaves
        // one empty line, and blanks before the first text leave none.
        if (line.empty()) {
            if (!result.empty() && !ends_with(result, "\n\n"))
                result += '\n';
            continue;
        }
        if (result.size() + line.size() + 1 > budget) {
            // Strictly less, to leave a byte for the closing NUL.
            if (result.size() + std::strlen(kMore) < size)
                result += kMore;
            break;
        }
        result += line;
        result += '\n';
    }
    while (!result.empty() && result.back() == '\n')
        result.pop_back();
    if (result.size() > size - 1)
        result.resize(size - 1);
    std::memcpy(out, result.data(), result.size());
    out[result.size()] = '\0';
}

extern "C" void update_wrap_notes(const char *text, char *out, size_t size, int width)
{
    if (!out || size == 0)
        return;
    out[0] = '\0';
    if (!text || width < 1)
        return;
    std::string result;
    bool full = false;
    auto emit = [&](const std::string &piece) {
        // A piece goes in whole or not at all. Once one is refused, full stays set, so a shorter
        // later piece cannot land after a gap.
        if (full || result.size() + piece.size() + 1 > size - 1) {
            full = true;
            return;
        }
        result += piece;
    };
    for (const char *p = text; *p && !full;) {
        const char *end = std::strchr(p, '\n');
        const size_t len = end ? (size_t)(end - p) : std::strlen(p);
        const std::string line(p, len);
        p = end ? end + 1 : p + len;
        const bool bullet = line.rfind(kBullet, 0) == 0;
        size_t pos = 0;
        bool first = true;
        bool broke_last = false;
        // Runs once even for an empty line, which then gets its newline below and so stays as a
        // blank row.
        do {
            broke_last = false;
            // Later rows of a bullet line up under its text, and the indent comes out of the
            // width: at width 20 they hold 18 characters.
            const std::string indent = (!first && bullet) ? "  " : "";
            const size_t room = (size_t)width - indent.size();
            if (char_count(line, pos, line.size()) <= room) {
                emit(indent + line.substr(pos));
                break;
            }
            broke_last = true;
            // The last blank that lets the piece fit.
            size_t cut = std::string::npos;
            size_t chars = 0;
            size_t limit = line.size();
            for (size_t i = pos; i < line.size(); ++i) {
                if (((unsigned char)line[i] & 0xC0) != 0x80) {
                    // Tested before the character is counted, so limit is the first byte of the
                    // one that no longer fits and no character is split. A blank there is still a
                    // good cut: "hello world" at width 5 gives "hello" and "world".
                    if (chars == room) {
                        limit = i;
                        if (line[i] == ' ')
                            cut = i;
                        break;
                    }
                    ++chars;
                }
                if (line[i] == ' ' && i > pos)
                    cut = i;
            }
            size_t piece_end, next;
            if (cut != std::string::npos && cut > pos) {
                piece_end = cut;
                next = cut;
            } else {
                // A word longer than the row is cut hard: "abcdefgh" at width 5 gives "abcde" and
                // "fgh".
                piece_end = limit;
                next = limit;
            }
            while (piece_end > pos && line[piece_end - 1] == ' ')
                --piece_end;
            emit(indent + line.substr(pos, piece_end - pos) + "\n");
            // The blanks at the break belong to neither row.
            while (next < line.size() && line[next] == ' ')
                ++next;
            pos = next;
            first = false;
        } while (pos < line.size() && !full);
        // A broken row already carries its newline. When only blanks followed it, as in "hello "
        // at width 5, another would add an empty row.
        if (end && !full && !(broke_last && pos >= line.size()))
            emit("\n");
    }
    std::memcpy(out, result.data(), result.size());
    out[result.size()] = '\0';
}
