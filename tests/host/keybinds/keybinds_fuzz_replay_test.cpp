// The keybinds.ini fuzz target over mutations of its seeds.
#include "tests/fuzz_replay.h"

#define LLVMFuzzerTestOneInput keybinds_fuzz_one
#include "fuzz/keybinds_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(FuzzReplay, KeybindsReader) { fuzz_replay::replay("keybinds_fuzz", keybinds_fuzz_one, 1000); }
