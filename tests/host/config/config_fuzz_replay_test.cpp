// The config.ini fuzz target (read, rewrite, read, rewrite: the second
// rewrite changes nothing) over mutations of its seeds.
#include "tests/fuzz_replay.h"

#define LLVMFuzzerTestOneInput config_fuzz_one
#include "fuzz/config_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(FuzzReplay, ConfigRewriteReachesItsFixpoint) { fuzz_replay::replay("config_fuzz", config_fuzz_one, 400); }
