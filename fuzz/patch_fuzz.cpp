// Fuzzes the IPS and BPS appliers. Input: one flag byte, a 16-bit source
// length, the source, then the patch. With flag bit 0 set, a BPS patch gets
// valid source and patch CRC-32s, so the fuzzer reaches the actions instead
// of stopping at the checksum.
#include "base/hash/hash.h"
#include "host/patch/patch.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void put_le32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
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
    if ((flags & 1) && patch.size() >= 16 && std::memcmp(patch.data(), "BPS1", 4) == 0) {
        const size_t trailer = patch.size() - 12;
        put_le32(&patch[trailer], crc32_buffer(source.data(), source.size()));
        put_le32(&patch[trailer + 8], crc32_buffer(patch.data(), patch.size() - 4));
    }
    // Small limits keep allocations bounded; flag bits pick one.
    static const uint64_t limits[4] = {1, 4096, 1 << 16, 1 << 20};
    const uint64_t limit = limits[(flags >> 1) & 3];

    uint8_t *out = nullptr;
    uint64_t out_len = 0;
    const int code = patch_apply(source.empty() ? reinterpret_cast<const uint8_t *>("") : source.data(),
                                 source.size(), patch.empty() ? nullptr : patch.data(), patch.size(), limit,
                                 &out, &out_len);
    if (code == PATCH_OK) {
        if (!out || out_len > limit)
            std::abort();
        // Touch every byte of the result so a wrong length shows up.
        volatile uint8_t sink = 0;
        for (uint64_t i = 0; i < out_len; ++i)
            sink = sink ^ out[i];
    } else if (out || out_len != 0 || code < 1 || code > 5) {
        std::abort();
    }
    std::free(out);
    (void)patch_error_text(code);
    return 0;
}
