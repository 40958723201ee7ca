// The JSON structure reader. It keeps its own stack of open objects and
// arrays instead of recursing, so a hostile text nested a million deep
// costs memory in proportion and never the call stack.
#include "base/text/json.h"
#include "base/text/text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vendrel::json {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// How a token scan ended: done means a whole token, cut means the text ran out while the token
// could still go on, bad means no continuation could make it valid.
enum class scan { done, cut, bad };

// A cursor over the caller's text. Every view it hands out points into that text, undecoded, so
// the text must outlive them. peek(), advance() and string() do no bounds check and rely on the
// caller having seen that at_end() is false.
class reader {
public:
    explicit reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool at_end() const { return p_ == end_; }
    char peek() const { return *p_; }
    void skip_space()
    {
        while (p_ != end_ && is_space(*p_))
            ++p_;
    }

    // A string whose opening quote is at p_: its contents up to the closing
    // quote, which is consumed.
    scan string(std::string_view &out)
    {
        const char *start = ++p_;
        while (p_ != end_) {
            if (*p_ == '"') {
                out = std::string_view(start, (size_t)(p_ - start));
                ++p_;
                return scan::done;
            }
            // An escape is stepped over as a pair, so the quote in \" does not end the string. A
            // lone backslash as the last character takes the other branch, which keeps p_ from
            // passing end_.
            if (*p_ == '\\' && end_ - p_ >= 2)
                p_ += 2;
            else
                ++p_;
        }
        out = std::string_view(start, (size_t)(p_ - start));
        return scan::cut;
    }

    // A number as the grammar has it, or one of Python's non-finite words.
    scan number(std::string_view &out)
    {
        const char *start = p_;
        if (p_ != end_ && *p_ == '-')
            ++p_;
        for (std::string_view word : {"NaN", "Infinity"}) {
            const std::string_view rest(p_, (size_t)(end_ - p_));
            if (word == "NaN" && p_ != start)
                continue; // "-NaN" is not a word Python writes
            if (rest.substr(0, word.size()) == word) {
                p_ += word.size();
                out = std::string_view(start, (size_t)(p_ - start));
                return scan::done;
            }
            if (!rest.empty() && word.substr(0, rest.size()) == rest) {
                p_ = end_;
                return scan::cut;
            }
        }
        if (p_ == end_)
            return p_ == start ? scan::bad : scan::cut;
        // A leading zero stands alone: for 01 the scan ends after 0 with done, and walk() then
        // refuses the 1 because it wants a comma or a closing bracket.
        if (*p_ == '0') {
            ++p_;
        } else if (is_digit(*p_)) {
            while (p_ != end_ && is_digit(*p_))
                ++p_;
        } else {
            return scan::bad;
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            // Running out of text right after the point is a cut (1.), while another character
            // there is bad (1.x). In both cases out stays unset, which walk() relies on to tell a
            // usable prefix from an unusable one.
            if (!digits())
                return p_ == end_ ? scan::cut : scan::bad;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (!digits())
                return p_ == end_ ? scan::cut : scan::bad;
        }
        out = std::string_view(start, (size_t)(p_ - start));
        // Digits carry no closing mark, so 12 at the very end might be the start of 123. It counts
        // as cut, but out is set so that the caller can still use what was read.
        return p_ == end_ ? scan::cut : scan::done;
    }

    // Matches by prefix only. In truex the word true is accepted here and the x is refused by
    // walk() afterwards. A partial word such as tr at the end is cut and leaves out unset.
    scan literal(std::string_view &out)
    {
        for (std::string_view word : {"true", "false", "null"}) {
            const std::string_view rest(p_, (size_t)(end_ - p_));
            if (rest.substr(0, word.size()) == word) {
                out = std::string_view(p_, word.size());
                p_ += word.size();
                return scan::done;
            }
            if (rest.size() < word.size() && word.substr(0, rest.size()) == rest) {
                p_ = end_;
                return scan::cut;
            }
        }
        return scan::bad;
    }

    const char *position() const { return p_; }
    void advance() { ++p_; }

private:
    bool digits()
    {
        const char *start = p_;
        while (p_ != end_ && is_digit(*p_))
            ++p_;
        return p_ != start;
    }

    const char *p_;
    const char *end_;
};

// One open container. For an array the key stays empty; for an object it is overwritten as each
// member's key is read.
struct frame {
    bool object;
    std::string_view key; // the member whose value is being read
};

// What the grammar allows next. The _or_close forms of value and key are used only just after an
// opening bracket, so [] and {} pass while a comma before the closing bracket does not.
enum class want { value, value_or_close, key, key_or_close, colon, comma_or_close };

} // namespace

// Runs as a state machine: next says what may come, and the stack says which container it belongs
// to. Members are reported as they are met, so visit may already have been called when a later
// error makes the result false. An empty visit is allowed and leaves a pure syntax check.
bool walk(std::string_view text, ending end,
          const std::function<void(int depth, std::string_view key, const value &)> &visit)
{
    reader in(text);
    std::vector<frame> stack;
    want next = want::value;
    bool complete = false; // the outer value has ended
    bool started = false;
    const bool cut_ok = end == ending::may_be_cut;

    // Only members of objects are reported; array elements and the outer value are not. Depth
    // counts arrays too: in {"a":[{"b":1}]}, a is at depth 1 and b at depth 3.
    auto report = [&](const value &v) {
        if (!stack.empty() && stack.back().object && visit)
            visit((int)stack.size(), stack.back().key, v);
    };
    // Must run after the closing bracket's frame is popped, since it looks at the container that
    // the finished value sits in.
    auto after_value = [&] {
        if (stack.empty())
            complete = true;
        else
            next = want::comma_or_close;
    };

    for (;;) {
        in.skip_space();
        // Empty or all-blank text fails under either ending, because started is still false.
        if (in.at_end())
            return complete || (cut_ok && started);
        if (complete)
            return false; // something after the value
        started = true;
        const char c = in.peek();
        switch (next) {
        case want::key_or_close:
        case want::key:
            if (c == '}' && next == want::key_or_close) {
                in.advance();
                stack.pop_back();
                after_value();
                continue;
            }
            if (c != '"')
                return false;
            {
                std::string_view key;
                // A key cut short has no value yet, so nothing is reported for it.
                if (in.string(key) != scan::done)
                    return cut_ok;
                stack.back().key = key;
            }
            next = want::colon;
            continue;
        case want::colon:
            if (c != ':')
                return false;
            in.advance();
            next = want::value;
            continue;
        case want::comma_or_close:
            if (c == ',') {
                in.advance();
                next = stack.back().object ? want::key : want::value;
                continue;
            }
            if (c != (stack.back().object ? '}' : ']'))
                return false;
            in.advance();
            stack.pop_back();
            after_value();
            continue;
        case want::value_or_close:
            if (c == ']') {
                in.advance();
                stack.pop_back();
                after_value();
                continue;
            }
            break;
        case want::value:
            break;
        }

        // A value.
        value v;
        if (c == '{' || c == '[') {
            v.kind = c == '{' ? kind::object : kind::array;
            v.text = std::string_view(in.position(), 1);
            // Reported before the push, so that the depth and key are those of the enclosing
            // object. The text is just the opening bracket, as the end is not known yet.
            report(v);
            in.advance();
            stack.push_back({c == '{', {}});
            next = c == '{' ? want::key_or_close : want::value_or_close;
            continue;
        }
        scan s;
        if (c == '"') {
            v.kind = kind::string;
            s = in.string(v.text);
        } else if (c == '-' || is_digit(c) || c == 'N' || c == 'I') {
            v.kind = kind::number;
            s = in.number(v.text);
        } else {
            v.kind = kind::literal;
            s = in.literal(v.text);
        }
        if (s == scan::bad)
            return false;
        if (s == scan::cut) {
            // A number that reaches the end of the text may be whole: only
            // a text that may be cut can end there, unless it is the value.
            if (v.kind == kind::number && !v.text.empty() && stack.empty())
                return true;
            if (!cut_ok)
                return false;
            // A string cut right after its opening quote is reported even though it is empty.
            // Unfinished pieces like tr, - or 1. left the text unset and are dropped.
            if (!v.text.empty() || v.kind == kind::string) {
                v.cut = true;
                report(v);
            }
            return true;
        }
        report(v);
        after_value();
    }
}

// Finds a member of the outermost object only. The first of duplicate keys wins, and out is left
// untouched on failure.
bool member(std::string_view text, std::string_view name, ending end, value &out)
{
    bool found = false;
    bool outer_object = false;
    size_t first = 0;
    for (; first < text.size() && is_space(text[first]); ++first) {
    }
    outer_object = first < text.size() && text[first] == '{';
    if (!outer_object)
        return false;
    value hit;
    const bool ok = walk(text, end, [&](int depth, std::string_view key, const value &v) {
        if (!found && depth == 1 && key_equals(key, name)) {
            hit = v;
            found = true;
        }
    });
    // The walk goes on to the end after a hit, so a member found early is still refused if the
    // text breaks the grammar further on.
    if (!ok || !found)
        return false;
    out = hit;
    return true;
}

// Expects the contents without the quotes, as the reader hands them out. The limit max is in
// decoded bytes. On failure out may hold a partial result.
bool decode_string(std::string_view written, std::string &out, size_t max, bool any_escape)
{
    out.clear();
    const auto hex4 = [&](size_t at) -> long {
        if (at + 4 > written.size())
            return -1;
        long v = 0;
        for (size_t k = at; k < at + 4; ++k) {
            const int h = text_hex_digit(written[k]);
            if (h < 0)
                return -1;
            v = v << 4 | h;
        }
        return v;
    };
    for (size_t i = 0; i < written.size(); ++i) {
        char c = written[i];
        if (c != '\\') {
            out += c;
        } else {
            if (++i >= written.size())
                return false;
            c = written[i];
            switch (c) {
            case '"':
            case '\\':
            case '/': out += c; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                long cp = hex4(i + 1);
                if (cp < 0)
                    return false;
                // Leaves i on the last hex digit; the loop's own increment moves past it.
                i += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    const long low =
                        (i + 2 < written.size() && written[i + 1] == '\\' && written[i + 2] == 'u') ? hex4(i + 3) : -1;
                    // The -1 from a missing or malformed second escape also falls below 0xDC00, so
                    // this one test covers it.
                    if (low < 0xDC00 || low > 0xDFFF)
                        return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return false;
                }
                char bytes[4];
                out.append(bytes, text_utf8_encode((uint32_t)cp, bytes));
                break;
            }
            default:
                if (!any_escape)
                    return false;
                out += c;
                break;
            }
        }
        // Checked after each decoded character, so a long input stops soon after passing the
        // limit.
        if (out.size() > max)
            return false;
    }
    return true;
}

bool key_equals(std::string_view key, std::string_view name)
{
    std::string decoded;
    return decode_string(key, decoded, name.size(), true) && decoded == name;
}

} // namespace vendrel::json
