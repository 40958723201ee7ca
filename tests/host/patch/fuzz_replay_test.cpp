// Runs the patch and ROM-identifier fuzz targets over their seed corpora and
// a few thousand deterministic inputs, so every build (and the sanitizer
// suite) exercises them without clang or libFuzzer.
#include <gtest/gtest.h>

#define LLVMFuzzerTestOneInput patch_fuzz_one
#include "fuzz/patch_fuzz.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput romcheck_fuzz_one
#include "fuzz/romcheck_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {

using Target = int (*)(const uint8_t *, size_t);

size_t replay_corpus(const char *name, Target target) {
    const auto dir = std::filesystem::path(VENDREL_SOURCE_DIR) / "fuzz" / "corpus" / name;
    size_t n = 0;
    if (!std::filesystem::is_directory(dir))
        return n;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream f(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        target(bytes.data(), bytes.size());
        ++n;
    }
    return n;
}

} // namespace

TEST(FuzzReplay, PatchTarget) {
    EXPECT_GT(replay_corpus("patch_fuzz", patch_fuzz_one), 0u);
    std::mt19937 rng(2024);
    for (int i = 0; i < 4000; ++i) {
        std::vector<uint8_t> in(3 + rng() % 200);
        for (auto &b : in)
            b = uint8_t(rng());
        in[1] = uint8_t(rng() % 64), in[2] = 0;
        // Give most inputs a patch magic where the patch starts.
        const size_t at = std::min<size_t>(3 + in[1], in.size());
        const char *magic = (i % 3 == 0) ? "PATCH" : (i % 3 == 1) ? "BPS1" : "";
        for (size_t k = 0; magic[k] && at + k < in.size(); ++k)
            in[at + k] = uint8_t(magic[k]);
        patch_fuzz_one(in.data(), in.size());
    }
}

TEST(FuzzReplay, RomcheckTarget) {
    EXPECT_GT(replay_corpus("romcheck_fuzz", romcheck_fuzz_one), 0u);
    std::mt19937 rng(77);
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> in(2 + rng() % 100);
        for (auto &b : in)
            b = uint8_t(rng());
        romcheck_fuzz_one(in.data(), in.size());
    }
}
