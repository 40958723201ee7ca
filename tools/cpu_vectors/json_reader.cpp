/*
 * Parses JSON text into a tree of Json nodes and loads files that may be gzip-compressed or plain.
 * parse_json runs a recursive-descent Parser in which value picks a reader by the first character,
 * and array and object call value again for their children. The readers share one position and
 * move it past what they accept. A failure is noted in error_ and passed up as false, until
 * document adds the byte position.
 */
#include "tools/cpu_vectors/json_reader.h"

#include "base/text/json.h"

#include <zlib.h>

#include <charconv>
#include <cstdio>

namespace vendrel::cpu_vectors {

const Json *Json::get(std::string_view key) const {
    // Asking a non-object for a member gives null, just like a missing name. Members are searched
    // in order, so the first of two equal names wins. The pointer refers into this node and lasts
    // only as long as its fields are left unchanged.
    if (kind != Kind::Object) return nullptr;
    for (const auto &f : fields)
        if (f.first == key) return &f.second;
    return nullptr;
}

namespace {

class Parser {
public:
    explicit Parser(std::string_view t) : text_(t) {}

    bool document(Json &out, std::string &error) {
        skip_ws();
        if (!value(out, 0)) {
            error = error_ + " at byte " + std::to_string(pos_);
            return false;
        }
        skip_ws();
        // One value must fill the whole text, so "1 2" is refused here although "1" parsed.
        if (pos_ != text_.size()) {
            error = "trailing data at byte " + std::to_string(pos_);
            return false;
        }
        return true;
    }

private:
    // Bounds the recursion of value, array and object, so deeply nested input gives an error
    // instead of exhausting the call stack.
    static constexpr int kMaxDepth = 256;

    std::string_view text_;
    size_t pos_ = 0;
    std::string error_;

    bool fail(const char *why) {
        error_ = why;
        return false;
    }
    void skip_ws() {
        while (pos_ < text_.size()) {
            char ch = text_[pos_];
            if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') break;
            ++pos_;
        }
    }
    bool literal(std::string_view word) {
        // Only the word's own length is compared. In "truex" the literal is accepted and the x is
        // then refused by whichever caller looks at the next character.
        if (text_.substr(pos_, word.size()) != word) return fail("unknown literal");
        pos_ += word.size();
        return true;
    }

    bool value(Json &out, int depth) {
        if (depth > kMaxDepth) return fail("nesting too deep");
        if (pos_ >= text_.size()) return fail("unexpected end of input");
        switch (text_[pos_]) {
            case '{': return object(out, depth);
            case '[': return array(out, depth);
            case '"': out.kind = Json::Kind::String; return string(out.text);
            case 't': out.kind = Json::Kind::Bool; out.boolean = true; return literal("true");
            case 'f': out.kind = Json::Kind::Bool; out.boolean = false; return literal("false");
            case 'n': out.kind = Json::Kind::Null; return literal("null");
            default: return number(out);
        }
    }

    bool number(Json &out) {
        const char *begin = text_.data() + pos_;
        const char *end = text_.data() + text_.size();
        // value sends every character it does not recognise here, so this test is what reports
        // stray ones.
        if (*begin != '-' && (*begin < '0' || *begin > '9')) return fail("unexpected character");
        // from_chars ignores the locale and stops at end, so the text needs no terminating zero.
        // pos_ moves only on success, which leaves a bad number's error pointing at its start.
        auto [ptr, ec] = std::from_chars(begin, end, out.number);
        if (ec != std::errc() || ptr == begin) return fail("bad number");
        out.kind = Json::Kind::Number;
        pos_ += static_cast<size_t>(ptr - begin);
        return true;
    }

    // The written string up to its closing quote, decoded by base's JSON
    // string rules (one decoder for every JSON text the project reads).
    bool string(std::string &out) {
        const size_t begin = ++pos_;  // past the opening quote
        while (pos_ < text_.size() && text_[pos_] != '"') {
            // Steps over the escaped character too, so the quote in \" does not end the string. A
            // backslash at the very end takes pos_ one past the text, which the >= test below
            // still catches.
            if (text_[pos_] == '\\') ++pos_;
            ++pos_;
        }
        if (pos_ >= text_.size()) return fail("unterminated string");
        const std::string_view written(text_.data() + begin, pos_ - begin);
        ++pos_;  // closing quote
        if (!vendrel::json::decode_string(written, out)) return fail("bad escape");
        return true;
    }

    bool array(Json &out, int depth) {
        out.kind = Json::Kind::Array;
        ++pos_;
        skip_ws();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            // The child is parsed in place. Recursion adds only to the child's own lists, so the
            // reference to the last item stays valid.
            out.items.emplace_back();
            skip_ws();
            if (!value(out.items.back(), depth + 1)) return false;
            skip_ws();
            if (pos_ >= text_.size()) return fail("unterminated array");
            // After a comma the loop demands another value, so "[1,]" fails with "unexpected
            // character" at the bracket.
            char ch = text_[pos_++];
            if (ch == ']') return true;
            if (ch != ',') return fail("expected , or ]");
        }
    }

    bool object(Json &out, int depth) {
        out.kind = Json::Kind::Object;
        ++pos_;
        skip_ws();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            skip_ws();
            if (pos_ >= text_.size() || text_[pos_] != '"') return fail("expected member name");
            // Members are appended in text order without a check for repeated names; Json::get
            // settles which one is seen.
            out.fields.emplace_back();
            if (!string(out.fields.back().first)) return false;
            skip_ws();
            if (pos_ >= text_.size() || text_[pos_] != ':') return fail("expected :");
            ++pos_;
            skip_ws();
            if (!value(out.fields.back().second, depth + 1)) return false;
            skip_ws();
            if (pos_ >= text_.size()) return fail("unterminated object");
            char ch = text_[pos_++];
            if (ch == '}') return true;
            if (ch != ',') return fail("expected , or }");
        }
    }
};

}  // namespace

bool parse_json(std::string_view text, Json &out, std::string &error) {
    // Discards any earlier tree. After a failure out can hold the part that was parsed, so it is
    // meaningful only when this returns true.
    out = Json{};
    return Parser(text).document(out, error);
}

bool read_maybe_gzip(const std::string &path, std::string &out, std::string &error) {
    out.clear();
    // zlib passes a file without a gzip header through unchanged, so one read loop serves both
    // kinds.
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    char buf[1 << 16];
    for (;;) {
        int n = gzread(f, buf, sizeof buf);
        if (n < 0) {
            int code = 0;
            // The message must be copied before gzclose, because zlib frees it together with the
            // file state.
            error = std::string("cannot read ") + path + ": " + gzerror(f, &code);
            gzclose(f);
            return false;
        }
        // Zero marks the end of the data; negative results were handled above.
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    gzclose(f);
    return true;
}

}  // namespace vendrel::cpu_vectors
