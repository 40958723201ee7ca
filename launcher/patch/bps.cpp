// BPS: "BPS1", the source, target and metadata sizes as variable-length
// numbers, the metadata, the actions, and a footer of the source, target
// and patch CRC-32s. The checks run in a fixed order, the cheap whole-file
// ones (patch and source checksums) before any action.
#include "launcher/hash/launcher_hash.h"
#include "launcher/patch/launcher_patch.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t k_footer = 12;

uint32_t little_endian32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Reads the patch body, never into the footer.
struct Reader {
    const uint8_t *patch;
    size_t pos;
    size_t end;

    bool number(uint64_t *value)
    {
        uint64_t v = 0, shift = 1;
        for (;;) {
            if (pos >= end)
                return false;
            uint8_t byte = patch[pos++];
            uint64_t part;
            if (__builtin_mul_overflow(uint64_t(byte & 0x7F), shift, &part) || __builtin_add_overflow(v, part, &v))
                return false;
            if (byte & 0x80)
                break;
            if (__builtin_mul_overflow(shift, uint64_t(128), &shift) || __builtin_add_overflow(v, shift, &v))
                return false;
        }
        *value = v;
        return true;
    }
};

} // namespace

extern "C" int bps_patch_apply(const uint8_t *source, size_t source_length, const uint8_t *patch,
                               size_t patch_length, uint8_t **out, size_t *out_length)
{
    return bps_patch_apply_capped(source, source_length, patch, patch_length, LAUNCHER_PATCH_OUTPUT_LIMIT, out,
                                  out_length);
}

extern "C" int bps_patch_apply_capped(const uint8_t *source, size_t source_length, const uint8_t *patch,
                                      size_t patch_length, uint64_t cap, uint8_t **out, size_t *out_length)
{
    if (!out || !out_length || !patch || (!source && source_length))
        return 0;
    if (patch_length < 19 || std::memcmp(patch, "BPS1", 4) != 0)
        return 0;
    const size_t footer = patch_length - k_footer;
    if (launcher_crc32(patch, patch_length - 4) != little_endian32(patch + patch_length - 4))
        return 0;
    if (launcher_crc32(source, source_length) != little_endian32(patch + footer))
        return 0;

    Reader in{patch, 4, footer};
    uint64_t source_size, target_size, metadata_size;
    if (!in.number(&source_size) || !in.number(&target_size) || !in.number(&metadata_size))
        return 0;
    if (source_size != source_length || metadata_size > footer - in.pos)
        return 0;
    in.pos += static_cast<size_t>(metadata_size);
    if (target_size > cap || target_size > LAUNCHER_PATCH_OUTPUT_LIMIT)
        return 0;

    uint8_t *target = static_cast<uint8_t *>(std::malloc(target_size ? static_cast<size_t>(target_size) : 1));
    if (!target)
        return 0;
    // Both cursors are signed so a move below 0 shows up as such.
    int64_t source_cursor = 0, target_cursor = 0;
    uint64_t written = 0;
    bool ok = true;
    while (ok && written < target_size) {
        uint64_t n;
        if (!in.number(&n)) {
            ok = false;
            break;
        }
        const unsigned command = unsigned(n & 3);
        const uint64_t length = (n >> 2) + 1;
        if (length > target_size - written) {
            ok = false;
            break;
        }
        switch (command) {
        case 0: // source read: the source bytes at the output position
            ok = written <= source_length && length <= source_length - written;
            if (ok)
                std::memcpy(target + written, source + written, static_cast<size_t>(length));
            break;
        case 1: // target read: literal bytes from the patch
            ok = length <= in.end - in.pos;
            if (ok) {
                std::memcpy(target + written, patch + in.pos, static_cast<size_t>(length));
                in.pos += static_cast<size_t>(length);
            }
            break;
        default: { // 2 source copy, 3 target copy: a relative move of that cursor
            uint64_t d;
            int64_t &cursor = command == 2 ? source_cursor : target_cursor;
            if (!in.number(&d) || (d >> 1) > uint64_t(INT64_MAX)) {
                ok = false;
                break;
            }
            const int64_t move = int64_t(d >> 1);
            if ((d & 1) ? __builtin_sub_overflow(cursor, move, &cursor) : __builtin_add_overflow(cursor, move, &cursor)) {
                ok = false;
                break;
            }
            // Byte by byte: a target copy may read what this run just wrote.
            for (uint64_t i = 0; i < length; ++i) {
                const uint64_t limit = command == 2 ? source_length : written + i;
                if (cursor < 0 || uint64_t(cursor) >= limit) {
                    ok = false;
                    break;
                }
                target[written + i] = command == 2 ? source[cursor] : target[cursor];
                ++cursor;
            }
            break;
        }
        }
        if (ok)
            written += length;
    }
    if (ok)
        ok = in.pos == footer && launcher_crc32(target, static_cast<size_t>(target_size)) ==
                                     little_endian32(patch + patch_length - 8);
    if (!ok) {
        std::free(target);
        return 0;
    }
    *out = target;
    *out_length = static_cast<size_t>(target_size);
    return 1;
}
