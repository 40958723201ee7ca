// The TOML dialect, manifest.toml and state.toml fuzz targets over
// mutations of their seeds.
#include "tests/fuzz_replay.h"

// Each fuzz target defines the same entry point, the one libFuzzer calls. Renaming it around each
// include lets all three share this translation unit, and gives the tests below distinct functions
// to replay.
#define LLVMFuzzerTestOneInput toml_fuzz_one
#include "fuzz/toml_fuzz.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput manifest_fuzz_one
#include "fuzz/manifest_fuzz.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput state_toml_fuzz_one
#include "fuzz/state_toml_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(FuzzReplay, TomlDialect) { fuzz_replay::replay("toml_fuzz", toml_fuzz_one, 5000); }

TEST(FuzzReplay, ManifestReader) { fuzz_replay::replay("manifest_fuzz", manifest_fuzz_one, 5000); }

TEST(FuzzReplay, StateTomlRoundTrip) { fuzz_replay::replay("state_toml_fuzz", state_toml_fuzz_one, 500); }
