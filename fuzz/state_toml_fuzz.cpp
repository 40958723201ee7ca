// Fuzzes state.toml: the input is read as the state file, written, and read
// and written again. The second text must equal the first (what the reader
// takes, the writer gives back whole).
#include "mods/mod_state.h"
#include "fuzz/fuzz_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

std::filesystem::path g_root;

void in_scratch_folder() {
  if (!g_root.empty()) return;
  g_root = fuzz_files::scratch_folder("state_fuzz");
}

std::string read_and_format(const std::string &text) {
  FILE *f = std::fopen((g_root / "state.toml").c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  mod_runtime runtime;
  runtime.mods_root = g_root;
  std::string error;
  if (!mod_read_state(runtime, &error)) std::abort();
  if (!mod_write_state(runtime, &error)) std::abort();
  const std::string formatted = mod_format_state(runtime);
  f = std::fopen((g_root / "state.toml").c_str(), "rb");
  std::string written;
  char buf[4096];
  size_t n;
  while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) written.append(buf, n);
  if (f) std::fclose(f);
  if (written != formatted) std::abort();
  return formatted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 64 * 1024) return 0;
  in_scratch_folder();
  const std::string first = read_and_format(std::string(reinterpret_cast<const char *>(data), size));
  if (read_and_format(first) != first) std::abort();
  return 0;
}
