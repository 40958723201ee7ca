// The ZIP reader on its own: whole-file limits, the end-record search, the
// directory walk and entry-name safety.
#include "mods/mod_archive.h"
#include "base/hash/hash.h"
#include "tests/mods/mod_test_support.h"
#include "tests/support/small_disk.h"

#include <sys/stat.h>
#include <cstring>

using namespace mods_test;

namespace {

// Appends in little-endian order, as ZIP stores its numbers: 0x1234 becomes 34 12.
void put16(std::vector<uint8_t> &v, uint16_t x) {
    v.push_back(x & 0xFF);
    v.push_back(x >> 8);
}
// Low half first, so the signature 0x04034b50 comes out as the bytes 50 4b 03 04.
void put32(std::vector<uint8_t> &v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// The tests fill this by position, so the order of the fields matters: {"x", "1", 1, 99} sets
// flags to 1 and method to 99.
struct raw_entry {
    std::string name;
    std::string data;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    // A different value makes the directory claim a size that the data does not have, without
    // storing that much data.
    uint32_t expanded = UINT32_MAX; // data size unless set
};

// A stored-entry archive with an optional comment; sizes come from the data.
std::vector<uint8_t> make_zip(const std::vector<raw_entry> &entries, const std::string &comment = "") {
    // Local entries go straight to out while their directory records collect in central, which is
    // appended once all the offsets are known.
    std::vector<uint8_t> out, central;
    for (const raw_entry &e : entries) {
        // Taken before the local header is written, since the directory record must point at the
        // signature.
        uint32_t offset = static_cast<uint32_t>(out.size());
        put32(out, 0x04034b50);
        // Eleven zero fields are 22 bytes; with the signature and the two lengths below, the local
        // header comes to the fixed 30 bytes that the tests count with.
        for (int i = 0; i < 11; ++i)
            put16(out, 0); // version to sizes: the reader ignores them
        put16(out, static_cast<uint16_t>(e.name.size()));
        put16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.data.begin(), e.data.end());

        // The fixed part of a directory record is 46 bytes, with the name length at offset 28. The
        // bounds tests patch records by these positions.
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, e.flags);
        put16(central, e.method);
        put32(central, 0);
        put32(central, e.crc);
        put32(central, static_cast<uint32_t>(e.data.size()));
        put32(central, e.expanded == UINT32_MAX ? static_cast<uint32_t>(e.data.size()) : e.expanded);
        put16(central, static_cast<uint16_t>(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central.insert(central.end(), e.name.begin(), e.name.end());
    }
    uint32_t directory_offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    // The end record is 22 bytes plus the comment. The total entry count sits at offset 10 and the
    // directory offset at 16, where the tests overwrite them.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint16_t>(entries.size()));
    put16(out, static_cast<uint16_t>(entries.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, directory_offset);
    // The length field has 16 bits, so a comment may have at most 65535 bytes.
    put16(out, static_cast<uint16_t>(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

// Turns the outcome into one string, "ok" or the reader's message, so that a single comparison
// checks both the result and the reason.
std::string directory_error(const std::vector<uint8_t> &zip) {
    std::vector<zip_entry> entries;
    std::string error;
    if (zip_read_directory(zip, entries, &error))
        return "ok";
    return error;
}

} // namespace

TEST(ZipReader, EntryNameSafety) {
    struct row {
        const char *name;
        bool safe;
    };
    // Going up is allowed as long as the path stays inside: "a/../b" returns to the root and goes
    // down again, while "a/../../b" climbs above it. The last element must be a real name, so
    // "a/.." and "a/" fail although they do not leave the root.
    const row rows[] = {
        {"a", true},          {"dir/file.txt", true}, {"a/../b", true},  {"a//b", true},
        {"a/./b", true},      {"", false},            {"/x", false},     {"\\x", false},
        {"C:x", false},       {"c:/x", false},        {"..", false},     {"../x", false},
        {"a/../../b", false}, {"a/..", false},        {"a/.", false},    {".", false},
        {"a/", false},        {"a\tb", false},        {"a\x7f", false},
        // A backslash separates elements here as well, as it does in archives.
        {"a\\b", true},      {"a\\..\\b", true},   {"a\\..\\..\\b", false},
        {"a\\", false},      {"a\\.", false},
    };
    for (const row &r : rows)
        EXPECT_EQ(zip_entry_path_is_safe(r.name), r.safe) << r.name;
    // The explicit length keeps the NUL inside the string; without it the name would end at "a",
    // which is safe.
    EXPECT_FALSE(zip_entry_path_is_safe(std::string("a\0b", 3)));
    // The length limit is inclusive: 512 characters pass and 513 do not.
    EXPECT_TRUE(zip_entry_path_is_safe(std::string(512, 'n')));
    EXPECT_FALSE(zip_entry_path_is_safe(std::string(513, 'n')));
}

TEST(ZipReader, DirectoryWalk) {
    std::vector<zip_entry> entries;
    std::string error;
    std::vector<uint8_t> zip = make_zip({{"dir\\file.txt", "abc"}, {"dir/", ""}, {"x", "1"}});
    ASSERT_TRUE(zip_read_directory(zip, entries, &error)) << error;
    ASSERT_EQ(entries.size(), 3u);
    // The reader hands names on with forward slashes, whatever the archive used.
    EXPECT_EQ(entries[0].name, "dir/file.txt");
    EXPECT_FALSE(entries[0].directory);
    // A trailing slash marks a directory entry. The walk accepts it although
    // zip_entry_path_is_safe refuses "a/" as it stands.
    EXPECT_TRUE(entries[1].directory);
    // The third local header follows two whole entries: 30 + 12 + 3 for the file and 30 + 4 for
    // the empty directory, 79 in all.
    EXPECT_EQ(entries[2].local_header_offset, 30u + 12u + 3u + 30u + 4u);

    EXPECT_EQ(directory_error(make_zip({})), "ok");
    // An end record takes 22 bytes, so 21 are too few for an archive of any kind. The 100 zero
    // bytes below are long enough but hold no signature.
    EXPECT_EQ(directory_error(std::vector<uint8_t>(21, 0)), "not a ZIP archive");
    EXPECT_EQ(directory_error(std::vector<uint8_t>(100, 0)), "ZIP end record is missing");
    // Both the flag and the method are unacceptable here, which fixes the order of the checks:
    // encryption is reported first.
    EXPECT_EQ(directory_error(make_zip({{"x", "1", 1, 99}})), "encrypted ZIP entries are not supported");
    EXPECT_EQ(directory_error(make_zip({{"x", "1", 0, 12}})), "ZIP compression method is not supported");
    EXPECT_EQ(directory_error(make_zip({{"a/../../b", "1"}})), "unsafe ZIP path: a/../../b");
    EXPECT_EQ(directory_error(make_zip({{"a/./", ""}})), "unsafe ZIP path: a/./");
    // The size limit applies to the sum of the declared sizes and is inclusive. The first entry
    // uses up all 0x10000000 bytes, so a second one of 0 bytes still passes and one of 1 byte does
    // not.
    EXPECT_EQ(directory_error(make_zip({{"a", "", 0, 0, 0, 0x10000000}, {"b", "", 0, 0, 0, 0}})), "ok");
    EXPECT_EQ(directory_error(make_zip({{"a", "", 0, 0, 0, 0x10000000}, {"b", "", 0, 0, 0, 1}})),
              "expanded archive exceeds the size limit");
}

TEST(ZipReader, EndRecordAndDirectoryBounds) {
    // A comment of 65535 bytes still lets the end record be found.
    std::vector<uint8_t> zip = make_zip({{"x", "1"}}, std::string(65535, 'c'));
    EXPECT_EQ(directory_error(zip), "ok");
    // One more byte puts the end record beyond the longest possible comment, so the search no
    // longer reaches it.
    zip.push_back('c');
    EXPECT_EQ(directory_error(zip), "ZIP end record is missing");

    // Directory offset + size past the end, in 64-bit arithmetic: an offset
    // near 4 GiB must not wrap around.
    zip = make_zip({{"x", "1"}});
    std::vector<uint8_t> bad = zip;
    // With no comment, the end record is exactly the last 22 bytes.
    std::size_t end = bad.size() - 22;
    // The offset becomes 0xFFFFFFFF. Adding the directory size of 47 in 32 bits would give 46,
    // which lies inside this 101-byte file and would look valid.
    bad[end + 16] = 0xFF;
    bad[end + 17] = 0xFF;
    bad[end + 18] = 0xFF;
    bad[end + 19] = 0xFF;
    EXPECT_EQ(directory_error(bad), "ZIP central directory is invalid");

    // More entries than the directory holds: the walk runs off its records.
    bad = zip;
    bad[end + 10] = 2;
    EXPECT_EQ(directory_error(bad), "ZIP entry record is invalid");
    // The two bytes make 0x1001. The directory still holds one record, so getting the limit
    // message shows that the count is checked before the walk.
    bad[end + 10] = 0x01;
    bad[end + 11] = 0x10; // 4097
    EXPECT_EQ(directory_error(bad), "ZIP archive has more than 4096 entries");

    // A name length that runs past the end.
    bad = zip;
    // The only directory record, 46 bytes and a one-letter name, ends where the end record begins.
    std::size_t central = end - (46 + 1);
    bad[central + 28] = 0xFF;
    EXPECT_EQ(directory_error(bad), "ZIP entry name is truncated");
}

// The entry limit is said as the limit, apart from a broken directory, and
// it is the limit of the profile the archive is read through.
TEST(ZipReader, TheEntryLimitIsNamed) {
    struct row {
        std::size_t entries;
        uint32_t limit;
        const char *result;
    };
    const row rows[] = {
        {4096, kZipMaxEntries, "ok"},
        {4097, kZipMaxEntries, "ZIP archive has more than 4096 entries"},
        {3, 3, "ok"},
        {4, 3, "ZIP archive has more than 3 entries"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.entries);
        std::vector<raw_entry> many;
        for (std::size_t i = 0; i < r.entries; ++i)
            many.push_back({"f" + std::to_string(i), ""});
        const std::vector<uint8_t> zip = make_zip(many);
        zip_limits limits;
        // The same reader takes a limit from its caller, so the small rows reach the boundary with
        // three and four entries.
        limits.max_entries = r.limit;
        std::vector<zip_entry> entries;
        std::string error;
        const bool read = zip_read_directory(zip.data(), zip.size(), entries, &error, limits);
        EXPECT_EQ(read ? "ok" : error, r.result);
        // A refused archive leaves no entries behind, so a caller cannot go on with a partial
        // list.
        EXPECT_EQ(entries.size(), read ? r.entries : 0u);
    }
}

TEST(ZipReader, ExtractChecksAndFailures) {
    temp_folder tmp;
    std::vector<zip_entry> entries;
    std::string error;
    const uint32_t crc = 0x352441C2; // CRC-32 of "abc"
    // The checksum has to be right here, because extraction compares it with the data; the
    // directory tests can leave it at 0.
    std::vector<uint8_t> zip = make_zip({{"d/f.txt", "abc", 0, 0, crc}});
    ASSERT_TRUE(zip_read_directory(zip, entries, &error));
    ASSERT_TRUE(zip_extract_entries(zip, entries, tmp.path() / "s1", &error)) << error;
    EXPECT_EQ(read_file(tmp.path() / "s1" / "d" / "f.txt"), "abc");

    std::vector<uint8_t> corrupt = zip;
    // The data follows the 30-byte header and the 7-letter name. The entries still come from the
    // intact archive, so only the checksum can tell the difference.
    corrupt[30 + 7] ^= 1; // first data byte
    EXPECT_FALSE(zip_extract_entries(corrupt, entries, tmp.path() / "s2", &error));
    EXPECT_EQ(error, "ZIP entry checksum failed: d/f.txt");

    // The checksum matches but the directory claims 4 bytes for 3 stored ones. Reading the
    // directory lets this pass, so extraction has to catch it.
    std::vector<uint8_t> inconsistent = make_zip({{"f", "abc", 0, 0, crc, 4}});
    ASSERT_TRUE(zip_read_directory(inconsistent, entries, &error));
    EXPECT_FALSE(zip_extract_entries(inconsistent, entries, tmp.path() / "s3", &error));
    EXPECT_EQ(error, "stored ZIP entry has inconsistent size");

    // Method 8 is DEFLATE, which the directory walk accepts, but the plain text "abc" is not a
    // valid stream.
    std::vector<uint8_t> deflated = make_zip({{"f", "abc", 0, 8, crc}});
    ASSERT_TRUE(zip_read_directory(deflated, entries, &error));
    EXPECT_FALSE(zip_extract_entries(deflated, entries, tmp.path() / "s4", &error));
    EXPECT_EQ(error, "cannot inflate ZIP entry: f");

    ASSERT_TRUE(zip_read_directory(zip, entries, &error));
    // Changed after the directory was read, so the extraction's own bounds check is what must
    // refuse it. In 32 bits, 0xFFFFFFF0 + 30 would wrap to 14, inside the file.
    entries[0].local_header_offset = 0xFFFFFFF0u;
    EXPECT_FALSE(zip_extract_entries(zip, entries, tmp.path() / "s5", &error));
    EXPECT_EQ(error, "ZIP local entry is invalid");
    // The offset is put right again so that the payload size is the only thing wrong.
    entries[0].local_header_offset = 0;
    entries[0].compressed_size = 0xFFFFFFF0u;
    EXPECT_FALSE(zip_extract_entries(zip, entries, tmp.path() / "s6", &error));
    EXPECT_EQ(error, "ZIP entry payload is invalid");
}

// A write that fails names the entry and the system's reason: on a full
// disk, "No space left on device" (the same extraction unpacks mods, the
// toolchain and the update).
TEST(ZipReader, AFullDiskIsNamedAtTheEntryThatDidNotFit) {
    const std::string big(256 * 1024, '\0');
    const std::vector<uint8_t> zip =
        make_zip({{"small.txt", "abc", 0, 0, 0x352441C2}, {"d/big.bin", big, 0, 0, crc32_buffer(big.data(), big.size())}});
    // The lambda reports through its returned text, since ASSERT macros cannot be used in a
    // function that returns a value.
    const small_disk_run run = run_on_small_disk([&](const fs::path &disk) {
        std::vector<zip_entry> entries;
        std::string error;
        if (!zip_read_directory(zip, entries, &error))
            return "directory: " + error;
        if (zip_extract_entries(zip, entries, disk / "staging", &error))
            return std::string("extracted");
        return error;
    });
    if (!run.ran)
        GTEST_SKIP() << "no small file system to fill: " << run.why;
    EXPECT_EQ(run.text, "cannot extract archive entry: d/big.bin: No space left on device");
}

TEST(ZipReader, WholeFileReadLimit) {
    temp_folder tmp;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(mod_read_file_bytes(tmp.path() / "missing.snesmod", bytes, &error));
    EXPECT_EQ(error, "cannot open " + (tmp.path() / "missing.snesmod").string());
    // A directory exists but is no regular file, so the message differs from that for a missing
    // path.
    EXPECT_FALSE(mod_read_file_bytes(tmp.path(), bytes, &error));
    EXPECT_EQ(error, "cannot read " + tmp.path().string());
    // An archive that is a FIFO or an endless device is refused, not read.
    const fs::path fifo = tmp.path() / "pipe.snesmod", zero = tmp.path() / "zero.snesmod";
    // Nothing ever writes to this pipe; a plain blocking open for reading would wait forever and
    // hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", zero);
    for (const fs::path &p : {fifo, zero}) {
        EXPECT_FALSE(mod_read_file_bytes(p, bytes, &error));
        EXPECT_EQ(error, "cannot read " + p.string());
    }

    // Sparse files: the limit is inclusive.
    const fs::path at_limit = tmp.path() / "limit.bin";
    { std::ofstream(at_limit, std::ios::binary); }
    fs::resize_file(at_limit, kZipMaxArchiveBytes);
    ASSERT_TRUE(mod_read_file_bytes(at_limit, bytes, &error)) << error;
    EXPECT_EQ(bytes.size(), kZipMaxArchiveBytes);
    bytes = {};
    fs::resize_file(at_limit, kZipMaxArchiveBytes + 1);
    EXPECT_FALSE(mod_read_file_bytes(at_limit, bytes, &error));
    EXPECT_EQ(error, "archive is too large");
}
