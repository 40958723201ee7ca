// Content selection and verification: verdicts 0-6 on generated images and
// archives, the header rules, the catalogue rule and the texts.
#include "launcher/hash/launcher_hash.h"
#include "launcher/model/model.h"

#include "isolated.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using isolated::write_file;

namespace {

// Digests of the 1 MiB image bytes (i * 7 + 3), from Python's hashlib and zlib.
const char *k_image_sha1 = "9d4a07b141606cf1c54373230e895e684c654460";
const char *k_image_sha256 = "172c15dc2e12b50e523d8e657cbe7fbb11c1053252bbf1e1431077d57d8128fd";
// The model's digest fields are compared as text, so case matters: the SHA digests are lower-case
// and the CRC32 upper-case.
const char *k_image_crc = "4A24D8FA";

// Makes repeatable content in which each byte is the index times mul plus add, cut to eight bits:
// with the defaults, index 0 gives 3, index 1 gives 10 and index 37 gives 262 - 256 = 6. Other
// factors give a different file of the same size.
std::string image(size_t size, int mul = 7, int add = 3)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * mul + add);
    return bytes;
}

void digest_of(const std::string &bytes, uint8_t out[32]) { launcher_sha256(bytes.data(), bytes.size(), out); }

// Holds the host configuration, the requirement arrays it points to and the model under test. The
// configuration can point into this same object, so a fixture must not be copied. Tests set the
// requirements on host first and then call select(), which judges the file against them.
struct fixture {
    launcher_host_config host = {};
    uint8_t sha256[1][32] = {};
    const char *sha1[1] = {nullptr};
    launcher_model model;

    fixture() { host.display_name = "Quarnel"; }
    // Adds a single accepted digest, taken from the bytes as given, so a header must not be part
    // of them.
    void require_sha256(const std::string &bytes)
    {
        digest_of(bytes, sha256[0]);
        host.accepted_sha256_list = sha256;
        host.accepted_sha256_count = 1;
    }
    // The model is set up anew on each call, so no verdict carries over from the previous file.
    // The reference returned is always to the same member, which is why a reference taken earlier
    // shows the latest result.
    launcher_model &select(const char *path)
    {
        launcher_model_init(&model, nullptr, &host, nullptr);
        model_select_content(&model, path);
        return model;
    }
};

} // namespace

ISOLATED_TEST(ContentVerdict, NothingAndNoRequirement)
{
    fixture f;
    launcher_model &m = f.select(nullptr);
    EXPECT_EQ(m.content_verdict, CONTENT_VERDICT_NONE);
    EXPECT_EQ(m.content_selected, 0);
    EXPECT_STREQ(m.content_name, "(none)");
    EXPECT_STREQ(m.content_size_text, "--");

    // The size text rounds megabytes but cuts megabits: 3000000 / 1048576 is 2.861, shown as 2.86,
    // and eight times that is 22.89, shown as 22.
    write_file("any.sfc", image(3000000));
    f.select("any.sfc");
    // The file was read, but with no requirement and no catalogue there is nothing to judge it by.
    EXPECT_EQ(m.content_verdict, CONTENT_VERDICT_UNVERIFIABLE);
    EXPECT_STREQ(m.content_detail, "");
    EXPECT_STREQ(m.content_size_text, "2.86 MB (22 Mbit)");
    EXPECT_STREQ(m.content_name, "any.sfc");
}

ISOLATED_TEST(ContentVerdict, HeadersAreSkippedBeforeHashing)
{
    std::string rom = image(1048576);
    write_file("plain.sfc", rom);
    // 512 bytes past a multiple of 1024 marks a copier header. Both files must then give the
    // digests of the same 1 MiB.
    write_file("copier.smc", std::string(512, '\x55') + rom);
    fixture f;
    for (const char *name : {"plain.sfc", "copier.smc"}) {
        SCOPED_TRACE(name);
        launcher_model &m = f.select(name);
        EXPECT_STREQ(m.content_sha256_hex, k_image_sha256);
        EXPECT_STREQ(m.content_sha1_hex, k_image_sha1);
        EXPECT_STREQ(m.content_crc32_hex, k_image_crc);
    }
    // The copier file was selected last. Its 512 extra bytes are too few to change either number,
    // so this text does not show whether they were counted.
    EXPECT_STREQ(f.model.content_size_text, "1.00 MB (8 Mbit)");

    // iNES: 16 bytes, even when the length modulo 1024 is 512.
    std::string body = image(1520, 13, 5);
    // 16 header bytes and 1520 of content make 1536, and 1536 % 1024 is 512. By length alone 512
    // bytes would be skipped, so the "NES" mark has to be looked at first.
    write_file("game.nes", std::string("NES\x1A", 4) + std::string(12, '\0') + body);
    launcher_model &m = f.select("game.nes");
    uint8_t sha[32];
    char hex[65];
    digest_of(body, sha);
    launcher_hex_lower(sha, 32, hex);
    EXPECT_STREQ(m.content_sha256_hex, hex);

    // Not 512 past a multiple of 1024: hashed whole.
    std::string odd = std::string(500, '\x55') + rom;
    write_file("odd.sfc", odd);
    f.select("odd.sfc");
    // The remainder is 500 here, so the leading bytes count as content and the digest covers them
    // too.
    digest_of(odd, sha);
    launcher_hex_lower(sha, 32, hex);
    EXPECT_STREQ(f.model.content_sha256_hex, hex);
}

ISOLATED_TEST(ContentVerdict, EachRequirement)
{
    std::string rom = image(65536);
    write_file("good.sfc", rom);
    // The same size as the good file, so only its digests can tell the two apart.
    write_file("bad.sfc", image(65536, 5, 1));
    uint32_t crc = launcher_crc32(rom.data(), rom.size());
    uint8_t sha1[20];
    char sha1_hex[41];
    launcher_sha1(rom.data(), rom.size(), sha1);
    launcher_sha1_hex(sha1, sha1_hex);
    // The accepted SHA-1 is given in upper case to show that the comparison ignores case.
    for (char &c : sha1_hex)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        // A new fixture for each round, so a requirement from the round before cannot take part.
        fixture f;
        if (which == 0) {
            f.host.has_expected_crc32 = 1;
            f.host.expected_crc32 = crc;
        } else if (which == 1) {
            f.require_sha256(rom);
        } else {
            f.sha1[0] = sha1_hex;
            f.host.accepted_sha1_list = f.sha1;
            f.host.accepted_sha1_count = 1;
        }
        EXPECT_EQ(f.select("good.sfc").content_verdict, CONTENT_VERDICT_VERIFIED);
        // Each flag is raised by its own kind of requirement; the two that are not set stay 0 even
        // though the file is the right one.
        EXPECT_EQ(f.model.crc_matches, which == 0);
        EXPECT_EQ(f.model.sha256_listed, which == 1);
        EXPECT_EQ(f.model.sha1_listed, which == 2);
        EXPECT_EQ(f.select("bad.sfc").content_verdict, CONTENT_VERDICT_UNKNOWN);
    }

    // Every present requirement must hold.
    fixture f;
    f.require_sha256(rom);
    f.host.has_expected_crc32 = 1;
    // One bit is flipped, so the CRC32 fails while the SHA-256 still matches; a single failure is
    // enough to lose the verified verdict.
    f.host.expected_crc32 = crc ^ 1;
    EXPECT_EQ(f.select("good.sfc").content_verdict, CONTENT_VERDICT_UNKNOWN);
    char crc_text[9];
    std::snprintf(crc_text, sizeof crc_text, "%08X", crc ^ 1);
    // This host states a CRC32 alone, so the message has to name the ROM by that value.
    fixture g;
    g.host.has_expected_crc32 = 1;
    g.host.expected_crc32 = crc ^ 1;
    g.select("good.sfc");
    EXPECT_EQ(std::string(g.model.content_detail),
              "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad "
              "dump. Quarnel needs the ROM it was built from (CRC32 " +
                  std::string(crc_text) + ").");
}

namespace {
int32_t describe(void *, const uint8_t *image, size_t size, char *out, size_t out_size)
{
    // The first byte of the hack file is 0 * 11 + 2, which is the "02" in the message below.
    std::snprintf(out, out_size, "Header says %zu bytes, first %02X.", size, image[0]);
    return 1;
}
} // namespace

ISOLATED_TEST(ContentVerdict, AnotherDumpAndUnknownDumps)
{
    std::string usa = image(4096), europe = image(4096, 3, 9);
    write_file("europe.sfc", europe);
    write_file("hack.sfc", image(4096, 11, 2));
    uint8_t usa_sha[32], eu_sha[32];
    char usa_hex[65], eu_hex[65];
    digest_of(usa, usa_sha);
    digest_of(europe, eu_sha);
    launcher_hex_lower(usa_sha, 32, usa_hex);
    launcher_hex_lower(eu_sha, 32, eu_hex);
    // The catalogue digest is in upper case and still has to match.
    for (char &c : eu_hex)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A row gives the label, the SHA-256, two more digests of which the second is the CRC32, the
    // accepted flag and a note. The European row is known but not accepted, so a match with it
    // identifies the file without verifying it.
    launcher_catalog_row rows[2] = {{"Quarnel (Europe)", eu_hex, nullptr, nullptr, 0, "It runs at 50 Hz."},
                                    {"Quarnel (USA)", usa_hex, nullptr, nullptr, 1, nullptr}};
    fixture f;
    f.host.rom_catalog = rows;
    f.host.rom_catalog_count = 2;
    f.host.rom_hint = "Renaming does not help.";
    launcher_model &m = f.select("europe.sfc");
    EXPECT_EQ(m.content_verdict, CONTENT_VERDICT_OTHER_DUMP);
    EXPECT_STREQ(m.content_match_label, "Quarnel (Europe)");
    // The text is built in a fixed order: what the file is, what is needed with its digest, the
    // note of the matched row, then the host's hint.
    EXPECT_EQ(std::string(m.content_detail), "This is Quarnel (Europe). Quarnel needs Quarnel (USA) (SHA-256 " +
                                                 std::string(usa_hex) +
                                                 "). It runs at 50 Hz. Renaming does not help.");

    // No row matches, so the 50 Hz note, which belongs to the European row, must not appear.
    f.select("hack.sfc");
    EXPECT_EQ(m.content_verdict, CONTENT_VERDICT_UNKNOWN);
    EXPECT_EQ(std::string(m.content_detail),
              "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad "
              "dump. Quarnel needs Quarnel (USA) (SHA-256 " +
                  std::string(usa_hex) + "). Renaming does not help.");
    f.host.rom_describe_callback = describe;
    // Without a display name the sentence begins with "This game". The callback's text also takes
    // the place of the general guesses about revisions and hacks.
    f.host.display_name = "";
    f.select("hack.sfc");
    EXPECT_EQ(std::string(m.content_detail), "This file matches no known dump. Header says 4096 bytes, first 02. "
                                             "This game needs Quarnel (USA) (SHA-256 " +
                                                 std::string(usa_hex) + "). Renaming does not help.");
}

ISOLATED_TEST(ContentVerdict, LaterAcceptedRowWins)
{
    std::string rom = image(2048);
    write_file("rom.sfc", rom);
    char crc[9];
    // Lower-case digits here, while the model's own CRC32 text is upper-case.
    std::snprintf(crc, sizeof crc, "%08x", launcher_crc32(rom.data(), rom.size()));
    // Beta and Retail both match the file. Taking the first match would report a dump that is not
    // accepted, so the search must go on to the accepted one. The row without digests is accepted
    // but can match nothing, and must not verify an arbitrary file.
    launcher_catalog_row rows[3] = {{"Beta", nullptr, nullptr, crc, 0, nullptr},
                                    {"No digests", nullptr, nullptr, nullptr, 1, nullptr},
                                    {"Retail", nullptr, nullptr, crc, 1, nullptr}};
    fixture f;
    f.host.rom_catalog = rows;
    f.host.rom_catalog_count = 3;
    launcher_model &m = f.select("rom.sfc");
    EXPECT_EQ(m.content_verdict, CONTENT_VERDICT_VERIFIED);
    EXPECT_STREQ(m.content_match_label, "Retail");
}

ISOLATED_TEST(ContentVerdict, Archives)
{
    fixture f;
    // With a requirement set, a file that does not match would be called unknown; the archive
    // verdict has to come before that.
    f.host.has_expected_crc32 = 1;
    write_file("inner.sfc", image(4096));
    struct archive {
        const char *file;
        const char *kind;
        std::string bytes;
    };
    // The lengths are passed explicitly because some signatures contain zero bytes, where a plain
    // C string would end. After the signature comes filler, so recognition rests on the first
    // bytes and not on a valid archive.
    std::vector<archive> archives = {
        {"a.7z", "7-Zip", std::string("\x37\x7A\xBC\xAF\x27\x1C\x00\x04", 8) + image(100)},
        {"a.rar", "RAR", std::string("Rar!\x1A\x07\x01\x00", 8) + image(100)},
        {"raw.zip", "ZIP", std::string("PK\x05\x06", 4) + std::string(18, '\0')},
        {"raw.gz", "gzip", std::string("\x1F\x8B\x08\x00", 4) + image(20)},
    };
    // Runs before the tools' archives are added to the list. Those have empty bytes and are
    // already on disk, so writing them here would wipe them.
    for (const archive &a : archives)
        write_file(a.file, a.bytes);
    // Archives made by the real tools when they are installed.
    if (std::system("zip -q made.zip inner.sfc >/dev/null 2>&1") == 0)
        archives.push_back({"made.zip", "ZIP", ""});
    if (std::system("gzip -k -c inner.sfc > made.gz 2>/dev/null") == 0)
        archives.push_back({"made.gz", "gzip", ""});
    if (std::system("7z a -bd made.7z inner.sfc >/dev/null 2>&1") == 0)
        archives.push_back({"made.7z", "7-Zip", ""});
    for (const archive &a : archives) {
        SCOPED_TRACE(a.file);
        launcher_model &m = f.select(a.file);
        EXPECT_EQ(m.content_verdict, CONTENT_VERDICT_ARCHIVE);
        EXPECT_EQ(std::string(m.content_detail), std::string("This is a ") + a.kind +
                                                     " archive, not a ROM. Extract it first, then select the ROM "
                                                     "file that was inside.");
    }

    // An archive the catalogue knows is judged by the catalogue.
    std::string zip = isolated::read_file("raw.zip");
    uint8_t sha[32];
    char hex[65];
    digest_of(zip, sha);
    launcher_hex_lower(sha, 32, hex);
    launcher_catalog_row row = {"Packed release", hex, nullptr, nullptr, 1, nullptr};
    // The CRC32 requirement from the top is still set, yet the accepted row alone makes the
    // verdict verified.
    f.host.rom_catalog = &row;
    f.host.rom_catalog_count = 1;
    EXPECT_EQ(f.select("raw.zip").content_verdict, CONTENT_VERDICT_VERIFIED);
}

ISOLATED_TEST(ContentVerdict, UnreadableFiles)
{
    fixture f;
    write_file("empty.sfc", "");
    launcher_model &m = f.select("empty.sfc");
    EXPECT_EQ(m.content_verdict, CONTENT_VERDICT_UNREADABLE);
    EXPECT_STREQ(m.content_detail, "This file is empty.");
    EXPECT_STREQ(m.content_size_text, "--");

    f.select("missing.sfc");
    EXPECT_EQ(m.content_verdict, CONTENT_VERDICT_UNREADABLE);
    EXPECT_STREQ(m.content_detail, "This file could not be opened. It may have been moved or deleted.");
    // A path that cannot be opened still counts as selected, so the launcher can show the reason
    // next to it.
    EXPECT_EQ(m.content_selected, 1);

    FILE *big = std::fopen("big.sfc", "wb");
    ASSERT_NE(big, nullptr);
    // Extends the file to one byte past the limit without writing its content, which keeps the
    // test quick.
    ASSERT_EQ(ftruncate(fileno(big), static_cast<off_t>(LAUNCHER_READ_LIMIT + 1)), 0);
    std::fclose(big);
    f.select("big.sfc");
    EXPECT_EQ(m.content_verdict, CONTENT_VERDICT_UNREADABLE);
    EXPECT_STREQ(m.content_detail,
                 "This file is too large to be a ROM (it is over 64 MiB), so it was not read.");
    // The size is known without reading the file. One byte over 64 MiB vanishes in the rounding,
    // while the empty digest below shows that nothing was hashed.
    EXPECT_STREQ(m.content_size_text, "64.00 MB (512 Mbit)");
    EXPECT_STREQ(m.content_sha256_hex, "");
}

ISOLATED_TEST(ContentSelect, SbiLockedAndDiscSlot)
{
    fixture f;
    write_file("a.sfc", image(1024));
    write_file("b.sfc", image(1024, 3));
    launcher_model &m = f.select(nullptr);
    // The extension is recognised in any case. The refusal is a message and leaves the selection
    // empty.
    model_select_content(&m, "track.SBI");
    EXPECT_STREQ(m.job_message, "Select a supported disc first, then select its matching SBI file.");
    EXPECT_EQ(m.content_selected, 0);

    // Locked: the same path is identified again, another is ignored.
    f.host.content_locked = 1;
    // The path given at start is identified right away, and the lock then holds the selection to
    // it.
    launcher_model_init(&m, nullptr, &f.host, "a.sfc");
    EXPECT_EQ(m.content_locked, 1);
    EXPECT_STREQ(m.content_path, "a.sfc");
    model_select_content(&m, "b.sfc");
    EXPECT_STREQ(m.content_path, "a.sfc");
    // Emptied in place, so the new verdict can only come from reading the same path again.
    write_file("a.sfc", "");
    model_select_content(&m, "a.sfc");
    EXPECT_STREQ(m.content_detail, "This file is empty.");

    // A disc set: the selected file finds its row by base name.
    f.host.content_locked = 0;
    launcher_disc_row rows[2] = {{1, "Disc 1", "x/d1.cue"}, {2, "Disc 2", "x/D2.CUE"}};
    f.host.disc_set = rows;
    f.host.disc_count = 2;
    launcher_model_init(&m, nullptr, &f.host, nullptr);
    // Folder and letter case are ignored, so d2.cue finds "x/D2.CUE" in the second row. The index
    // counts from 0, while the stored disc number is the row's own, 2.
    model_select_content(&m, "elsewhere/d2.cue");
    EXPECT_EQ(m.disc_index, 1);
    EXPECT_EQ(m.working_settings.current_disc_number, 2);
    model_select_content(&m, "new.cue");
    // The name fits no row, so the file goes into the slot that is current, index 1 from the
    // selection before.
    EXPECT_STREQ(m.disc_paths[1], "new.cue");
}

TEST(ConsoleDescriptor, ChosenByConsoleName)
{
    launcher_host_config host = {};
    EXPECT_STREQ(console_descriptor_for_host(nullptr)->id, "snes");
    EXPECT_STREQ(console_descriptor_for_host(&host)->id, "snes");
    // A host that uses a BIOS but has no label is taken for a PlayStation.
    host.uses_bios = 1;
    EXPECT_STREQ(console_descriptor_for_host(&host)->id, "psx");
    const struct {
        const char *name, *id;
    } rows[] = {{"super nintendo", "snes"}, {"Genesis", "genesis"}, {"Famicom Disk System", "nes"},
                {"GAME BOY", "gb"},         {"Game Boy Color", "gbc"}, {"VIRTUAL BOY", "vb"}};
    for (const auto &r : rows) {
        // uses_bios is still 1 here, so these rows also show that a label outranks it. The letter
        // case varies between the rows and makes no difference.
        host.console_label = r.name;
        EXPECT_STREQ(console_descriptor_for_host(&host)->id, r.id) << r.name;
    }
    host.console_label = "PLAYSTATION";
    const console_descriptor *psx = console_descriptor_for_host(&host);
    EXPECT_EQ(psx->disc_based, 1);
    EXPECT_STREQ(psx->content_noun, "Disc");
    EXPECT_EQ(path_is_sbi("a.Sbi"), 1);
    // Without a dot the name has no extension, even though it ends in the same letters.
    EXPECT_EQ(path_is_sbi("sbi"), 0);
    // Both slash styles end a folder name, so paths written on different systems compare by file
    // name.
    EXPECT_EQ(path_names_match("a/X.cue", "b\\x.CUE"), 1);
    // Two empty names do not match; otherwise an unset path would be taken for a disc of the set.
    EXPECT_EQ(path_names_match("", ""), 0);
}
