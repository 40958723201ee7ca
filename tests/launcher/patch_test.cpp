// The launcher's IPS, IPS32 and BPS appliers: patches made by an independent
// Python writer applied byte-exact, and the refusals of damaged, truncated,
// foreign and oversized patches.
#include "launcher/hash/launcher_hash.h"
#include "launcher/patch/launcher_patch.h"
#include "tests/launcher/bps_writer.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

// Copies up to the first NUL and leaves the terminator out, so it suits magics and markers.
// Patches with zero bytes in them are built with put_be or a byte list instead.
bytes text(const char *s) { return bytes(s, s + std::strlen(s)); }

void append(bytes &out, const bytes &more) { out.insert(out.end(), more.begin(), more.end()); }

// Appends the low n bytes of v, most significant first, the order IPS uses for offsets and
// lengths. put_be(p, 70, 3) appends 00 00 46; bits of v above n bytes are dropped, so n must match
// the field's width.
void put_be(bytes &out, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

using bps_writer::bps;
using bps_writer::put_le32;
using bps_writer::put_number;

struct result {
    bool ok;
    bytes out;
};

using applier = int (*)(const uint8_t *, size_t, const uint8_t *, size_t, uint8_t **, size_t *);

// Runs one applier and turns its C-style result into a value the tests can compare. On success the
// buffer belongs to the caller, so it is copied into the result and released with std::free. On
// refusal the result's bytes stay empty.
result patched(applier fn, const bytes &source, const bytes &patch)
{
    // Sentinels: a refusal must leave both output slots alone.
    uint8_t sentinel = 0;
    uint8_t *out = &sentinel;
    size_t length = 12345;
    // An empty patch is handed over as a null pointer with length 0, so the "empty" case also
    // covers a null patch.
    bool ok = fn(source.data(), source.size(), patch.empty() ? nullptr : patch.data(), patch.size(), &out,
                 &length) != 0;
    result r{ok, {}};
    if (ok) {
        r.out.assign(out, out + length);
        std::free(out);
    } else {
        // These are EXPECTs and not ASSERTs because the function returns a value, which a fatal
        // assertion does not allow.
        EXPECT_EQ(out, &sentinel);
        EXPECT_EQ(length, 12345u);
    }
    return r;
}

// Goes through rom_patch_apply, which picks the format from the patch's magic. Tests of one
// format's own entry use the three-argument overload.
result patched(const bytes &source, const bytes &patch) { return patched(rom_patch_apply, source, patch); }

// Gives repeatable bytes 5, 18, 31 and so on. As 13 is odd, any 256 neighbouring bytes all differ,
// so a copy taken from a slightly wrong offset shows up; the pattern repeats every 256 bytes.
bytes sample_source(size_t n)
{
    bytes s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<uint8_t>(i * 13 + 5);
    return s;
}

// A file that cannot be opened yields an empty vector and no error, so a missing patch shows up
// later as a refused patch.
bytes read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes its patches and expected results without reference to our code.
const char *k_generator = R"PY(
import os, random, struct, sys, zlib
out = sys.argv[1]
rng = random.Random(28)
def save(name, data):
    open(os.path.join(out, name), 'wb').write(bytes(data))

source = bytes(rng.randrange(256) for _ in range(5000))
save('source.bin', source)

def ips(records, wide):
    p = bytearray(b'IPS32' if wide else b'PATCH')
    for off, kind, data in records:
        p += off.to_bytes(4 if wide else 3, 'big')
        if kind == 'data':
            p += len(data).to_bytes(2, 'big') + data
        else:
            run, fill = data
            p += b'\0\0' + run.to_bytes(2, 'big') + bytes([fill])
    p += b'EEOF' if wide else b'EOF'
    return p

def ips_result(records):
    t = bytearray(source)
    for off, kind, data in records:
        if kind == 'data':
            end = off + len(data)
        else:
            end = off + data[0]
            data = bytes([data[1]]) * data[0]
        if end > len(t):
            t += bytes(end - len(t))
        t[off:end] = data
    return t

records = [(10, 'data', b'hello'), (4990, 'data', bytes(range(40))), (7000, 'run', (300, 0xAB)),
           (100, 'run', (16, 0xFF)), (6000, 'data', b'\x01\x02\x03')]
save('patch.ips', ips(records, False))
save('patch.ips.out', ips_result(records))
wide = [(3, 'data', b'abc'), (0x01000005, 'data', b'wide'), (0x00123456, 'run', (10, 7))]
save('patch.ips32', ips(wide, True))
save('patch.ips32.out', ips_result(wide))

def num(n):
    b = bytearray()
    while True:
        x = n & 0x7f
        n >>= 7
        if n == 0:
            b.append(0x80 | x)
            return b
        b.append(x)
        n -= 1

def signed(d):
    return num((abs(d) << 1) | (1 if d < 0 else 0))

target = bytearray()
actions = bytearray()
def source_read(n):
    global target
    actions.extend(num(((n - 1) << 2) | 0))
    target += source[len(target):len(target) + n]
def target_read(data):
    global target
    actions.extend(num(((len(data) - 1) << 2) | 1))
    actions.extend(data)
    target += data
cursors = {'s': 0, 't': 0}
def source_copy(at, n):
    global target
    actions.extend(num(((n - 1) << 2) | 2))
    actions.extend(signed(at - cursors['s']))
    target += source[at:at + n]
    cursors['s'] = at + n
def target_copy(at, n):
    global target
    actions.extend(num(((n - 1) << 2) | 3))
    actions.extend(signed(at - cursors['t']))
    for i in range(n):
        target.append(target[at + i])
    cursors['t'] = at + n
source_read(200)
target_read(b'patched bytes')
source_copy(3000, 500)
target_read(b'Z')
target_copy(len(target) - 1, 300)
source_copy(20, 64)
target_copy(5, 40)
source_read(50)
meta = b'{"made":"test"}'
body = bytearray(b'BPS1') + num(len(source)) + num(len(target)) + num(len(meta)) + meta + actions
body += struct.pack('<II', zlib.crc32(source), zlib.crc32(target))
body += struct.pack('<I', zlib.crc32(body))
save('patch.bps', body)
save('patch.bps.out', target)
)PY";

// Runs the Python generator once for the whole suite and shares its folder through the static
// members. The tests only read from that folder, so their order does not matter.
class Generated : public ::testing::Test {
protected:
    static fs::path dir;
    static bool ready;
    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/vendrel-patch-XXXXXX";
        // Leaving here keeps ready false, so the tests are skipped and do not fail.
        if (!mkdtemp(tmpl))
            return;
        dir = tmpl;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the script before python3 is started on it.
        std::ofstream(dir / "gen.py") << k_generator;
        std::string command = "python3 '" + (dir / "gen.py").string() + "' '" + dir.string() + "'";
        // Any nonzero status counts as not ready: a shell that finds no python3 as well as a
        // script that stops with an error.
        ready = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    // A skip raised in SetUp keeps the test body from running, so the bodies may take the
    // generated files for granted.
    void SetUp() override
    {
        if (!ready)
            GTEST_SKIP() << "python3 is not available";
    }
};
fs::path Generated::dir;
bool Generated::ready = false;

} // namespace

TEST_F(Generated, EachFormatAppliesByteExact)
{
    bytes source = read_file(dir / "source.bin");
    for (const char *name : {"patch.ips", "patch.ips32", "patch.bps"}) {
        SCOPED_TRACE(name);
        result r = patched(source, read_file(dir / name));
        ASSERT_TRUE(r.ok);
        bytes expected = read_file(dir / (std::string(name) + ".out"));
        // The size is checked first and the contents as a plain bool, because a vector comparison
        // through EXPECT_EQ would try to print the buffers. The IPS32 result is 16777225 bytes
        // long: offset 0x01000005 plus four bytes of data.
        ASSERT_EQ(r.out.size(), expected.size());
        EXPECT_TRUE(r.out == expected);
    }
    // The format-specific entries take their own format.
    EXPECT_TRUE(patched(ips_patch_apply, source, read_file(dir / "patch.ips32")).ok);
    EXPECT_TRUE(patched(bps_patch_apply, source, read_file(dir / "patch.bps")).ok);
    // Here the format-specific entries get a well-formed patch of the other kind, which the
    // general entry would accept.
    EXPECT_FALSE(patched(ips_patch_apply, source, read_file(dir / "patch.bps")).ok);
    EXPECT_FALSE(patched(bps_patch_apply, source, read_file(dir / "patch.ips")).ok);
}

TEST_F(Generated, BpsRefusesAnotherSourceAndAnyDamagedByte)
{
    bytes source = read_file(dir / "source.bin");
    bytes patch = read_file(dir / "patch.bps");
    bytes other = source;
    // No action of the generated patch reads source byte 4000: it uses 0 to 199, 3000 to 3499, 20
    // to 83 and 1118 to 1167. The target would come out right, so only the check on the source
    // itself can refuse this.
    other[4000] ^= 1;
    EXPECT_FALSE(patched(other, patch).ok);
    bytes shorter(source.begin(), source.end() - 1);
    EXPECT_FALSE(patched(shorter, patch).ok);
    // The positions hit different parts. Byte 4 starts the source size, byte 10 lies in the
    // metadata, size - 13 is the last action byte before the 12-byte footer, and size - 1 belongs
    // to the patch checksum. Damaged metadata leaves the target unchanged, so the patch checksum
    // has to catch it.
    for (size_t at : {size_t(4), size_t(10), patch.size() / 2, patch.size() - 13, patch.size() - 1}) {
        SCOPED_TRACE(at);
        bytes damaged = patch;
        damaged[at] ^= 0x40;
        EXPECT_FALSE(patched(source, damaged).ok);
    }
    bytes truncated(patch.begin(), patch.end() - 1);
    EXPECT_FALSE(patched(source, truncated).ok);
}

TEST(LauncherIps, RecordsRunsAndGrowth)
{
    bytes source = sample_source(64);
    // Magic and marker with no record between them form a valid patch whose result is a plain copy
    // of the source.
    bytes empty_patch = text("PATCHEOF");
    result copy = patched(source, empty_patch);
    ASSERT_TRUE(copy.ok);
    EXPECT_TRUE(copy.out == source);

    // A record past the end pads with zeros up to it; a run fills.
    bytes p = text("PATCH");
    put_be(p, 70, 3);
    put_be(p, 2, 2);
    append(p, {0xAA, 0xBB});
    put_be(p, 8, 3);
    // A data length of 0 turns the record into a run: a two-byte count and one fill byte follow.
    // Here 16 bytes of 0xFF go to offsets 8 to 23.
    put_be(p, 0, 2);
    put_be(p, 0x10, 2);
    p.push_back(0xFF);
    append(p, text("EOF"));
    append(p, text("trailing bytes are ignored"));
    result r = patched(source, p);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.out.size(), 72u);
    for (size_t i = 0; i < 72; ++i) {
        // The order of the tests matters: the run is asked for first because it lies over source
        // bytes. After it come the untouched source up to 63, the zero gap from 64 to 69, and the
        // two data bytes at 70 and 71.
        uint8_t want = i >= 8 && i < 24 ? 0xFF : i < 64 ? source[i] : i < 70 ? 0 : i == 70 ? 0xAA : 0xBB;
        ASSERT_EQ(r.out[i], want) << i;
    }

    // An empty source grows from nothing.
    bytes none;
    bytes far = text("PATCH");
    put_be(far, 5000, 3);
    put_be(far, 1, 2);
    far.push_back(9);
    append(far, text("EOF"));
    result grown = patched(none, far);
    ASSERT_TRUE(grown.ok);
    ASSERT_EQ(grown.out.size(), 5001u);
    EXPECT_EQ(grown.out[4999], 0);
    EXPECT_EQ(grown.out[5000], 9);
}

// Where the launcher reads IPS otherwise than the game host: a run of count
// 0 writes nothing (its offset still extends the result), a patch that ends
// after a whole record needs no end marker, and whatever follows the marker
// is ignored, a truncation size too (the game host cuts to it). The marker
// ends the patch even where a record's offset spells it, for both.
TEST(LauncherIps, EmptyRunsAMissingMarkerAndWhatFollowsIt)
{
    const bytes source = sample_source(65536);
    // Adds the magic but no end marker, so each case spells out its own ending.
    auto ips = [](const bytes &body) {
        bytes p = text("PATCH");
        append(p, body);
        return p;
    };
    // Read as offset 1, length 0, count 0 and fill 9. If the count were taken as anything but
    // zero, a 9 would appear in the result.
    bytes zero_run = ips({0, 0, 1, 0, 0, 0, 0, 9});
    append(zero_run, text("EOF"));
    bytes ips32_zero_run = text("IPS32");
    append(ips32_zero_run, {0, 0, 0, 1, 0, 0, 0, 0, 9});
    append(ips32_zero_run, text("EEOF"));
    bytes whole_record = ips({0, 0, 4, 0, 3, 0xA1, 0xA2, 0xA3});
    // After the record at offset 4 two bytes are left, too few for another three-byte offset. They
    // are dropped and the patch still succeeds.
    bytes whole_record_and_two = ips({0, 0, 4, 0, 1, 0xA1, 0x00, 0x01});
    bytes ips32_whole_record = text("IPS32");
    append(ips32_whole_record, {0, 0, 0, 4, 0, 1, 0xA1});
    bytes changed = source;
    changed[4] = 0xA1;
    changed[5] = 0xA2;
    changed[6] = 0xA3;
    bytes changed_one = source;
    changed_one[4] = 0xA1;

    // The expected result is held by reference, so source, changed and changed_one must outlive
    // the table.
    struct applied {
        const char *what;
        bytes patch;
        const bytes &expect;
    } cases[] = {
        {"run of count 0", zero_run, source},
        {"IPS32 run of count 0", ips32_zero_run, source},
        {"whole record, no EOF", whole_record, changed},
        {"whole record and two bytes, no EOF", whole_record_and_two, changed_one},
        {"IPS32 whole record, no EEOF", ips32_whole_record, changed_one},
        {"truncation size after EOF", ips({'E', 'O', 'F', 0x00, 0x00, 0x10}), source},
        {"record at $454F46", ips({0x45, 0x4F, 0x46, 0, 2, 0xAA, 0xBB, 'E', 'O', 'F'}), source},
        {"record at $454F46, three bytes on", ips({0x45, 0x4F, 0x46, 0, 1, 0xAA}), source},
    };
    for (const applied &c : cases) {
        SCOPED_TRACE(c.what);
        result r = patched(source, c.patch);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.out == c.expect);
    }

    // A run of nothing past the end still extends the result with zeros.
    bytes zero_run_past = ips({0x01, 0x00, 0x04, 0, 0, 0, 0, 9});
    append(zero_run_past, text("EOF"));
    result grown = patched(source, zero_run_past);
    ASSERT_TRUE(grown.ok);
    ASSERT_EQ(grown.out.size(), 65540u);
    EXPECT_TRUE(std::equal(source.begin(), source.end(), grown.out.begin()));
    EXPECT_EQ(grown.out[65539], 0);
}

TEST(LauncherIps, RefusesBadAndTruncatedPatches)
{
    bytes source = sample_source(32);
    // This record is complete and would be accepted without a marker, so the refusal of its cut
    // copy comes from the two missing data bytes.
    bytes record = text("PATCH");
    put_be(record, 4, 3);
    put_be(record, 3, 2);
    append(record, {1, 2, 3});

    struct refused {
        const char *what;
        bytes patch;
    };
    bytes cut = record;
    cut.pop_back();
    cut.pop_back();
    // Offset 0, length 0 and count 4 are present, but the fill byte is missing.
    bytes run_cut = text("PATCH");
    put_be(run_cut, 0, 3);
    put_be(run_cut, 0, 2);
    put_be(run_cut, 4, 2);
    // A bare magic is refused although a patch ending after a whole record is accepted: without a
    // marker there must be at least one record. In IPS32 the three bytes of EOF are too short for
    // both a marker and an offset.
    const refused cases[] = {
        {"empty", {}},
        {"three bytes", text("PAT")},
        {"no magic", text("HELLO WORLD EOF")},
        {"magic only", text("PATCH")},
        {"IPS32 ending at EOF", [] { bytes b = text("IPS32"); append(b, text("EOF")); return b; }()},
        {"cut inside a record", cut},
        {"cut inside a run", run_cut},
        {"BPS too short", text("BPS1")},
    };
    for (const refused &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(patched(source, c.patch).ok);
    }
}

TEST(LauncherIps, OutputCappedAt64MiB)
{
    const uint64_t limit = LAUNCHER_PATCH_OUTPUT_LIMIT;
    bytes source = sample_source(16);
    // One byte written at offset limit would make the result limit + 1 bytes long, the smallest
    // size that must be refused.
    bytes past = text("IPS32");
    put_be(past, limit, 4);
    put_be(past, 1, 2);
    past.push_back(1);
    append(past, text("EEOF"));
    EXPECT_FALSE(patched(source, past).ok);

    bytes run_past = text("IPS32");
    // The run starts below the cap but ends past it: limit - 10 plus 11 is limit + 1. Checking the
    // start offset alone would let it through.
    put_be(run_past, limit - 10, 4);
    put_be(run_past, 0, 2);
    put_be(run_past, 11, 2);
    run_past.push_back(1);
    append(run_past, text("EEOF"));
    EXPECT_FALSE(patched(source, run_past).ok);

    // Ending exactly at the cap is still allowed.
    bytes at = text("IPS32");
    put_be(at, limit - 1, 4);
    put_be(at, 1, 2);
    at.push_back(0x5A);
    append(at, text("EEOF"));
    result r = patched(source, at);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.out.size(), limit);
    EXPECT_EQ(r.out.back(), 0x5A);
    EXPECT_EQ(r.out[limit / 2], 0);

    // A lower cap refuses what the default allows; a higher one is the default.
    uint8_t *out = nullptr;
    size_t length = 0;
    bytes small = text("PATCH");
    // Two bytes at offset 4095 end at 4097, so a cap of 4096 is one too low and 4097 fits exactly.
    put_be(small, 4095, 3);
    put_be(small, 2, 2);
    append(small, {1, 2});
    append(small, text("EOF"));
    EXPECT_FALSE(rom_patch_apply_capped(source.data(), source.size(), small.data(), small.size(), 4096, &out, &length));
    ASSERT_TRUE(rom_patch_apply_capped(source.data(), source.size(), small.data(), small.size(), 4097, &out, &length));
    EXPECT_EQ(length, 4097u);
    std::free(out);
    // Reuses the patch that needs limit + 1 bytes: even the largest possible cap does not raise
    // the built-in one.
    EXPECT_FALSE(rom_patch_apply_capped(source.data(), source.size(), past.data(), past.size(), UINT64_MAX, &out,
                                        &length));
}

TEST(LauncherBps, ActionsAndTheirLimits)
{
    bytes source = sample_source(40);
    // Target copy from the byte just written repeats it.
    bytes target = {source[0], source[1], 'x', 'x', 'x', 'x', 'x'};
    bytes actions;
    // An action number holds the length less one above two bits of action kind: 0 source read, 1
    // target read, 2 source copy, 3 target copy. Reading 2 source bytes is therefore (1 << 2) | 0,
    // which is 4.
    put_number(actions, ((2 - 1) << 2) | 0); // source read 2
    put_number(actions, ((1 - 1) << 2) | 1); // target read "x"
    actions.push_back('x');
    put_number(actions, ((4 - 1) << 2) | 3); // target copy 4 from offset 2
    // A copy's offset is relative to its cursor, with the sign in the lowest bit, so 2 << 1 means
    // +2 from the initial 0. Only three bytes are written by then, so the copy must go byte by
    // byte to read what it has just produced.
    put_number(actions, 2 << 1);
    result r = patched(source, bps(source, target, actions, 3));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.out == target);

    // An empty target: no actions at all.
    result none = patched(source, bps(source, {}, {}));
    ASSERT_TRUE(none.ok);
    EXPECT_TRUE(none.out.empty());

    struct refused {
        const char *what;
        bytes target;
        bytes actions;
    };
    // Encodes the numbers in order and then adds the literal bytes unencoded, as a target read
    // expects them.
    auto act = [](std::initializer_list<uint64_t> numbers, bytes literal = {}) {
        bytes b;
        for (uint64_t n : numbers)
            put_number(b, n);
        append(b, literal);
        return b;
    };
    bytes four(4, 0);
    // Each case breaks one rule. In "source copy past the end" the copy runs from 38 to 42 in a
    // 40-byte source. In the overflow case the first copy leaves the cursor at 1, and adding
    // INT64_MAX passes the signed 64-bit range. In "target checksum" the read yields 5 where the
    // target holds 1.
    const refused cases[] = {
        {"action longer than the target", four, act({((5 - 1) << 2) | 0})},
        {"source read past the source", bytes(45, 0), act({((45 - 1) << 2) | 0})},
        {"target read past the footer", four, act({((4 - 1) << 2) | 1}, {1, 2})},
        {"source copy before the start", four, act({((4 - 1) << 2) | 2, (1 << 1) | 1})},
        {"source copy past the end", four, act({((4 - 1) << 2) | 2, 38 << 1})},
        {"target copy of unwritten bytes", four, act({((4 - 1) << 2) | 3, 0})},
        {"cursor move overflowing", four,
         act({((1 - 1) << 2) | 2, 0, ((3 - 1) << 2) | 2, uint64_t(INT64_MAX) << 1})},
        {"bytes left after the target", {source[0]}, act({0, 0})},
        {"target checksum", {0x01}, act({0})},
    };
    for (const refused &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(patched(source, bps(source, c.target, c.actions)).ok);
    }

    // Metadata running into the footer, and a size number that never ends.
    bytes meta = text("BPS1");
    put_number(meta, source.size());
    put_number(meta, 0);
    // Claims 100 bytes of metadata although the footer follows at once. The source and patch
    // checksums are correct, so the false length is left as a reason to refuse.
    put_number(meta, 100);
    put_le32(meta, launcher_crc32(source.data(), source.size()));
    put_le32(meta, 0);
    put_le32(meta, launcher_crc32(meta.data(), meta.size()));
    EXPECT_FALSE(patched(source, meta).ok);
    bytes endless = text("BPS1");
    // A number ends at the byte with its top bit set, and 0x7F has it clear. Twenty such bytes
    // carry 140 bits, more than a 64-bit value holds, so the reader must stop by itself.
    endless.insert(endless.end(), 20, 0x7F);
    put_le32(endless, launcher_crc32(source.data(), source.size()));
    put_le32(endless, 0);
    put_le32(endless, launcher_crc32(endless.data(), endless.size()));
    EXPECT_FALSE(patched(source, endless).ok);

    // A target size over the cap is refused before anything is allocated.
    bytes huge = text("BPS1");
    put_number(huge, source.size());
    put_number(huge, LAUNCHER_PATCH_OUTPUT_LIMIT + 1);
    put_number(huge, 0);
    put_le32(huge, launcher_crc32(source.data(), source.size()));
    put_le32(huge, 0);
    put_le32(huge, launcher_crc32(huge.data(), huge.size()));
    EXPECT_FALSE(patched(source, huge).ok);
}

TEST(LauncherPatch, NullArgumentsRefused)
{
    bytes patch = text("PATCHEOF");
    uint8_t *out = nullptr;
    size_t length = 0;
    // A null source is refused here because its length is 4; the last call passes null with length
    // 0 and succeeds.
    EXPECT_FALSE(rom_patch_apply(nullptr, 4, patch.data(), patch.size(), &out, &length));
    EXPECT_FALSE(rom_patch_apply(patch.data(), 0, patch.data(), patch.size(), nullptr, &length));
    EXPECT_FALSE(bps_patch_apply(nullptr, 1, patch.data(), patch.size(), &out, &length));
    // Confirms that the refusals above wrote nothing to the output pointer.
    EXPECT_EQ(out, nullptr);
    // An empty source is no source at all, and that is fine.
    ASSERT_TRUE(rom_patch_apply(nullptr, 0, patch.data(), patch.size(), &out, &length));
    EXPECT_EQ(length, 0u);
    std::free(out);
}
