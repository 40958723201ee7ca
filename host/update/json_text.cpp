// Version numbers, release tags and the two readers of the release
// document's JSON strings.
#include "host/update/update.h"
#include "base/text/json.h"
#include "base/text/text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Room-checked output: what does not fit is dropped, reading goes on.
struct sink {
    char *out;
    size_t size, len = 0;
    bool dropped = false; // something did not fit
    bool invalid = false; // a \u0000 or a lone surrogate was met
    void put(const char *bytes, size_t n)
    {
        if (len + n + 1 > size) {
            dropped = true;
            return;
        }
        std::memcpy(out + len, bytes, n);
        len += n;
        out[len] = '\0';
    }
};

void put_code_point(sink &s, uint32_t cp)
{
    char b[4];
    s.put(b, text_utf8_encode(cp, b));
}

// Four hex digits at p; -1 (and nothing consumed) when one is not.
long read_hex4(const char *p)
{
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        int h = text_hex_digit(p[i]);
        if (h < 0)
            return -1;
        v = v << 4 | h;
    }
    return v;
}

// The release document's own member of that name, as a string: what stands
// between its quotes, escapes as written. Found as a key of the outer object
// only, never inside a string or a nested value; a text that is not JSON has
// no members.
bool string_member(const char *text, const char *member, std::string_view &out)
{
    if (!text || !member)
        return false;
    vendrel::json::value v;
    if (!vendrel::json::member(text, member, vendrel::json::ending::whole, v) ||
        v.kind != vendrel::json::kind::string)
        return false;
    out = v.text;
    return true;
}

} // namespace

extern "C" long update_parse_version(const char *text)
{
    if (!text)
        return 0;
    const char *p = text;
    if (*p == 'v' || *p == 'V')
        ++p;
    long parts[3] = {0, 0, 0};
    int count = 0;
    for (;;) {
        int digits = 0;
        long v = 0;
        while (*p >= '0' && *p <= '9') {
            if (++digits > 4)
                return 0;
            v = v * 10 + (*p++ - '0');
        }
        if (digits == 0 || count == 3)
            return 0;
        parts[count++] = v;
        if (*p == '\0')
            break;
        if (*p != '.')
            return 0;
        ++p;
    }
    if (count < 2)
        return 0;
    return parts[0] * 1000000 + parts[1] * 1000 + parts[2];
}

extern "C" int update_json_string(const char *text, const char *member, char *out, size_t size)
{
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    std::string_view value;
    std::string decoded;
    // As JSON gives it: a tag or an address may be written with escapes
    // ("\/" is common). One that does not decode, or that holds a NUL, is
    // no value a C text can carry.
    if (!string_member(text, member, value) || !vendrel::json::decode_string(value, decoded) ||
        decoded.find('\0') != std::string::npos)
        return 0;
    const size_t n = std::min(decoded.size(), size - 1);
    std::memcpy(out, decoded.data(), n);
    out[n] = '\0';
    return n > 0;
}

extern "C" int update_json_text(const char *text, const char *member, char *out, size_t size)
{
    return update_json_text_checked(text, member, out, size, nullptr);
}

extern "C" int update_json_text_checked(const char *text, const char *member, char *out, size_t size, int *problem)
{
    if (problem)
        *problem = UPDATE_TEXT_OK;
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    std::string_view value;
    if (!string_member(text, member, value))
        return 0;
    const char *p = value.data();
    const char *end = p + value.size();
    sink s{out, size};
    while (p < end) {
        if (*p != '\\') {
            s.put(p++, 1);
            continue;
        }
        ++p;
        if (p == end)
            break;
        const char e = *p++;
        switch (e) {
        case 'n': s.put("\n", 1); break;
        case 'r': break;
        case 't': s.put(" ", 1); break;
        case 'u': {
            long cp = end - p >= 4 ? read_hex4(p) : -1;
            if (cp < 0)
                break; // a broken \u is dropped
            p += 4;
            if (cp == 0)
                s.invalid = true;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                long low = (end - p >= 6 && p[0] == '\\' && p[1] == 'u') ? read_hex4(p + 2) : -1;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    p += 6;
                    put_code_point(s, (uint32_t)(0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00)));
                } else {
                    s.put("?", 1);
                    s.invalid = true;
                }
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                s.put("?", 1);
                s.invalid = true;
            } else {
                put_code_point(s, (uint32_t)cp);
            }
            break;
        }
        default: s.put(&e, 1); break;
        }
    }
    if (problem)
        *problem = s.invalid ? UPDATE_TEXT_INVALID : s.dropped ? UPDATE_TEXT_TOO_LONG : UPDATE_TEXT_OK;
    return s.len > 0;
}

extern "C" int update_url_allowed(const char *url)
{
    if (!url)
        return 0;
    for (const char *p = url; *p; ++p)
        if ((unsigned char)*p <= 0x20 || *p == 0x7F)
            return 0;
    if (std::strncmp(url, "https://", 8) == 0)
        return url[8] != '\0' && url[8] != '/';
    // Plain http only for a server on this machine (the tests' own): the
    // whole host part must be that address, so that a user name before an
    // "@" never hides another host.
    if (std::strncmp(url, "http://", 7) != 0)
        return 0;
    const char *host = url + 7;
    const size_t authority = std::strcspn(host, "/?#");
    if (authority < 9 || std::strncmp(host, "127.0.0.1", 9) != 0)
        return 0;
    if (authority == 9)
        return 1;
    if (host[9] != ':' || authority == 10)
        return 0;
    for (size_t i = 10; i < authority; ++i)
        if (host[i] < '0' || host[i] > '9')
            return 0;
    return 1;
}

extern "C" int update_notes_digest(const char *notes, const char *archive_name, char out[65])
{
    out[0] = '\0';
    if (!notes)
        return 0;
    int lines = 0;
    char only[65] = {};
    bool named = false;
    for (const char *line = notes; *line;) {
        const char *end = std::strchr(line, '\n');
        const size_t len = end ? (size_t)(end - line) : std::strlen(line);
        if (len >= 7 && std::strncmp(line, "SHA-256", 7) == 0) {
            ++lines;
            // The one run of exactly 64 hex digits on the line.
            char found[65] = {};
            for (size_t i = 0; i < len;) {
                size_t j = i;
                while (j < len && text_hex_digit(line[j]) >= 0)
                    ++j;
                if (j - i == 64 && !found[0]) {
                    for (size_t k = 0; k < 64; ++k)
                        found[k] = (char)std::tolower((unsigned char)line[i + k]);
                    found[64] = '\0';
                }
                i = j > i ? j : i + 1;
            }
            std::string_view view(line, len);
            if (found[0] && archive_name && *archive_name && view.find(archive_name) != std::string_view::npos &&
                !named) {
                std::memcpy(out, found, 65);
                named = true;
            }
            if (lines == 1)
                std::memcpy(only, found, 65);
        }
        line = end ? end + 1 : line + len;
    }
    if (named)
        return 1;
    if (lines == 1 && only[0]) {
        std::memcpy(out, only, 65);
        return 1;
    }
    return 0;
}
