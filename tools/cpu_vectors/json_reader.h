// A small JSON reader: enough of the grammar for test-vector files (objects,
// arrays, numbers, strings, true/false/null), into a plain tree.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vendrel::cpu_vectors {

struct JsonField;

struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;                            // Array
    std::vector<JsonField> fields;                      // Object, in file order

    bool is_null() const { return kind == Kind::Null; }
    bool is_number() const { return kind == Kind::Number; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_object() const { return kind == Kind::Object; }
    // Member of an object, or null when absent (or not an object).
    const Json *get(std::string_view key) const;
};

// One member of an object. A named struct rather than std::pair, which may
// not hold the still-incomplete Json inside Json itself.
struct JsonField {
    std::string first;
    Json second;
};

// Parses a whole document. On failure returns false and sets `error` to a
// message naming the byte offset.
bool parse_json(std::string_view text, Json &out, std::string &error);

// Reads a file, gunzipping it when it is gzip-compressed (plain files pass
// through unchanged). False with `error` set when it cannot be read.
bool read_maybe_gzip(const std::string &path, std::string &out, std::string &error);

}  // namespace vendrel::cpu_vectors
