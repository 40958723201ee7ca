// IPS and IPS32: records of a big-endian offset (3 or 4 bytes) and a 16-bit
// size with that many data bytes, or size 0 with a 16-bit run count and one
// fill byte; then the end marker, for IPS optionally followed by a 24-bit
// truncation size.
#include "base/patch/rom_patch.h"

#include <cstring>

namespace {

uint64_t big_endian(const uint8_t *p, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Makes the result reach `end`, for a record ending there.
int reach(patch_buffer *out, uint64_t end) {
    if (end > out->limit)
        return PATCH_ERR_TOO_LARGE;
    if (!patch_buffer_grow(out, end))
        return PATCH_ERR_NO_MEMORY;
    if (end > out->length)
        out->length = end;
    return PATCH_OK;
}

} // namespace

extern "C" int patch_ips_into(const uint8_t *source, uint64_t source_length, const uint8_t *patch,
                              uint64_t patch_length, const patch_ips_rules *rules, patch_buffer *out) {
    if (!patch || !rules || patch_length < 5 || (!source && source_length != 0))
        return PATCH_ERR_INVALID;
    if (!patch_buffer_grow(out, source_length ? source_length : 1))
        return source_length > out->limit ? PATCH_ERR_TOO_LARGE : PATCH_ERR_NO_MEMORY;
    if (source_length)
        std::memcpy(out->data, source, size_t(source_length));
    out->length = source_length;

    const uint64_t marker = std::strlen(rules->end_marker);
    const uint64_t header = rules->offset_bytes + 2;
    uint64_t pos = 5;
    for (;;) {
        const uint64_t left = patch_length - pos;
        const uint8_t *rec = patch + pos;
        // The marker wins over a record whose offset spells it.
        if (left >= marker && std::memcmp(rec, rules->end_marker, size_t(marker)) == 0) {
            if (!rules->truncation)
                return PATCH_OK;
            const uint64_t rest = left - marker;
            if (rest == 3) {
                const uint64_t size = big_endian(rec + marker, 3);
                // A cut to nothing leaves no ROM to run: no patch means that.
                if (size == 0)
                    return PATCH_ERR_INVALID;
                if (size < out->length) {
                    // Keep the buffer's promise that bytes past the length are zero.
                    std::memset(out->data + size, 0, size_t(out->length - size));
                    out->length = size;
                }
                return PATCH_OK;
            }
            return rest == 0 ? PATCH_OK : PATCH_ERR_INVALID;
        }
        // After a whole record, too little for another offset: the marker is
        // all that can be missing.
        if (rules->marker_optional && pos > 5 && left < rules->offset_bytes)
            return PATCH_OK;
        // Cut short: a record without its header, or no end marker.
        if (left < header)
            return PATCH_ERR_INVALID;
        const uint64_t offset = big_endian(rec, rules->offset_bytes);
        const uint64_t size = big_endian(rec + rules->offset_bytes, 2);
        pos += header;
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
            const uint64_t count = big_endian(patch + pos, 2);
            const uint8_t value = patch[pos + 2];
            // A run of nothing is no record a patch maker writes.
            if (count == 0 && !rules->empty_runs)
                return PATCH_ERR_INVALID;
            if (const int code = reach(out, offset + count))
                return code;
            std::memset(out->data + offset, value, size_t(count));
            pos += 3;
        }
    }
}
