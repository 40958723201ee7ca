// Runs the ZIP and DEFLATE fuzz targets over a few thousand deterministic
// mutations of valid inputs, so every build (the sanitizer one in CI
// included) exercises them briefly without libFuzzer.
#include <gtest/gtest.h>

#include <random>

// Both fuzz sources define an entry point of the same name. Renaming it around each include lets
// the two share one translation unit and be called as plain functions.
#define LLVMFuzzerTestOneInput zip_fuzz_one
#include "fuzz/zip_fuzz.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput deflate_fuzz_one
#include "fuzz/deflate_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

// A small stored archive: one file "a/b" holding "hello".
std::vector<uint8_t> seed_zip() {
    // The last block refers back to the others: the directory is 49 bytes long (46 plus the name)
    // and starts at 38, the length of the local entry (30 + 3 + 5). A longer name or content
    // changes these numbers too.
    const uint8_t bytes[] = {
        0x50, 0x4b, 0x03, 0x04, 0x0a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x86, 0xa6, 0x10, 0x36, 5, 0, 0, 0, 5, 0, 0, 0,
        3, 0, 0, 0, 'a', '/', 'b', 'h', 'e', 'l', 'l', 'o',
        0x50, 0x4b, 0x01, 0x02, 0x14, 0, 0x0a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x86, 0xa6, 0x10, 0x36, 5, 0, 0, 0, 5, 0, 0,
        0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', '/', 'b',
        0x50, 0x4b, 0x05, 0x06, 0, 0, 0, 0, 1, 0, 1, 0, 49, 0, 0, 0, 38, 0, 0, 0, 0, 0,
    };
    return std::vector<uint8_t>(bytes, bytes + sizeof bytes);
}

// Fixed-Huffman "abcabcabc..." with a back-reference, expected size 12.
std::vector<uint8_t> seed_deflate() {
    return {3, 0, 75, 76, 74, 78, 132, 33, 0};
}

// Applies one to four edits in place, each working on the result of the one before.
void mutate(std::vector<uint8_t> &bytes, std::mt19937 &rng) {
    int edits = 1 + rng() % 4;
    // Erasing can empty the vector, and the modulus below must not divide by zero.
    for (int i = 0; i < edits && !bytes.empty(); ++i) {
        std::size_t at = rng() % bytes.size();
        switch (rng() % 4) {
        case 0: bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 1: bytes[at] = static_cast<uint8_t>(rng()); break;
        case 2: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
        default: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng())); break;
        }
    }
}

} // namespace

TEST(FuzzReplay, ZipReader) {
    std::mt19937 rng(20240613);
    const std::vector<uint8_t> seed = seed_zip();
    {
        std::vector<zip_entry> entries;
        std::string error;
        // Mutations of a seed that does not parse would hardly get past the first checks.
        ASSERT_TRUE(zip_read_directory(seed, entries, &error)) << error;
    }
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> input = seed;
        mutate(input, rng);
        zip_fuzz_one(input.data(), input.size());
    }
}

TEST(FuzzReplay, DeflateDecoder) {
    std::mt19937 rng(7);
    const std::vector<uint8_t> seed = seed_deflate();
    {
        std::vector<uint8_t> out;
        // The two leading bytes are input for the fuzz target only; the DEFLATE data starts after
        // them.
        ASSERT_TRUE(inflate_raw(seed.data() + 2, seed.size() - 2, 12, out));
    }
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> input = seed;
        mutate(input, rng);
        deflate_fuzz_one(input.data(), input.size());
    }
    std::vector<uint8_t> random_input(600);
    for (int i = 0; i < 2000; ++i) {
        // Draws on from the same generator, so changing the loop above changes these inputs as
        // well.
        for (uint8_t &b : random_input)
            b = static_cast<uint8_t>(rng());
        deflate_fuzz_one(random_input.data(), random_input.size());
    }
}
