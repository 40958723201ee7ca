// Fuzzes keybinds.ini: the input is read as the file beside a made-up
// executable; every key it binds must be a scancode the pad words can use,
// and the file is never rewritten.
#include "fuzz/fuzz_files.h"
#include "host/keybinds/keybinds.h"
#include "host/keybinds/keynames.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string &folder = fuzz_files::scratch_folder("keybinds_fuzz");
  const std::string path = folder + "/keybinds.ini";
  const std::string text(reinterpret_cast<const char *>(data), size);
  fuzz_files::write_input(path, data, size);
  {
    // Its lines would flood the fuzzer's log.
    fuzz_files::muted quiet({1, 2});
    keybinds_load((folder + "/game").c_str());
  }
  bool down[KEYNAME_SCANCODE_COUNT];
  for (bool &d : down) d = true;
  for (int p = 0; p < 8; ++p) {
    for (int b = 0; b < kKeybind_Count; ++b)
      if (g_keybinds[p][b] < 0 || g_keybinds[p][b] >= KEYNAME_SCANCODE_COUNT) std::abort();
    if (keybinds_pad_bits(down, p + 1) & ~0xFFFu) std::abort();
  }
  // Reading never writes: the file is as the input left it.
  if (fuzz_files::read_back(path) != text) std::abort();
  return 0;
}
