// The model's file actions: the patched-ROM cache, the MSU-1 ROM, the game
// password and the battery save's backups, with failures injected at each
// write (a file-size limit, a read-only folder, a folder in the way).
#include "launcher/hash/launcher_hash.h"
#include "launcher/model/model.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the launcher model's file actions in a fresh temporary folder and compares the bytes, file
// names and status texts they leave behind. Each of the three fixtures fills a host configuration
// and starts a model from it, for ROM patching, the game password or the battery save; the steps
// of a test then build on the state left by the steps before. Failures are real ones: a child
// process with a file-size limit or without root's rights, or a folder standing where a file
// should go. Some expected values are computed in Python as a second opinion, and those checks are
// left out when Python is not there.
std::string read_file(const fs::path &path)
{
    // A file that cannot be opened reads as an empty string, so tests that care whether it exists
    // ask for that separately.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream is a temporary, closed at the end of the statement, so
// the bytes can be read back as soon as this returns.
void write_file(const fs::path &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string sha256_of(const std::string &bytes)
{
    uint8_t digest[32];
    char hex[65];
    launcher_sha256(bytes.data(), bytes.size(), digest);
    launcher_hex_lower(digest, 32, hex);
    return hex;
}

// Output of a Python snippet, or "" when Python is not there.
std::string python(const std::string &code)
{
    // The snippet stands in single quotes for the shell, so it must not contain one itself; the
    // callers use double quotes.
    std::string command = "python3 -c '" + code + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    std::string out;
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    // Drops the line end that print adds, so the result can be compared directly.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

bool have_python()
{
    // Python is started once for this question; later calls reuse the answer.
    static const bool there = python("print(1)") == "1";
    return there;
}

// Runs body in a child process, optionally with a file-size limit (the
// signal ignored, so writes fail with EFBIG) and as user nobody; the child's
// exit code is body's result.
int in_child(const std::function<int()> &body, rlim_t file_size_limit = RLIM_INFINITY, bool as_nobody = false)
{
    // Without this the child would inherit a copy of any buffered output and could write it a
    // second time.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (file_size_limit != RLIM_INFINITY) {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {file_size_limit, file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(90);
        }
        // The group has to go first: once the user is no longer root, setgid would fail. A run
        // that is not root to begin with keeps its user, for whom folder rights count anyway.
        if (as_nobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(91);
        // Leaves at once, without the exit handlers inherited from the parent. What body changed
        // in memory, the model included, is gone with the child; only its exit code and its files
        // reach the test.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Codes 90 and 91 mean the child could not be set up. A signal is reported as 100 plus its
    // number, so a crash cannot pass for one of body's small codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

std::vector<std::string> names_in(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes two listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Builds an IPS patch of one record: a three-byte offset and a two-byte length, both with the high
// byte first, then the data. Offset 0x300 with 11 bytes of data becomes 00 03 00 00 0B. The data
// must not be empty, since length 0 marks a run-length record in this format.
std::string ips_patch(uint32_t offset, const std::string &data)
{
    std::string p = "PATCH";
    p += char(offset >> 16);
    p += char(offset >> 8);
    p += char(offset);
    p += char(data.size() >> 8);
    p += char(data.size());
    return p + data + "EOF";
}

// A temporary folder that is deleted with all its content when the fixture goes.
struct Dir {
    fs::path path;
    Dir()
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vendrel-files-XXXXXX";
        path = mkdtemp(tmpl);
        // User nobody must reach it in the read-only folder case.
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    ~Dir()
    {
        // The error-code overloads are used throughout, because a destructor must not throw.
        std::error_code ec;
        // A test that stopped early may have left a folder read-only, and a user other than root
        // could then not delete what is in it. Rights come back first, the removal follows.
        for (const auto &entry : fs::recursive_directory_iterator(path, ec))
            if (entry.is_directory(ec))
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
};

class RomPatch : public ::testing::Test {
protected:
    Dir dir;
    fs::path cache;
    std::string rom;
    std::unique_ptr<launcher_model> model = std::make_unique<launcher_model>();
    launcher_host_config host = {};
    launcher_settings settings = {};
    // Backs host.rom_patch_cache_dir, which is a bare pointer, so it must stay alive and unchanged
    // while the configuration is in use.
    std::string cache_dir_text;
    std::string rom_sha1_stripped;

    void SetUp() override
    {
        cache = dir.path / "cache";
        fs::create_directory(cache);
        // User nobody falls under "others" here and may list and enter the folder but not write to
        // it. The umask cannot alter this, as the rights are set outright.
        fs::permissions(cache, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::replace);
        // A copier header in front: names use the digest of the data after it.
        rom.assign(512, '\x01');
        // 8192 patterned bytes after the 512 of the header, 8704 in all. The file-size limits
        // below are half of that, 4352.
        for (int i = 0; i < 8192; ++i)
            rom += char(i * 31 + 7);
        uint8_t digest[20];
        char hex[41];
        launcher_sha1(rom.data() + 512, rom.size() - 512, digest);
        launcher_sha1_hex(digest, hex);
        rom_sha1_stripped = hex;
        host.display_name = "Quarnel in Skarrow";
        // The expected CRC-32 is taken over the data after the header, like the digest above, so
        // the ROM verifies although the header is in front.
        host.has_expected_crc32 = 1;
        host.expected_crc32 = launcher_crc32(rom.data() + 512, rom.size() - 512);
        host.rom_patch_offered = 1;
        cache_dir_text = cache.string();
        host.rom_patch_cache_dir = cache_dir_text.c_str();
        settings.rom_patch_enabled = 1;
        write_file(dir.path / "a.ips", ips_patch(0x300, "first patch"));
        write_file(dir.path / "b.ips", ips_patch(0x400, "second patch"));
    }

    // Writes the ROM under the given name and starts the model again with it. Patching needs a
    // verified ROM, hence the assertion; being in a helper, it ends only this function and not the
    // calling test.
    void open(const std::string &rom_name, const char *patch = "a.ips")
    {
        write_file(dir.path / rom_name, rom);
        std::snprintf(settings.rom_patch_path, sizeof settings.rom_patch_path, "%s",
                      (dir.path / patch).c_str());
        launcher_model_init(model.get(), &settings, &host, (dir.path / rom_name).c_str());
        ASSERT_EQ(model->content_verdict, CONTENT_VERDICT_VERIFIED);
    }

    // Changes the patch of a model that is already open. It is not started again, so the launch
    // path and status of an earlier apply remain to be compared.
    void use_patch(const char *patch)
    {
        std::snprintf(model->working_settings.rom_patch_path, LAUNCHER_PATH_SIZE, "%s", (dir.path / patch).c_str());
    }

    std::string sha1_hex(const std::string &bytes)
    {
        uint8_t digest[20];
        char hex[41];
        launcher_sha1(bytes.data(), bytes.size(), digest);
        launcher_sha1_hex(digest, hex);
        return hex;
    }

    // Reads the patch file as it is now, so the file must exist. The name is two digests of 40
    // characters with a hyphen between them, 81 characters, and then the extension.
    std::string cache_name(const char *patch, const char *ext)
    {
        return rom_sha1_stripped + "-" + sha1_hex(read_file(dir.path / patch)) + ext;
    }
};

} // namespace

TEST_F(RomPatch, PublishesTheCacheFileUnderBothDigests)
{
    open("Game.sfc");
    ASSERT_TRUE(model_apply_rom_patch(model.get()));
    std::string name = cache_name("a.ips", ".sfc");
    if (have_python()) {
        // Both digests as hashlib gives them: the ROM without its header, the patch file.
        std::string code = "import hashlib; r=open(\"" + (dir.path / "Game.sfc").string() +
                           "\",\"rb\").read()[512:]; p=open(\"" + (dir.path / "a.ips").string() +
                           "\",\"rb\").read(); print(hashlib.sha1(r).hexdigest()+\"-\"+hashlib.sha1(p).hexdigest())";
        EXPECT_EQ(python(code) + ".sfc", name);
    }
    // The published file is the only one in the folder, so no temporary is left beside it.
    EXPECT_EQ(names_in(cache), std::vector<std::string>{name});
    std::string expected = rom;
    // IPS offsets count from the start of the file, header included: 0x300 is byte 768, which is
    // 256 bytes into the data behind the header.
    expected.replace(0x300, 11, "first patch");
    std::string written = read_file(cache / name);
    // Compared inside EXPECT_TRUE so that a failure does not print thousands of binary bytes.
    EXPECT_TRUE(written == expected);
    EXPECT_EQ(model_launch_path(model.get()), (cache / name).string());
    EXPECT_STREQ(model->rom_patch_status, "Patch prepared and checksum-verified.");
    // This digest covers the whole output, header included, unlike the ROM digest in the file
    // name.
    EXPECT_EQ(model->working_settings.rom_patch_output_sha1, sha1_hex(expected));
    EXPECT_STREQ(model->rom_patch_sha1, model->working_settings.rom_patch_output_sha1);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", launcher_crc32(expected.data(), expected.size()));
    EXPECT_STREQ(model->working_settings.rom_patch_output_crc32, crc);
    EXPECT_STREQ(model->working_settings.rom_patch_source_path, (dir.path / "Game.sfc").c_str());

    // A second apply replaces the file of the same name.
    write_file(cache / name, "stale");
    ASSERT_TRUE(model_apply_rom_patch(model.get()));
    // "stale" is gone, so a file already under the right name is written anew and not taken as
    // finished.
    EXPECT_TRUE(read_file(cache / name) == expected);
    EXPECT_EQ(names_in(cache).size(), 1u);
}

TEST_F(RomPatch, ExtensionOfTheCacheFile)
{
    struct row {
        // The ROM bytes and the patch are the same in each row, so the digests stay the same and
        // only the extension varies.
        const char *rom_name;
        const char *ext;
    } rows[] = {
        {"Game.sfc", ".sfc"},
        {"Game", ".rom"},
        {"Game.abcdefghijk", ".abcdefghijk"}, // 12 characters with the dot
        {"Game.abcdefghijkl", ".rom"},        // 13
        {"v1.0/Game", ".rom"},                // a dot in the folder is no extension
    };
    fs::create_directory(dir.path / "v1.0");
    for (const row &r : rows) {
        SCOPED_TRACE(r.rom_name);
        open(r.rom_name);
        ASSERT_TRUE(model_apply_rom_patch(model.get()));
        EXPECT_TRUE(fs::exists(cache / cache_name("a.ips", r.ext)));
    }
}

TEST_F(RomPatch, RefusalsLeaveNoFileAndKeepTheLaunchPath)
{
    open("Game.sfc");
    ASSERT_TRUE(model_apply_rom_patch(model.get()));
    // The launch path of a good apply, which each refusal below must leave in place.
    std::string first = model->launch_path;
    auto before = names_in(cache);

    write_file(dir.path / "bad.ips", "PATCH\x00\x01");
    // With a slash, the 81 characters of the two digests and ".sfc" the path comes to 470 + 1 + 85
    // = 556 characters. The folder is never created, as the refusal has to come before any
    // writing.
    std::string long_dir(470, 'd');
    struct row {
        const char *what;
        std::function<void()> arrange;
        const char *message;
    };
    // Declared out here because the row stores only a pointer to its characters, which must be
    // good while the loop runs.
    std::string wrong_sha1(40, '0');
    const row rows[] = {
        {"unverified source", [&] { model->content_verdict = CONTENT_VERDICT_UNKNOWN; },
         "The source ROM must verify before applying a patch."},
        {"no patch path", [&] { model->working_settings.rom_patch_path[0] = '\0'; },
         "Patch file or cache directory is unavailable."},
        {"no cache folder", [&] { model->host.rom_patch_cache_dir = ""; },
         "Patch file or cache directory is unavailable."},
        {"missing patch", [&] { use_patch("missing.ips"); }, "Could not read the source ROM or patch file."},
        {"rejected patch", [&] { use_patch("bad.ips"); },
         "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"other release", [&] { use_patch("b.ips"); model->host.rom_patch_expected_sha1 = wrong_sha1.c_str(); },
         "This executable was built for a different patch release."},
        {"name too long", [&] { use_patch("b.ips"); model->host.rom_patch_cache_dir = long_dir.c_str(); },
         "The patched-ROM cache path is too long."},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // The whole model is copied and put back after the row, so each refusal starts from the
        // same good state and no arrangement leaks into the next.
        launcher_model saved = *model;
        r.arrange();
        EXPECT_FALSE(model_apply_rom_patch(model.get()));
        EXPECT_STREQ(model->rom_patch_status, r.message);
        EXPECT_EQ(model->launch_path, first);
        // The same listing as before means neither a new cache file nor a leftover temporary.
        EXPECT_EQ(names_in(cache), before);
        *model = saved;
    }

    // The expected release is compared without regard to case.
    std::string expected = rom;
    expected.replace(0x400, 12, "second patch");
    // The digest the b.ips output will have, turned to capitals below; apart from case it matches.
    std::string upper = sha1_hex(expected);
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    model->host.rom_patch_expected_sha1 = upper.c_str();
    use_patch("b.ips");
    EXPECT_TRUE(model_apply_rom_patch(model.get()));
}

TEST_F(RomPatch, InjectedWriteFailuresKeepTheOldCacheFile)
{
    open("Game.sfc");
    ASSERT_TRUE(model_apply_rom_patch(model.get()));
    const std::string first = model->launch_path;
    const std::string first_bytes = read_file(first);
    // Where the output for b.ips would go. It must not appear after a failed write, while the file
    // for a.ips stays as it was.
    const std::string second = (cache / cache_name("b.ips", ".sfc")).string();
    use_patch("b.ips");

    // Makes a check that can run in a child: 0 is the expected failure, 1 an apply that succeeded,
    // 2 a wrong status text, 3 a changed launch path. The message is captured by value because the
    // inner function outlives this call.
    auto attempt = [&](const char *message) {
        return [&, message] {
            if (model_apply_rom_patch(model.get()))
                return 1;
            if (std::strcmp(model->rom_patch_status, message) != 0)
                return 2;
            // Has to be tested here, since the parent never sees the child's model.
            return model->launch_path == first ? 0 : 3;
        };
    };
    // Looks only at the disk, so it holds for a failure in a child as well as for one in this
    // process.
    auto check_cache = [&](const char *what) {
        SCOPED_TRACE(what);
        auto names = names_in(cache);
        for (const std::string &n : names)
            EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
        EXPECT_TRUE(read_file(first) == first_bytes);
    };

    // A write cut short by the file-size limit.
    EXPECT_EQ(in_child(attempt("Could not write the patched-ROM cache."), rom.size() / 2), 0);
    check_cache("file-size limit");
    EXPECT_FALSE(fs::exists(second));

    // A folder the player may not write to.
    fs::permissions(cache, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                               fs::perms::others_exec,
                    fs::perm_options::replace);
    // Root may write to a read-only folder, so the child first becomes nobody.
    EXPECT_EQ(in_child(attempt("Could not write the patched-ROM cache."), RLIM_INFINITY, true), 0);
    // The next case needs to create something in this folder again.
    fs::permissions(cache, fs::perms::owner_all, fs::perm_options::add);
    check_cache("read-only folder");
    EXPECT_FALSE(fs::exists(second));

    // A folder with a file in it under the final name blocks the rename.
    fs::create_directory(second);
    // Shows afterwards that the blocking folder was not emptied to make room.
    write_file(fs::path(second) / "keep", "x");
    // Runs in this process, as nothing here needs a limit or another user. The new bytes can be
    // written, but a file cannot be renamed over a folder, so the message is the one for
    // publishing.
    EXPECT_EQ(attempt("Could not publish the patched-ROM cache.")(), 0);
    check_cache("folder in the way");
    EXPECT_EQ(read_file(fs::path(second) / "keep"), "x");
}

TEST_F(RomPatch, OffOrClearedPatch)
{
    open("Game.sfc");
    ASSERT_TRUE(model_apply_rom_patch(model.get()));
    model->working_settings.rom_patch_enabled = 0;
    // Switching the patch off counts as success: the launch path and the output digest are
    // emptied, and the source path becomes the ROM itself.
    EXPECT_TRUE(model_apply_rom_patch(model.get()));
    EXPECT_STREQ(model->launch_path, "");
    EXPECT_STREQ(model->working_settings.rom_patch_output_sha1, "");
    EXPECT_STREQ(model->working_settings.rom_patch_source_path, model->content_path);

    model->working_settings.rom_patch_enabled = 1;
    // Applied once more so that the clearing below has something to remove.
    ASSERT_TRUE(model_apply_rom_patch(model.get()));
    // Goes further than switching off: the patch path and the source path are emptied as well.
    model_clear_rom_patch(model.get());
    const launcher_settings &s = model->working_settings;
    EXPECT_FALSE(s.rom_patch_enabled);
    EXPECT_STREQ(s.rom_patch_path, "");
    EXPECT_STREQ(s.rom_patch_source_path, "");
    EXPECT_STREQ(s.rom_patch_output_sha1, "");
    EXPECT_STREQ(s.rom_patch_output_crc32, "");
    EXPECT_STREQ(model->launch_path, "");
    EXPECT_STREQ(model->rom_patch_status, "");
}

TEST_F(RomPatch, Msu1RomBesideTheRom)
{
    std::string msu_patch = (dir.path / "msu1.ips").string();
    write_file(msu_patch, ips_patch(0x10, "MSU"));
    host.msu1_offered = 1;
    host.msu1_patch_path = msu_patch.c_str();
    struct row {
        const char *rom_name;
        // ".msu1" goes in front of the last extension, or at the end when there is none; the first
        // dot in "Game.v1.sfc" does not count.
        const char *written;
    } rows[] = {{"Game.v1.sfc", "Game.v1.msu1.sfc"}, {"Game", "Game.msu1"}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.rom_name);
        open(r.rom_name);
        ASSERT_TRUE(model->msu1_patch_offer);
        std::string out = (dir.path / r.written).string();
        testing::internal::CaptureStderr();
        model_write_msu1_patched_rom(model.get());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: wrote MSU-1 patched ROM: " + out + "\n");
        std::string expected = rom;
        expected.replace(0x10, 3, "MSU");
        EXPECT_TRUE(read_file(out) == expected);
        EXPECT_TRUE(model->msu1_patch_offer_handled);
        // From here on the model hands out the written ROM in place of the one that was opened.
        EXPECT_EQ(model_content_path(model.get()), out);
        model->msu1_patch_offer_handled = 0;
    }

    // A rejected patch and a name that cannot be written leave nothing.
    open("Other.sfc");
    write_file(msu_patch, "PATCH\x00");
    testing::internal::CaptureStderr();
    model_write_msu1_patched_rom(model.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: IPS patch failed (" + msu_patch + ")\n");
    EXPECT_FALSE(fs::exists(dir.path / "Other.msu1.sfc"));

    write_file(msu_patch, ips_patch(0x10, "MSU"));
    // A folder with content under the output name makes the write fail although the patch itself
    // is good again.
    fs::create_directory(dir.path / "Other.msu1.sfc");
    write_file(dir.path / "Other.msu1.sfc" / "keep", "x");
    testing::internal::CaptureStderr();
    model_write_msu1_patched_rom(model.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "launcher: cannot write " + (dir.path / "Other.msu1.sfc").string() + "\n");
    // After a failure the original ROM stays the content and the offer stays open, so the player
    // can try again.
    EXPECT_EQ(model_content_path(model.get()), (dir.path / "Other.sfc").string());
    EXPECT_FALSE(model->msu1_patch_offer_handled);

    // Cut short by the file-size limit: no half-written ROM is left.
    fs::remove_all(dir.path / "Other.msu1.sfc");
    // The message is captured inside the child, because the parent's capture would not see it; the
    // child reports the comparison through its exit code. The limit is 4352 bytes against an
    // output of 8704.
    int code = in_child(
        [&] {
            testing::internal::CaptureStderr();
            model_write_msu1_patched_rom(model.get());
            std::string err = testing::internal::GetCapturedStderr();
            return err == "launcher: short write to " + (dir.path / "Other.msu1.sfc").string() + "\n" ? 0 : 1;
        },
        rom.size() / 2);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(dir.path / "Other.msu1.sfc"));
    for (const std::string &n : names_in(dir.path))
        EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
}

namespace {

class Password : public ::testing::Test {
protected:
    Dir dir;
    std::unique_ptr<launcher_model> model = std::make_unique<launcher_model>();
    launcher_host_config host = {};
    std::string save_path, text_path;

    // Can be called again in the same test to start the model over with another layout. With
    // record false the host gets no save path, and the password goes to the text file.
    void make(bool record, int offset = 0, int min_size = 0)
    {
        save_path = (dir.path / "save.srm").string();
        text_path = (dir.path / "password.txt").string();
        // The pointers are taken only after the strings have their values, because an assignment
        // may move the characters.
        if (record)
            host.password_save_path = save_path.c_str();
        host.password_text_path = text_path.c_str();
        host.password_record_offset = offset;
        host.password_save_min_size = min_size;
        launcher_model_init(model.get(), nullptr, &host, "");
    }

    // The records as an independent writer builds them, one line each.
    std::vector<std::string> python_records(const std::vector<std::string> &digit_texts)
    {
        std::string list;
        for (const std::string &d : digit_texts)
            list += "\"" + d + "\",";
        // A record is 22 bytes: an 8-byte tag, the byte 1, twelve digits and a check byte. The
        // check starts as the first digit xor 0x9A; each further digit multiplies it by 33 modulo
        // 256 and is then xored in. Digits 1 and 2 give 155, then 155 x 33 = 5115, modulo 256 that
        // is 251, and 251 xor 2 = 249. The bytes are printed as hex because the pipe is read as
        // lines of text.
        std::string code = "for t in [" + list +
                           "]:\n d=[int(c) for c in t]\n c=d[0]^0x9A\n for x in d[1:]: c=((c*33)%256)^x\n"
                           " print((b\"QVRPASS\\0\"+bytes([1]+d+[c])).hex())";
        // python() has cut off the last line end. It is put back so that the loop below finds the
        // last record too.
        std::string out = python(code) + "\n";
        std::vector<std::string> records;
        for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string hex = out.substr(start, end - start), bytes;
            // Two hex digits make one byte; the bound leaves out an odd digit at the end.
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
            records.push_back(bytes);
        }
        return records;
    }
};

} // namespace

TEST_F(Password, RecordMatchesPythonAndReadsBack)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not available";
    make(true, 100);
    struct row {
        // Spaces, tabs, hyphens and line ends may stand between the digits and are skipped.
        const char *typed;
        const char *digits;
        const char *shown;
    } rows[] = {
        {"123456781234", "123456781234", "1234-5678-1234"},
        {" 8765-4321 1122\t", "876543211122", "8765-4321-1122"},
        {"1111\r\n2222-3333", "111122223333", "1111-2222-3333"},
    };
    std::vector<std::string> expected = python_records({rows[0].digits, rows[1].digits, rows[2].digits});
    // Also catches a Python run that failed, which would give one empty record.
    ASSERT_EQ(expected.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const row &r = rows[i];
        SCOPED_TRACE(r.typed);
        model_save_game_password(model.get(), r.typed);
        std::string file = read_file(save_path);
        // The record ends at 100 + 22 = 122, but a new save is filled up to 2048 bytes.
        ASSERT_EQ(file.size(), 2048u);
        EXPECT_TRUE(file.substr(100, 22) == expected[i]);
        EXPECT_STREQ(model->password_text, r.shown);
        uint8_t record[22], digits[12];
        std::memcpy(record, file.data() + 100, 22);
        EXPECT_TRUE(game_password_record_read(record, digits));
    }
}

TEST_F(Password, RefusedTextsChangeNothing)
{
    make(true, 0);
    // Each digit must be 1 to 8, so 0 and 9 are refused at the end of an otherwise good text. The
    // others have 11 digits, 13 digits, a letter, and nothing at all.
    const char *refused[] = {"123456781230", "123456781239", "12345678123", "1234567812345", "1234x5678123", ""};
    for (const char *text : refused) {
        SCOPED_TRACE(text);
        model_save_game_password(model.get(), text);
        EXPECT_FALSE(fs::exists(save_path));
    }
    model_save_game_password(model.get(), nullptr);
    EXPECT_FALSE(fs::exists(save_path));
}

TEST_F(Password, SaveFileGrowsWithZerosOrKeepsItsBytes)
{
    // The record takes bytes 40 to 61, so the old 30 bytes end before it and bytes 30 to 39 have
    // to be filled.
    make(true, 40);
    std::string short_save(30, '\x7E');
    write_file(save_path, short_save);
    model_save_game_password(model.get(), "1234-5678-1234");
    std::string grown = read_file(save_path);
    ASSERT_EQ(grown.size(), 2048u);
    EXPECT_EQ(grown.substr(0, 30), short_save);
    EXPECT_EQ(grown.substr(30, 10), std::string(10, '\0'));
    // The length is given because the tag ends in a NUL, which would otherwise be cut off.
    EXPECT_EQ(grown.substr(40, 8), std::string("QVRPASS\0", 8));
    EXPECT_EQ(grown.substr(62), std::string(2048 - 62, '\0'));

    // A longer save keeps every byte outside the record.
    std::string long_save;
    // At 5000 bytes the save is already past 2048 and must be neither cut nor padded. The varying
    // bytes would show any shift.
    for (int i = 0; i < 5000; ++i)
        long_save += char(i * 7);
    write_file(save_path, long_save);
    model_save_game_password(model.get(), "8888-7777-6666");
    std::string kept = read_file(save_path);
    ASSERT_EQ(kept.size(), long_save.size());
    EXPECT_EQ(kept.substr(0, 40), long_save.substr(0, 40));
    EXPECT_EQ(kept.substr(62), long_save.substr(62));
    EXPECT_STREQ(model->password_text, "8888-7777-6666");

    // The minimum size and the record's end both count.
    make(true, 3000, 100);
    fs::remove(save_path);
    model_save_game_password(model.get(), "1234-5678-1234");
    // 3000 + 22 = 3022, more than both the minimum of 100 and the 2048 of a new file.
    EXPECT_EQ(fs::file_size(save_path), 3022u);
}

TEST_F(Password, AnyDamagedByteReadsAsNoPassword)
{
    make(true, 8);
    model_save_game_password(model.get(), "1234-5678-1234");
    ASSERT_STREQ(model->password_text, "1234-5678-1234");
    const std::string good = read_file(save_path);
    for (int i = 0; i < 22; ++i) {
        // The low bit can turn one allowed digit into another, such as 2 into 3, which only the
        // check byte reveals. Multiplying by 33 modulo 256 can be undone, as 33 is odd, so a
        // single changed digit always ends in a different check byte.
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80)}) {
            std::string bad = good;
            bad[8 + i] = static_cast<char>(bad[8 + i] ^ flip);
            write_file(save_path, bad);
            model_load_game_password(model.get());
            EXPECT_STREQ(model->password_text, "") << "byte " << i;
        }
    }
    // Cut short inside the record.
    write_file(save_path, good.substr(0, 20));
    model_load_game_password(model.get());
    EXPECT_STREQ(model->password_text, "");
}

TEST_F(Password, TextFileWithoutASaveRecord)
{
    make(false);
    model_save_game_password(model.get(), "ANY TEXT 42");
    // The rule of twelve digits does not hold without a save record: the text is stored as typed,
    // with a line end added.
    EXPECT_EQ(read_file(text_path), "ANY TEXT 42\n");
    EXPECT_STREQ(model->password_text, "ANY TEXT 42");
    write_file(text_path, "first\r\nsecond\n");
    model_load_game_password(model.get());
    // Loading takes the first line only, without its carriage return.
    EXPECT_STREQ(model->password_text, "first");
}

namespace {

class BatterySave : public ::testing::Test {
protected:
    Dir dir;
    std::unique_ptr<launcher_model> model = std::make_unique<launcher_model>();
    launcher_host_config host = {};
    std::string save, bak, chosen;
    // The sizes 6000 and 300 lie on either side of the 5000-byte limit used below, and the
    // contents differ so that each file can be recognised wherever it ends up.
    std::string save_bytes = std::string(6000, 'S'), bak_bytes = "old backup", chosen_bytes = std::string(300, 'C');

    void SetUp() override
    {
        save = (dir.path / "save.srm").string();
        bak = save + ".bak";
        chosen = (dir.path / "chosen.srm").string();
        host.battery_save_path = save.c_str();
        launcher_model_init(model.get(), nullptr, &host, "");
        write_file(save, save_bytes);
        write_file(bak, bak_bytes);
        write_file(chosen, chosen_bytes);
    }

    // The save's original bytes survive in the save or its backup.
    void expect_original_survives()
    {
        // The bytes may be in either place, since an action may move them to the backup; they must
        // not be in neither. Leftover temporaries are looked for as well.
        std::string original = sha256_of(save_bytes);
        bool kept = (fs::exists(save) && sha256_of(read_file(save)) == original) ||
                    (fs::exists(bak) && sha256_of(read_file(bak)) == original);
        EXPECT_TRUE(kept);
        for (const std::string &n : names_in(dir.path))
            EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
    }

    // Stricter than the check above: the save and its backup must both be just as SetUp wrote
    // them.
    void expect_untouched()
    {
        EXPECT_TRUE(read_file(save) == save_bytes);
        EXPECT_EQ(read_file(bak), bak_bytes);
        expect_original_survives();
    }
};

} // namespace

TEST_F(BatterySave, ClearKeepsABackup)
{
    model_clear_battery_save(model.get());
    EXPECT_FALSE(fs::exists(save));
    // The older backup gives way to the save that was cleared.
    EXPECT_TRUE(read_file(bak) == save_bytes);
    expect_original_survives();
    // Nothing to clear: the backup stays as it is.
    model_clear_battery_save(model.get());
    // A second clear must not replace the good backup with nothing.
    EXPECT_TRUE(read_file(bak) == save_bytes);
}

TEST_F(BatterySave, ImportBacksUpTheSaveFirst)
{
    model_import_battery_save(model.get(), chosen.c_str());
    EXPECT_TRUE(read_file(save) == chosen_bytes);
    EXPECT_TRUE(read_file(bak) == save_bytes);
    // Importing copies the chosen file; it is not moved away from the player.
    EXPECT_TRUE(read_file(chosen) == chosen_bytes);
    expect_original_survives();

    // Without a save there is nothing to back up.
    fs::remove(save);
    fs::remove(bak);
    model_import_battery_save(model.get(), chosen.c_str());
    EXPECT_TRUE(read_file(save) == chosen_bytes);
    // The first import's backup was removed above, so one found here would have been made from
    // nothing.
    EXPECT_FALSE(fs::exists(bak));
}

TEST_F(BatterySave, ImportingTheBackupOrTheSaveLosesNothing)
{
    // The chosen file is the very one that backing up the save overwrites. Its bytes must be
    // secured before that, and save and backup then change places.
    model_import_battery_save(model.get(), bak.c_str());
    EXPECT_EQ(read_file(save), bak_bytes);
    EXPECT_TRUE(read_file(bak) == save_bytes);
    expect_original_survives();

    // Puts both files back, because the import above has swapped them.
    write_file(save, save_bytes);
    write_file(bak, bak_bytes);
    // Importing the save onto itself leaves it as it is and still refreshes the backup.
    model_import_battery_save(model.get(), save.c_str());
    EXPECT_TRUE(read_file(save) == save_bytes);
    EXPECT_TRUE(read_file(bak) == save_bytes);

    // A file under the name of the import's own temporary is left alone.
    write_file(bak, bak_bytes);
    write_file(save + ".tmp", chosen_bytes);
    // Such an import does nothing at all, so the backup keeps its old bytes too.
    model_import_battery_save(model.get(), (save + ".tmp").c_str());
    EXPECT_TRUE(read_file(save + ".tmp") == chosen_bytes);
    EXPECT_TRUE(read_file(save) == save_bytes);
    EXPECT_EQ(read_file(bak), bak_bytes);
    fs::remove(save + ".tmp");
}

TEST_F(BatterySave, CopiesCutShortLeaveSaveAndBackup)
{
    // Chosen file larger than the limit: the first copy fails.
    std::string big_choice(9000, 'B');
    write_file(chosen, big_choice);
    // At 7000 bytes the save of 6000 could still be backed up, but the chosen 9000 cannot be
    // copied. The old backup survives only because the chosen file is copied before the backup is
    // replaced.
    in_child([&] { model_import_battery_save(model.get(), chosen.c_str()); return 0; }, 7000);
    expect_untouched();

    // The save larger than the limit: its backup fails, so nothing moves.
    write_file(chosen, chosen_bytes);
    // At 5000 bytes the chosen 300 go through and the backup of 6000 fails. The new save must then
    // not take the place of the old one.
    in_child([&] { model_import_battery_save(model.get(), chosen.c_str()); return 0; }, 5000);
    expect_untouched();
    // Clearing under the same limit: the save may go only once its backup is complete, so here it
    // stays.
    in_child([&] { model_clear_battery_save(model.get()); return 0; }, 5000);
    expect_untouched();

    // An unreadable source (a folder) changes nothing.
    fs::create_directory(dir.path / "folder.srm");
    model_import_battery_save(model.get(), (dir.path / "folder.srm").c_str());
    // A path that does not exist must end the import just as early, before the backup is touched.
    model_import_battery_save(model.get(), (dir.path / "missing.srm").c_str());
    expect_untouched();
}
