// Runs the state-load fuzz target over its seed corpus and a few hundred
// deterministic edits, so every build (and the sanitizer suite) exercises it
// without clang or libFuzzer.
#include <gtest/gtest.h>

#define LLVMFuzzerTestOneInput savestate_fuzz_one
#include "fuzz/savestate_load_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

TEST(FuzzReplay, SavestateLoadTarget)
{
    const auto dir = std::filesystem::path(VENDREL_SOURCE_DIR) / "fuzz" / "corpus" / "savestate_load_fuzz";
    size_t n = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream f(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        savestate_fuzz_one(bytes.data(), bytes.size());
        ++n;
    }
    EXPECT_GT(n, 0u);

    // Edited states and snapshots, one to eight edits each.
    std::mt19937 rng(2026);
    for (int i = 0; i < 300; i++) {
        std::vector<uint8_t> in(4 + 4 * (1 + rng() % 8));
        for (auto &b : in)
            b = (uint8_t)rng();
        in[0] = (uint8_t)(2 + (i & 1));
        if (i % 5)
            in[1] = in[2] = in[3] = 0;
        savestate_fuzz_one(in.data(), in.size());
    }
    // The machine is back where it started.
    EXPECT_TRUE(image_now() == machine().state);
}
