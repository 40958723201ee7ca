// Fuzzes the launcher's three patch appliers. Input: one flag byte, a 16-bit
// source length, the source, then the patch. With flag bit 0 set, a BPS
// patch gets valid source and patch CRC-32s so the fuzzer reaches the
// actions; bits 1-2 pick the applier and bits 3-4 a cap on the result, so
// huge offsets cost no huge allocations.
#include "launcher/hash/launcher_hash.h"
#include "launcher/patch/launcher_patch.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void put_le32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t flags = data[0];
    size_t source_len = size_t(data[1]) | (size_t(data[2]) << 8);
    data += 3;
    size -= 3;
    if (source_len > size)
        source_len = size;
    std::vector<uint8_t> source(data, data + source_len);
    std::vector<uint8_t> patch(data + source_len, data + size);
    if ((flags & 1) && patch.size() >= 19 && std::memcmp(patch.data(), "BPS1", 4) == 0) {
        const size_t footer = patch.size() - 12;
        put_le32(&patch[footer], launcher_crc32(source.data(), source.size()));
        put_le32(&patch[patch.size() - 4], launcher_crc32(patch.data(), patch.size() - 4));
    }
    using applier = int (*)(const uint8_t *, size_t, const uint8_t *, size_t, uint64_t, uint8_t **, size_t *);
    static const applier appliers[4] = {rom_patch_apply_capped, ips_patch_apply_capped, bps_patch_apply_capped,
                                        rom_patch_apply_capped};
    static const uint64_t caps[4] = {1, 4096, 1 << 16, 1 << 20};
    const uint64_t cap = caps[(flags >> 3) & 3];
    uint8_t *out = nullptr;
    size_t out_len = 0;
    const int ok = appliers[(flags >> 1) & 3](source.empty() ? nullptr : source.data(), source.size(),
                                              patch.empty() ? nullptr : patch.data(), patch.size(), cap, &out,
                                              &out_len);
    if (ok) {
        if (!out || out_len > cap)
            std::abort();
        // Touch every byte of the result so a wrong length shows up.
        volatile uint8_t sink = 0;
        for (size_t i = 0; i < out_len; ++i)
            sink = sink ^ out[i];
        std::free(out);
    } else if (out || out_len) {
        std::abort();
    }
    return 0;
}
