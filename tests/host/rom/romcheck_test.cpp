// ROM identification on generated images: the copier-header rule, the
// catalogue, archives, unreadable files and every wording of the message.
#include "base/hash/hash.h"
#include "host/rom/rom.h"
#include "tests/support/as_nobody.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A plausible game image with its internal header at `pos` and a correct
// checksum (the four checksum bytes always add up to 0x1FE, so the sum can be
// taken before they are filled in).
Bytes make_rom(size_t size, uint64_t pos = 0x7FC0, uint8_t map = 0x20, const char *title = "VENDREL TEST CART",
               uint8_t region = 1, uint8_t version = 0, uint32_t seed = 1) {
    // pos + 62 must not exceed size, as the header fields are written without a bounds check. The
    // body comes from a small generator, so images made with different seeds get different digests
    // while equal arguments always give the same image.
    Bytes rom(size);
    uint32_t x = seed * 747796405u + 1;
    for (auto &b : rom) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    uint8_t *h = rom.data() + pos;
    for (int i = 0; i < 21; ++i)
        h[i] = ' ';
    // A title longer than 21 characters is cut, and a shorter one keeps the spaces written above
    // as padding.
    for (int i = 0; title[i] && i < 21; ++i)
        h[i] = uint8_t(title[i]);
    // Offsets within the header: 21 map mode, 25 region, 27 version, 28 and 29 the checksum's
    // complement, 30 and 31 the checksum, 60 and 61 a vector of 0x8000, low byte first.
    h[21] = map;
    h[25] = region;
    h[27] = version;
    h[28] = 0xFF, h[29] = 0xFF, h[30] = 0, h[31] = 0;
    h[60] = 0x00, h[61] = 0x80;
    // Checksum by its plain definition: mirror the part above the largest power of two.
    size_t n = 1;
    while (n * 2 <= size)
        n *= 2;
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += rom[i];
    // For 6 MiB, n is 4 MiB and the 2 MiB remainder is counted twice. When size is a power of two
    // the condition is false from the start and nothing is added. A header inside the remainder is
    // counted repeatedly too, but the sum of its four checksum bytes does not change when they are
    // filled in.
    for (size_t i = 0; size > n && i < n; ++i)
        sum += rom[n + i % (size - n)];
    // Only the low 16 bits count. Each checksum byte and its complement add up to 0xFF, which is
    // why the two pairs always make 0x1FE.
    const uint16_t c = uint16_t(sum);
    h[30] = uint8_t(c), h[31] = uint8_t(c >> 8);
    h[28] = uint8_t(~c), h[29] = uint8_t(~c >> 8);
    return rom;
}

// The added header is all zeros; a copier header is recognised by the file's size, not by its
// contents.
Bytes with_copier_header(const Bytes &rom) {
    Bytes out(512 + rom.size(), 0);
    std::copy(rom.begin(), rom.end(), out.begin() + 512);
    return out;
}

// skip must not exceed b.size(), or the length would wrap round. Each snprintf writes two digits
// and a terminator that the next one overwrites; the last lands in hex[64].
std::string sha256_of(const Bytes &b, size_t skip = 0) {
    uint8_t d[32];
    sha256_buffer(b.data() + skip, b.size() - skip, d);
    char hex[65];
    for (int i = 0; i < 32; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

std::string upper(std::string s) {
    // The cast matters because toupper is undefined for negative char values other than EOF.
    for (auto &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

fs::path temp_dir() { return test_folders::temp_for_run("romcheck"); }

// Any file left under the name is replaced. The stream closes as the function returns, so the
// contents are complete before the caller uses the path.
fs::path write_file(const std::string &name, const Bytes &b) {
    const fs::path p = temp_dir() / name;
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    return p;
}

const char *kHint = "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file "
                    "does not change which dump it is.";

// The test title: its required dump, another known dump with a note.
struct Title {
    // The member order is needed: catalog stores c_str() pointers into the two digest strings,
    // which must be built before it. A copied Title would hold a catalog that still points into
    // the original's strings.
    Bytes required = make_rom(1 << 20, 0x7FC0, 0x20, "VENDREL TEST CART", 1, 0, 1);
    Bytes other = make_rom(1 << 20, 0x7FC0, 0x20, "VENDREL TEST CART", 8, 1, 2);
    std::string required_sha = sha256_of(required);
    std::string other_sha = upper(sha256_of(other)); // catalogue texts may use either case
    // The required dump is deliberately second. Tests rely on index 0 for the other dump and 1 for
    // the required one.
    std::vector<rom_catalog_entry> catalog{
        {"Vendrel Test Cart (Europe)", other_sha.c_str(), nullptr, nullptr,
         "That is the PAL release, which runs at a different speed."},
        {"Vendrel Test Cart (USA)", required_sha.c_str(), nullptr, nullptr, nullptr},
    };
    // Builds the label and digest exactly as the messages quote them, so the expected texts follow
    // the generated image.
    std::string required_text() const {
        return "Vendrel Test Cart (USA) (SHA-256 " + required_sha + ")";
    }
    // product chooses the wording: with a name the message is the long one and ends in the hint,
    // with null it is the short one. msg must not be null, and since it is always assigned from
    // buf, the classifier has to terminate buf even when it has nothing to say.
    int32_t classify(const Bytes &img, const char *product, rom_verdict *v, std::string *msg) const {
        char buf[1536];
        const int32_t s = romcheck_classify(img.data(), img.size(), catalog.data(), int32_t(catalog.size()),
                                            required_sha.c_str(), product, product ? kHint : nullptr, v, buf,
                                            sizeof buf);
        *msg = buf;
        return s;
    }
};

} // namespace

TEST(RomNormalize, CopierHeaderRule) {
    // A header of 512 is expected exactly when size % 1024 is 512: 1536 leaves 512, while 1024
    // leaves 0 and 2^20 + 513 leaves 513.
    struct Case {
        uint64_t size, header;
    } cases[] = {
        {0, 0}, {511, 0}, {512, 512}, {1024, 0}, {1536, 512}, {32768 + 512, 512},
        {(1u << 20) + 512, 512}, {1u << 20, 0}, {(1u << 20) + 1024, 0}, {(1u << 20) + 513, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rom_copier_header_size(c.size), c.header) << c.size;

    const Bytes file = with_copier_header(make_rom(1 << 16));
    uint64_t n = 0;
    const uint8_t *data = rom_normalize(file.data(), file.size(), &n);
    // The result points into the caller's own buffer and is no copy, so it is valid only as long
    // as that buffer.
    EXPECT_EQ(data, file.data() + 512);
    EXPECT_EQ(n, uint64_t(1 << 16));
    // Game data never looks headered, so normalising twice is harmless.
    uint64_t n2 = 0;
    EXPECT_EQ(rom_normalize(data, n, &n2), data);
    EXPECT_EQ(n2, n);
    // Length 512 counts as all header, but a null input must stay null rather than become null
    // plus 512.
    EXPECT_EQ(rom_normalize(nullptr, 512, &n), nullptr);
    EXPECT_EQ(n, 0u);

    char hex[65];
    rom_data_sha256_hex(file.data(), file.size(), hex);
    EXPECT_EQ(hex, sha256_of(file, 512));
}

TEST(RomNormalize, TheBankRuleIsStricterThanTheChecks) {
    // The bank column is 512 only where the size is a whole number of 32,768-byte banks plus 512.
    // 1536 passes the first rule, as 1536 % 1024 is 512, but not this one, as it leaves 1536.
    struct Case {
        uint64_t size, check, bank;
    } cases[] = {
        {0, 0, 0},
        {511, 0, 0},
        {512, 512, 512},
        {1536, 512, 0},
        {32768 + 512, 512, 512},
        {(1u << 20) + 512, 512, 512},
        {(1u << 20) + 1536, 512, 0},
        {1u << 20, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rom_copier_header_size(c.size), c.check) << c.size;
        EXPECT_EQ(rom_bank_copier_header_size(c.size), c.bank) << c.size;
    }
}

TEST(RomCheck, DigestsOfGameDataMatchIndependentTools) {
    if (std::system("command -v sha256sum >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sha256sum or python3 missing";
    // 1,536 bytes lose their first 512; 2,048 are hashed whole; 512 leave nothing.
    for (size_t size : {size_t(1536), size_t(2048), size_t(512), size_t((1 << 20) + 512)}) {
        Bytes img(size);
        // The size goes into the pattern, so the four files differ in content as well as length.
        for (size_t i = 0; i < size; ++i)
            img[i] = uint8_t(i * 7 + size);
        const fs::path p = write_file("digest.bin", img);
        const size_t skip = size % 1024 == 512 ? 512 : 0;
        // tail counts bytes from 1, so skipping 512 means starting at +513. For the 512-byte file
        // nothing is left and the digests are those of empty input.
        const std::string cmd = "tail -c +" + std::to_string(skip + 1) + " '" + p.string() +
                                "' | python3 -c \"import sys,hashlib,zlib; d=sys.stdin.buffer.read(); "
                                "print(hashlib.sha256(d).hexdigest(), hashlib.sha1(d).hexdigest(), "
                                "'%08X' % zlib.crc32(d))\"";
        FILE *pipe = popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char s256[65] = {}, s1[41] = {}, crc[9] = {};
        // Each width is one less than its buffer, leaving room for the terminator. The script
        // prints the CRC in capitals and the SHA digests in lower case, and the verdict's strings
        // are compared in just that form.
        ASSERT_EQ(std::fscanf(pipe, "%64s %40s %8s", s256, s1, crc), 3);
        pclose(pipe);

        rom_verdict v;
        char msg[64];
        // "00" matches no digest but is not empty. An empty requirement would accept the file
        // without opening it, and the digests would never be computed.
        EXPECT_EQ(romcheck_identify_file(p.c_str(), nullptr, 0, "00", nullptr, nullptr, &v, msg, sizeof msg),
                  ROM_STATUS_UNKNOWN);
        EXPECT_STREQ(v.sha256_hex, s256) << size;
        EXPECT_STREQ(v.sha1_hex, s1) << size;
        EXPECT_STREQ(v.crc32_hex, crc) << size;
    }
}

TEST(RomCheck, RequiredDumpWithAndWithoutCopierHeader) {
    Title t;
    for (const Bytes &img : {t.required, with_copier_header(t.required)}) {
        rom_verdict v;
        std::string msg = "x";
        EXPECT_EQ(t.classify(img, "Vendrel Test", &v, &msg), ROM_STATUS_ACCEPTED);
        // Acceptance has no message, yet the buffer must still be set to an empty string, because
        // classify hands it over uninitialised.
        EXPECT_EQ(msg, "");
        EXPECT_EQ(v.sha256_hex, t.required_sha);
        // An accepted dump still reports its catalogue entry, here the second.
        EXPECT_EQ(v.catalog_index, 1);
        EXPECT_EQ(v.archive_kind, nullptr);
    }
    // Through the file path too, with the required text in capitals.
    const fs::path p = write_file("required.smc", with_copier_header(t.required));
    rom_verdict v;
    EXPECT_EQ(romcheck_identify_file(p.c_str(), t.catalog.data(), 2, upper(t.required_sha).c_str(), nullptr,
                                     nullptr, &v, nullptr, 0),
              ROM_STATUS_ACCEPTED);
    EXPECT_EQ(v.sha256_hex, t.required_sha);
}

TEST(RomCheck, AnotherKnownDumpBothWordings) {
    Title t;
    rom_verdict v;
    std::string msg;
    EXPECT_EQ(t.classify(t.other, "Vendrel Test", &v, &msg), ROM_STATUS_OTHER_DUMP);
    EXPECT_EQ(v.catalog_index, 0);
    // The long wording has a fixed order: what the file is, what is needed, the entry's note, then
    // the hint.
    EXPECT_EQ(msg, "This is Vendrel Test Cart (Europe). Vendrel Test needs " + t.required_text() +
                       ". That is the PAL release, which runs at a different speed. " + kHint);
    EXPECT_EQ(t.classify(with_copier_header(t.other), nullptr, &v, &msg), ROM_STATUS_OTHER_DUMP);
    // The short wording leaves out the note and the hint.
    EXPECT_EQ(msg, "Wrong ROM: this is Vendrel Test Cart (Europe). Select " + t.required_text() + ".");

    // An unlabelled entry is "a different ROM"; without a message buffer only the status comes back.
    Title u;
    u.catalog[0].label = nullptr;
    u.catalog[0].note = nullptr;
    EXPECT_EQ(u.classify(u.other, "Vendrel Test", &v, &msg), ROM_STATUS_OTHER_DUMP);
    EXPECT_EQ(msg, "This is a different ROM. Vendrel Test needs " + u.required_text() + ". " + kHint);
    // Verdict and message are both optional; the status must come back without either.
    EXPECT_EQ(romcheck_classify(u.other.data(), u.other.size(), u.catalog.data(), 2, u.required_sha.c_str(),
                                "P", nullptr, nullptr, nullptr, 0),
              ROM_STATUS_OTHER_DUMP);
}

TEST(RomCheck, UnknownDumpDescribesItsHeader) {
    Title t;
    // The quotes and the control character come out as spaces in the messages, so the title cannot
    // break the quoting around it, and the space this leaves at the end is trimmed. Version byte 2
    // reads as v1.2 and region 0 as Japan.
    Bytes unknown = make_rom(1 << 20, 0x7FC0, 0x20, "SOME \"OTHER\" GAME\x01", 0, 2, 9);
    rom_verdict v;
    std::string msg;
    EXPECT_EQ(t.classify(unknown, "Vendrel Test", &v, &msg), ROM_STATUS_UNKNOWN);
    EXPECT_EQ(v.catalog_index, -1);
    const std::string sha = sha256_of(unknown);
    EXPECT_EQ(msg, "Its header reads \"SOME  OTHER  GAME\" v1.2 (Japan). This file does not match any known dump "
                   "(its SHA-256 is " + sha + "). It may be another revision or region, a hack, a translation or a "
                   "bad dump. Vendrel Test needs " + t.required_text() + ". " + kHint);
    EXPECT_EQ(t.classify(unknown, nullptr, &v, &msg), ROM_STATUS_UNKNOWN);
    EXPECT_EQ(msg, "Not a known dump (header \"SOME  OTHER  GAME\" v1.2, Japan). Select " + t.required_text() + ".");

    // A patched byte breaks the checksum; region 200 has no name.
    unknown[0x1234] ^= 0x55;
    // Together the two edits are sure to change the checksum. The XOR shifts one byte by at most
    // 85 either way and the region adds 200, so they cannot cancel out. The stored checksum pair
    // still agrees with itself, so the header is still recognised.
    unknown[0x7FC0 + 25] = 200;
    EXPECT_EQ(t.classify(unknown, "Vendrel Test", &v, &msg), ROM_STATUS_UNKNOWN);
    // rfind with position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(msg.rfind("Its header reads \"SOME  OTHER  GAME\" v1.2, but its checksum no longer matches, so it has "
                        "been patched or is a bad dump. This file does not match",
                        0),
              0u)
        << msg;
    EXPECT_EQ(t.classify(unknown, nullptr, &v, &msg), ROM_STATUS_UNKNOWN);
    EXPECT_EQ(msg, "Not a known dump (header \"SOME  OTHER  GAME\" v1.2, checksum mismatch). Select " +
                       t.required_text() + ".");

    // Too short for any header position: no header part at all.
    Bytes tiny(0x7FC0 + 63, 0x41);
    // The file ends one byte before a 64-byte header at 0x7FC0 would be complete. Its size is
    // 0x7FFF, which also leaves no copier header to remove.
    EXPECT_EQ(t.classify(tiny, nullptr, &v, &msg), ROM_STATUS_UNKNOWN);
    EXPECT_EQ(msg, "Not a known dump. Select " + t.required_text() + ".");
    EXPECT_EQ(t.classify(tiny, "Vendrel Test", &v, &msg), ROM_STATUS_UNKNOWN);
    EXPECT_EQ(msg.rfind("This file does not match any known dump (its SHA-256 is ", 0), 0u);

    // Without a catalogue entry for the required digest, the dump is "the original ROM".
    char buf[512];
    romcheck_classify(tiny.data(), tiny.size(), nullptr, 0, t.required_sha.c_str(), nullptr, nullptr, &v, buf,
                      sizeof buf);
    EXPECT_EQ(std::string(buf), "Not a known dump. Select the original ROM (SHA-256 " + t.required_sha + ").");
}

TEST(RomCheck, ArchivesAreNamed) {
    Title t;
    // The signatures differ in length, from two bytes for gzip to six for 7-Zip. The three ZIP
    // heads differ in their third and fourth bytes but get the same name.
    struct Case {
        Bytes head;
        const char *kind;
    } cases[] = {
        {{'P', 'K', 3, 4}, "ZIP"},
        {{'P', 'K', 5, 6}, "ZIP"},
        {{'P', 'K', 7, 8, 0}, "ZIP"},
        {{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0, 4}, "7-Zip"},
        {{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00}, "RAR"},
        {{0x1F, 0x8B}, "gzip"},
        {{0x1F, 0x8B, 8, 0, 0, 0}, "gzip"},
    };
    for (const auto &c : cases) {
        Bytes file = c.head;
        // The padding brings the file well past the signature, so the bytes after it must not
        // matter.
        file.resize(file.size() + 100, 0xAA);
        rom_verdict v;
        std::string msg;
        EXPECT_EQ(t.classify(file, "Vendrel Test", &v, &msg), ROM_STATUS_ARCHIVE) << c.kind;
        EXPECT_STREQ(v.archive_kind, c.kind);
        EXPECT_EQ(msg, std::string("This is a ") + c.kind +
                           " archive, not a ROM. Extract it first, then select the .sfc or .smc file that was "
                           "inside.");
        EXPECT_EQ(t.classify(file, nullptr, &v, &msg), ROM_STATUS_ARCHIVE);
        EXPECT_EQ(msg, std::string("This is a ") + c.kind + " archive: extract the ROM from it first.");
        // Without a message buffer it is still an archive.
        EXPECT_EQ(romcheck_classify(file.data(), file.size(), nullptr, 0, t.required_sha.c_str(), nullptr, nullptr,
                                    nullptr, nullptr, 0),
                  ROM_STATUS_ARCHIVE);
    }
    // Too short for their signatures, or a near miss, is no archive.
    for (const Bytes &file : {Bytes{'P', 'K', 3}, Bytes{'P', 'K', 3, 5}, Bytes{0x37, 0x7A, 0xBC, 0xAF, 0x27},
                              Bytes{0x52, 0x61, 0x72, 0x21, 0x1A}, Bytes{0x1F}}) {
        // These inputs are the bare bytes without padding, so a test that read a whole signature
        // from them would run past their end.
        rom_verdict v;
        std::string msg;
        EXPECT_EQ(t.classify(file, nullptr, &v, &msg), ROM_STATUS_UNKNOWN);
    }
    // A ZIP whose digest the catalogue lists is that dump, not an archive.
    Bytes zip = {'P', 'K', 3, 4, 1, 2, 3};
    const std::string zip_sha = sha256_of(zip);
    // The entry holds a pointer into zip_sha, which must outlive the classification below.
    rom_catalog_entry listed[2] = {t.catalog[1], {"Zipped thing", zip_sha.c_str(), nullptr, nullptr, nullptr}};
    rom_verdict v;
    EXPECT_EQ(romcheck_classify(zip.data(), zip.size(), listed, 2, t.required_sha.c_str(), nullptr, nullptr, &v,
                                nullptr, 0),
              ROM_STATUS_OTHER_DUMP);
    EXPECT_EQ(v.archive_kind, nullptr);
    // The archive test looks at the file as given, copier header included:
    // a "headered" gzip file is still gzip.
    Bytes gz(1536, 0);
    // 1536 bytes count as having a copier header, so the signature lies in the 512 bytes that the
    // digests leave out.
    gz[0] = 0x1F, gz[1] = 0x8B;
    EXPECT_EQ(romcheck_classify(gz.data(), gz.size(), nullptr, 0, t.required_sha.c_str(), nullptr, nullptr, &v,
                                nullptr, 0),
              ROM_STATUS_ARCHIVE);
}

TEST(RomCheck, EmptyMissingTooLargeAndNotRequired) {
    Title t;
    char msg[256];
    rom_verdict v;
    const fs::path empty = write_file("empty.sfc", {});
    const fs::path missing = temp_dir() / "no_such_file.sfc";
    // Files left by an interrupted run would spoil the setup: this path must not exist, and mkfifo
    // below fails if its name is taken.
    fs::remove(missing);
    const fs::path dir = temp_dir();
    const fs::path big = dir / "big.sfc";
    const fs::path fifo = dir / "pipe.sfc";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0); // would block in fopen if it were opened
    {
        std::ofstream(big, std::ios::binary | std::ios::trunc).close();
        fs::resize_file(big, ROM_FILE_MAX_SIZE + 1); // sparse: costs no disk
    }
    // A null product asks for the short wording. An empty path and a null path are both treated as
    // files that cannot be read, and neither may crash the check.
    struct Case {
        const char *path;
        const char *product;
        const char *text;
    } cases[] = {
        {empty.c_str(), "Vendrel Test", "This file is empty."},
        {empty.c_str(), nullptr, "Cannot read this file (it is empty)."},
        {missing.c_str(), "Vendrel Test", "This file could not be read. It may have been moved or deleted."},
        {missing.c_str(), nullptr, "Cannot read this file."},
        {"", nullptr, "Cannot read this file."},
        {nullptr, "Vendrel Test", "This file could not be read. It may have been moved or deleted."},
        {dir.c_str(), nullptr, "Cannot read this file (it is a folder)."},
        {fifo.c_str(), nullptr, "Cannot read this file (it is a named pipe (FIFO))."},
        {big.c_str(), "Vendrel Test", "This file is too large to be a ROM (it is over 64 MiB), so it was not read."},
        {big.c_str(), nullptr, "Cannot read this file (it is over 64 MiB)."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(romcheck_identify_file(c.path, t.catalog.data(), 2, t.required_sha.c_str(), c.product, kHint, &v,
                                         msg, sizeof msg),
                  ROM_STATUS_UNREADABLE)
            << (c.path ? c.path : "(null)");
        EXPECT_STREQ(msg, c.text);
        EXPECT_EQ(v.status, ROM_STATUS_UNREADABLE);
        // A refusal leaves no half-filled verdict: the digest is empty and the index is -1, as for
        // a dump that matches nothing.
        EXPECT_STREQ(v.sha256_hex, "");
        EXPECT_EQ(v.catalog_index, -1);
    }
    // With nothing required the file is never opened.
    std::snprintf(msg, sizeof msg, "old");
    // An empty required digest and, below, a null one both mean that nothing is required. The path
    // does not exist, so acceptance shows that it was not needed, and the old message text must be
    // cleared.
    EXPECT_EQ(romcheck_identify_file(missing.c_str(), t.catalog.data(), 2, "", "P", nullptr, &v, msg, sizeof msg),
              ROM_STATUS_ACCEPTED);
    EXPECT_STREQ(msg, "");
    EXPECT_EQ(romcheck_identify_file(missing.c_str(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
              ROM_STATUS_ACCEPTED);
    fs::remove(big);
    fs::remove(fifo);
}

// A path that is no readable file is refused with what was found there,
// at once (a FIFO is never opened, a device never read), and only a path
// with nothing behind it is a file that "may have been moved or deleted".
TEST(RomCheck, AnUnreadablePathSaysWhatWasFound) {
    Title t;
    const fs::path dir = temp_dir() / "found";
    fs::remove_all(dir);
    fs::create_directories(dir / "folder.sfc");
    ASSERT_EQ(mkfifo((dir / "pipe.sfc").c_str(), 0600), 0);
    // A symbolic link can be made before its target exists, so the two links can point at each
    // other.
    fs::create_symlink(dir / "loop-b.sfc", dir / "loop-a.sfc");
    fs::create_symlink(dir / "loop-a.sfc", dir / "loop-b.sfc");
    // gone.sfc is never created. The link itself exists, but following it finds nothing, which
    // must read like a missing file.
    fs::create_symlink(dir / "gone.sfc", dir / "dangling.sfc");
    // /dev/zero never reaches an end, so any attempt to read the whole file would hang here. The
    // link also shows that the type is taken from the target and not from the link.
    fs::create_symlink("/dev/zero", dir / "zero.sfc");
    struct Case {
        std::string path;
        const char *long_text, *short_text;
    } cases[] = {
        {(dir / "folder.sfc").string(), "This file could not be read: it is a folder.",
         "Cannot read this file (it is a folder)."},
        {(dir / "pipe.sfc").string(), "This file could not be read: it is a named pipe (FIFO).",
         "Cannot read this file (it is a named pipe (FIFO))."},
        {"/dev/null", "This file could not be read: it is a device.", "Cannot read this file (it is a device)."},
        {(dir / "zero.sfc").string(), "This file could not be read: it is a device.",
         "Cannot read this file (it is a device)."},
        {(dir / "loop-a.sfc").string(), "This file could not be read: its path is a loop of symbolic links.",
         "Cannot read this file (its path is a loop of symbolic links)."},
        {(dir / "dangling.sfc").string(), "This file could not be read. It may have been moved or deleted.",
         "Cannot read this file."},
        {(dir / "folder.sfc" / "inside" / "x.sfc").string(),
         "This file could not be read. It may have been moved or deleted.", "Cannot read this file."},
    };
    // Every path is tried twice, with and without a product name, to cover both wordings of the
    // same finding.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        char msg[256];
        rom_verdict v;
        EXPECT_EQ(romcheck_identify_file(c.path.c_str(), t.catalog.data(), 2, t.required_sha.c_str(), "Vendrel Test",
                                         kHint, &v, msg, sizeof msg),
                  ROM_STATUS_UNREADABLE);
        EXPECT_STREQ(msg, c.long_text);
        EXPECT_EQ(romcheck_identify_file(c.path.c_str(), t.catalog.data(), 2, t.required_sha.c_str(), nullptr,
                                         nullptr, &v, msg, sizeof msg),
                  ROM_STATUS_UNREADABLE);
        EXPECT_STREQ(msg, c.short_text);
    }
    fs::remove_all(dir);
    // A file without read permission gives the system's reason (checked as
    // an unprivileged user, since root reads it anyway), in a folder under
    // the system's temporary one: the build folder may sit in a home that
    // user cannot enter.
    const fs::path shared = test_folders::temp_for_run("romcheck");
    fs::create_directories(shared);
    const fs::path locked = shared / "locked.sfc";
    std::ofstream(locked, std::ios::binary) << std::string(1024, 'x');
    // The permissions go last, as the file has to be written first. The temporary stream above is
    // closed at the end of its own statement.
    fs::permissions(locked, fs::perms::none);
    // The comparison is made inside the callback and comes back as a number, 0 for the expected
    // text and 1 for anything else, and the check itself follows outside.
    const int code = as_nobody([&] {
        char msg[256];
        romcheck_identify_file(locked.c_str(), t.catalog.data(), 2, t.required_sha.c_str(), "Vendrel Test", nullptr,
                               nullptr, msg, sizeof msg);
        return std::strcmp(msg, "This file could not be read: it cannot be opened (Permission denied).") == 0 ? 0
                                                                                                             : 1;
    });
    EXPECT_EQ(code, 0);
    fs::remove_all(shared);
}

TEST(RomCheck, CatalogueMatching) {
    const Bytes img = make_rom(1 << 16);
    rom_verdict v;
    // With nothing required, the data in memory is still hashed, so this call serves to get all
    // three digests.
    romcheck_classify(img.data(), img.size(), nullptr, 0, nullptr, nullptr, nullptr, &v, nullptr, 0);
    const std::string sha = v.sha256_hex, sha1 = v.sha1_hex, crc = v.crc32_hex;
    const std::string crc_lower = [&] {
        std::string s = crc;
        for (auto &c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }();
    const std::string required = std::string(64, 'a');

    // Null and an empty string both mean that the entry does not give that digest. The lower-case
    // CRC has to match the verdict's capitals.
    rom_catalog_entry crc_only{"crc only", nullptr, "", crc_lower.c_str(), nullptr};
    rom_catalog_entry nothing{"no digests", nullptr, "", "", nullptr};
    const std::string zeros(40, '0');
    // The SHA-256 is right but the SHA-1 is not: one wrong digest is enough to reject the entry,
    // even beside a right one.
    rom_catalog_entry wrong_sha1{"bad sha1", sha.c_str(), zeros.c_str(), nullptr, nullptr};
    EXPECT_EQ(romcheck_catalog_match(&crc_only, sha.c_str(), sha1.c_str(), crc.c_str()), 1);
    EXPECT_EQ(romcheck_catalog_match(&nothing, sha.c_str(), sha1.c_str(), crc.c_str()), 0);
    EXPECT_EQ(romcheck_catalog_match(nullptr, sha.c_str(), sha1.c_str(), crc.c_str()), 0);
    EXPECT_EQ(romcheck_catalog_match(&wrong_sha1, sha.c_str(), sha1.c_str(), crc.c_str()), 0);

    // Two entries name the file: the first wins unless a later one is the required dump.
    rom_catalog_entry by_crc{"first", nullptr, nullptr, crc.c_str(), nullptr};
    rom_catalog_entry by_sha1{"second", nullptr, sha1.c_str(), nullptr, nullptr};
    rom_catalog_entry required_entry{"required", sha.c_str(), nullptr, nullptr, nullptr};
    // Both entries match, by different digests, so the index shows that order decides and not the
    // strength of the digest.
    rom_catalog_entry two[2] = {by_crc, by_sha1};
    romcheck_classify(img.data(), img.size(), two, 2, required.c_str(), nullptr, nullptr, &v, nullptr, 0);
    EXPECT_EQ(v.catalog_index, 0);
    // Entry 0 also matches by CRC, but entry 2 carries the required digest and must be the one
    // reported.
    rom_catalog_entry three[3] = {by_crc, nothing, required_entry};
    EXPECT_EQ(romcheck_classify(img.data(), img.size(), three, 3, sha.c_str(), nullptr, nullptr, &v, nullptr, 0),
              ROM_STATUS_ACCEPTED);
    EXPECT_EQ(v.catalog_index, 2);

    EXPECT_EQ(romcheck_catalog_find(three, 3, upper(sha).c_str()), 2);
    EXPECT_EQ(romcheck_catalog_find(three, 3, required.c_str()), -1);
    EXPECT_EQ(romcheck_catalog_find(nullptr, 3, sha.c_str()), -1);
    EXPECT_EQ(romcheck_catalog_find(three, 0, sha.c_str()), -1);
}

TEST(RomHeader, ScoresPositionsAndChecksum) {
    // LoROM, HiROM and ExHiROM layouts are found where they are.
    const Bytes lo = make_rom(1 << 20, 0x7FC0, 0x20);
    const Bytes hi = make_rom(1 << 20, 0xFFC0, 0x21);
    const Bytes exhi = make_rom(6 << 20, 0x40FFC0, 0x25);
    // 9 is the full score, made up of the parts tested below: 4 for the checksum pair, 2 for the
    // map mode, 2 for the title and 1 for the vector.
    EXPECT_EQ(romcheck_header_score(lo.data(), lo.size(), 0x7FC0), 9);
    EXPECT_EQ(romcheck_header_score(hi.data(), hi.size(), 0xFFC0), 9);
    EXPECT_EQ(romcheck_header_score(exhi.data(), exhi.size(), 0x40FFC0), 9);
    // A header needs 64 bytes, so size - 64 is the last position that can be scored; one byte
    // later gives -1.
    EXPECT_EQ(romcheck_header_score(lo.data(), lo.size(), lo.size() - 63), -1);
    EXPECT_GE(romcheck_header_score(lo.data(), lo.size(), lo.size() - 64), 0);
    // Adding 64 to this position wraps round to 53, so a bounds check written as a plain sum would
    // wrongly accept it.
    EXPECT_EQ(romcheck_header_score(lo.data(), lo.size(), UINT64_MAX - 10), -1);

    // Each part of the score on its own, at the LoROM position.
    Bytes img(0x8000, 0);
    uint8_t *h = img.data() + 0x7FC0;
    EXPECT_EQ(romcheck_header_score(img.data(), img.size(), 0x7FC0), 0);
    h[28] = 0xFF, h[29] = 0xFF; // complement XOR checksum == 0xFFFF
    EXPECT_EQ(romcheck_header_score(img.data(), img.size(), 0x7FC0), 4);
    // Map mode 0x23 adds 2 at this position, as 0x30 does further down, while 0x21 adds nothing.
    h[21] = 0x23;
    EXPECT_EQ(romcheck_header_score(img.data(), img.size(), 0x7FC0), 6);
    h[21] = 0x21; // a HiROM map mode is wrong here
    EXPECT_EQ(romcheck_header_score(img.data(), img.size(), 0x7FC0), 4);
    // Breaks the checksum pair: 0xFF00 XOR 0 is no longer 0xFFFF, so its 4 points go and only the
    // map mode's 2 remain.
    h[28] = 0;
    h[21] = 0x30;
    EXPECT_EQ(romcheck_header_score(img.data(), img.size(), 0x7FC0), 2);
    // Ten letters and nine bytes of 0xB0 make 19 acceptable title characters out of 21. That is
    // just enough for the title's 2 points, and the last two bytes stay zero.
    for (int i = 0; i < 19; ++i)
        h[i] = uint8_t(i < 10 ? 'A' : 0xB0);
    EXPECT_EQ(romcheck_header_score(img.data(), img.size(), 0x7FC0), 4);
    h[18] = 0x7F; // only 18 printable
    EXPECT_EQ(romcheck_header_score(img.data(), img.size(), 0x7FC0), 2);
    // The high byte makes the vector 0x8000, which is worth the final point.
    h[61] = 0x80;
    EXPECT_EQ(romcheck_header_score(img.data(), img.size(), 0x7FC0), 3);

    // Equal scores: LoROM before HiROM.
    Bytes both = make_rom(1 << 17, 0x7FC0, 0x20, "LOROM TITLE");
    {
        const Bytes hi_part = make_rom(1 << 17, 0xFFC0, 0x21, "HIROM TITLE");
        // Only the 64 header bytes are carried over, so the image has two complete headers that
        // score alike.
        std::copy(hi_part.begin() + 0xFFC0, hi_part.begin() + 0x10000, both.begin() + 0xFFC0);
    }
    char text[320];
    ASSERT_EQ(romcheck_header_text(both.data(), both.size(), 1, text, sizeof text), 1);
    // Only the beginning is compared. The stored checksum was worked out before the second header
    // was copied in, so the text may go on with a remark about it.
    EXPECT_EQ(std::string(text).rfind("header \"LOROM TITLE\" v1.0, North America", 0), 0u) << text;
    EXPECT_EQ(romcheck_describe_header(hi.data(), hi.size(), text, sizeof text), 1);
    EXPECT_STREQ(text, "Its header reads \"VENDREL TEST CART\" v1.0 (North America).");
    // A copier header in front is skipped.
    const Bytes hi_smc = with_copier_header(hi);
    EXPECT_EQ(romcheck_header_text(hi_smc.data(), hi_smc.size(), 1, text, sizeof text), 1);
    EXPECT_STREQ(text, "header \"VENDREL TEST CART\" v1.0, North America");
    // Best score 5 or less: nothing described.
    EXPECT_EQ(romcheck_header_text(img.data(), img.size(), 0, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    // Cut at the buffer's size.
    EXPECT_EQ(romcheck_header_text(hi.data(), hi.size(), 1, text, 8), 1);
    // Eight bytes hold seven characters and the terminator, and the return value is still 1
    // although the text was cut.
    EXPECT_STREQ(text, "header ");
}

TEST(RomHeader, MirroredChecksum) {
    Bytes img(3 << 20);
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = uint8_t((i * 2654435761u) >> 13);
    uint32_t sum = 0;
    for (size_t i = 0; i < (2u << 20); ++i)
        sum += img[i];
    // 3 MiB is 2 MiB plus a 1 MiB remainder, which is repeated to fill another 2 MiB, so each of
    // its bytes counts twice.
    for (size_t i = 2u << 20; i < img.size(); ++i)
        sum += 2u * img[i];
    EXPECT_EQ(romcheck_rom_checksum(img.data(), img.size()), uint16_t(sum));

    // A remainder that does not divide the power of two: 1 MiB + 3 bytes.
    Bytes odd((1 << 20) + 3);
    for (size_t i = 0; i < odd.size(); ++i)
        odd[i] = uint8_t(i ^ (i >> 8));
    sum = 0;
    // The three extra bytes repeat until 2^20 positions are filled. As 2^20 is 3 * 349,525 + 1,
    // the first counts once more than the other two, and multiplying the remainder's sum by a
    // whole factor would give the wrong result.
    for (size_t i = 0; i < (1u << 20); ++i)
        sum += odd[i] + odd[(1u << 20) + i % 3];
    EXPECT_EQ(romcheck_rom_checksum(odd.data(), odd.size()), uint16_t(sum));
    EXPECT_EQ(romcheck_rom_checksum(nullptr, 0), 0);
    // The smallest image: one byte is itself the largest power of two, with no remainder to
    // mirror.
    const uint8_t one = 0xAB;
    EXPECT_EQ(romcheck_rom_checksum(&one, 1), 0xAB);
}

TEST(RomCheck, MessagesAreCutAtTheBufferSize) {
    Title t;
    char small[24];
    rom_verdict v;
    EXPECT_EQ(romcheck_classify(t.other.data(), t.other.size(), t.catalog.data(), 2, t.required_sha.c_str(),
                                "Vendrel Test", kHint, &v, small, sizeof small),
              ROM_STATUS_OTHER_DUMP);
    // 24 bytes leave room for 23 characters, so the text ends at "This is Vendrel Test Ca". The
    // status is not affected by the cut.
    EXPECT_EQ(std::string(small), std::string("This is Vendrel Test Cart (Europe)").substr(0, 23));
    char one[1] = {'x'};
    romcheck_classify(t.other.data(), t.other.size(), t.catalog.data(), 2, t.required_sha.c_str(), nullptr, nullptr,
                      &v, one, sizeof one);
    // A buffer of one byte has room for the terminator only, which must replace the 'x'.
    EXPECT_EQ(one[0], '\0');
}
