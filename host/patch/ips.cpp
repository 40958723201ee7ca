// IPS: "PATCH", records of 24-bit offset and 16-bit size (size 0: a run),
// "EOF" and an optional 24-bit truncation size.
#include "host/patch/patch.h"

#include <cstring>

namespace {

// Builds the patched image in out: the source is copied first, then the records are applied in
// patch order, so a later one overwrites an earlier one. Before a write, reach checks the limit,
// grows the buffer and raises the length. The first five bytes are skipped without being compared,
// and only an end marker leads to success.
uint32_t be24(const uint8_t *p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
uint32_t be16(const uint8_t *p) { return (uint32_t(p[0]) << 8) | p[1]; }

// Makes the result reach `end`, for a record ending there.
int reach(patch_buffer *out, uint64_t end) {
    // Tested before growing, so an oversized result is reported as such and not as lack of memory.
    if (end > out->limit)
        return PATCH_ERR_TOO_LARGE;
    if (!patch_buffer_grow(out, end))
        return PATCH_ERR_NO_MEMORY;
    if (end > out->length)
        out->length = end;
    return PATCH_OK;
}

} // namespace

extern "C" int patch_apply_ips(const uint8_t *source, uint64_t source_length, const uint8_t *patch,
                               uint64_t patch_length, patch_buffer *out) {
    // The minimum of 5 also keeps patch_length - pos from wrapping below zero.
    if (!patch || patch_length < 5 || (!source && source_length != 0))
        return PATCH_ERR_INVALID;
    if (!patch_buffer_grow(out, source_length ? source_length : 1))
        return source_length > out->limit ? PATCH_ERR_TOO_LARGE : PATCH_ERR_NO_MEMORY;
    if (source_length)
        std::memcpy(out->data, source, size_t(source_length));
    out->length = source_length;

    uint64_t pos = 5;
    // pos never passes patch_length, because each advance follows a check of the bytes left.
    // Leaving the loop means the patch ended without its marker.
    while (patch_length - pos >= 3) {
        const uint8_t *rec = patch + pos;
        // Tested before the bytes are read as an offset, so a record at 0x454F46 is taken as the
        // end.
        if (std::memcmp(rec, "EOF", 3) == 0) {
            const uint64_t rest = patch_length - pos - 3;
            if (rest == 3) {
                const uint64_t size = be24(rec + 3);
                // A size at or above the current length is accepted but never extends the image.
                if (size < out->length) {
                    // Keep the buffer's promise that bytes past the length are zero.
                    std::memset(out->data + size, 0, size_t(out->length - size));
                    out->length = size;
                }
                return PATCH_OK;
            }
            return rest == 0 ? PATCH_OK : PATCH_ERR_INVALID;
        }
        if (patch_length - pos < 5)
            return PATCH_ERR_INVALID;
        const uint64_t offset = be24(rec);
        const uint64_t size = be16(rec + 3);
        pos += 5;
        if (size != 0) {
            if (patch_length - pos < size)
                return PATCH_ERR_INVALID;
            if (const int code = reach(out, offset + size))
                return code;
            std::memcpy(out->data + offset, patch + pos, size_t(size));
            pos += size;
        } else {
            if (patch_length - pos < 3)
                return PATCH_ERR_INVALID;
            // A run stores a 16-bit count and one value: 00 01 00, 00 00, 00 10, FF writes 16
            // bytes of FF at offset 256.
            const uint64_t count = be16(patch + pos);
            const uint8_t value = patch[pos + 2];
            if (count == 0)
                return PATCH_ERR_INVALID;
            if (const int code = reach(out, offset + count))
                return code;
            std::memset(out->data + offset, value, size_t(count));
            pos += 3;
        }
    }
    return PATCH_ERR_INVALID;
}
