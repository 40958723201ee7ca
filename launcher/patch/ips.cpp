// IPS and IPS32: records of a big-endian offset (3 or 4 bytes) and a 16-bit
// size with that many data bytes, or size 0 with a 16-bit run length and one
// fill byte; the patch ends at "EOF" or "EEOF".
#include "launcher/patch/launcher_patch.h"

#include <cstdlib>
#include <cstring>

namespace {

struct Format {
    size_t offset_bytes;
    const char *marker;
    size_t marker_length;
};

// The growing result. Capacity doubles (from 4096 for an empty start),
// never past the output limit; the gap below a record is zero-filled.
struct Output {
    uint8_t *data = nullptr;
    uint64_t length = 0;
    uint64_t capacity = 0;
    uint64_t cap = 0;

    bool reach(uint64_t end)
    {
        if (end > cap)
            return false;
        if (end > capacity) {
            uint64_t grown = capacity ? capacity : 4096;
            while (grown < end)
                grown *= 2; // bounded: end is at most the cap
            if (grown > cap)
                grown = end;
            uint8_t *bigger = static_cast<uint8_t *>(std::realloc(data, static_cast<size_t>(grown)));
            if (!bigger)
                return false;
            data = bigger;
            capacity = grown;
        }
        if (end > length) {
            std::memset(data + length, 0, static_cast<size_t>(end - length));
            length = end;
        }
        return true;
    }
};

uint64_t big_endian(const uint8_t *p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

extern "C" int ips_patch_apply(const uint8_t *source, size_t source_length, const uint8_t *patch,
                               size_t patch_length, uint8_t **out, size_t *out_length)
{
    return ips_patch_apply_capped(source, source_length, patch, patch_length, LAUNCHER_PATCH_OUTPUT_LIMIT, out,
                                  out_length);
}

extern "C" int ips_patch_apply_capped(const uint8_t *source, size_t source_length, const uint8_t *patch,
                                      size_t patch_length, uint64_t cap, uint8_t **out, size_t *out_length)
{
    if (cap > LAUNCHER_PATCH_OUTPUT_LIMIT)
        cap = LAUNCHER_PATCH_OUTPUT_LIMIT;
    if (!out || !out_length || !patch || (!source && source_length) || patch_length < 5)
        return 0;
    static const Format ips = {3, "EOF", 3}, ips32 = {4, "EEOF", 4};
    const Format *format = nullptr;
    if (std::memcmp(patch, "PATCH", 5) == 0)
        format = &ips;
    else if (std::memcmp(patch, "IPS32", 5) == 0)
        format = &ips32;
    if (!format || patch_length < 5 + format->marker_length)
        return 0;
    if (source_length > cap)
        return 0;

    Output result;
    result.cap = cap;
    result.capacity = source_length ? source_length : 4096;
    result.data = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(result.capacity)));
    if (!result.data)
        return 0;
    if (source_length)
        std::memcpy(result.data, source, source_length);
    result.length = source_length;

    const size_t header = format->offset_bytes + 2;
    size_t pos = 5;
    for (;;) {
        size_t left = patch_length - pos;
        if (left >= format->marker_length && std::memcmp(patch + pos, format->marker, format->marker_length) == 0) {
            *out = result.data;
            *out_length = static_cast<size_t>(result.length);
            return 1;
        }
        // A patch cut short (no end marker) is a failed download, not a patch.
        if (left < header)
            break;
        uint64_t offset = big_endian(patch + pos, format->offset_bytes);
        uint64_t size = big_endian(patch + pos + format->offset_bytes, 2);
        pos += header;
        left -= header;
        if (size > 0) {
            if (size > left || !result.reach(offset + size))
                break;
            std::memcpy(result.data + offset, patch + pos, static_cast<size_t>(size));
            pos += static_cast<size_t>(size);
        } else {
            if (left < 3)
                break;
            uint64_t run = big_endian(patch + pos, 2);
            uint8_t fill = patch[pos + 2];
            if (!result.reach(offset + run))
                break;
            std::memset(result.data + offset, fill, static_cast<size_t>(run));
            pos += 3;
        }
    }
    std::free(result.data);
    return 0;
}
