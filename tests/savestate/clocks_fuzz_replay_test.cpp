// Runs the runtime-block clock fuzz target over its seed corpus and a few
// hundred deterministic edits of every size, so every build (and the
// sanitizer suite) exercises it without clang or libFuzzer.
#include <gtest/gtest.h>

#define LLVMFuzzerTestOneInput savestate_clocks_fuzz_one
#include "fuzz/savestate_clocks_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

#include <random>

#include "tests/fuzz_replay.h"

TEST(FuzzReplay, SavestateClocksTarget)
{
    const auto seeds = fuzz_replay::seeds("savestate_clocks_fuzz");
    ASSERT_FALSE(seeds.empty());
    for (const auto &bytes : seeds)
        savestate_clocks_fuzz_one(bytes.data(), bytes.size());

    // One to four edits each, of small and large magnitudes.
    std::mt19937 rng(2026);
    for (int i = 0; i < 300; i++) {
        std::vector<uint8_t> in(1 + 6 * (1 + rng() % 4));
        for (auto &b : in)
            b = (uint8_t)rng();
        savestate_clocks_fuzz_one(in.data(), in.size());
    }
    EXPECT_TRUE(savestate_fuzz::image_now() == machine().state);
}
