// Lexical rules and value parsers of the mod runtime's TOML dialect.
#include "mods/mod_toml.h"

namespace {

// A fixed set that does not depend on the locale. It includes the carriage return, so trimming
// also removes the line endings of a CRLF file.
bool is_toml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Narrower than toml_trim: line breaks are kept and stay part of the item.
std::string trim_blanks(const std::string &text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.substr(begin, end - begin);
}

// 99 lies above every base in use, so one comparison with the base refuses both kinds of bad
// character: in octal, '9' gives 9 and 'g' gives 99, and both are at least 8.
int digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// The C library's unsigned conversion with automatic base, restricted to a
// whole text: optional sign, then 0x/0X hexadecimal, 0 octal or decimal.
bool parse_unsigned_auto(const std::string &text, uint64_t &out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    // The prefix counts only when a hexadecimal digit follows. A bare "0x" falls through to octal,
    // where the 'x' is refused.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < text.size() && digit_value(text[i + 2]) < 16) {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == '0') {
        // The zero is not skipped but read as the first digit, so "0" alone is valid. "010" gives
        // 8, and "08" is refused.
        base = 8;
    }
    // Refuses an empty text and a sign with nothing after it.
    if (i >= text.size())
        return false;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        int d = digit_value(text[i]);
        if (d >= static_cast<int>(base))
            return false;
        // Tested before the multiplication, which would wrap silently. The new value fits exactly
        // when the old one is at most (UINT64_MAX - d) / base.
        if (value > (UINT64_MAX - static_cast<uint64_t>(d)) / base)
            return false;
        value = value * base + static_cast<uint64_t>(d);
    }
    // A minus sign negates modulo 2^64, as the C conversion does: "-1" becomes UINT64_MAX, which
    // toml_parse_u32 then finds too large, while "-0" stays 0.
    out = negative ? (~value + 1) : value;
    return true;
}

} // namespace

// Cuts at the first # outside double quotes; single quotes have no meaning here. From a = "x#y" #
// z it keeps a = "x#y" and the blank after it, which the caller trims.
std::string toml_strip_comment(const std::string &line) {
    bool in_string = false, skip_next = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (skip_next) {
            skip_next = false;
            continue;
        }
        char c = line[i];
        // The character after a backslash is passed over, so an escaped quote does not end the
        // string and a # behind it is still text.
        if (c == '\\' && in_string)
            skip_next = true;
        else if (c == '"')
            in_string = !in_string;
        else if (c == '#' && !in_string)
            return line.substr(0, i);
    }
    return line;
}

std::string toml_trim(const std::string &text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_toml_space(text[begin]))
        ++begin;
    while (end > begin && is_toml_space(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Both outer quotes are required. The output is cleared only after that test, and a bad escape
// leaves it partly filled, so use it only when the result is true.
bool toml_parse_string(const std::string &value, std::string &out) {
    std::string text = toml_trim(value);
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return false;
    out.clear();
    const std::size_t close = text.size() - 1;
    for (std::size_t i = 1; i < close; ++i) {
        char c = text[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (i + 1 >= close)
            return false; // a backslash directly before the closing quote
        char e = text[++i];
        switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        default: return false;
        }
    }
    return true;
}

bool toml_parse_bool(const std::string &value, bool &out) {
    std::string text = toml_trim(value);
    if (text == "true") {
        out = true;
        return true;
    }
    if (text == "false") {
        out = false;
        return true;
    }
    return false;
}

// Decimal only, unlike toml_parse_u32: "010" is 10 here and "0x10" is refused. The output changes
// only on success.
bool toml_parse_i64(const std::string &value, int64_t &out) {
    std::string text = toml_trim(value);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size())
        return false;
    // The negative side reaches one further: -9223372036854775808 is accepted, the same digits
    // without the sign are not.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return false;
        uint64_t d = static_cast<uint64_t>(c - '0');
        if (magnitude > (limit - d) / 10)
            return false;
        magnitude = magnitude * 10 + d;
    }
    // Negating in unsigned arithmetic avoids overflow for the lowest value, whose magnitude has no
    // positive signed form.
    out = negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
    return true;
}

// Accepts a bare number or one in double quotes, so 0x10 and "0x10" both give 16. A single-quoted
// text enters the same branch but is refused by toml_parse_string.
bool toml_parse_u32(const std::string &value, uint32_t &out) {
    std::string text = toml_trim(value);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'')) {
        std::string content;
        if (!toml_parse_string(text, content))
            return false;
        text = toml_trim(content);
    }
    uint64_t parsed = 0;
    if (text.empty() || !parse_unsigned_auto(text, parsed) || parsed > UINT32_MAX)
        return false;
    out = static_cast<uint32_t>(parsed);
    return true;
}

// Each item must have one slash with text on both sides: "a/b, c/d" gives two items. Empty content
// or a trailing comma makes an empty item and fails, possibly after earlier items were stored.
bool toml_parse_string_array(const std::string &content, std::vector<std::string> &out) {
    out.clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = content.find(',', start);
        std::string item = trim_blanks(content.substr(start, comma == std::string::npos ? std::string::npos
                                                                                          : comma - start));
        std::size_t slash = item.find('/');
        if (item.empty() || slash == std::string::npos || slash == 0 || slash + 1 == item.size() ||
            item.find('/', slash + 1) != std::string::npos)
            return false;
        out.push_back(item);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

// Reads "address=value" with both halves as unsigned numbers.
static bool parse_pair(const std::string &text, uint32_t &address, uint32_t &value) {
    std::size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    // The address may be set even when the value then fails, so callers pass locals and copy them
    // out on success.
    return toml_parse_u32(text.substr(0, eq), address) && toml_parse_u32(text.substr(eq + 1), value);
}

// Unlike the string array, empty pieces are skipped, so empty content is a valid empty list.
// "0x10=1, 0x11=255" gives two pokes; a value of 256 fails the list.
bool toml_parse_boot_pokes(const std::string &content, std::vector<mod_boot_poke> &out) {
    out.clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = content.find(',', start);
        std::string piece =
            toml_trim(content.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!piece.empty()) {
            uint32_t address = 0, value = 0;
            if (!parse_pair(piece, address, value) || address > 0xFFFFFFu || value > 255u)
                return false;
            // Checked before adding, so the eighth poke is stored and a ninth fails.
            if (out.size() == 8)
                return false;
            out.push_back({address, static_cast<uint8_t>(value)});
        }
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

// The address must lie below 0x20000, so 0x1FFFF is the last one accepted. Both outputs stay
// untouched on failure.
bool toml_parse_selector_wram(const std::string &content, uint32_t &address, uint8_t &value) {
    uint32_t a = 0, v = 0;
    if (content.empty() || !parse_pair(content, a, v) || a >= 0x20000u || v > 255u)
        return false;
    address = a;
    value = static_cast<uint8_t>(v);
    return true;
}

// The inverse of toml_parse_string. Line feeds must be escaped because the state reader splits the
// text into lines before it looks at quotes; a raw one would cut the value in two.
std::string toml_quote_string(const std::string &text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out.push_back(c); break;
        }
    }
    out.push_back('"');
    return out;
}

// Splits at the first equals sign, so the value may contain more of them. An empty key or value is
// still a success.
bool toml_split_key_line(const std::string &line, std::string &key, std::string &value) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    key = toml_trim(line.substr(0, eq));
    value = toml_trim(line.substr(eq + 1));
    return true;
}

// A final line feed adds no empty line: "a\nb\n" gives two lines, while "a\n\nb" gives three.
// Carriage returns stay for toml_trim to remove.
std::vector<std::string> toml_split_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return lines;
}
