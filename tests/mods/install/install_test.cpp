// Installing .snesmod archives and scanning the installed tree: Info-ZIP
// packages round-trip, hostile archives are refused without leaving anything
// behind, and the scan's rules.
#include "mods/mod_install.h"
#include "tests/mods/mod_test_support.h"
#include "tests/support/small_disk.h"

using namespace mods_test;

namespace {

// Every path below `root`, relative, sorted: a picture of what is on disk.
std::vector<std::string> tree(const fs::path &root) {
    std::vector<std::string> out;
    // Iterating a missing folder throws, so a missing root counts as empty.
    if (!fs::exists(root))
        return out;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        out.push_back(fs::relative(entry.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Looks directly under root, where the unpacking folders carry this prefix; one placed deeper
// would not be noticed.
bool has_staging(const fs::path &root) {
    if (!fs::exists(root))
        return false;
    for (const auto &entry : fs::directory_iterator(root))
        if (entry.path().filename().string().rfind(".staging-", 0) == 0)
            return true;
    return false;
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = tmp.path() / "mods root";
        fs::create_directories(root);
        fs::create_directories(tmp.path() / "outside");
        // The content is compared again in expect_contained, so a write or delete through a link
        // out of the mods root shows up.
        write_file(tmp.path() / "outside" / "keep.txt", "untouched");
    }

    // The member installed is set on success alone and keeps its older value after a refusal, so
    // read it only after a call that gave true.
    bool install(const fs::path &archive, std::string &error, bool replace = false) {
        std::string id, version;
        bool ok = mod_install_archive(root, archive, id, version, &error, replace);
        if (ok)
            installed = id + "/" + version;
        return ok;
    }

    // Nothing outside the mods root was written and no staging folder stays.
    void expect_contained() {
        EXPECT_FALSE(has_staging(root));
        std::vector<std::string> top = tree(tmp.path());
        for (const std::string &path : top) {
            bool inside = path.rfind("mods root", 0) == 0 || path.rfind("outside", 0) == 0 ||
                          path.rfind("archives", 0) == 0 || path.rfind("src", 0) == 0 ||
                          path.rfind("python-", 0) == 0;
            EXPECT_TRUE(inside) << "written outside the mods root: " << path;
        }
        EXPECT_EQ(tree(tmp.path() / "outside"), std::vector<std::string>{"keep.txt"});
        EXPECT_EQ(read_file(tmp.path() / "outside" / "keep.txt"), "untouched");
    }

    // The hostile and edge-case archives of make_archives.py, in dir.
    void make_archives(const fs::path &dir) {
        const fs::path manifest = dir / "manifest.toml";
        write_file(manifest, demo_manifest());
        std::string output;
        int status = run_python("make_archives.py", {dir.string(), manifest.string()}, &output, tmp.path());
        // A status of 127 is the shell's for a command it cannot find. The skip returns from this
        // helper alone, so callers must check IsSkipped() and HasFatalFailure() before using the
        // archives.
        if (status == -1 || status == 127)
            GTEST_SKIP() << "python3 is not available";
        ASSERT_EQ(status, 0) << output;
    }

    temp_folder tmp;
    fs::path root;
    std::string installed;
};

} // namespace

TEST_F(InstallTest, InfoZipPackagesInstallAsTheirSourceTree) {
    if (!have_command("zip") || !have_command("diff"))
        GTEST_SKIP() << "zip or diff is not installed";
    const fs::path src = tmp.path() / "src";
    write_file(src / "manifest.toml", demo_manifest("demo.pack", "1.0.0"));
    // A long run of one byte is the easy case for deflate; the tail shows that the bytes after it
    // arrive too.
    write_file(src / "assets" / "tiles" / "bg.bin", std::string(50000, '\x11') + "tail");
    write_file(src / "assets" / "notes é.txt", "non-ASCII name\n");
    std::string noise;
    // Unsigned arithmetic wraps at 32 bits, so these bytes are the same on every run: i = 1 gives
    // 2654435761 >> 13 = 324027, whose low byte is 0xBB.
    for (int i = 0; i < 40000; ++i)
        noise.push_back(static_cast<char>((i * 2654435761u) >> 13));
    write_file(src / "bin" / "noise.dat", noise);
    write_file(src / "empty.txt", "");
    // diff -r also reports a folder found on one side only, so the empty folder has to be created
    // from its own directory entry.
    fs::create_directories(src / "empty-dir");

    // -0 stores and -9 deflates, so both ways of packing go through the same checks.
    for (const char *level : {"-0", "-9"}) {
        SCOPED_TRACE(level);
        fs::remove_all(root / "packages");
        const fs::path archive = tmp.path() / "archives" / (std::string("pkg") + level + ".snesmod");
        fs::create_directories(archive.parent_path());
        // Changing into src first makes the entry names relative, which puts manifest.toml at the
        // archive's root, where install looks for it.
        std::string command = "cd " + shell_quote(src.string()) + " && zip -q -r " + level + " " +
                              shell_quote(archive.string()) + " .";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::string error;
        ASSERT_TRUE(install(archive, error)) << error;
        EXPECT_EQ(installed, "demo.pack/1.0.0");
        const fs::path target = root / "packages" / "demo.pack" / "1.0.0";
        std::string diff = "diff -r " + shell_quote(src.string()) + " " + shell_quote(target.string());
        // diff -r gives 0 only if the two trees match in both directions, so extra files in the
        // target fail as well as lost or altered ones.
        EXPECT_EQ(std::system(diff.c_str()), 0);
        expect_contained();

        // Twice: refused, and the failed attempt leaves no staging folder.
        EXPECT_FALSE(install(archive, error));
        EXPECT_EQ(error, "demo.pack 1.0.0 is already installed");
        EXPECT_FALSE(has_staging(root));
        // With replace the old tree goes and the new one takes its place.
        write_file(target / "stale.txt", "old");
        ASSERT_TRUE(install(archive, error, true)) << error;
        // Shows that replace swaps the whole folder rather than copying over it: a merge would
        // leave stale.txt in place.
        EXPECT_FALSE(fs::exists(target / "stale.txt"));
    }
}

TEST_F(InstallTest, HostileArchivesAreRefused) {
    const fs::path dir = tmp.path() / "archives";
    make_archives(dir);
    if (IsSkipped() || HasFatalFailure())
        return;

    struct row {
        const char *archive;
        const char *message;
    };
    // In the climb row a/../../b enters a, returns, then steps above the root, although its first
    // part is an ordinary name. Messages are compared in full, so an archive refused for some
    // other reason fails its row.
    const row rows[] = {
        {"dotdot", "unsafe ZIP path: ../x"},
        {"absolute", "unsafe ZIP path: /x"},
        {"climb", "unsafe ZIP path: a/../../b"},
        {"drive", "unsafe ZIP path: C:x"},
        {"control", "unsafe ZIP path: a?b"},
        {"many", "ZIP archive has more than 4096 entries"},
        {"encrypted", "encrypted ZIP entries are not supported"},
        {"bzip2", "ZIP compression method is not supported"},
        {"badcrc", "ZIP entry checksum failed: data.bin"},
        {"longcomment", "ZIP end record is missing"},
        {"version", "manifest has an invalid package version"},
        {"builtin", "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
        {"nested", "archive has no root manifest.toml"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.archive);
        std::string error;
        EXPECT_FALSE(install(dir / (std::string(r.archive) + ".snesmod"), error));
        EXPECT_EQ(error, r.message);
        EXPECT_FALSE(fs::exists(root / "packages")) << "nothing may be published";
        expect_contained();
    }
    // A path of ../x taken from a staging folder in the root would land at root/x. That still lies
    // under "mods root", where expect_contained does not object, so it is checked separately.
    EXPECT_FALSE(fs::exists(root / "x"));
    EXPECT_FALSE(fs::exists(tmp.path() / "x"));

    // The edges that are still fine: 4096 entries, a 65535-byte comment, a
    // deflated tree with a directory entry, backslash separators.
    for (const char *name : {"limit", "comment", "deflated", "backslash"}) {
        SCOPED_TRACE(name);
        fs::remove_all(root / "packages");
        std::string error;
        EXPECT_TRUE(install(dir / (std::string(name) + ".snesmod"), error)) << error;
        expect_contained();
    }
    // This reads the package left by the last name in the list, backslash, so that name has to
    // stay last. Its separator still became a folder with a file in it.
    EXPECT_EQ(read_file(root / "packages" / "demo.pack" / "1.0.0" / "dir" / "file.txt"), "slashed");
}

TEST_F(InstallTest, APlantedLinkLeadingOutIsRefused) {
    const fs::path dir = tmp.path() / "archives";
    make_archives(dir);
    if (IsSkipped() || HasFatalFailure())
        return;

    // A link at packages/, at the package's folder, or at the version folder
    // an install with replace would remove first.
    const fs::path outside = tmp.path() / "outside";
    const fs::path links[] = {root / "packages", root / "packages" / "demo.pack",
                              root / "packages" / "demo.pack" / "1.0.0"};
    for (const fs::path &link : links) {
        SCOPED_TRACE(link.string());
        fs::remove_all(root / "packages");
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink(outside, link);
        std::string error;
        // Replace is on because that path deletes an old version folder; followed through the
        // link, the deletion would hit the outside folder.
        EXPECT_FALSE(install(dir / "deflated.snesmod", error, true));
        EXPECT_EQ(error, "cannot publish installed package: the target folder lies outside the mods root");
        // Removes the link itself and not what it points to, so keep.txt is still there to be
        // compared.
        fs::remove(link);
        expect_contained();
    }
}

// A manifest that cannot be read is named by the archive it came in, with
// the real reason; the folder it was unpacked into is gone.
TEST_F(InstallTest, AnUnreadableManifestIsNamedByItsArchive) {
    if (!have_command("zip"))
        GTEST_SKIP() << "Info-ZIP's zip is not available";
    const fs::path src = tmp.path() / "src";
    // 8u << 20 is 8388608 bytes of comment, twice the limit of 4194304, in a manifest that is
    // otherwise well formed. Size is then the reason for the refusal.
    write_file(src / "manifest.toml", demo_manifest() + "# " + std::string(8u << 20, 'x') + "\n");
    const fs::path archive = tmp.path() / "archives" / "big.snesmod";
    fs::create_directories(archive.parent_path());
    ASSERT_TRUE(zip_package(src, archive));
    std::string error;
    EXPECT_FALSE(install(archive, error));
    // The path in the message is put together from the archive's and the manifest's names; no such
    // file exists on disk.
    EXPECT_EQ(error, "cannot read manifest: " + (archive / "manifest.toml").string() + ": it is " +
                         std::to_string(fs::file_size(src / "manifest.toml")) +
                         " bytes, more than the 4194304 a file may have here");
    expect_contained();
    EXPECT_FALSE(fs::exists(root / "packages"));
}

// An install that runs out of disk says so, and leaves no staging folder.
TEST_F(InstallTest, AFullDiskIsCalledSoAndLeavesNothing) {
    if (!have_command("zip"))
        GTEST_SKIP() << "Info-ZIP's zip is not available";
    const fs::path src = tmp.path() / "src";
    write_file(src / "manifest.toml", demo_manifest());
    // The archive stays on the ordinary disk; these 256 KiB are written in full when they are
    // unpacked onto the small volume.
    write_file(src / "data" / "big.bin", std::string(256 * 1024, '\0'));
    const fs::path archive = tmp.path() / "archives" / "big.snesmod";
    fs::create_directories(archive.parent_path());
    ASSERT_TRUE(zip_package(src, archive));
    // The work is handed over as a function and its outcome comes back as text, so the checks run
    // out here on run.text.
    const small_disk_run run = run_on_small_disk([&](const fs::path &disk) {
        const fs::path mods = disk / "mods root";
        fs::create_directories(mods);
        std::string id, version, error;
        if (mod_install_archive(mods, archive, id, version, &error, false))
            return std::string("installed");
        // Leftovers are added to the error text, so the one comparison below fails if a staging
        // folder or packages/ remains.
        return error + (has_staging(mods) ? " (staging left)" : "") +
               (fs::exists(mods / "packages") ? " (packages written)" : "");
    });
    if (!run.ran)
        GTEST_SKIP() << "no small file system to fill: " << run.why;
    EXPECT_EQ(run.text, "cannot extract archive entry: data/big.bin: No space left on device");
}

// packages/ on a small volume of its own: the publish falls back to a copy,
// which runs out of room part-way. The half copy is taken away again, the
// message says why, and the version can be installed once there is room.
TEST_F(InstallTest, AFailedCopyAcrossVolumesLeavesNoHalfPackage) {
    if (!have_command("zip"))
        GTEST_SKIP() << "Info-ZIP's zip is not available";
    const fs::path src = tmp.path() / "src";
    write_file(src / "manifest.toml", demo_manifest());
    write_file(src / "data" / "big.bin", std::string(256 * 1024, '\x33'));
    const fs::path archive = tmp.path() / "archives" / "big.snesmod";
    fs::create_directories(archive.parent_path());
    ASSERT_TRUE(zip_package(src, archive));
    const fs::path packages = root / "packages";
    fs::create_directories(packages);
    const small_disk_run run = run_on_small_disk([&](const fs::path &disk) {
        // Only this child sees the small volume at packages/.
        if (::mount(disk.c_str(), packages.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::string("skip: the small volume cannot be put at packages/");
        std::string id, version, first, second;
        if (mod_install_archive(root, archive, id, version, &first, false))
            return std::string("installed");
        // Recorded before the second attempt, which could change what is on disk.
        const bool left = fs::exists(packages / "demo.pack" / "1.0.0");
        const bool staging = has_staging(root);
        // A scan with a fresh runtime shows that what the failed copy left behind does not spoil
        // the catalogue.
        mod_runtime runtime;
        runtime.mods_root = root;
        std::string scan_error;
        const bool scanned = mod_scan_packages(runtime, &scan_error);
        // The second attempt has to fail for lack of room again. "Already installed" here would
        // mean that the first one's remains were taken for a package.
        mod_install_archive(root, archive, id, version, &second, false);
        return first + "\n" + second + "\n" + (left ? "half package left" : "no package") +
               (staging ? ", staging left" : "") + (scanned ? "" : ", scan: " + scan_error);
    });
    if (!run.ran)
        GTEST_SKIP() << "no small file system to fill: " << run.why;
    // Tells a failed mount apart from a test result; 6 is the length of the "skip: " prefix.
    if (run.text.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << run.text.substr(6);
    EXPECT_EQ(run.text, "cannot publish installed package: No space left on device\n"
                        "cannot publish installed package: No space left on device\n"
                        "no package");
    // With room the same archive installs.
    std::string error;
    // Out here the mount is not visible, so packages/ is an ordinary folder with room.
    ASSERT_TRUE(install(archive, error)) << error;
    EXPECT_EQ(read_file(packages / "demo.pack" / "1.0.0" / "data" / "big.bin"), std::string(256 * 1024, '\x33'));
    expect_contained();
}

TEST_F(InstallTest, ExtensionIsCaseSensitive) {
    std::string error;
    // None of these files exists, yet the complaint is about the extension, so that is checked
    // first. For .snesmod the leading dot makes the whole a file name without an extension.
    for (const char *name : {"pkg.SNESMOD", "pkg.zip", ".snesmod", "pkg"}) {
        EXPECT_FALSE(install(tmp.path() / name, error)) << name;
        EXPECT_EQ(error, "SNES mod archives must use the .snesmod extension");
    }
}

TEST(PackageScan, BuildsTheCatalogue) {
    temp_folder tmp;
    mod_runtime runtime;
    runtime.mods_root = tmp.path() / "root";
    runtime.target_id = "demo-game";
    runtime.expected_sha256 = std::string(64, 'a');
    std::string error;

    // A missing packages/ folder is created; only the built-in package shows.
    ASSERT_TRUE(mod_scan_packages(runtime, &error)) << error;
    ASSERT_EQ(runtime.installed.size(), 1u);
    const mod_package &builtin = runtime.installed.at("vendrel.diagnostics.coverage").at("1.0.0");
    EXPECT_TRUE(builtin.engine_owned);
    // The built-in package has no manifest on disk; its target is taken from the runtime's
    // target_id.
    EXPECT_EQ(builtin.targets.at(0).game_id, "demo-game");
    EXPECT_EQ(builtin.features.at(0).group, "Developer");

    const fs::path packages = runtime.mods_root / "packages";
    write_file(packages / "demo.pack" / "1.9" / "manifest.toml", demo_manifest("demo.pack", "1.9"));
    write_file(packages / "demo.pack" / "1.10" / "manifest.toml", demo_manifest("demo.pack", "1.10"));
    fs::create_directories(packages / "demo.pack" / "2.0"); // no manifest: skipped
    write_file(packages / "stray.txt", "x");
    write_file(packages / "demo.pack" / "stray.txt", "x");
    ASSERT_TRUE(mod_scan_packages(runtime, &error)) << error;
    // 1.9 and 1.10 count; 2.0 has no manifest and the stray files are not folders, and none of
    // them fails the scan.
    ASSERT_EQ(runtime.installed.at("demo.pack").size(), 2u);
    EXPECT_EQ(runtime.installed.at("demo.pack").at("1.9").folder, packages / "demo.pack" / "1.9");
    EXPECT_EQ(mod_active_package(runtime, "demo.pack")->version, "1.9");

    // A folder name that differs from the manifest fails the whole scan.
    write_file(packages / "demo.pack" / "1.1" / "manifest.toml", demo_manifest("demo.pack", "1.1A"));
    EXPECT_FALSE(mod_scan_packages(runtime, &error));
    EXPECT_EQ(error, "package directory does not match manifest: " +
                         (packages / "demo.pack" / "1.1" / "manifest.toml").string());
    // A mismatch would fail the later scans as well, so the folder has to go before the next case.
    fs::remove_all(packages / "demo.pack" / "1.1");

    // A manifest the parser refuses is named in the message; one that
    // starts with a byte-order mark is read as it is meant.
    const fs::path broken = packages / "other.pack" / "1.0" / "manifest.toml";
    write_file(broken, "\x01garbage\n");
    EXPECT_FALSE(mod_scan_packages(runtime, &error));
    EXPECT_EQ(error, broken.string() + ": invalid manifest line 1");
    write_file(broken, "\xEF\xBB\xBF" + demo_manifest("other.pack", "1.0"));
    ASSERT_TRUE(mod_scan_packages(runtime, &error)) << error;
    EXPECT_EQ(runtime.installed.at("other.pack").count("1.0"), 1u);
    fs::remove_all(packages / "other.pack");

    // A loop of links (as a package, a version or a manifest) is skipped
    // with its reason; the other packages stay available.
    fs::create_symlink(packages / "loop-b", packages / "loop-a");
    fs::create_symlink(packages / "loop-a", packages / "loop-b");
    fs::create_symlink(packages / "demo.pack" / "loop", packages / "demo.pack" / "loop");
    fs::create_directories(packages / "demo.pack" / "3.0");
    // A relative link target is resolved from the link's own folder, so this manifest.toml points
    // at itself.
    fs::create_symlink("manifest.toml", packages / "demo.pack" / "3.0" / "manifest.toml");
    testing::internal::CaptureStderr();
    // Unlike a mismatched or broken manifest, a link loop does not fail the scan; it is reported
    // on stderr and left out.
    EXPECT_TRUE(mod_scan_packages(runtime, &error)) << error;
    const std::string skipped = testing::internal::GetCapturedStderr();
    EXPECT_EQ(runtime.installed.at("demo.pack").size(), 2u);
    EXPECT_EQ(runtime.installed.count("vendrel.diagnostics.coverage"), 1u);
    // For 3.0 the path reported is the manifest's, since the folder itself opens normally.
    for (const fs::path &loop : {packages / "loop-a", packages / "loop-b", packages / "demo.pack" / "loop",
                                 packages / "demo.pack" / "3.0" / "manifest.toml"})
        EXPECT_NE(skipped.find("mods: skipped " + loop.string() + ": Too many levels of symbolic links\n"),
                  std::string::npos)
            << skipped;
    for (const char *loop : {"loop-a", "loop-b", "demo.pack/loop", "demo.pack/3.0"})
        fs::remove_all(packages / loop);

    // Folder and manifest agree, so the mismatch rule cannot be what refuses it; the built-in id
    // is.
    write_file(packages / "vendrel.diagnostics.coverage" / "1.0.0" / "manifest.toml",
               demo_manifest("vendrel.diagnostics.coverage", "1.0.0"));
    EXPECT_FALSE(mod_scan_packages(runtime, &error));
    EXPECT_EQ(error, "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.");
}

TEST(PackagePaths, ContainmentAndListing) {
    EXPECT_TRUE(mod_path_is_inside("/m/packages/a", "/m/packages/a/1.0"));
    EXPECT_TRUE(mod_path_is_inside("/m/packages/a/", "/m/packages/a/1.0"));
    // A folder does not count as inside itself, also when spelled with a trailing dot.
    EXPECT_FALSE(mod_path_is_inside("/m/packages/a", "/m/packages/a"));
    EXPECT_FALSE(mod_path_is_inside("/m/packages/a", "/m/packages/a/."));
    EXPECT_FALSE(mod_path_is_inside("/m/packages/a", "/m/packages/a/../b"));
    EXPECT_FALSE(mod_path_is_inside("/m/packages/a", "/m/packages/a/../../x"));
    // Sharing the leading characters is not enough: ab starts with a but is a sibling.
    EXPECT_FALSE(mod_path_is_inside("/m/packages/a", "/m/packages/ab"));

    temp_folder tmp;
    std::error_code ec;
    // An empty list can mean an empty folder or a failure; ec tells the two apart.
    EXPECT_TRUE(mod_list_directory(tmp.path(), ec).empty());
    EXPECT_FALSE(ec);
    write_file(tmp.path() / "a", "");
    fs::create_directories(tmp.path() / "b");
    std::vector<fs::path> listed = mod_list_directory(tmp.path(), ec);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<fs::path>{tmp.path() / "a", tmp.path() / "b"}));
    mod_list_directory(tmp.path() / "missing", ec);
    EXPECT_TRUE(ec);

    // Long paths are no special case here; the form is absolute and normal.
    EXPECT_EQ(mod_extended_path("/a/./b//c/../d"), fs::path("/a/b/d"));
    EXPECT_TRUE(mod_extended_path("rel").is_absolute());
    // An empty path stays empty instead of turning into the current folder.
    EXPECT_TRUE(mod_extended_path("").empty());
}
