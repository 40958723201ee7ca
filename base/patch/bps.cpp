// BPS: "BPS1", variable-length numbers, the four copy actions and a trailer
// of source, target and patch CRC-32s.
#include "base/patch/rom_patch.h"

#include "base/hash/hash.h"

#include <cstring>

namespace {

// Rebuilds a target file from a source and a patch, checking each length and offset before it is
// used. The patch's own checksum comes first, then the source's size and checksum, then the output
// limit, and only then is memory asked for. A single loop decodes commands through Reader and
// appends to the target, while two copy positions, moved by signed offsets, carry over from one
// command to the next. The target's checksum decides the final result.
uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Reads the patch body up to (not into) the trailer.
struct Reader {
    const uint8_t *patch;
    uint64_t pos;
    uint64_t end; // start of the trailer

    // Seven bits per byte, lowest group first; a set high bit ends the number. Adding shift after
    // each continued byte gives every value one encoding: 0xFF is 127, 0x00 0x80 is 128 and 0x00
    // 0x81 is 256.
    bool number(uint64_t *value) {
        uint64_t v = 0, shift = 1;
        for (;;) {
            if (pos >= end)
                return false;
            const uint8_t byte = patch[pos++];
            v += uint64_t(byte & 0x7F) * shift;
            if (byte & 0x80)
                break;
            shift <<= 7;
            // Allows nine bytes at most, which keeps the sum within 64 bits.
            if (shift > (uint64_t(1) << 56))
                return false;
            v += shift;
        }
        *value = v;
        return true;
    }

    // Lowest bit the sign (1 negative), the rest the magnitude.
    bool signed_offset(uint64_t *magnitude, bool *negative) {
        uint64_t n;
        if (!number(&n))
            return false;
        *negative = (n & 1) != 0;
        *magnitude = n >> 1;
        return true;
    }
};

// Moves a position by a signed offset within [0, bound]; false when it leaves that range.
bool move(uint64_t *position, uint64_t magnitude, bool negative, uint64_t bound) {
    // Needs *position <= bound on entry, or the subtraction below would wrap. Landing exactly on
    // bound is accepted.
    if (negative) {
        if (magnitude > *position)
            return false;
        *position -= magnitude;
    } else {
        if (magnitude > bound - *position)
            return false;
        *position += magnitude;
    }
    return true;
}

} // namespace

extern "C" int patch_bps_into(const uint8_t *source, uint64_t source_length, const uint8_t *patch,
                              uint64_t patch_length, patch_buffer *out) {
    // Sixteen bytes hold the four skipped at the start and the twelve of the trailer, so the
    // subtractions below cannot wrap.
    if (!patch || patch_length < 16 || (!source && source_length != 0))
        return PATCH_ERR_INVALID;
    const uint64_t trailer = patch_length - 12;
    const uint32_t source_crc = le32(patch + trailer);
    const uint32_t target_crc = le32(patch + trailer + 4);
    const uint32_t patch_crc = le32(patch + trailer + 8);
    if (crc32_buffer(patch, patch_length - 4) != patch_crc)
        return PATCH_ERR_INVALID;

    Reader in{patch, 4, trailer};
    uint64_t source_size, target_size, metadata_size;
    if (!in.number(&source_size) || !in.number(&target_size) || !in.number(&metadata_size))
        return PATCH_ERR_INVALID;
    if (metadata_size > trailer - in.pos)
        return PATCH_ERR_INVALID;
    if (source_length != source_size || crc32_buffer(source, source_length) != source_crc)
        return PATCH_ERR_WRONG_SOURCE;
    if (target_size > out->limit)
        return PATCH_ERR_TOO_LARGE;
    if (!patch_buffer_grow(out, target_size ? target_size : 1))
        return PATCH_ERR_NO_MEMORY;
    // Set before any byte is decoded, so after a later error the length covers incomplete data: go
    // by the return code.
    out->length = target_size;
    in.pos += metadata_size;

    uint8_t *target = out->data;
    uint64_t output = 0, source_pos = 0, target_pos = 0;
    while (in.pos < in.end) {
        uint64_t n;
        if (!in.number(&n))
            return PATCH_ERR_INVALID;
        // For example, n = 13 gives action 1 and length 4. A length is never zero.
        const unsigned action = unsigned(n & 3);
        const uint64_t length = (n >> 2) + 1;
        if (length > target_size - output)
            return PATCH_ERR_INVALID;
        switch (action) {
        case 0: // SourceRead: the source byte at the same position
            // The target may outgrow the source, so output is tested first to keep the subtraction
            // from wrapping.
            if (output > source_length || length > source_length - output)
                return PATCH_ERR_INVALID;
            std::memcpy(target + output, source + output, size_t(length));
            break;
        case 1: // TargetRead: literal bytes from the patch
            if (length > in.end - in.pos)
                return PATCH_ERR_INVALID;
            std::memcpy(target + output, patch + in.pos, size_t(length));
            in.pos += length;
            break;
        case 2: { // SourceCopy
            uint64_t magnitude;
            bool negative;
            if (!in.signed_offset(&magnitude, &negative) ||
                !move(&source_pos, magnitude, negative, source_length) || length > source_length - source_pos)
                return PATCH_ERR_INVALID;
            std::memcpy(target + output, source + source_pos, size_t(length));
            source_pos += length;
            break;
        }
        default: { // TargetCopy: byte by byte, so an overlap repeats data
            uint64_t magnitude;
            bool negative;
            // move() accepts a position equal to output, where nothing is written yet, hence the
            // extra test. With output 5, position 4 and length 3, target[4] is repeated three
            // times.
            if (!in.signed_offset(&magnitude, &negative) || !move(&target_pos, magnitude, negative, output) ||
                target_pos >= output)
                return PATCH_ERR_INVALID;
            for (uint64_t i = 0; i < length; ++i)
                target[output + i] = target[target_pos++];
            break;
        }
        }
        output += length;
    }
    // The commands may run out before the target is full.
    if (output != target_size)
        return PATCH_ERR_INVALID;
    if (crc32_buffer(target, target_size) != target_crc)
        return PATCH_ERR_CHECKSUM;
    return PATCH_OK;
}
