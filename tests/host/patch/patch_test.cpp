// IPS and BPS: patches from generators written here, applied and compared;
// crafted patches for every error code; truncated and damaged patches must
// fail cleanly (the suite also runs under ASan, which catches stray reads).
#include "base/hash/hash.h"
#include "host/patch/patch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

// Huge allocations must come back as null (code 5), not stop the program.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using Bytes = std::vector<uint8_t>;

// null_output is kept apart from data because an empty data vector alone cannot tell a refused
// patch from a non-null image of zero bytes.
struct Result {
    int code;
    Bytes data;
    bool null_output;
};

// Each call works on its own heap copies and frees them before returning, so a Result owns all its
// data. An empty input still gets a one-byte block: malloc(0) may return null, and a null source
// is a different case, tested separately in DispatchAndErrorTexts.
Result run_patch(const Bytes &source, const Bytes &patch, uint64_t limit = 16u << 20) {
    // Exact-size heap copies, so any read past the end is caught.
    auto *src = static_cast<uint8_t *>(std::malloc(source.size() ? source.size() : 1));
    auto *pat = static_cast<uint8_t *>(std::malloc(patch.size() ? patch.size() : 1));
    // data() of an empty vector may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (!source.empty())
        std::memcpy(src, source.data(), source.size());
    if (!patch.empty())
        std::memcpy(pat, patch.data(), patch.size());
    // Both outputs start with values that no correct call leaves behind, so a patch_apply that
    // returns an error without resetting them cannot pass for one that set null and 0.
    uint8_t *out = reinterpret_cast<uint8_t *>(1);
    uint64_t out_len = 99;
    Result r;
    r.code = patch_apply(src, source.size(), pat, patch.size(), limit, &out, &out_len);
    r.null_output = out == nullptr;
    if (out)
        r.data.assign(out, out + out_len);
    else
        EXPECT_EQ(out_len, 0u);
    // The image belongs to the caller and is released with free, which also accepts the null of a
    // failed call. It must come after the copy into r.data.
    std::free(out);
    std::free(src);
    std::free(pat);
    return r;
}

// Writes the lowest `bytes` bytes of v, highest first: put_be(b, 0x1234, 3) appends 00 12 34.
// Higher bits are dropped without notice, so callers must keep offsets and sizes within their
// fields.
void put_be(Bytes &b, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// Lowest byte first, as the BPS trailer stores its CRCs: 0x11223344 becomes 44 33 22 11.
void put_le32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// ---- An IPS generator ---------------------------------------------------

void ips_record(Bytes &p, uint64_t offset, const uint8_t *data, size_t n) {
    // n must be between 1 and 0xFFFF. A size of 0 is how a run record is marked, so an empty data
    // record would be read as a run.
    put_be(p, offset, 3);
    put_be(p, n, 2);
    p.insert(p.end(), data, data + n);
}

// The zero size field announces a run; a two-byte count and the fill byte follow. The record takes
// 8 bytes whatever the count, which must be 1 to 0xFFFF.
void ips_run(Bytes &p, uint64_t offset, size_t count, uint8_t value) {
    put_be(p, offset, 3);
    put_be(p, 0, 2);
    put_be(p, count, 2);
    p.push_back(value);
}

// Walks the target and writes a record for each stretch that differs from the source. Positions
// beyond the source's end count as different, so growth is always spelled out, even where the new
// bytes are zero.
Bytes make_ips(const Bytes &source, const Bytes &target) {
    Bytes p = {'P', 'A', 'T', 'C', 'H'};
    size_t i = 0;
    auto differs = [&](size_t k) { return k >= source.size() || source[k] != target[k]; };
    while (i < target.size()) {
        if (!differs(i)) {
            ++i;
            continue;
        }
        // An offset spelling "EOF" would end the patch: start one byte earlier.
        if (i == 0x454F46)
            --i;
        // `end == i` takes the first byte without comparing it. After the step back from the "EOF"
        // offset that byte may be unchanged, and without this the stretch would be empty and the
        // loop would never advance. The 0xFFFF cap keeps the length within the two-byte size
        // field.
        size_t end = i;
        while (end < target.size() && end - i < 0xFFFF && (differs(end) || end == i))
            ++end;
        // Only a run that starts at i is looked for; one that begins later in the stretch is
        // written as plain data.
        size_t run = 1;
        while (i + run < end && target[i + run] == target[i])
            ++run;
        // Eight equal bytes cost 8 bytes as a run but 13 as a data record. After a run, i moves
        // only past the run, and the rest of the stretch is examined again by the outer loop.
        if (run >= 8) {
            ips_run(p, i, run, target[i]);
            i += run;
        } else {
            ips_record(p, i, target.data() + i, end - i);
            i = end;
        }
    }
    // Records can only overwrite or extend, so a shorter target needs the three-byte size after
    // "EOF". An 8-byte source cut to 3 bytes ends in "EOF" 00 00 03.
    p.insert(p.end(), {'E', 'O', 'F'});
    if (target.size() < source.size())
        put_be(p, target.size(), 3);
    return p;
}

// ---- A BPS generator ----------------------------------------------------

void bps_number(Bytes &b, uint64_t v) {
    // Seven bits per byte, lowest group first, with the high bit set on the last byte. So 0 is 80,
    // 127 is FF, and 300 is 2C 81: the low bits give 0x2C, the remaining 2 is reduced to 1, and 1
    // is written as the final byte.
    for (;;) {
        const uint8_t x = v & 0x7F;
        v >>= 7;
        if (v == 0) {
            b.push_back(0x80 | x);
            return;
        }
        b.push_back(x);
        // Taking one off for each further byte gives every value a single spelling. 128 leaves 1
        // after its first byte, which drops to 0, so it is written 00 80; a reader has to add the
        // same amount back.
        --v;
    }
}

// The sign sits in the lowest bit and the magnitude above it: -1 becomes 3 (byte 83) and 5 becomes
// 10 (byte 8A).
void bps_signed(Bytes &b, int64_t delta) {
    bps_number(b, (uint64_t(delta < 0 ? -delta : delta) << 1) | (delta < 0 ? 1 : 0));
}

// The two low bits hold the action: 0 SourceRead, 1 TargetRead, 2 SourceCopy, 3 TargetCopy. The
// length is stored less one, so it must be at least 1; 0 would wrap round. A TargetCopy of 10 is 9
// * 4 + 3 = 39, byte A7.
void bps_action(Bytes &b, unsigned action, uint64_t length) { bps_number(b, ((length - 1) << 2) | action); }

// Appends the 12-byte trailer: source CRC, target CRC, patch CRC. The order matters because the
// last one covers everything before it, the other two CRCs included. The body is taken by value,
// so a caller can go on using its own.
Bytes bps_finish(Bytes body, const Bytes &source, const Bytes &target) {
    put_le32(body, crc32_buffer(source.data(), source.size()));
    put_le32(body, crc32_buffer(target.data(), target.size()));
    put_le32(body, crc32_buffer(body.data(), body.size()));
    return body;
}

// The sizes are only written down, not checked against any data, so tests can announce a target of
// 2^60 bytes or a metadata length that is not there.
Bytes bps_head(uint64_t source_size, uint64_t target_size, const std::string &metadata = "") {
    Bytes b = {'B', 'P', 'S', '1'};
    bps_number(b, source_size);
    bps_number(b, target_size);
    bps_number(b, metadata.size());
    b.insert(b.end(), metadata.begin(), metadata.end());
    return b;
}

// Greedy encoder using all four actions: same-place source runs, copies of
// 8-byte matches anywhere in the source, repeats of the previous target byte,
// and literals.
Bytes make_bps(const Bytes &source, const Bytes &target) {
    Bytes b = bps_head(source.size(), target.size(), "generated");
    std::unordered_map<uint64_t, size_t> index;
    // Reads eight bytes through memcpy, so p needs no alignment. The number depends on the
    // machine's byte order, which is harmless because keys are only compared with each other.
    // Callers must make sure eight bytes are available.
    auto key = [](const uint8_t *p) {
        uint64_t k;
        std::memcpy(&k, p, 8);
        return k;
    };
    // emplace keeps the first position of a repeated key. A source shorter than eight bytes leaves
    // the index empty, and SourceCopy is then never chosen.
    for (size_t i = 0; i + 8 <= source.size(); ++i)
        index.emplace(key(source.data() + i), i);
    // source_pos and target_pos mirror the two running offsets a decoder keeps for SourceCopy and
    // TargetCopy. Each moves only with its own action; SourceRead and literals leave both alone.
    size_t out = 0, source_pos = 0, target_pos = 0, literal = 0;
    // Literals are only counted while out advances, and the pending ones are target bytes out -
    // literal to out - 1. Every other action must flush first, before it moves out, or the
    // literals would land in the wrong place or be taken from the wrong bytes.
    auto flush = [&] {
        if (literal == 0)
            return;
        bps_action(b, 1, literal);
        b.insert(b.end(), target.begin() + long(out - literal), target.begin() + long(out));
        literal = 0;
    };
    while (out < target.size()) {
        size_t same = 0;
        while (out + same < target.size() && out + same < source.size() && source[out + same] == target[out + same])
            ++same;
        // SourceRead carries no offset because it reads the source at the current output position.
        // Matches of fewer than four bytes are left to the other actions.
        if (same >= 4) {
            flush();
            bps_action(b, 0, same);
            out += same;
            continue;
        }
        if (out + 8 <= target.size()) {
            auto it = index.find(key(target.data() + out));
            if (it != index.end()) {
                size_t len = 0;
                while (out + len < target.size() && it->second + len < source.size() &&
                       source[it->second + len] == target[out + len])
                    ++len;
                flush();
                bps_action(b, 2, len);
                // The offset is relative to the end of the previous SourceCopy, so it can be
                // negative. After a first copy of 20 bytes from 100, source_pos is 120, and a copy
                // from 50 is written as -70.
                bps_signed(b, int64_t(it->second) - int64_t(source_pos));
                source_pos = it->second + len;
                out += len;
                continue;
            }
        }
        if (out > 0) {
            size_t rep = 0;
            while (out + rep < target.size() && target[out + rep] == target[out - 1])
                ++rep;
            // The copy starts one byte behind the output and overlaps it, so it reads bytes it has
            // just written and repeats a single value. With out at 100 and rep 10 it reads from
            // 99, and target_pos ends at 109. That sum uses the old out, so it must come before
            // out moves.
            if (rep >= 6) {
                flush();
                bps_action(b, 3, rep);
                bps_signed(b, int64_t(out - 1) - int64_t(target_pos));
                target_pos = out - 1 + rep;
                out += rep;
                continue;
            }
        }
        ++literal;
        ++out;
    }
    // Literals at the very end have no following action to flush them, and the output would fall
    // short of the announced size.
    flush();
    return bps_finish(b, source, target);
}

Bytes random_bytes(std::mt19937 &rng, size_t n) {
    Bytes b(n);
    for (auto &x : b)
        x = uint8_t(rng());
    return b;
}

// A target derived from the source the way hacks change ROMs.
Bytes mutate(std::mt19937 &rng, const Bytes &source) {
    Bytes t = source;
    const int edits = 1 + int(rng() % 12);
    for (int e = 0; e < edits; ++e) {
        // An earlier edit may have emptied t, and a remainder by zero must be avoided. Position 0
        // is then still valid for insert, erase and fill.
        const size_t at = t.empty() ? 0 : rng() % t.size();
        switch (rng() % 6) {
        case 0: // scattered bytes
            for (int k = 0; k < 20 && !t.empty(); ++k)
                t[rng() % t.size()] = uint8_t(rng());
            break;
        case 1: { // insert new data
            const Bytes ins = random_bytes(rng, rng() % 300);
            t.insert(t.begin() + long(at), ins.begin(), ins.end());
            break;
        }
        case 2: // delete
            // The end is clamped to t.size(), so a deletion near the end takes only what is there.
            t.erase(t.begin() + long(at), t.begin() + long(std::min(t.size(), at + rng() % 200)));
            break;
        case 3: { // fill (runs)
            const size_t n = std::min(t.size() - at, size_t(rng() % 400));
            std::fill(t.begin() + long(at), t.begin() + long(at + n), uint8_t(rng()));
            break;
        }
        case 4: { // move a block from elsewhere in the source
            if (source.size() < 64)
                break;
            const size_t from = rng() % (source.size() - 64);
            const size_t n = std::min(source.size() - from, size_t(64 + rng() % 500));
            // Source bytes at a new position are what make_bps finds through its eight-byte index,
            // so this edit is the one that leads it to SourceCopy.
            t.insert(t.begin() + long(at), source.begin() + long(from), source.begin() + long(from + n));
            break;
        }
        default: // grow or shrink at the end
            if (rng() % 2)
                t.resize(t.size() + rng() % 3000, uint8_t(rng()));
            else
                t.resize(t.size() - std::min(t.size(), size_t(rng() % 1000)));
            break;
        }
    }
    return t;
}

} // namespace

// The seed is fixed and the generators share one rng, so adding or removing a draw anywhere
// changes all later rounds. ASSERT stops at the first bad round, whose number is in the message.
TEST(Patch, GeneratedPatchesReproduceTheirTargets) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 150; ++round) {
        const Bytes source = random_bytes(rng, 1 + rng() % 20000);
        const Bytes target = mutate(rng, source);
        const Result ips = run_patch(source, make_ips(source, target));
        ASSERT_EQ(ips.code, PATCH_OK) << "round " << round;
        // IPS cannot express a result shorter than the source when the patch
        // has to describe it with records only; EOF's size handles that.
        ASSERT_EQ(ips.data, target) << "IPS round " << round;
        const Result bps = run_patch(source, make_bps(source, target));
        ASSERT_EQ(bps.code, PATCH_OK) << "round " << round;
        ASSERT_EQ(bps.data, target) << "BPS round " << round;
    }
}

TEST(Patch, DispatchAndErrorTexts) {
    const Bytes src = {1, 2, 3};
    uint8_t *out = reinterpret_cast<uint8_t *>(1);
    uint64_t len = 5;
    const Bytes eof = {'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F'};
    // A null source is refused even with length 0, and the refusal must still overwrite the stale
    // pointer and length set above.
    EXPECT_EQ(patch_apply(nullptr, 0, eof.data(), eof.size(), 100, &out, &len), PATCH_ERR_INVALID);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(patch_apply(src.data(), 3, nullptr, 8, 100, &out, &len), PATCH_ERR_INVALID);
    EXPECT_EQ(patch_apply(src.data(), 3, eof.data(), eof.size(), 0, &out, &len), PATCH_ERR_INVALID);
    EXPECT_EQ(patch_apply(src.data(), 3, eof.data(), eof.size(), 100, nullptr, &len), PATCH_ERR_INVALID);
    // Seven bytes leave out the final F, so the end marker is incomplete.
    EXPECT_EQ(patch_apply(src.data(), 3, eof.data(), 7, 100, &out, &len), PATCH_ERR_INVALID);
    // The numbers 83 83 80 are well formed (3, 3 and 0), but only eight bytes follow where the
    // three CRCs need twelve.
    EXPECT_EQ(run_patch(src, {'B', 'P', 'S', '1', 0x83, 0x83, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}).code, PATCH_ERR_INVALID);
    EXPECT_EQ(run_patch(src, {'U', 'P', 'S', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).code, PATCH_ERR_INVALID);

    // The array index is the error code, so this also fixes the numeric values 0 to 5 and not just
    // the wording.
    const char *texts[] = {"ok",
                           "patch is not a valid IPS or BPS file",
                           "patch was made for a different source ROM",
                           "patched result failed its own checksum",
                           "patched result exceeds the size limit",
                           "out of memory"};
    for (int code = 0; code < 6; ++code)
        EXPECT_STREQ(patch_error_text(code), texts[code]);
    EXPECT_STREQ(patch_error_text(6), "unknown patch error");
    EXPECT_STREQ(patch_error_text(-1), "unknown patch error");
}

TEST(Patch, IpsRecordsRunsAndEof) {
    const Bytes src = {10, 11, 12, 13, 14, 15, 16, 17};
    const Bytes head = {'P', 'A', 'T', 'C', 'H'};
    // Adds the magic but no "EOF", so each case decides where the marker goes and what follows it.
    auto ips = [&](std::initializer_list<Bytes> parts) {
        Bytes p = head;
        for (const auto &part : parts)
            p.insert(p.end(), part.begin(), part.end());
        return p;
    };
    const Bytes eof = {'E', 'O', 'F'};
    // For an error the result stays empty, since run_patch copies nothing from a null output. The
    // limit applies to the end of a write: with 12, one byte at offset 11 fits and one at 12 does
    // not. The largest run ends at 0xFFFFFF + 0xFFFF = 16,842,750, above the 16,777,216 allowed.
    struct Case {
        const char *what;
        Bytes patch;
        int code;
        Bytes result;
        uint64_t limit = 1000;
    } cases[] = {
        {"only EOF: a copy", ips({eof}), PATCH_OK, src},
        {"record", ips({{0, 0, 2, 0, 2, 0xAA, 0xBB}, eof}), PATCH_OK, {10, 11, 0xAA, 0xBB, 14, 15, 16, 17}},
        {"record past the end leaves a zero gap", ips({{0, 0, 10, 0, 1, 0xCC}, eof}), PATCH_OK,
         {10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0xCC}},
        {"run", ips({{0, 0, 6, 0, 0, 0, 4, 0x77}, eof}), PATCH_OK, {10, 11, 12, 13, 14, 15, 0x77, 0x77, 0x77, 0x77}},
        {"EOF size cuts", ips({eof, {0, 0, 3}}), PATCH_OK, {10, 11, 12}},
        {"EOF size never lengthens", ips({eof, {0, 0, 20}}), PATCH_OK, src},
        // A cut to no bytes at all makes no image: refused, never an empty ROM.
        {"EOF size 0 is no image", ips({eof, {0, 0, 0}}), PATCH_ERR_INVALID, {}},
        {"EOF size 1 keeps one byte", ips({eof, {0, 0, 1}}), PATCH_OK, {10}},
        {"one byte after EOF", ips({eof, {0}}), PATCH_ERR_INVALID, {}},
        {"two bytes after EOF", ips({eof, {0, 0}}), PATCH_ERR_INVALID, {}},
        {"four bytes after EOF", ips({eof, {0, 0, 0, 1}}), PATCH_ERR_INVALID, {}},
        {"no EOF", ips({{0, 0, 1, 0, 1, 5}}), PATCH_ERR_INVALID, {}},
        {"no EOF, stray bytes", ips({{0, 0, 1, 0, 1, 5, 1, 2}}), PATCH_ERR_INVALID, {}},
        {"record header cut", ips({{0, 0, 1, 0}}), PATCH_ERR_INVALID, {}},
        {"record data cut", ips({{0, 0, 1, 0, 4, 1, 2, 3}}), PATCH_ERR_INVALID, {}},
        {"run of count 0", ips({{0, 0, 1, 0, 0, 0, 0, 9}, eof}), PATCH_ERR_INVALID, {}},
        // A record at offset $454F46 reads as "EOF": what follows is no size.
        {"record at $454F46", ips({{0x45, 0x4F, 0x46, 0, 2, 0xAA, 0xBB}, eof}), PATCH_ERR_INVALID, {}},
        {"record at $454F46, three bytes on", ips({{0x45, 0x4F, 0x46, 0, 1, 0xAA}}), PATCH_OK, src},
        {"run cut", ips({{0, 0, 1, 0, 0, 0, 2}}), PATCH_ERR_INVALID, {}},
        {"record past the limit", ips({{0, 0, 12, 0, 1, 1}, eof}), PATCH_ERR_TOO_LARGE, {}, 12},
        {"record ending at the limit", ips({{0, 0, 11, 0, 1, 1}, eof}), PATCH_OK,
         {10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 1}, 12},
        {"run past the limit", ips({{0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 1}, eof}), PATCH_ERR_TOO_LARGE, {},
         16u << 20},
        {"source above the limit", ips({eof}), PATCH_ERR_TOO_LARGE, {}, 7},
    };
    for (const auto &c : cases) {
        const Result r = run_patch(src, c.patch, c.limit);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.data, c.result) << c.what;
        EXPECT_EQ(r.null_output, c.code != PATCH_OK) << c.what;
    }
    // An empty source still gives a (zero-byte) image.
    const Result r = run_patch({}, ips({{0, 0, 0, 0, 0, 0, 3, 0x42}, eof}));
    EXPECT_EQ(r.code, PATCH_OK);
    // Offset 0, size 0, count 3, value 0x42: the run alone makes up the image.
    EXPECT_EQ(r.data, (Bytes{0x42, 0x42, 0x42}));
}

TEST(Patch, BpsChecksAndActions) {
    std::mt19937 rng(7);
    const Bytes source = random_bytes(rng, 4096);
    Bytes target = source;
    // One changed byte splits the source run in two, and the 904 bytes added below lie beyond the
    // source, where SourceRead cannot supply them.
    target[100] ^= 0xFF;
    target.resize(5000, 0x5A);
    const Bytes good = make_bps(source, target);
    ASSERT_EQ(run_patch(source, good).data, target);

    // A changed byte in the body fails the patch's own CRC.
    Bytes damaged = good;
    damaged[good.size() / 2] ^= 1;
    EXPECT_EQ(run_patch(source, damaged).code, PATCH_ERR_INVALID);
    // Another ROM: same size but other data, or another size.
    Bytes other = source;
    other[0] ^= 1;
    EXPECT_EQ(run_patch(other, good).code, PATCH_ERR_WRONG_SOURCE);
    EXPECT_EQ(run_patch(Bytes(source.begin(), source.end() - 1), good).code, PATCH_ERR_WRONG_SOURCE);
    // A wrong target CRC (with the patch CRC remade) fails the result's checksum.
    Bytes wrong_target = good;
    // The trailer's last 12 bytes are source CRC, target CRC and patch CRC, so size - 8 is the
    // first byte of the target CRC. Without the new patch CRC the damage would be reported as an
    // invalid patch instead.
    wrong_target[good.size() - 8] ^= 1;
    wrong_target.resize(good.size() - 4);
    put_le32(wrong_target, crc32_buffer(wrong_target.data(), wrong_target.size()));
    const Result r = run_patch(source, wrong_target);
    EXPECT_EQ(r.code, PATCH_ERR_CHECKSUM);
    EXPECT_TRUE(r.null_output);

    // TargetCopy one byte back, length 10: the last byte ten times.
    {
        const Bytes src = {1, 2, 3};
        const Bytes want = {1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
        Bytes b = bps_head(3, want.size());
        bps_action(b, 0, 3);
        bps_action(b, 3, 10);
        // The copy offset starts at 0, so +2 points at the third byte written, the last one so
        // far. Three bytes read plus ten copied give 13.
        bps_signed(b, 2);
        const Result t = run_patch(src, bps_finish(b, src, want));
        EXPECT_EQ(t.code, PATCH_OK);
        EXPECT_EQ(t.data, want);
    }

    // With a limit of 16 MiB, a target of 16 MiB + 1 is refused before any action.
    {
        const Bytes src = {1};
        Bytes b = bps_head(1, (16u << 20) + 1);
        b.push_back(0xFF); // would be an invalid action
        EXPECT_EQ(run_patch(src, bps_finish(b, src, {})).code, PATCH_ERR_TOO_LARGE);
    }
    // Memory that cannot be had is code 5.
    {
        const Bytes src = {1};
        // 2^60 is below the limit of 2^62 passed here, so the size check lets it through and the
        // allocation itself has to fail.
        Bytes b = bps_head(1, uint64_t(1) << 60);
        EXPECT_EQ(run_patch(src, bps_finish(b, src, {}), uint64_t(1) << 62).code, PATCH_ERR_NO_MEMORY);
    }
}

TEST(Patch, BpsMalformedBodies) {
    const Bytes src = {10, 20, 30, 40, 50, 60, 70, 80};
    struct Case {
        const char *what;
        Bytes body; // after the header for a 4-byte target
        uint64_t target_size = 4;
    } cases[] = {
        {"action past the target", {}, 4},
        {"SourceRead past the source", {}, 12},
        {"TargetRead past the trailer", {}, 4},
        {"SourceCopy below 0", {}, 4},
        {"SourceCopy past the source end", {}, 4},
        {"TargetCopy with nothing written", {}, 4},
        {"TargetCopy not before the output", {}, 4},
        {"output short of the target", {}, 4},
    };
    // Length 5 for a target of 4. The next case first reads all 8 source bytes, so its remaining 4
    // fit the target of 12 but not the source.
    bps_action(cases[0].body, 0, 5);
    bps_action(cases[1].body, 0, 8);
    bps_action(cases[1].body, 0, 4); // SourceRead continues at output 8: beyond the source
    bps_action(cases[2].body, 1, 4);
    cases[2].body.push_back(1); // only one literal byte before the trailer
    bps_action(cases[3].body, 2, 2);
    // The copy offset starts at 0, so -1 falls before the source. In the next case 5 + 4 = 9 runs
    // past its 8 bytes.
    bps_signed(cases[3].body, -1);
    bps_action(cases[4].body, 2, 4);
    bps_signed(cases[4].body, 5);
    bps_action(cases[5].body, 3, 1);
    // Offset 0 with nothing written, and below offset 2 with two bytes written: both point at the
    // output position itself, where there is no byte to copy yet.
    bps_signed(cases[5].body, 0);
    bps_action(cases[6].body, 0, 2);
    bps_action(cases[6].body, 3, 1);
    bps_signed(cases[6].body, 2);
    bps_action(cases[7].body, 0, 3);
    for (const auto &c : cases) {
        Bytes b = bps_head(src.size(), c.target_size);
        b.insert(b.end(), c.body.begin(), c.body.end());
        // The source CRC and patch CRC are right, so the body alone is at fault. The target CRC is
        // taken over zeros, and the expected code shows that the malformed action must be reported
        // before the result's checksum matters.
        EXPECT_EQ(run_patch(src, bps_finish(b, src, Bytes(c.target_size))).code, PATCH_ERR_INVALID) << c.what;
    }

    // Numbers: one that runs into the trailer, one whose shift passes 2^56,
    // metadata that does not fit.
    Bytes runs = {'B', 'P', 'S', '1', 0x08};
    // 08 lacks the final-byte bit, so a reader that did not stop at the trailer would take CRC
    // bytes as part of the number.
    EXPECT_EQ(run_patch(src, bps_finish(runs, src, {})).code, PATCH_ERR_INVALID);
    Bytes wide = {'B', 'P', 'S', '1'};
    wide.insert(wide.end(), 9, 0x00);
    wide.push_back(0x80);
    EXPECT_EQ(run_patch(src, bps_finish(wide, src, {})).code, PATCH_ERR_INVALID);
    Bytes eight = {'B', 'P', 'S', '1'};
    eight.insert(eight.end(), 8, 0x00); // shift reaches 2^56 exactly: still a number
    eight.push_back(0x80);
    bps_number(eight, 0);
    bps_number(eight, 0);
    // The eight zero bytes add up to 2^7 + 2^14 + ... + 2^56, which is not the source's size of 8.
    // Getting the wrong-source code therefore shows that the number itself was accepted.
    EXPECT_EQ(run_patch(src, bps_finish(eight, src, {})).code, PATCH_ERR_WRONG_SOURCE);
    Bytes meta = bps_head(src.size(), 0);
    // The last header byte is the metadata length, 80 for none.
    meta.back() = 0x85; // 5 bytes of metadata, none present
    EXPECT_EQ(run_patch(src, bps_finish(meta, src, {})).code, PATCH_ERR_INVALID);
    // An empty target is fine.
    EXPECT_EQ(run_patch(src, bps_finish(bps_head(src.size(), 0), src, {})).code, PATCH_OK);
}

TEST(Patch, TruncatedAndDamagedPatchesFailCleanly) {
    std::mt19937 rng(99);
    const Bytes source = random_bytes(rng, 3000);
    const Bytes target = mutate(rng, source);
    for (const Bytes &patch : {make_ips(source, target), make_bps(source, target)}) {
        for (size_t n = 0; n < patch.size(); ++n) {
            const Bytes prefix(patch.begin(), patch.begin() + long(n));
            const Result r = run_patch(source, prefix);
            // Only an IPS cut just after its "EOF" (dropping the size) is still a patch.
            const bool ends_in_eof = n >= 3 && std::memcmp(prefix.data() + n - 3, "EOF", 3) == 0;
            if (r.code == PATCH_OK && !(patch[0] == 'P' && ends_in_eof))
                ADD_FAILURE() << "prefix of " << n << " bytes accepted";
        }
        // Single damaged bytes: any outcome but a crash; BPS always notices.
        for (size_t i = 0; i < patch.size(); i += 7) {
            Bytes d = patch;
            // The XOR value is 1 to 255, never 0, so the byte really changes.
            d[i] ^= uint8_t(1 + rng() % 255);
            const Result r = run_patch(source, d);
            // IPS carries no checksum, so a damaged one may still apply and give other data. A
            // CRC-32 always notices a change confined to one byte.
            if (patch[0] == 'B') {
                EXPECT_NE(r.code, PATCH_OK);
            }
        }
    }
}
