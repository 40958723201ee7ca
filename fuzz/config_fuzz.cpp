// Fuzzes config.ini: the input is read as config.ini and rewritten, then
// read and rewritten again. The second rewrite must give the first one's
// text back byte for byte: read-rewrite-read reaches its fixpoint at once.
// Messages are muted while it runs.
#include "fuzz/fuzz_files.h"
#include "host/config/config.h"

#include <string>

namespace {

// Includes resolve beside it.
std::string g_path;

std::string load_and_rewrite() {
  config_reset();
  config_load(g_path.c_str());
  WriteConfigFile(g_path.c_str());
  return fuzz_files::read_back(g_path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 64 * 1024) return 0;
  if (g_path.empty()) g_path = fuzz_files::scratch_folder("config_fuzz") + "/config.ini";
  fuzz_files::muted quiet;
  fuzz_files::write_input(g_path, data, size);
  const std::string first = load_and_rewrite();
  fuzz_files::require(load_and_rewrite() == first, "the second rewrite changed the text");
  return 0;
}
