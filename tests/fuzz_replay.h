// Replaying a fuzz target over deterministic mutations of its checked-in
// seeds, so every build (the sanitizer one in CI included) runs it briefly
// without libFuzzer. The target aborts on a broken property.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace fuzz_replay {

// Gives the raw bytes of the files listed directly in the target's corpus folder, one vector per
// file. A missing folder makes directory_iterator throw, so replay's check for an empty list
// covers a folder that exists but holds nothing.
inline std::vector<std::vector<uint8_t>> seeds(const char *target) {
    std::vector<std::vector<uint8_t>> out;
    const std::filesystem::path dir = std::filesystem::path(VENDREL_SOURCE_DIR) / "fuzz" / "corpus" / target;
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        files.push_back(entry.path());
    // Directory order is unspecified. Sorting ties the i-th round to the same seed on any machine,
    // which the fixed random seed alone would not do.
    std::sort(files.begin(), files.end());
    for (const auto &file : files) {
        std::ifstream f(file, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return out;
}

// Makes one to six edits in place. Choices come straight from rng with %, because mt19937's output
// is fixed by the standard while the library distributions may differ between implementations.
inline void mutate(std::vector<uint8_t> &bytes, std::mt19937 &rng) {
    struct token {
        // The length is stored because one token is a lone NUL byte, which strlen would measure as
        // empty.
        const char *text;
        std::size_t size;
    };
    static const token kTokens[] = {{"\n", 1}, {"=", 1}, {"[", 1}, {"]", 1}, {"#", 1}, {"\"", 1}, {"\\", 1},
                                    {"\r", 1}, {"\0", 1}, {"!include ", 9}, {"\xEF\xBB\xBF", 3},
                                    {"[[feature]]\n", 12}, {"[feature.values]\n", 17}};
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < edits; ++i) {
        // May equal the size, a valid place to insert but not to read, so the flip and erase cases
        // test it again.
        const std::size_t at = bytes.empty() ? 0 : rng() % (bytes.size() + 1);
        switch (rng() % 5) {
        case 0:
            if (at < bytes.size())
                bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1:
            // Removes 1 to 16 bytes, clipped at the end: with 10 bytes, at 8 and a draw of 5, the
            // end is min(10, 14) and two bytes go.
            if (at < bytes.size())
                bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 1 + rng() % 16)));
            break;
        case 2: {
            const token &t = kTokens[rng() % (sizeof kTokens / sizeof kTokens[0])];
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), t.text, t.text + t.size);
            break;
        }
        case 3:
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng()));
            break;
        default:
            if (!bytes.empty()) {
                // Copy a piece of the input elsewhere (repeats sections and keys).
                const std::size_t from = rng() % bytes.size();
                const std::size_t n = std::min(bytes.size() - from, std::size_t(1 + rng() % 64));
                // Copied out first, since a vector may not insert a range of itself.
                std::vector<uint8_t> piece(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                           bytes.begin() + static_cast<std::ptrdiff_t>(from + n));
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at, bytes.size())), piece.begin(),
                             piece.end());
            }
            break;
        }
    }
}

// Runs target on every seed and on `rounds` mutations of them.
template <typename Target>
void replay(const char *target_name, Target target, int rounds, uint32_t seed = 20261216) {
    const std::vector<std::vector<uint8_t>> inputs = seeds(target_name);
    // Returns from replay on failure, which also keeps the modulo below from dividing by zero.
    ASSERT_FALSE(inputs.empty()) << "no seeds for " << target_name;
    for (const auto &input : inputs)
        target(input.data(), input.size());
    std::mt19937 rng(seed);
    for (int i = 0; i < rounds; ++i) {
        // A fresh copy each round, so edits do not pile up: with 3 seeds, round 4 starts again
        // from seed 1.
        std::vector<uint8_t> input = inputs[static_cast<std::size_t>(i) % inputs.size()];
        mutate(input, rng);
        target(input.data(), input.size());
    }
}

} // namespace fuzz_replay
