// The toolchain pack: layouts and search order, the children's environment,
// the probe, unpacking under the toolchain profile, downloads from a local
// TLS server, and the update check.
#include "codegen_test_support.h"

#include "base/hash/hash.h"
#include "base/os/process.h"

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <sys/sysmacros.h>
#include <unistd.h>

// The process's own environment, read directly so that tests can show that setting up the
// children's environment leaves it alone.
extern char **environ;

namespace {

using namespace codegen_test;

// ---- A small ZIP writer: stored entries with Unix modes -------------------

struct zip_item {
    // The name is written into the archive as it stands, so a test can store paths an ordinary zip
    // program would change, such as ../x. An item whose name ends in a slash is a folder.
    std::string name, data;
    uint32_t mode = 0100644; // st_mode; 0 writes no Unix attributes
};

// ZIP fields are little-endian. Writing byte by byte gives the same file on every host, and higher
// bits are dropped: 0x1234 is appended as 34 12.
void put16(std::string &s, uint32_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}
// The low half goes first, so 0x04034b50 becomes the bytes 50 4b 03 04, the letters PK and two
// numbers that open each entry.
void put32(std::string &s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// Each item goes into the output as a local header, its name and its data, while its directory
// record is collected on the side. The records follow after the last item, and the end record then
// says where they begin. With no items the result is an empty but valid archive.
std::string make_zip(const std::vector<zip_item> &items)
{
    std::string out, central;
    for (const zip_item &it : items) {
        uint32_t crc = crc32_buffer(it.data.data(), it.data.size());
        // Taken before the header is written, because the directory record has to point at the
        // header and not at the data.
        uint32_t offset = (uint32_t)out.size();
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, crc);
        // The data is stored without compression, so the compressed and the plain size are the
        // same number.
        put32(out, (uint32_t)it.data.size());
        put32(out, (uint32_t)it.data.size());
        put16(out, (uint32_t)it.name.size());
        put16(out, 0);
        out += it.name;
        out += it.data;
        put32(central, 0x02014b50);
        // The high byte names the system that made the entry, and 3 means Unix. Only then does a
        // reader take the upper half of the attributes for a file mode, so mode 0 leaves it out.
        put16(central, it.mode ? (3u << 8) | 20 : 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, crc);
        put32(central, (uint32_t)it.data.size());
        put32(central, (uint32_t)it.data.size());
        put16(central, (uint32_t)it.name.size());
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // The Unix mode sits in the upper 16 bits of the external attributes. The file type is
        // part of it, which is how a test makes an entry a link, a device or a fifo: 0100755 gives
        // 0x81ED0000.
        put32(central, it.mode << 16);
        put32(central, offset);
        central += it.name;
    }
    // The directory starts where the items end, so its offset must be read before the records are
    // appended.
    uint32_t dir_offset = (uint32_t)out.size();
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The count is written twice, for this disk and for the whole archive, which are the same in
    // an archive of one part.
    put16(out, (uint32_t)items.size());
    put16(out, (uint32_t)items.size());
    put32(out, (uint32_t)central.size());
    put32(out, dir_offset);
    put16(out, 0);
    return out;
}

// The smallest set of files that passes for a pack. The prefix is empty or ends in a slash, so
// that the pack can sit in a subfolder of the archive. The tools are shell scripts that compile
// nothing, which is enough for finding and checking them.
std::vector<zip_item> pack_items(const std::string &prefix, const std::string &version)
{
    return {
        {prefix + "bin/", "", 040755},
        {prefix + "bin/cmake", "#!/bin/sh\necho cmake " + version + "\n", 0100755},
        {prefix + "bin/clang", "#!/bin/sh\n", 0100755},
        {prefix + "python/bin/python3", "#!/bin/sh\n", 0100755},
        {prefix + "fennick-toolchain.json", "{\"version\":\"" + version + "\"}", 0100644},
    };
}

// Each step writes two digits and a terminator that the next step overwrites. The last one ends at
// index 64, which is why the buffer has 65 bytes.
std::string sha256_hex(const std::string &data)
{
    uint8_t d[32];
    sha256_buffer(data.data(), data.size(), d);
    char hex[65];
    for (int i = 0; i < 32; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

// Every file below a folder with its bytes, for "nothing changed" checks.
std::map<std::string, std::string> snapshot(const fs::path &folder)
{
    // A missing folder gives the same empty map as an empty one, so checks for leftovers work
    // whether or not the folder was made. Subfolders are listed too, so a new empty folder shows
    // as a change, while a change of permissions does not.
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::exists(folder))
        return files;
    for (const auto &e : fs::recursive_directory_iterator(folder, ec))
        files[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? read_file(e.path()) : "<dir>";
    return files;
}

// The strings are copied, because the pointers alone would show later changes in both snapshots.
std::vector<std::string> environ_copy()
{
    std::vector<std::string> all;
    for (char **e = environ; *e; ++e)
        all.emplace_back(*e);
    return all;
}

struct progress_event {
    float fraction;
    std::string text;
};
// Needs user to point at the collecting vector. A null text is stored as an empty one, since no
// check here needs to tell them apart.
void record(void *user, float fraction, const char *text)
{
    static_cast<std::vector<progress_event> *>(user)->push_back({fraction, text ? text : ""});
}

// Keeps the cache and the home folder inside a temporary folder, so packs installed on the machine
// do not decide a test. Two environments are in play: env changes the process's own, where the
// settings are read, and codegen_env_set changes the block that the children get.
class ToolchainTest : public pipeline_test {
protected:
    void SetUp() override
    {
        pipeline_test::SetUp();
        cache = tree.path() / "cache";
        env.set("FENNICK_TOOLCHAIN_CACHE", cache.c_str());
        env.set("HOME", tree.str("home").c_str());
        // The children's PATH holds curl and nothing else, so the probe finds
        // no tools but what a pack brings.
        fs::create_directories(tree.path() / "onlycurl");
        char curl[512];
        // Without curl on the machine the folder stays empty. The fixture for downloads checks for
        // curl itself and skips its tests then.
        if (os_find_program("curl", "/usr/local/bin:/usr/bin:/bin", curl, sizeof curl))
            fs::create_symlink(curl, tree.path() / "onlycurl/curl");
        codegen_env_set("PATH", tree.str("onlycurl").c_str());
    }
    // Returns a marker instead of an empty string for a missing variable, so that the two cases
    // differ in a comparison.
    std::string env_of(const char *name)
    {
        char buf[4096];
        const char *v = codegen_env_get(name, buf, sizeof buf);
        return v ? v : "<unset>";
    }
    // Writes the same files as the archive form, so found packs and unpacked ones look alike.
    // Folder entries are left out because they hold no bytes to write, and a file is made
    // executable if its mode has any execute bit.
    void write_pack(const fs::path &folder, const std::string &version = "1.0")
    {
        for (const zip_item &it : pack_items("", version))
            if (it.name.back() != '/')
                write_file(folder / it.name, it.data, (it.mode & 0111) != 0);
    }
    temp_folder tree;
    fs::path cache;
    char message[256] = "";
};

// The packs are added from the lowest rank to the highest. Each new one must win over those
// already there, which proves the order without removing anything.
TEST_F(ToolchainTest, PackLayoutsAndSearchOrder)
{
    char out[1400];
    fs::path c = tree.path() / "c";
    write_pack(c / "offline");
    EXPECT_TRUE(codegen_find_pack_in(c.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), (c / "offline").string());
    write_pack(c / "latest");
    EXPECT_TRUE(codegen_find_pack_in(c.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), (c / "latest").string()); // latest before offline
    write_pack(c);
    EXPECT_TRUE(codegen_find_pack_in(c.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), c.string()); // the folder itself first

    fs::path other = tree.path() / "other";
    write_pack(other / ".hidden");
    // The only pack here is in a folder whose name starts with a dot, and such folders are passed
    // over.
    EXPECT_FALSE(codegen_find_pack_in(other.c_str(), out, sizeof out));
    // An empty folder does not end the search: the pack in its neighbour must still be found.
    fs::create_directories(other / "aaa-empty");
    write_pack(other / "some-pack");
    EXPECT_TRUE(codegen_find_pack_in(other.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), (other / "some-pack").string());
    EXPECT_FALSE(codegen_find_pack_in((tree.path() / "missing").c_str(), out, sizeof out));
    fs::create_directories(tree.path() / "cmakedir/bin/cmake");
    EXPECT_FALSE(codegen_pack_has_cmake((tree.path() / "cmakedir").c_str())); // a folder is no tool

    // Cache candidates, in order, each only when its variable is set.
    env.set("FENNICK_DATA_HOME", "/d");
    // An empty variable counts as unset, so it takes up no slot, and four candidates are expected.
    env.set("LOCALAPPDATA", "");
    // The trailing slash must not turn into a double one in the candidate's path.
    env.set("XDG_DATA_HOME", "/x/");
    char slots[6][CODEGEN_CACHE_SLOT_BYTES];
    ASSERT_EQ(codegen_cache_candidates(slots, 6), 4);
    // The cache variable names the pack folder itself and is used as it stands. The other
    // variables name a base folder, and the rest of the path is added.
    EXPECT_EQ(std::string(slots[0]), cache.string());
    EXPECT_STREQ(slots[1], "/d/toolchains/cmake-clang-v1");
    EXPECT_STREQ(slots[2], "/x/fennick/toolchains/cmake-clang-v1");
    EXPECT_EQ(std::string(slots[3]), tree.str("home") + "/.local/share/fennick/toolchains/cmake-clang-v1");
    // The second argument is the number of slots, and the call stops there although four
    // candidates exist.
    EXPECT_EQ(codegen_cache_candidates(slots, 2), 2);

    // Search: the user's FENNICK_TOOLCHAIN_DIR, beside the executable, in
    // the project root, then the caches.
    codegen_state *s = codegen_state_get();
    write_pack(cache / "latest");
    EXPECT_TRUE(codegen_locate_toolchain(out, sizeof out));
    EXPECT_EQ(std::string(out), (cache / "latest").string());
    // No configure call is made here, so the project root is put into the state by hand. The
    // executable's folder is set the same way further down.
    std::snprintf(s->root, sizeof s->root, "%s", tree.str("proj").c_str());
    write_pack(tree.path() / "proj/toolchain");
    EXPECT_TRUE(codegen_locate_toolchain(out, sizeof out));
    EXPECT_EQ(std::string(out), tree.str("proj/toolchain"));
    // The folder ends in "/." here, and the expected path below keeps that spelling, so the paths
    // are joined as text and not tidied up.
    std::snprintf(s->exe_folder, sizeof s->exe_folder, "%s", tree.str("exe/.").c_str());
    write_pack(tree.path() / "exe/toolchain");
    EXPECT_TRUE(codegen_locate_toolchain(out, sizeof out));
    EXPECT_EQ(std::string(out), tree.str("exe/./toolchain"));
    env.set("FENNICK_TOOLCHAIN_DIR", c.c_str());
    EXPECT_TRUE(codegen_locate_toolchain(out, sizeof out));
    EXPECT_EQ(std::string(out), c.string());
    // The value exported for the children is not the user's setting.
    env.set("FENNICK_TOOLCHAIN_DIR", nullptr);
    // The same folder as before, now set only for the children. The search must pass it over and
    // fall back to the pack beside the executable, or a pack the program chose itself would later
    // count as the user's choice.
    codegen_env_set("FENNICK_TOOLCHAIN_DIR", c.c_str());
    EXPECT_TRUE(codegen_locate_toolchain(out, sizeof out));
    EXPECT_EQ(std::string(out), tree.str("exe/./toolchain"));
}

TEST_F(ToolchainTest, PackEnvironmentReachesOnlyTheChildren)
{
    fs::path pack = cache / "latest";
    write_pack(pack);
    // The plain pack has no C++ compiler, no SDL3 folder and no zlib header. They are added so
    // that CXX, SDL3_DIR and ZLIB_ROOT have something to point at.
    write_file(pack / "bin/clang++", "", true);
    fs::create_directories(pack / "python");
    fs::create_directories(pack / "deps/lib/cmake/SDL3");
    write_file(pack / "deps/include/zlib.h", "");
    // An entry that merely starts with the pack's bin folder is another folder.
    codegen_env_set("PATH", (pack.string() + "/bin2:" + tree.str("onlycurl")).c_str());
    // Taken before the probe, which sets a whole group of variables for the children and must set
    // none of them in this process.
    std::vector<std::string> before = environ_copy();
    ASSERT_EQ(codegen_probe_tools(message, sizeof message), 1) << message;
    EXPECT_EQ(environ_copy(), before);
    // The pack's folders are put in front of the old PATH, so its tools win over others of the
    // same name. The bin entry is added although bin2 is already there, which a comparison by
    // prefix would get wrong.
    EXPECT_EQ(env_of("PATH"), pack.string() + "/python:" + pack.string() + "/python/bin:" + pack.string() +
                                  "/bin:" + pack.string() + "/bin2:" + tree.str("onlycurl"));
    EXPECT_EQ(env_of("FENNICK_TOOLCHAIN_DIR"), pack.string());
    EXPECT_EQ(env_of("CC"), pack.string() + "/bin/clang");
    EXPECT_EQ(env_of("CXX"), pack.string() + "/bin/clang++");
    EXPECT_EQ(env_of("SDL3_DIR"), pack.string() + "/deps/lib/cmake/SDL3");
    EXPECT_EQ(env_of("ZLIB_ROOT"), pack.string() + "/deps");
    EXPECT_EQ(env_of("PYTHONNOUSERSITE"), "1");
    codegen_state *s = codegen_state_get();
    EXPECT_EQ(std::string(s->cmake_path), pack.string() + "/bin/cmake");
    EXPECT_EQ(std::string(s->interpreter_path), pack.string() + "/python/bin/python3");
    // A second probe adds nothing: every entry is already there.
    std::string path = env_of("PATH");
    // Probing repeats during a session, so it must not make PATH longer each time.
    ASSERT_EQ(codegen_probe_tools(message, sizeof message), 1);
    EXPECT_EQ(env_of("PATH"), path);

    // A child sees the exports; this process does not.
    char *argv[] = {const_cast<char *>("/bin/sh"), const_cast<char *>("-c"),
                    const_cast<char *>("printf %s \"$CC\""), nullptr};
    os_process proc;
    // The child gets the children's block as its whole environment, and the shell prints the CC it
    // finds there.
    ASSERT_TRUE(os_process_start(&proc, argv, codegen_env_block(), nullptr, OS_PROCESS_PIPE_STDOUT));
    char buf[1400] = "";
    // One read is enough: the shell prints a single short text, and the read waits until it
    // arrives or the pipe closes. The result may be negative, so it is checked before it is used
    // as a length.
    ssize_t n = read(proc.out_fd, buf, sizeof buf - 1);
    os_process_wait(&proc);
    EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), pack.string() + "/bin/clang");
    const char *cc = std::getenv("CC");
    // The machine may have a CC of its own, so it only has to differ from the pack's.
    EXPECT_TRUE(!cc || std::string(cc) != pack.string() + "/bin/clang");
}

// One tool is added per step, and the message must name the next one that is missing: first cmake,
// then python3, then the compiler. This fixes the order of the probe's checks.
TEST_F(ToolchainTest, ProbeFallbacksAndMessages)
{
    // No pack and nothing on PATH.
    EXPECT_EQ(codegen_probe_tools(message, sizeof message), 0);
    EXPECT_STREQ(message, "cmake was not found (no toolchain pack, none on PATH).");
    fs::path bin = tree.path() / "tools";
    write_file(bin / "cmake", "", true);
    codegen_env_set("PATH", bin.c_str());
    EXPECT_EQ(codegen_probe_tools(message, sizeof message), 0);
    EXPECT_STREQ(message, "python3 was not found (no toolchain pack, none on PATH).");
    write_file(tree.path() / "py/mine", "", true);
    // The interpreter lies outside PATH, so it can be found only through this variable.
    env.set("PYTHON", tree.str("py/mine").c_str());
    EXPECT_EQ(codegen_probe_tools(message, sizeof message), 0);
    EXPECT_STREQ(message, "No C compiler found (toolchain pack incomplete?).");
    // The interpreter is noted in the state although the probe as a whole failed on the compiler.
    EXPECT_EQ(std::string(codegen_state_get()->interpreter_path), tree.str("py/mine"));
    // PATH has no clang and no cc, so gcc alone must satisfy the search for a compiler.
    write_file(bin / "gcc", "", true);
    EXPECT_EQ(codegen_probe_tools(message, sizeof message), 1) << message;
    EXPECT_EQ(std::string(codegen_state_get()->cmake_path), (bin / "cmake").string());
    EXPECT_EQ(codegen_toolchain_usable(), 1);

    // A pack without python: the interpreter comes from PYTHON.
    fs::path pack = cache / "latest";
    write_pack(pack);
    // The pack stays valid without its interpreter, since a pack is recognised by its cmake. The
    // missing part is filled in from the PYTHON setting.
    fs::remove_all(pack / "python");
    EXPECT_EQ(codegen_probe_tools(message, sizeof message), 1);
    EXPECT_EQ(std::string(codegen_state_get()->interpreter_path), tree.str("py/mine"));

    // Mode 0 with neither tools nor a zip.
    fs::remove_all(pack);
    // With the pack and this cmake gone, the probe fails at its first check again, and its reason
    // is added to the message in parentheses.
    fs::remove(bin / "cmake");
    EXPECT_EQ(codegen_ensure_toolchain(0, nullptr, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_STREQ(message, "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set "
                          "FENNICK_TOOLCHAIN_DIR. (cmake was not found (no toolchain pack, none on PATH).)");
    // Without these two variables no cache folder can be worked out, and that is reported instead
    // of the missing tools.
    env.set("FENNICK_TOOLCHAIN_CACHE", nullptr);
    env.set("HOME", nullptr);
    EXPECT_EQ(codegen_ensure_toolchain(0, nullptr, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_STREQ(message, "No writable toolchain cache (set FENNICK_TOOLCHAIN_CACHE).");
}

// The parts are compared as numbers, so 1.10 is newer than 1.2 because 10 is more than 2, though
// it sorts earlier as text. A leading v in either case is ignored and a missing part counts as
// zero. A release is not newer than its own rc1, and an empty installed version is older than 1.
TEST_F(ToolchainTest, VersionTable)
{
    struct row {
        const char *installed, *latest;
        int newer;
    } rows[] = {
        {"1.2", "v1.10", 1}, {"1.2.0", "1.2", 0}, {"1.2", "1.2.1", 1}, {"1.2", "V1.2", 0},
        {"2.0", "1.9", 0},   {"1.2", "1.2", 0},   {"1.2-rc1", "1.2", 0}, {"", "1", 1},
    };
    for (const row &r : rows)
        EXPECT_EQ(codegen_version_newer(r.installed, r.latest), r.newer) << r.installed << " vs " << r.latest;
}

TEST_F(ToolchainTest, TheReleaseRepositoryIsASetting)
{
    codegen_repository r{};
    codegen_toolchain_repository(&r);
    EXPECT_STREQ(r.name, "fennick-dev/cmake-clang-v1");
    EXPECT_STREQ(r.short_name, "cmake-clang-v1");
    // No release service is known: no address until one is set.
    EXPECT_STREQ(r.page_url, "");
    EXPECT_STREQ(r.releases_url, "");
    env.set("VENDREL_TOOLCHAIN_REPO_NAME", "mirror/packs");
    env.set("VENDREL_TOOLCHAIN_REPO_SHORT_NAME", "packs");
    env.set("VENDREL_TOOLCHAIN_REPO_URL", "https://mirror.example/packs");
    env.set("VENDREL_TOOLCHAIN_RELEASES_PAGE_URL", "https://mirror.example/packs/releases");
    // The second call must show the new values, so the settings are read at each call and not kept
    // from the first.
    codegen_toolchain_repository(&r);
    EXPECT_STREQ(r.name, "mirror/packs");
    EXPECT_STREQ(r.short_name, "packs");
    EXPECT_STREQ(r.page_url, "https://mirror.example/packs");
    EXPECT_STREQ(r.releases_url, "https://mirror.example/packs/releases");
}

// Without the two addresses nothing is fetched or asked: the download is not
// offered, mode 1 and 2 fail with what to do instead, and the update check
// finds nothing, curl on PATH or not.
TEST_F(ToolchainTest, WithoutAddressesNothingIsDownloadedOrAsked)
{
    env.set("VENDREL_TOOLCHAIN_URL", nullptr);
    env.set("VENDREL_TOOLCHAIN_RELEASE_URL", nullptr);
    EXPECT_EQ(codegen_toolchain_download_offered(), 0);
    // A curl that would leave a trace if it ran.
    fs::path trap = tree.path() / "trap";
    write_file(trap / "curl", "#!/bin/sh\ntouch \"" + tree.str("curl_ran") + "\"\nexit 1\n", true);
    codegen_env_set("PATH", trap.c_str());
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(codegen_ensure_toolchain(mode, nullptr, message, sizeof message, nullptr, nullptr), 0);
        const std::string text = "No toolchain download is set up (VENDREL_TOOLCHAIN_URL). Install cmake, python3 "
                                 "and a C compiler, pick a cmake-clang-v1 zip, or set FENNICK_TOOLCHAIN_DIR.";
        // Mode 2 runs no probe first, so it has no reason to add.
        EXPECT_EQ(message, mode == 1 ? text + " (cmake was not found (no toolchain pack, none on PATH).)" : text);
    }
    // A pack with a version is put in place so that the update check has something to compare. It
    // must still report nothing, and leave the latest version empty.
    write_pack(cache / "latest", "1.0");
    char installed[64], latest[64];
    EXPECT_EQ(codegen_toolchain_update_available(installed, sizeof installed, latest, sizeof latest), 0);
    EXPECT_STREQ(latest, "");
    EXPECT_FALSE(fs::exists(tree.path() / "curl_ran"));
    // Setting the pack's address is enough for the download to be offered.
    env.set("VENDREL_TOOLCHAIN_URL", "https://packs.example/cmake-clang-v1-linux-x64.zip");
    EXPECT_EQ(codegen_toolchain_download_offered(), 1);
}

// Debian's own tools on PATH are the toolchain: no pack, no download.
TEST_F(ToolchainTest, TheSystemsToolsOnPathSatisfyTheProbe)
{
    char found[512];
    const char *system_path = "/usr/local/bin:/usr/bin:/bin";
    // The test needs real tools, so it is skipped on a machine that lacks one of them.
    if (!os_find_program("cmake", system_path, found, sizeof found) ||
        !os_find_program("python3", system_path, found, sizeof found) ||
        !os_find_program("cc", system_path, found, sizeof found))
        GTEST_SKIP() << "cmake, python3 or cc is not installed";
    env.set("VENDREL_TOOLCHAIN_URL", nullptr);
    codegen_env_set("PATH", system_path);
    EXPECT_EQ(codegen_probe_tools(message, sizeof message), 1) << message;
    // An empty pack path is the sign that the tools come from PATH.
    EXPECT_STREQ(codegen_state_get()->pack, "");
    EXPECT_EQ(fs::path(codegen_state_get()->cmake_path).filename(), "cmake");
    EXPECT_EQ(fs::path(codegen_state_get()->interpreter_path).filename(), "python3");
    // Mode 1 is the one that may download, but no address is set, so it can succeed only by
    // accepting the tools already there.
    EXPECT_EQ(codegen_ensure_toolchain(1, nullptr, message, sizeof message, nullptr, nullptr), 1);
}

TEST_F(ToolchainTest, UnpackFromAZipAndItsRefusals)
{
    // Mode 0 with a zip whose pack sits in a subfolder of another name.
    fs::path zip = tree.path() / "picked.zip";
    // The files lie below a folder inside the archive, so the unpacking has to find the pack there
    // and install its contents without that extra level.
    write_file(zip, make_zip(pack_items("cmake-clang-v1-linux-x64/", "1.0")));
    std::vector<progress_event> events;
    ASSERT_EQ(codegen_ensure_toolchain(0, zip.c_str(), message, sizeof message, record, &events), 1) << message;
    EXPECT_TRUE(fs::exists(zip)); // the player's zip stays
    fs::path offline = cache / "offline";
    EXPECT_TRUE(fs::exists(offline / "bin/cmake"));
    // The execute bits must come from the modes in the archive: set for cmake with 0755 and not
    // set for the description file with 0644. Without them the unpacked tools could not be
    // started.
    EXPECT_EQ(fs::status(offline / "bin/cmake").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(fs::status(offline / "fennick-toolchain.json").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(std::string(codegen_state_get()->pack), offline.string());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].text, "Installing toolchain from zip…");
    EXPECT_EQ(events[1].text, "Checking toolchain…");
    EXPECT_EQ(events[2].text, "Toolchain ready");

    // Every refusal below is compared with this picture, so a refused archive may neither change
    // nor remove the installed pack.
    auto before = snapshot(offline);
    struct row {
        const char *what;
        std::vector<zip_item> extra;
        const char *message_start;
    } rows[] = {
        {"parent path", {{"../x", "evil"}}, "Failed to extract the toolchain zip: unsafe ZIP path: ../x"},
        {"absolute path", {{"/etc/x", "evil"}}, "Failed to extract the toolchain zip: unsafe ZIP path: /etc/x"},
        {"symlink", {{"bin/link", "/etc/passwd", 0120777}}, "Failed to extract the toolchain zip: ZIP entry is a link"},
        {"device", {{"dev/null", "", 020644}}, "Failed to extract the toolchain zip: ZIP entry is a link"},
        {"fifo", {{"fifo", "", 010644}}, "Failed to extract the toolchain zip: ZIP entry is a link"},
        {"no pack", {}, "The zip did not contain a cmake-clang-v1 pack (no bin/cmake)."},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // A row's entries are added to a pack that is complete otherwise, so only the added entry
        // can be the cause of the refusal. A row without entries gets an archive with no pack in
        // it. Version 9.9 would show in the comparison if any part were installed.
        std::vector<zip_item> items = r.extra.empty() ? std::vector<zip_item>{{"readme.txt", "hi"}} : pack_items("", "9.9");
        items.insert(items.end(), r.extra.begin(), r.extra.end());
        write_file(zip, make_zip(items));
        EXPECT_EQ(codegen_unpack_zip(zip.c_str(), offline.c_str(), message, sizeof message), 0);
        EXPECT_EQ(std::string(message).rfind(r.message_start, 0), 0u) << message;
        EXPECT_EQ(snapshot(offline), before);
        EXPECT_TRUE(snapshot(cache / "dl").empty()); // no staging left
        // These are two places where ../x would land if it were written relative to the cache or
        // to a folder inside it.
        EXPECT_FALSE(fs::exists(tree.path() / "x"));
        EXPECT_FALSE(fs::exists(cache / "x"));
    }
    // A symbolic link stored by the zip program itself.
    char zip_tool[512];
    // The archives above come from this file's own writer. One made by a common tool checks that
    // the link is recognised in that form too. The part is left out when zip is not installed.
    if (os_find_program("zip", "/usr/bin:/bin:/usr/local/bin", zip_tool, sizeof zip_tool)) {
        fs::path src = tree.path() / "zipsrc";
        write_pack(src);
        fs::create_symlink("/etc/passwd", src / "bin/passwd");
        fs::path made = tree.path() / "made.zip";
        std::string made_s = made.string();
        // With -y the link is stored as a link and not as the file it points to. The program runs
        // inside the pack folder, so the names in the archive are relative, as in the bin/passwd
        // of the expected message.
        char *argv[] = {zip_tool, const_cast<char *>("-q"), const_cast<char *>("-r"), const_cast<char *>("-y"),
                        made_s.data(), const_cast<char *>("."), nullptr};
        char *plain_env[] = {const_cast<char *>("PATH=/usr/bin:/bin"), nullptr};
        os_process proc;
        ASSERT_TRUE(os_process_start(&proc, argv, plain_env, src.c_str(), 0));
        ASSERT_EQ(os_process_wait(&proc), 0);
        EXPECT_EQ(codegen_unpack_zip(made.c_str(), offline.c_str(), message, sizeof message), 0);
        EXPECT_EQ(std::string(message), "Failed to extract the toolchain zip: ZIP entry is a link, device or fifo: "
                                        "bin/passwd");
        EXPECT_EQ(snapshot(offline), before);
        EXPECT_TRUE(snapshot(cache / "dl").empty());
    }

    write_file(zip, "not a zip at all");
    EXPECT_EQ(codegen_unpack_zip(zip.c_str(), offline.c_str(), message, sizeof message), 0);
    EXPECT_EQ(snapshot(offline), before);
    EXPECT_EQ(codegen_unpack_zip((tree.path() / "none.zip").c_str(), offline.c_str(), message, sizeof message), 0);
    EXPECT_EQ(std::string(message), "Toolchain zip not found: " + tree.str("none.zip"));

    // A stop of the program ends an unpack that has begun: the old pack
    // stays, no staging folder is left.
    write_file(zip, make_zip(pack_items("", "2.0")));
    // The request is made before the call, which makes the moment certain without a second thread.
    codegen_cancel_request();
    EXPECT_EQ(codegen_unpack_zip(zip.c_str(), offline.c_str(), message, sizeof message), 0);
    // The request has to be cleared, or it would still stand when the same archive is unpacked for
    // good below.
    codegen_cancel_reset();
    EXPECT_STREQ(message, "Cancelled.");
    EXPECT_EQ(snapshot(offline), before);
    EXPECT_TRUE(snapshot(cache / "dl").empty());

    // A good zip replaces the old pack whole.
    ASSERT_EQ(codegen_unpack_zip(zip.c_str(), offline.c_str(), message, sizeof message), 1) << message;
    EXPECT_EQ(read_file(offline / "fennick-toolchain.json"), "{\"version\":\"2.0\"}");
    EXPECT_TRUE(snapshot(cache / "dl").empty());
}

// ---- Downloads from a TLS server on 127.0.0.1 ---------------------------------

const char *const kServer = R"PY(
import http.server, os, ssl, sys, threading, time
root, cert, key = sys.argv[1:4]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def do_GET(self):
        with open(os.path.join(root, "requests.log"), "a") as f:
            f.write(self.path + "\n")
        # /zeros/<n> and /zeros-unsized/<n>: n zero bytes, with their length
        # or without one (the answer then ends when the connection closes).
        if self.path.startswith("/zeros"):
            n = int(self.path.rsplit("/", 1)[1])
            self.send_response(200)
            if not self.path.startswith("/zeros-unsized/"):
                self.send_header("Content-Length", str(n))
            self.end_headers()
            block = bytes(65536)
            try:
                while n > 0:
                    self.wfile.write(block[:min(n, len(block))])
                    n -= len(block)
            except OSError:
                pass
            return
        # /flaky/<n>: the first answer stalls after 10 bytes, the next ones
        # are n bytes of "B".
        if self.path.startswith("/flaky/"):
            n = int(self.path.rsplit("/", 1)[1])
            seen = os.path.join(root, "flaky.seen")
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            if not os.path.exists(seen):
                open(seen, "w").close()
                self.wfile.write(b"A" * 10)
                self.wfile.flush()
                time.sleep(30)
                return
            self.wfile.write(b"B" * n)
            return
        # /drip/<rate>/<n>: n bytes of "d", given their length, at rate
        # bytes a second in tenths of a second.
        if self.path.startswith("/drip/"):
            rate, n = (int(x) for x in self.path.split("/")[2:4])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            step = max(1, rate // 10)
            try:
                while n > 0:
                    self.wfile.write(b"d" * min(step, n))
                    self.wfile.flush()
                    n -= step
                    if n > 0:
                        time.sleep(0.1)
            except OSError:
                pass
            return
        if self.path.startswith("/stall"):
            self.send_response(200)
            self.send_header("Content-Length", "100000000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            time.sleep(30)
            return
        super().do_GET()
    def log_message(self, *a):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
threading.Timer(90, lambda: os._exit(0)).start()
server.serve_forever()
)PY";

// Gives each test its own HTTPS server on the loopback address, with a fresh certificate that curl
// is told to accept. A test puts files into the served folder or asks for one of the server's
// special paths, and requests.log there shows which requests arrived.
class DownloadTest : public ToolchainTest {
protected:
    void SetUp() override
    {
        ToolchainTest::SetUp();
        char tool[512];
        // Skipping here also skips the test's body, but the tear-down still runs, and it then
        // finds no server to stop.
        if (!os_find_program("openssl", "/usr/bin:/bin:/usr/local/bin", tool, sizeof tool) ||
            !os_find_program("curl", "/usr/bin:/bin:/usr/local/bin", tool, sizeof tool) ||
            access("/usr/bin/python3", X_OK) != 0)
            GTEST_SKIP() << "needs openssl, curl and python3";
        served = tree.path() / "served";
        fs::create_directories(served);
        std::string cert = tree.str("cert.pem"), key = tree.str("key.pem");
        // The certificate signs itself and is good for one day. It names the IP address as a
        // subject alternative name, because that is what clients compare with the address they
        // connect to. The key is left unencrypted so that the server can load it without a
        // passphrase.
        char *gen[] = {const_cast<char *>("openssl"), const_cast<char *>("req"), const_cast<char *>("-x509"),
                       const_cast<char *>("-newkey"), const_cast<char *>("ec"), const_cast<char *>("-pkeyopt"),
                       const_cast<char *>("ec_paramgen_curve:prime256v1"), const_cast<char *>("-nodes"),
                       const_cast<char *>("-keyout"), key.data(), const_cast<char *>("-out"), cert.data(),
                       const_cast<char *>("-days"), const_cast<char *>("1"), const_cast<char *>("-subj"),
                       const_cast<char *>("/CN=127.0.0.1"), const_cast<char *>("-addext"),
                       const_cast<char *>("subjectAltName=IP:127.0.0.1"), nullptr};
        char *plain_env[] = {const_cast<char *>("PATH=/usr/bin:/bin:/usr/local/bin"), nullptr};
        os_process proc;
        ASSERT_TRUE(os_process_start(&proc, gen, plain_env, nullptr, OS_PROCESS_PIPE_STDOUT | OS_PROCESS_PIPE_STDERR));
        // The server loads both files as it starts, so the certificate must be finished first.
        ASSERT_EQ(os_process_wait(&proc), 0);
        write_file(tree.path() / "server.py", kServer);
        std::string script = tree.str("server.py"), root = served.string();
        char *argv[] = {const_cast<char *>("/usr/bin/python3"), script.data(), root.data(), cert.data(), key.data(),
                        nullptr};
        ASSERT_TRUE(os_process_start(&server, argv, plain_env, nullptr, OS_PROCESS_PIPE_STDOUT));
        char line[32] = "";
        // The server lets the system choose a free port and prints it once it is listening. This
        // read waits for that line, so no test connects too early, and a server that fails to
        // start closes the pipe and gives 0 bytes.
        ssize_t n = read(server.out_fd, line, sizeof line - 1);
        ASSERT_GT(n, 0);
        port = std::atoi(line);
        ASSERT_GT(port, 0);
        // Makes curl accept the certificate made above, so the downloads run with verification
        // switched on.
        env.set("CURL_CA_BUNDLE", cert.c_str());
        env.set("VENDREL_TOOLCHAIN_URL", url("/pack.zip").c_str());
        env.set("VENDREL_TOOLCHAIN_RELEASE_URL", url("/latest.json").c_str());
        env.set("VENDREL_TOOLCHAIN_CONNECT_TIMEOUT", "5");
        // With no retries a failed request ends at once. Tests about repeated tries set their own
        // number.
        env.set("VENDREL_TOOLCHAIN_RETRIES", "0");
    }
    void TearDown() override
    {
        // The pid is still -1 when the set-up was skipped or failed before the server started.
        if (server.pid > 0)
            os_process_end_group(&server);
        ToolchainTest::TearDown();
    }
    std::string url(const std::string &path) { return "https://127.0.0.1:" + std::to_string(port) + path; }
    // The digest is made from the very bytes that are served, in the form of sha256sum: the
    // digits, two spaces and the name. Without a digest the old file is removed, since one left
    // from an earlier call would otherwise be served.
    void serve_pack(const std::string &version, bool with_digest = true, const std::string &prefix = "")
    {
        std::string zip = make_zip(pack_items(prefix, version));
        write_file(served / "pack.zip", zip);
        if (with_digest)
            write_file(served / "pack.zip.sha256", sha256_hex(zip) + "  pack.zip\n");
        else
            fs::remove(served / "pack.zip.sha256");
    }
    fs::path served;
    // The -1 is what the tear-down takes as the sign that no server was started.
    os_process server{-1, -1, -1};
    int port = 0;
};

TEST_F(DownloadTest, ModeOneOnAnEmptyCacheInstallsLatest)
{
    serve_pack("1.0", true, "cmake-clang-v1-linux-x64/");
    std::vector<std::string> before = environ_copy();
    std::vector<progress_event> events;
    ASSERT_EQ(codegen_ensure_toolchain(1, nullptr, message, sizeof message, record, &events), 1) << message;
    EXPECT_EQ(environ_copy(), before);
    std::vector<float> fractions;
    for (const progress_event &e : events)
        fractions.push_back(e.fraction);
    // These are the installer's own steps within 0 to 1: download, unpack, check and ready. The
    // headless prepare maps the same four into a smaller range.
    EXPECT_EQ(fractions, (std::vector<float>{0.05f, 0.70f, 0.95f, 1.0f}));
    EXPECT_EQ(events[0].text, "Downloading portable cmake/clang (this is large; one time per machine)…");
    EXPECT_EQ(events[1].text, "Unpacking toolchain…");
    EXPECT_EQ(access((cache / "latest/bin/cmake").c_str(), X_OK), 0);
    EXPECT_TRUE(snapshot(cache / "dl").empty()); // archive and digest deleted
    EXPECT_EQ(std::string(codegen_state_get()->pack), (cache / "latest").string());

    // Mode 1 with a usable toolchain does nothing more.
    fs::remove(served / "pack.zip");
    EXPECT_EQ(codegen_ensure_toolchain(1, nullptr, message, sizeof message, nullptr, nullptr), 1);
}

TEST_F(DownloadTest, VerificationFailuresKeepTheInstalledPack)
{
    // The refusals below must leave this older pack as it is, and its version 1.0 differs from the
    // served 2.0, so any replacement would show.
    write_pack(cache / "latest", "1.0");
    auto before = snapshot(cache / "latest");
    serve_pack("2.0");
    std::string zip = read_file(served / "pack.zip");
    // One flipped bit is enough for the archive's digest to differ from the published one.
    zip[40] ^= 1; // tampered after the digest was published
    write_file(served / "pack.zip", zip);
    // Mode 2 fetches the pack although a usable one is installed, which makes it the way to reach
    // the verification here.
    EXPECT_EQ(codegen_ensure_toolchain(2, nullptr, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(message).rfind("The toolchain download failed its verification", 0), 0u) << message;
    // The rejected archive must not stay in the download folder, where it is kept under a name of
    // its own and not the served one.
    EXPECT_FALSE(fs::exists(cache / "dl/cmake-clang-v1-linux-x64.zip"));
    EXPECT_EQ(snapshot(cache / "latest"), before);

    // The archive itself is intact this time and only its digest is missing. That has to count as
    // a failed verification and not as nothing to check.
    serve_pack("2.0", false);
    EXPECT_EQ(codegen_ensure_toolchain(2, nullptr, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(message).rfind("The toolchain download failed its verification", 0), 0u) << message;
    EXPECT_FALSE(fs::exists(cache / "dl/cmake-clang-v1-linux-x64.zip"));
    EXPECT_EQ(snapshot(cache / "latest"), before);

    // A digest file that exists but holds no digest is refused as well.
    write_file(served / "pack.zip.sha256", "not-hex\n");
    EXPECT_EQ(codegen_ensure_toolchain(2, nullptr, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_EQ(snapshot(cache / "latest"), before);

    // curl ends with 22 when the server answers with an error status, here 404 for the missing
    // file.
    fs::remove(served / "pack.zip");
    EXPECT_EQ(codegen_ensure_toolchain(2, nullptr, message, sizeof message, nullptr, nullptr), 0);
    // The server answered: its status comes before the network hint.
    EXPECT_EQ(std::string(message), "The server answered HTTP 404. Toolchain download failed (curl exit 22). Check "
                                    "your network, or pick a cmake-clang-v1 zip you downloaded.");
}

TEST_F(DownloadTest, HttpIsRefused)
{
    std::string plain = "http://127.0.0.1:" + std::to_string(port) + "/pack.zip";
    std::string dest = (cache / "dl/x.zip").string();
    EXPECT_EQ(codegen_download(plain.c_str(), dest.c_str(), message, sizeof message), 0);
    EXPECT_STREQ(message, "Toolchain download refused: only https addresses are allowed.");
    // The server notes each request it reads, so the missing log agrees with a refusal that came
    // from the address alone.
    EXPECT_FALSE(fs::exists(served / "requests.log")); // never connected
}

// A server that stalls or drips below the lowest speed, or drips above it
// for longer than the whole download may take, ends the download with a
// message that says it is too slow; the time used up is not tried again. A
// server just fast enough, within the time, gives the whole file. The
// limits are the settings' (small here, to keep the test short).
TEST_F(DownloadTest, ASlowServerEndsTheDownloadAndIsNamedTooSlow)
{
    env.set("VENDREL_TOOLCHAIN_SPEED_LIMIT", "500");
    env.set("VENDREL_TOOLCHAIN_SPEED_TIME", "2");
    const std::string dest = (cache / "dl/x.zip").string();
    const std::string tail = " Toolchain download failed (curl exit 28). Check your network, or pick a cmake-clang-v1 "
                             "zip you downloaded.";
    // The first two rows fall below 500 bytes/s, one by silence and one by sending 100 bytes/s.
    // The third sends 2000 bytes/s, which is fast enough, and so runs into its limit of 3 seconds
    // for the whole download.
    struct row {
        const char *path, *max_time, *retries, *message;
    } rows[] = {
        {"/stall", "60", "0", "The server is too slow (less than 500 bytes/s for 2 s)."},
        {"/drip/100/100000000", "60", "0", "The server is too slow (less than 500 bytes/s for 2 s)."},
        {"/drip/2000/100000000", "3", "2", "The server is too slow (the download took more than 3 s)."},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        // The log is cleared for each row so that its requests can be counted by themselves.
        fs::remove(served / "requests.log");
        env.set("VENDREL_TOOLCHAIN_MAX_TIME", r.max_time);
        env.set("VENDREL_TOOLCHAIN_RETRIES", r.retries);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(codegen_download(url(r.path).c_str(), dest.c_str(), message, sizeof message), 0);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Far short of what the server would take, however busy the machine.
        EXPECT_LT(took, 25.0);
        // curl reports 28 for both kinds of time limit, so only the sentence in front tells the
        // user which one was reached.
        EXPECT_EQ(std::string(message), r.message + tail);
        EXPECT_FALSE(fs::exists(dest));
        // Exactly one request per row. This matters for the third, which allows two retries: once
        // the whole time is used up, no further try is made.
        EXPECT_EQ(read_file(served / "requests.log"), std::string(r.path) + "\n");
    }

    // 6000 bytes at 2000 a second take about 3 seconds, which is above the lowest speed and well
    // within 20 seconds.
    env.set("VENDREL_TOOLCHAIN_MAX_TIME", "20");
    ASSERT_EQ(codegen_download(url("/drip/2000/6000").c_str(), dest.c_str(), message, sizeof message), 1)
        << message;
    EXPECT_EQ(read_file(dest), std::string(6000, 'd'));
}

// The download's cap holds on the curl of Debian 12 too, which refuses only
// an answer that gives its length: one without a length is cut off where it
// passes the cap. Either way the message says the answer was too large, and
// an answer of exactly the cap is taken whole.
TEST_F(DownloadTest, AnAnswerLargerThanTheCapIsRefusedWithOrWithoutALength)
{
    env.set("VENDREL_TOOLCHAIN_MAX_BYTES", "1000000");
    const std::string dest = (cache / "dl/x.zip").string();
    for (const std::string kind : {"/zeros/", "/zeros-unsized/"}) {
        SCOPED_TRACE(kind);
        // The cap itself is still allowed, so the limit is exceeded only by the byte after it.
        ASSERT_EQ(codegen_download(url(kind + "1000000").c_str(), dest.c_str(), message, sizeof message), 1)
            << message;
        EXPECT_EQ(fs::file_size(dest), 1000000u);
        // One byte too many checks the edge, and fifty times the cap checks an answer that has to
        // be cut off long before its end.
        for (const char *size : {"1000001", "50000000"}) {
            SCOPED_TRACE(size);
            EXPECT_EQ(codegen_download(url(kind + size).c_str(), dest.c_str(), message, sizeof message), 0);
            EXPECT_STREQ(message, "Toolchain download failed (the answer is larger than 1000000 bytes). Pick a "
                                  "cmake-clang-v1 zip you downloaded.");
            // The good download above left a file at this place, so a refused answer also has to
            // clear away what was there.
            EXPECT_FALSE(fs::exists(dest));
        }
    }
    // A destination that cannot take the answer is named, not blamed on
    // the network.
    fs::create_directories(dest);
    EXPECT_EQ(codegen_download(url("/zeros/10").c_str(), dest.c_str(), message, sizeof message), 0);
    EXPECT_EQ(std::string(message), "Toolchain download failed (" + dest +
                                        " cannot be written: Is a directory). Pick a cmake-clang-v1 zip you "
                                        "downloaded.");
}

// A try that fails on the way is made again from the start: the file holds
// the second answer alone, not the first one's bytes before it.
TEST_F(DownloadTest, ARetryStartsTheFileAfresh)
{
    // The first answer stalls after 10 bytes and is given up after 2 seconds below the speed
    // limit. Unlike a used-up total time, this is worth the one retry allowed here.
    env.set("VENDREL_TOOLCHAIN_RETRIES", "1");
    env.set("VENDREL_TOOLCHAIN_SPEED_TIME", "2");
    env.set("VENDREL_TOOLCHAIN_SPEED_LIMIT", "1000");
    const std::string dest = (cache / "dl/x.zip").string();
    ASSERT_EQ(codegen_download(url("/flaky/100").c_str(), dest.c_str(), message, sizeof message), 1) << message;
    // A retry that appended would leave 10 times A in front of the second answer, and one that
    // resumed would lose its first bytes.
    EXPECT_EQ(read_file(dest), std::string(100, 'B'));
    // Two requests show that the good file came from a second try.
    EXPECT_EQ(read_file(served / "requests.log"), "/flaky/100\n/flaky/100\n");
}

TEST_F(DownloadTest, UpdateResolvesToTheNewPackAndTheCheckComparesVersions)
{
    codegen_state *s = codegen_state_get();
    std::snprintf(s->root, sizeof s->root, "%s", tree.str("proj").c_str());
    // The project's pack comes before the caches in the search, so the update must do more than
    // fill the cache to take effect.
    write_pack(tree.path() / "proj/toolchain", "1.2"); // found before any cache
    ASSERT_EQ(codegen_probe_tools(message, sizeof message), 1) << message;
    EXPECT_EQ(std::string(s->pack), tree.str("proj/toolchain"));

    char installed[64], latest[64];
    write_file(served / "latest.json", "{\"name\":\"x\",\"tag_name\":\"v1.10\"}");
    // The tag v1.10 is newer than 1.2 because the second parts are compared as numbers. The tag is
    // handed back as the server wrote it, with its v.
    EXPECT_EQ(codegen_toolchain_update_available(installed, sizeof installed, latest, sizeof latest), 1);
    EXPECT_STREQ(installed, "1.2");
    EXPECT_STREQ(latest, "v1.10");
    EXPECT_FALSE(fs::exists(cache / "dl/latest.json"));
    // An answer without a tag counts as no update, and the latest version is emptied so that the
    // v1.10 from the call before does not remain.
    write_file(served / "latest.json", "{\"name\":\"no tag\"}");
    EXPECT_EQ(codegen_toolchain_update_available(installed, sizeof installed, latest, sizeof latest), 0);
    EXPECT_STREQ(latest, "");

    serve_pack("1.10");
    std::vector<progress_event> events;
    ASSERT_EQ(codegen_ensure_toolchain(2, nullptr, message, sizeof message, record, &events), 1) << message;
    EXPECT_EQ(events[0].text, "Downloading toolchain update…");
    // After the update the new pack in the cache is the one in use, both in the state and for the
    // children, although the older one still lies in the project.
    EXPECT_EQ(std::string(s->pack), (cache / "latest").string());
    EXPECT_EQ(env_of("FENNICK_TOOLCHAIN_DIR"), (cache / "latest").string());
    // A new probe must stay with the updated pack and not go back to the project's, which the
    // plain search order would put first.
    ASSERT_EQ(codegen_probe_tools(message, sizeof message), 1);
    EXPECT_EQ(std::string(s->cmake_path), (cache / "latest/bin/cmake").string());
    // The installed version is now read from the new pack, and an equal version is no update.
    write_file(served / "latest.json", "{\"tag_name\":\"1.10\"}");
    EXPECT_EQ(codegen_toolchain_update_available(installed, sizeof installed, latest, sizeof latest), 0);
    EXPECT_STREQ(installed, "1.10");
}

TEST_F(DownloadTest, CancelEndsADownload)
{
    // The low-speed limit is moved out of the way, since it could otherwise end the stalled
    // download before the cancel request does.
    env.set("VENDREL_TOOLCHAIN_SPEED_TIME", "60");
    std::string dest = (cache / "dl/x.zip").string();
    std::thread canceller([] {
        // The pause gives the download time to connect and receive its first bytes, so that the
        // request meets a transfer under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        codegen_cancel_request();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(codegen_download(url("/stall").c_str(), dest.c_str(), message, sizeof message), 0);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The thread is joined before the checks, so the request has been made by the time they run.
    canceller.join();
    EXPECT_STREQ(message, "Cancelled.");
    EXPECT_LT(took, 25.0) << "the server stalls for 30 s";
    EXPECT_FALSE(fs::exists(dest));
}

// The headless prepare with no tools anywhere: the pack comes from the server
// and the installer's steps are mapped into 0.02..0.30. The pack's stand-in
// tools make no program, so the run ends with 5 after the build.
TEST_F(DownloadTest, PrepareFetchesMissingToolsWithMappedProgress)
{
    serve_pack("1.0");
    fs::path root = tree.path() / "root";
    make_root(root);
    env.set("VENDREL_PROJECT_ROOT", root.c_str());
    env.set("VENDREL_NO_HANDOFF", nullptr);
    env.set("FENNICK_TOOLCHAIN_DIR", nullptr);
    std::string out_path = tree.str("stdout.txt");
    // Text buffered so far belongs to the real output. It would otherwise end up in the file and
    // spoil the exact comparison.
    std::fflush(stdout);
    int saved = dup(1);
    int file = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    close(file);
    write_file(tree.path() / "game.sfc", "ROM");
    int code = codegen_prepare("Quarnel", tree.str("game.sfc").c_str());
    // The flush has to come before the descriptor is put back, or the last progress lines would
    // miss the file. The checks come after that, so their own messages reach the real output.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(code, 5);
    // The installer's fractions are mapped to 0.02 + 0.28 * f: 0.05 gives 0.034 and prints 0.03,
    // 0.70 gives 0.216 and prints 0.22, and 0.95 gives 0.286 and prints 0.29. The generator's
    // start at 0.02 falls into 0.30 to 0.58 as 0.3056 and prints 0.31.
    EXPECT_EQ(read_file(out_path), "progress 0.00 Checking the setup pack\n"
                                   "progress 0.02 Getting the build tools (one time per PC)\n"
                                   "progress 0.03 Downloading portable cmake/clang (this is large; one time per "
                                   "machine)…\n"
                                   "progress 0.22 Unpacking toolchain…\n"
                                   "progress 0.29 Checking toolchain…\n"
                                   "progress 0.30 Toolchain ready\n"
                                   "progress 0.30 Recompiling the game from your ROM\n"
                                   "progress 0.31 Starting vendrel generate…\n"
                                   "progress 0.58 Generate complete\n"
                                   "progress 0.60 Compiling the game\n");
}

// A fraction maps into the range, clamped; a negative one prints nothing.
TEST(PrepareProgress, RangeMapping)
{
    temp_folder tree;
    std::string out_path = tree.str("stdout.txt");
    std::fflush(stdout);
    int saved = dup(1);
    int file = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    close(file);
    prepare_progress_range r{0.30f, 0.58f};
    // Half of the way from 0.30 to 0.58 is 0.30 + 0.5 * 0.28 = 0.44.
    codegen_prepare_progress(&r, 0.5f, "half");
    codegen_prepare_progress(&r, -1.0f, "unchanged");
    // A missing text still prints the line, with nothing after the space that follows the number.
    codegen_prepare_progress(&r, 1.0f, nullptr);
    // The range ends above 1 on purpose: the mapped value is 2.0, and the printed one is held at
    // 1.00.
    prepare_progress_range wide{0.5f, 2.0f};
    codegen_prepare_progress(&wide, 1.0f, "clamped");
    // Printed without any mapping: 0.60 + 0.38 * 37 / 120 is about 0.717, which is rounded to
    // 0.72.
    codegen_print_progress(0.60 + 0.38 * 37 / 120, "Compiling the game");
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(read_file(out_path), "progress 0.44 half\nprogress 0.58 \nprogress 1.00 clamped\n"
                                   "progress 0.72 Compiling the game\n");
}

} // namespace
