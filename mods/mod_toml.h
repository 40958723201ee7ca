// The mod runtime's small TOML dialect: the lexical helpers and value parsers
// that manifest.toml and state.toml are read with, and the writer's quoting.
//
// Byte strings throughout (no UTF-8 decoding), byte-wise case-sensitive
// comparisons. No parser prints or throws; each reports success as a bool.
#ifndef VENDREL_MODS_MOD_TOML_H
#define VENDREL_MODS_MOD_TOML_H

#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_records.h"

// Drops a "#" comment that stands outside double quotes.
std::string toml_strip_comment(const std::string &line);
// Removes space, tab, LF, VT, FF and CR from both ends.
std::string toml_trim(const std::string &text);

// A double-quoted basic string with the escapes \" \\ \n \r \t.
bool toml_parse_string(const std::string &value, std::string &out);
bool toml_parse_bool(const std::string &value, bool &out);
// Optional sign and decimal digits within the signed 64-bit range.
bool toml_parse_i64(const std::string &value, int64_t &out);
// Decimal, octal (leading 0) or hexadecimal (0x), bare or double-quoted.
bool toml_parse_u32(const std::string &value, uint32_t &out);

// Comma-separated "package/feature" references (at least one).
bool toml_parse_string_array(const std::string &content, std::vector<std::string> &out);
// Comma-separated address=value pairs, at most 8.
bool toml_parse_boot_pokes(const std::string &content, std::vector<mod_boot_poke> &out);
// One address=value pair with the address below 0x20000.
bool toml_parse_selector_wram(const std::string &content, uint32_t &address, uint8_t &value);

// Quotes text so that toml_parse_string gives it back unchanged.
std::string toml_quote_string(const std::string &text);

// Splits a key line at its first "="; false when there is none.
bool toml_split_key_line(const std::string &line, std::string &key, std::string &value);
// Splits file text into lines at line feeds (a final empty piece dropped).
std::vector<std::string> toml_split_lines(const std::string &text);

#endif
