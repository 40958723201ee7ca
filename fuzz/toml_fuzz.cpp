// Fuzzes the mod runtime's TOML dialect line by line: every helper and value
// parser on every line, and each string value read must come back unchanged
// through the writer's quoting.
#include "mods/mod_toml.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string text(reinterpret_cast<const char *>(data), size);
  for (const std::string &raw : toml_split_lines(text)) {
    const std::string line = toml_trim(toml_strip_comment(raw));
    std::string key, value;
    if (!toml_split_key_line(line, key, value)) value = line;
    std::string parsed;
    if (toml_parse_string(value, parsed)) {
      std::string again;
      if (!toml_parse_string(toml_quote_string(parsed), again) || again != parsed) std::abort();
      // Quoted, the text survives a comment strip and a trim as well.
      const std::string quoted = toml_quote_string(parsed);
      if (toml_trim(toml_strip_comment(quoted)) != quoted) std::abort();
    }
    bool flag;
    int64_t i64;
    uint32_t u32, address;
    uint8_t byte;
    std::vector<std::string> refs;
    std::vector<mod_boot_poke> pokes;
    (void)toml_parse_bool(value, flag);
    (void)toml_parse_i64(value, i64);
    (void)toml_parse_u32(value, u32);
    if (toml_parse_string_array(parsed, refs) && refs.empty()) std::abort();
    if (toml_parse_boot_pokes(parsed, pokes) && pokes.size() > 8) std::abort();
    if (toml_parse_selector_wram(parsed, address, byte) && address >= 0x20000u) std::abort();
  }
  return 0;
}
