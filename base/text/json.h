// Reading JSON texts by their structure: objects, arrays, strings, numbers
// and the literals, with any white space between tokens, so that a member
// is found only as a key and never inside a string or a nested value.
//
// Strings are handed back as written, escapes and all: each reader decodes
// them by its own rules. Inside a string a backslash escapes whatever byte
// follows; the structure around the strings is held to the grammar. The
// numbers Python writes by default for non-finite values (NaN, Infinity,
// -Infinity) read as numbers.
#ifndef VENDREL_BASE_TEXT_JSON_H
#define VENDREL_BASE_TEXT_JSON_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vendrel::json {

enum class kind { object, array, string, number, literal };

struct value {
    json::kind kind = json::kind::literal;
    // A string: what stands between its quotes. A number or a literal: the
    // token. An object or an array: its opening bracket.
    std::string_view text;
    bool cut = false; // a string or number the text ended inside
};

enum class ending {
    whole,      // the text is the whole value
    may_be_cut, // the text may stop inside the value (a line cut at a limit):
                // what stands before the cut counts
};

// Calls visit(depth, key, value) for every member of every object, in the
// order of the text; depth 1 is the outer object's own members. The key is
// given as written between its quotes. Returns false when the text is not
// one JSON value (white space around it allowed); members visited before
// the fault was found are then not to be trusted.
bool walk(std::string_view text, ending end,
          const std::function<void(int depth, std::string_view key, const value &)> &visit);

// The first member named `name` of the outer object. False when the text is
// not a JSON object or has no such member.
bool member(std::string_view text, std::string_view name, ending end, value &out);

// A string as written, its escapes undone as JSON defines them (\uXXXX in
// UTF-8, a surrogate pair as one code point). False when an escape is not
// one of JSON's, a surrogate has no partner, or the text decodes to more
// than max bytes. With any_escape, a byte escaped that JSON does not name
// stands for itself instead, as keys have always been compared.
bool decode_string(std::string_view written, std::string &out, size_t max = SIZE_MAX, bool any_escape = false);

// True when a key as written names `name` once its escapes are undone.
bool key_equals(std::string_view key, std::string_view name);

} // namespace vendrel::json

#endif
