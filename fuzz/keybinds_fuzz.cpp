// Fuzzes keybinds.ini: the input is read as the file beside a made-up
// executable; every key it binds must be a scancode the pad words can use,
// and the file is never rewritten.
#include "host/keybinds/keybinds.h"
#include "host/keybinds/keynames.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string g_folder;

void in_scratch_folder() {
  if (!g_folder.empty()) return;
  char tmpl[] = "/tmp/vendrel_keybinds_fuzz_XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_folder = tmpl;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 64 * 1024) return 0;
  in_scratch_folder();
  const std::string path = g_folder + "/keybinds.ini";
  const std::string text(reinterpret_cast<const char *>(data), size);
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  // Its lines would flood the fuzzer's log.
  std::fflush(stdout);
  int saved_out = dup(1), saved_err = dup(2), null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  keybinds_load((g_folder + "/game").c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  close(null);
  bool down[KEYNAME_SCANCODE_COUNT];
  for (bool &d : down) d = true;
  for (int p = 0; p < 8; ++p) {
    for (int b = 0; b < kKeybind_Count; ++b)
      if (g_keybinds[p][b] < 0 || g_keybinds[p][b] >= KEYNAME_SCANCODE_COUNT) std::abort();
    if (keybinds_pad_bits(down, p + 1) & ~0xFFFu) std::abort();
  }
  // Reading never writes: the file is as the input left it.
  f = std::fopen(path.c_str(), "rb");
  std::string back(text.size() + 1, '\0');
  size_t got = f ? std::fread(back.data(), 1, back.size(), f) : 0;
  if (f) std::fclose(f);
  if (got != text.size() || back.compare(0, got, text) != 0) std::abort();
  return 0;
}
