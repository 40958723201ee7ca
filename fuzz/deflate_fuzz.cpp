// libFuzzer target for the raw DEFLATE decoder. The first two bytes choose
// the expected size (so the bound is exercised both ways); the rest is the
// stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mods/mod_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const uint64_t expected = (uint64_t(data[0]) | (uint64_t(data[1]) << 8)) * 4;
    std::vector<uint8_t> out;
    bool ok = inflate_raw(data + 2, size - 2, expected, out);
    if (ok && out.size() != expected)
        __builtin_trap();
    if (out.size() > expected)
        __builtin_trap();
    return 0;
}
