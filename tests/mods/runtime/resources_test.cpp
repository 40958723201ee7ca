// Resource checks: the status texts in their order, shared keys, and the ROM
// identity cache (unchanged files are not read again; wrong-ROM messages are
// made anew for a new catalogue).
#include "tests/mods/mod_runtime_fixture.h"

#include <chrono>
#include <cstring>

using namespace mods_test;

namespace {

// Exercises resource status checks on real files in a temporary folder, first by calling
// mod_resource_status directly and then through the launcher provider. The resource helper builds
// a bare record, and each test adds the size or hash it needs. Two counters separate cached
// answers from fresh ones: mod_rom_check_reads for file reads and g_identify_calls for messages
// made. The identifier and catalogue are process-wide, so the test that installs them also takes
// them out again.
mod_resource resource(const std::string &format, bool required) {
    mod_resource r;
    r.feature = "f";
    r.id = "r";
    r.format = format;
    r.required = required;
    return r;
}

int32_t g_identify_calls;
// The text carries the catalogue count and the first eight characters of the required hash, so a
// test can see from the message which catalogue it was made with. The verdict is left unwritten.
int32_t fake_identify(const char *, const rom_catalog_entry *catalog, int32_t count, const char *required, const char *,
                      const char *, struct rom_verdict *, char *message, size_t size) {
    ++g_identify_calls;
    std::snprintf(message, size, "another dump (%d known, needs %.8s)", catalog ? count : 0, required);
    return 1;
}

} // namespace

TEST_F(ModRuntimeTest, StatusTextsFollowTheChecksInOrder) {
    const fs::path file = tmp.path() / "owner.bin";
    write_file(file, "12345");
    const fs::path folder = tmp.path() / "a folder";
    fs::create_directories(folder);
    // A link to a folder must count as a folder, so the status check has to follow links.
    fs::create_symlink(folder, tmp.path() / "link");
    struct row {
        mod_resource r;
        std::string path;
        bool ok;
        std::string text;
    } rows[] = {
        {resource("", false), "", true, "Not selected"},
        {resource("", true), "", false, "Required: select a file"},
        {resource("directory", true), "", false, "Required: select a folder"},
        {resource("folder", true), file.string(), false, "Folder not found"},
        {resource("folder", true), (tmp.path() / "link").string(), true, "Selected"},
        {resource("Directory", true), folder.string(), false, "File not found"},
        {resource("dir", true), (tmp.path() / "missing").string(), false, "File not found"},
        {resource("", true), file.string(), true, "Selected"},
    };
    // Format words are matched exactly. "directory" and "folder" ask for a folder, while
    // "Directory" and "dir" fall back to the file rules: an existing folder under "Directory"
    // therefore gives "File not found". An empty path is settled before any look at the disk, and
    // only a required resource fails there.
    for (row &r : rows) {
        std::string text;
        EXPECT_EQ(mod_resource_status(r.r, r.path, &text), r.ok) << r.r.format << " " << r.path;
        EXPECT_EQ(text, r.text) << r.r.format << " " << r.path;
    }
    mod_resource sized = resource("", true);
    // The file holds "12345", five bytes, so a declared size of 6 fails and 5 passes.
    sized.size = 6;
    std::string text;
    EXPECT_FALSE(mod_resource_status(sized, file.string(), &text));
    EXPECT_EQ(text, "File size does not match");
    sized.size = 5;
    // Forty letters "a" are not this file's SHA-1, yet the status is still good: with only a SHA-1
    // given, the hash is not compared here and the text says so.
    sized.normalized_sha1 = std::string(40, 'a');
    EXPECT_TRUE(mod_resource_status(sized, file.string(), &text));
    EXPECT_EQ(text, "Selected; identity verified at launch");
}

TEST_F(ModRuntimeTest, RomResourcesAreHashedOnceWhileTheFileIsUnchanged) {
    mod_resource r = resource("", true);
    r.normalized_sha256 = stock;
    const fs::path copy = tmp.path() / "copy.sfc";
    fs::copy_file(rom, copy);
    std::string text;
    // The read counter runs for the whole process, so the test compares against its value at this
    // point.
    const uint64_t reads = mod_rom_check_reads();
    EXPECT_TRUE(mod_resource_status(r, copy.string(), &text));
    EXPECT_EQ(text, "ROM verified");
    EXPECT_TRUE(mod_resource_status(r, copy.string(), &text));
    EXPECT_EQ(mod_rom_check_reads(), reads + 1) << "an unchanged ROM is not read again";
    // Only the time moves, the bytes stay the same. The file is therefore read again and still
    // verifies. Five seconds is enough to show on file systems with coarse time stamps.
    fs::last_write_time(copy, fs::last_write_time(copy) + std::chrono::seconds(5));
    EXPECT_TRUE(mod_resource_status(r, copy.string(), &text));
    EXPECT_EQ(mod_rom_check_reads(), reads + 2) << "a new last-write time reads it again";

    // 64 MiB and one byte: refused without reading.
    const fs::path huge = tmp.path() / "huge.sfc";
    { std::ofstream(huge, std::ios::binary).put('x'); }
    // Growing the one-byte file sets its size without writing the data. The size alone decides, so
    // the read count below stays at two.
    fs::resize_file(huge, 67108864 + 1);
    EXPECT_FALSE(mod_resource_status(r, huge.string(), &text));
    EXPECT_EQ(text, "ROM size is invalid");
    EXPECT_EQ(mod_rom_check_reads(), reads + 2);
}

TEST_F(ModRuntimeTest, AWrongRomMessageComesFromTheHostAndFollowsTheCatalogue) {
    mod_resource r = resource("", true);
    r.normalized_sha256 = stock;
    const fs::path other = tmp.path() / "other.sfc";
    write_file(other, rom_bytes(4096, 9));
    std::string text;

    // Without an identifier there is nobody to describe the file, and the fixed fallback text is
    // used.
    snes_mod_runtime_set_rom_identifier_c(nullptr);
    EXPECT_FALSE(mod_resource_status(r, other.string(), &text));
    EXPECT_EQ(text, "Wrong ROM: select the original supported version");

    // The array is static because the runtime holds on to the pointer. Both handovers pass the
    // same array, so a cache keyed on the pointer alone would miss the second one.
    static const rom_catalog_entry two[2] = {};
    snes_mod_runtime_set_rom_identifier_c(fake_identify);
    snes_mod_runtime_set_rom_catalog_c(two, 1);
    g_identify_calls = 0;
    EXPECT_FALSE(mod_resource_status(r, other.string(), &text));
    EXPECT_EQ(text, "another dump (1 known, needs " + stock.substr(0, 8) + ")");
    EXPECT_FALSE(mod_resource_status(r, other.string(), &text));
    EXPECT_EQ(g_identify_calls, 1) << "the message is cached";
    // A null text is allowed and the verdict is the same. It makes no identifier call either: the
    // total of 2 below is one call for each catalogue.
    EXPECT_FALSE(mod_resource_status(r, other.string(), nullptr));
    snes_mod_runtime_set_rom_catalog_c(two, 2);
    EXPECT_FALSE(mod_resource_status(r, other.string(), &text));
    EXPECT_EQ(text, "another dump (2 known, needs " + stock.substr(0, 8) + ")") << "a new catalogue remakes it";
    EXPECT_EQ(g_identify_calls, 2);
    // Other contents under the same name get a message of their own.
    write_file(other, rom_bytes(8192, 10));
    fs::last_write_time(other, fs::last_write_time(other) + std::chrono::seconds(5));
    EXPECT_FALSE(mod_resource_status(r, other.string(), &text));
    EXPECT_EQ(g_identify_calls, 3);
    // Later tests in the process would otherwise still reach the fake and its counter.
    snes_mod_runtime_set_rom_identifier_c(nullptr);
    snes_mod_runtime_set_rom_catalog_c(nullptr, 0);
}

TEST_F(ModRuntimeTest, SharedKeysShareOnePathAcrossPackages) {
    // Both packages use the same key with different labels. The block gives no format, required
    // flag or file patterns, so the defaults apply; the last checks of this test see them as
    // required and "*".
    auto shared = [](const std::string &label) {
        return feature_block("f", "F") + "[[resource]]\nfeature = \"f\"\nid = \"disc\"\nlabel = \"" + label +
               "\"\nshared_key = \"base.disc\"\n\n";
    };
    ASSERT_TRUE(install_manifest("one", "1.0", "One", shared("Disc one")));
    ASSERT_TRUE(install_manifest("two", "1.0", "Two", shared("Disc two")));
    mod_resource_info info;
    ASSERT_EQ(provider->provider_feature_resource_get(nullptr, "two", "f", 0, &info), 1);
    EXPECT_STREQ(info.path, "");
    EXPECT_STREQ(info.status, "Required: select a file");

    const fs::path file = tmp.path() / "disc.bin";
    write_file(file, "disc");
    // The path is set through "one" and read back through "two", which never had a choice of its
    // own.
    ASSERT_EQ(provider->provider_feature_resource_set_path(nullptr, "one", "f", "disc", file.c_str()), 1);
    ASSERT_EQ(provider->provider_feature_resource_get(nullptr, "two", "f", 0, &info), 1);
    EXPECT_STREQ(info.path, file.c_str());
    EXPECT_STREQ(info.status, "Selected");
    EXPECT_EQ(info.ok, 1);
    EXPECT_EQ(mod_runtime_get().shared_resource_paths["base.disc"], file.string());

    // A path kept under a feature (an older state file) is adopted for the key.
    mod_runtime &runtime = mod_runtime_get();
    // With the shared map empty, the only path left to adopt sits under "two", while the read goes
    // through "one". Adoption therefore has to look beyond the asking package, and the read itself
    // fills the shared map.
    runtime.shared_resource_paths.clear();
    runtime.package_states["two"].features["f"].resource_paths["disc"] = "/old/pick";
    ASSERT_EQ(provider->provider_feature_resource_get(nullptr, "one", "f", 0, &info), 1);
    EXPECT_STREQ(info.path, "/old/pick");
    EXPECT_EQ(runtime.shared_resource_paths["base.disc"], "/old/pick");

    // A missing file is stored all the same; its record says so.
    ASSERT_EQ(provider->provider_feature_resource_set_path(nullptr, "one", "f", "disc", "/no/such/file"), 1);
    ASSERT_EQ(provider->provider_feature_resource_get(nullptr, "one", "f", 0, &info), 1);
    EXPECT_STREQ(info.status, "File not found");
    EXPECT_EQ(info.ok, 0);
    EXPECT_STREQ(info.file_patterns, "*");
    EXPECT_EQ(info.required, 1);
}
