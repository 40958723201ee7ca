// Fuzzes manifest.toml: any text is accepted as a package or refused with
// one message, never both and never neither.
#include "mods/mod_manifest.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 64 * 1024) return 0;
  mod_package package;
  std::string error;
  const bool ok = mod_parse_manifest_text(std::string(reinterpret_cast<const char *>(data), size), package, &error);
  if (ok != error.empty()) std::abort();
  return 0;
}
