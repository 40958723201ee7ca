// Raw DEFLATE (RFC 1951) into a buffer of known size. Symbols are decoded bit
// by bit against the per-length counts of a canonical code: small and simple,
// with no lookup tables to build per block.
#include "mods/mod_archive.h"

namespace {

// Indexed by the length symbol minus 257; the extra bits read after the symbol are added to the
// base. Symbol 266 gives index 9, so base 13 plus one extra bit: a length of 13 or 14.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by the distance symbol itself. Symbol 10 has base 33 and four extra bits, so it covers
// 33 to 48; the last one reaches 24577 + 8191 = 32768. No base is 0, so a match always points at
// least one byte back.
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// A dynamic block sends its code length lengths in this order and may stop early; the entries it
// leaves out stay 0, meaning unused.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The next unread bit is bit 0 of acc_, and everything above the low bits_ bits is zero. ensure
// ORs new bytes in at that height, so every method that consumes bits must shift acc_ and lower
// bits_ together.
class bit_reader {
public:
    bit_reader(const uint8_t *data, std::size_t length) : data_(data), length_(length) {}

    // Takes `count` (at most 32) bits, least significant first.
    bool take(unsigned count, uint32_t &value) {
        if (count == 0) {
            value = 0;
            return true;
        }
        if (!ensure(count))
            return false;
        value = static_cast<uint32_t>(acc_ & ((uint64_t(1) << count) - 1));
        acc_ >>= count;
        bits_ -= count;
        return true;
    }

    // Decodes one symbol of a canonical code, one bit at a time.
    bool decode(const inflate_table &table, uint16_t &symbol) {
        // The result is ignored because a valid last symbol may be shorter than 15 bits. The loop
        // below fails only when it runs out of bits in the middle of a code.
        ensure(15); // best effort: near the end fewer bits may remain
        uint32_t code = 0;  // bits read so far, first bit most significant
        uint32_t first = 0; // first code of the current length
        uint32_t index = 0; // index of that code's symbol
        for (unsigned len = 1; len <= 15; ++len) {
            if (bits_ == 0 && !ensure(1))
                return false;
            code |= static_cast<uint32_t>(acc_ & 1);
            acc_ >>= 1;
            --bits_;
            uint32_t count = table.counts[len];
            // code is never below first here: a code that did not match was at least first +
            // count, and both sides are then doubled. With the fixed literal table, length 7 holds
            // 24 codes, so length 8 starts at first = (0 + 24) << 1 = 48 and index = 24; code 113
            // then gives entry 24 + 65 = 89, which is literal 65.
            if (code - first < count) {
                uint32_t at = index + (code - first);
                if (at >= table.symbols.size())
                    return false;
                symbol = table.symbols[at];
                return true;
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        // Fifteen bits matched nothing: the code is incomplete and the input used one of its
        // unassigned patterns.
        return false;
    }

    // After align_to_byte: copies whole bytes, first those still held in the
    // accumulator, then straight from the input.
    bool copy_bytes(uint8_t *dst, std::size_t count) {
        while (count && bits_ >= 8) {
            *dst++ = static_cast<uint8_t>(acc_);
            acc_ >>= 8;
            bits_ -= 8;
            --count;
        }
        // If bytes are still wanted here the accumulator is empty, since it held whole bytes only,
        // so pos_ is exactly the next unread byte. Comparing with the remainder avoids an overflow
        // in pos_ + count.
        if (count > length_ - pos_)
            return false;
        for (std::size_t i = 0; i < count; ++i)
            dst[i] = data_[pos_ + i];
        pos_ += count;
        return true;
    }

    void align_to_byte() {
        unsigned drop = bits_ % 8;
        acc_ >>= drop;
        bits_ -= drop;
    }

private:
    // Tops the accumulator up to at least 57 bits while input remains.
    bool ensure(unsigned count) {
        // At 56 bits or fewer a whole byte still fits into the 64-bit accumulator.
        while (bits_ <= 56 && pos_ < length_) {
            acc_ |= uint64_t(data_[pos_++]) << bits_;
            bits_ += 8;
        }
        return bits_ >= count;
    }

    const uint8_t *data_;
    std::size_t length_;
    std::size_t pos_ = 0;
    uint64_t acc_ = 0;
    unsigned bits_ = 0;
};

// The code lengths of block type 1, which the format fixes. Symbols 286, 287 and distances 30, 31
// get codes only to complete the set; codes() refuses them when they turn up.
struct fixed_tables {
    inflate_table literal, distance;
    fixed_tables() {
        uint8_t lengths[288];
        for (int i = 0; i < 144; ++i) lengths[i] = 8;
        for (int i = 144; i < 256; ++i) lengths[i] = 9;
        for (int i = 256; i < 280; ++i) lengths[i] = 7;
        for (int i = 280; i < 288; ++i) lengths[i] = 8;
        inflate_build_table(lengths, 288, literal);
        uint8_t dist[32];
        for (uint8_t &d : dist) d = 5;
        inflate_build_table(dist, 32, distance);
    }
};

const fixed_tables &fixed() {
    // Built on the first fixed block and shared by all later calls; the language makes this
    // initialisation happen once even across threads.
    static const fixed_tables tables;
    return tables;
}

// Decodes one stream into out_. The buffer gets its full size before decoding, so dst_ stays valid
// throughout and each writer checks produced_ against expected_ before it stores.
class inflater {
public:
    inflater(const uint8_t *data, std::size_t length, uint64_t expected, std::vector<uint8_t> &out)
        : in_(data, length), expected_(expected), out_(out) {}

    bool run() {
        out_.clear();
        out_.resize(static_cast<std::size_t>(expected_));
        dst_ = out_.data();
        bool ok = blocks();
        // On failure the caller is left with just the bytes decoded so far. Success needs a clean
        // final block and exactly the expected size; a short result fails too.
        out_.resize(static_cast<std::size_t>(produced_));
        return ok && produced_ == expected_;
    }

private:
    bool blocks() {
        for (;;) {
            uint32_t final_block = 0, type = 0;
            if (!in_.take(1, final_block) || !in_.take(2, type))
                return false;
            bool ok = false;
            switch (type) {
            case 0: ok = stored(); break;
            case 1: ok = codes(fixed().literal, fixed().distance); break;
            case 2: ok = dynamic(); break;
            default: return false;
            }
            if (!ok)
                return false;
            if (final_block)
                return true;
        }
    }

    bool stored() {
        in_.align_to_byte();
        uint32_t len = 0, nlen = 0;
        // The second field is the complement of the first, and two 16-bit values add up to 0xFFFF
        // only when that holds.
        if (!in_.take(16, len) || !in_.take(16, nlen) || len + nlen != 0xFFFF)
            return false;
        if (produced_ + len > expected_)
            return false;
        if (!in_.copy_bytes(dst_ + produced_, len))
            return false;
        produced_ += len;
        return true;
    }

    bool dynamic() {
        uint32_t hlit = 0, hdist = 0, hclen = 0;
        if (!in_.take(5, hlit) || !in_.take(5, hdist) || !in_.take(4, hclen))
            return false;
        hlit += 257;
        hdist += 1;
        hclen += 4;
        uint8_t cl_lengths[19] = {};
        for (uint32_t i = 0; i < hclen; ++i) {
            uint32_t v = 0;
            if (!in_.take(3, v))
                return false;
            cl_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(v);
        }
        inflate_table cl_table;
        if (!inflate_build_table(cl_lengths, 19, cl_table))
            return false;

        // Room for the largest counts the header can state: 31 + 257 = 288 literal/length entries
        // and 31 + 1 = 32 distance entries.
        uint8_t lengths[288 + 32] = {};
        const uint32_t total = hlit + hdist;
        uint32_t n = 0;
        // Both sets are read as one run, so a repeat may start in the literal lengths and end in
        // the distance lengths. They are split at hlit only afterwards.
        while (n < total) {
            uint16_t sym = 0;
            if (!in_.decode(cl_table, sym))
                return false;
            if (sym < 16) {
                lengths[n++] = static_cast<uint8_t>(sym);
                continue;
            }
            uint8_t repeat_value = 0;
            uint32_t repeat = 0, extra = 0;
            // 16 repeats the previous length 3 to 6 times and so needs one before it; 17 writes 3
            // to 10 zeros and 18 writes 11 to 138.
            if (sym == 16) {
                if (n == 0)
                    return false;
                repeat_value = lengths[n - 1];
                if (!in_.take(2, extra))
                    return false;
                repeat = 3 + extra;
            } else if (sym == 17) {
                if (!in_.take(3, extra))
                    return false;
                repeat = 3 + extra;
            } else if (sym == 18) {
                if (!in_.take(7, extra))
                    return false;
                repeat = 11 + extra;
            } else {
                return false;
            }
            if (n + repeat > total)
                return false;
            while (repeat--)
                lengths[n++] = repeat_value;
        }
        inflate_table literal, distance;
        if (!inflate_build_table(lengths, hlit, literal) || !inflate_build_table(lengths + hlit, hdist, distance))
            return false;
        return codes(literal, distance);
    }

    bool codes(const inflate_table &literal, const inflate_table &distance) {
        for (;;) {
            uint16_t sym = 0;
            if (!in_.decode(literal, sym))
                return false;
            if (sym < 256) {
                if (produced_ >= expected_)
                    return false;
                dst_[produced_++] = static_cast<uint8_t>(sym);
                continue;
            }
            if (sym == 256)
                return true;
            sym -= 257;
            if (sym >= 29)
                return false;
            uint32_t extra = 0;
            if (!in_.take(kLengthExtra[sym], extra))
                return false;
            uint64_t len = kLengthBase[sym] + extra;
            uint16_t dsym = 0;
            if (!in_.decode(distance, dsym) || dsym >= 30)
                return false;
            if (!in_.take(kDistExtra[dsym], extra))
                return false;
            uint64_t dist = kDistBase[dsym] + extra;
            // A match may reach back into earlier blocks, as all output sits in one buffer, but
            // not before its start. With one byte written, distance 1 and length 5 repeat that
            // byte five times.
            if (dist > produced_ || produced_ + len > expected_)
                return false;
            // Byte by byte: an overlapping match repeats what it just wrote.
            const uint8_t *src = dst_ + (produced_ - dist);
            uint8_t *to = dst_ + produced_;
            for (uint64_t i = 0; i < len; ++i)
                to[i] = src[i];
            produced_ += len;
        }
    }

    bit_reader in_;
    uint64_t expected_;
    std::vector<uint8_t> &out_;
    uint8_t *dst_ = nullptr;
    uint64_t produced_ = 0;
};

} // namespace

// Turns code lengths into counts per length plus the symbols sorted by length, then by value,
// which is the order decode() indexes. Lengths {2, 1, 3, 3} give the symbols 1, 0, 2, 3 with the
// codes 0, 10, 110, 111. When it returns false the table may be half filled and must not be used.
bool inflate_build_table(const uint8_t *lengths, std::size_t count, inflate_table &table) {
    for (uint16_t &c : table.counts)
        c = 0;
    table.symbols.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if (lengths[i] > 15)
            return false;
        ++table.counts[lengths[i]];
    }
    if (table.counts[0] == count)
        return false;
    // Codes still free at each length: every unused prefix splits in two, then this length takes
    // its share. Below zero, more codes are claimed than exist. For {2, 1, 3, 3} it runs 1, 1, 0;
    // a remainder above zero is accepted, and decode() rejects the unassigned patterns.
    int available = 1;
    for (int len = 1; len <= 15; ++len) {
        available = available * 2 - table.counts[len];
        if (available < 0)
            return false;
    }
    // Where each length's symbols begin in the sorted list; unused symbols are not stored, so
    // length 1 starts at 0. The entries then advance as symbols are placed.
    uint16_t offsets[16] = {};
    for (int len = 1; len < 15; ++len)
        offsets[len + 1] = static_cast<uint16_t>(offsets[len] + table.counts[len]);
    table.symbols.resize(count - table.counts[0]);
    for (std::size_t i = 0; i < count; ++i)
        if (lengths[i] != 0)
            table.symbols[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
    return true;
}

// Input left over after the final block is not looked at and does not cause a failure.
bool inflate_raw(const uint8_t *data, std::size_t length, uint64_t expected_size, std::vector<uint8_t> &out) {
    inflater run(data, length, expected_size, out);
    return run.run();
}
