// Remembered selections: where rom.cfg, disc.cfg and bios.cfg are looked for
// and written, their format, and the launcher's small file routines.
#include "launcher/model/model.h"

#include "isolated.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using isolated::read_file;
using isolated::write_file;

namespace {

// Only joins the name to the working folder as it is at the time of the call; it neither resolves
// links nor checks that the file exists.
std::string absolute(const char *name) { return (fs::current_path() / name).string(); }

// Starts from all zero bytes, so paths are empty strings and flags are off; each test sets just
// what it needs. The console must be assigned after the memset, which would otherwise wipe it.
launcher_model blank_model()
{
    launcher_model m;
    std::memset(&m, 0, sizeof m);
    m.console = console_descriptor_for_host(nullptr);
    return m;
}

} // namespace

ISOLATED_TEST(RememberedLoad, WorkingFolderFirstThenBesideTheProgram)
{
    write_file("game.sfc", "data");
    write_file("other.sfc", "data");
    fs::path beside = isolated::program_folder() / "rom.cfg";
    write_file(beside, absolute("other.sfc") + "\n");
    char out[1024] = "";
    // Only the rom.cfg beside the program exists at this point, so it is the one that gets used.
    ASSERT_EQ(remembered_content_load(nullptr, nullptr, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), absolute("other.sfc"));

    // With both files present the working folder's one wins, and its line is returned as written,
    // still relative.
    write_file("rom.cfg", "game.sfc\n");
    ASSERT_EQ(remembered_content_load(nullptr, "", out, sizeof out), 1);
    EXPECT_STREQ(out, "game.sfc");

    // A current path that opens is kept; nothing is loaded.
    out[0] = '\0';
    EXPECT_EQ(remembered_content_load(nullptr, "other.sfc", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

ISOLATED_TEST(RememberedLoad, AFifoOrDeviceIsNeverRead)
{
    // rom.cfg as a FIFO, disc.cfg as an endless device, and a remembered
    // ROM that is a FIFO: none blocks, none is taken.
    ASSERT_EQ(::mkfifo("rom.cfg", 0600), 0);
    fs::create_symlink("/dev/zero", "disc.cfg");
    char out[1024] = "";
    EXPECT_EQ(remembered_content_load(nullptr, "", out, sizeof out), 0);
    EXPECT_STREQ(out, "");

    fs::remove("rom.cfg");
    ASSERT_EQ(::mkfifo("game.sfc", 0600), 0);
    write_file("rom.cfg", "game.sfc\n");
    EXPECT_EQ(remembered_content_load(nullptr, "", out, sizeof out), 0);
    // Here the FIFO is also the current path. It does not count as content that opens, so the
    // search goes on to rom.cfg, which names the same FIFO and is passed over too.
    EXPECT_EQ(remembered_content_load(nullptr, "game.sfc", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

ISOLATED_TEST(RememberedLoad, StaleRomCfgFallsBackToDiscCfg)
{
    write_file("disc1.cue", "x");
    write_file("rom.cfg", "gone.sfc\n");
    write_file("disc.cfg", "disc1.cue\ndisc2.cue\n");
    char out[1024] = "";
    // A current path that does not open is treated like none. rom.cfg names a file that is gone,
    // so disc.cfg is tried, and only its first line is used.
    ASSERT_EQ(remembered_content_load(nullptr, "missing.sfc", out, sizeof out), 1);
    EXPECT_STREQ(out, "disc1.cue");
}

ISOLATED_TEST(RememberedLoad, HostFileNameThenRomCfg)
{
    write_file("a.sfc", "x");
    write_file("b.sfc", "x");
    launcher_host_config host = {};
    host.remembered_rom_file = "disc.cfg";
    // The host's own file is looked at first, but the disc it names is missing, so rom.cfg gets
    // its turn.
    write_file("disc.cfg", "gone.cue\n");
    write_file("rom.cfg", "b.sfc\n");
    char out[1024] = "";
    ASSERT_EQ(remembered_content_load(&host, nullptr, out, sizeof out), 1);
    EXPECT_STREQ(out, "b.sfc");

    // rom.cfg still names a readable file, yet the host's file comes before it once its entry
    // opens.
    host.remembered_rom_file = "mine.cfg";
    write_file("mine.cfg", "a.sfc\n");
    ASSERT_EQ(remembered_content_load(&host, nullptr, out, sizeof out), 1);
    EXPECT_STREQ(out, "a.sfc");
}

ISOLATED_TEST(RememberedRead, FirstLineWithoutLineEndsKeepsSpaces)
{
    write_file("name with space ", "x");
    // Both characters of the CRLF must go while the space before them stays, since a file name may
    // end in a space.
    write_file("crlf.cfg", "name with space \r\nsecond\r\n");
    char out[1024] = "";
    ASSERT_EQ(remembered_path_read("crlf.cfg", out, sizeof out), 1);
    EXPECT_STREQ(out, "name with space ");
    // A first line with nothing before its line end counts as no path at all.
    write_file("empty.cfg", "\r\n");
    EXPECT_EQ(remembered_path_read("empty.cfg", out, sizeof out), 0);
    EXPECT_EQ(remembered_path_read("", out, sizeof out), 0);
    EXPECT_EQ(remembered_path_read("absent.cfg", out, sizeof out), 0);
}

ISOLATED_TEST(RememberedWrite, ReplacesThroughATemporaryAndDeletesOnEmpty)
{
    remembered_path_write(nullptr, "rom.cfg", "/roms/game.sfc");
    EXPECT_EQ(read_file("rom.cfg"), "/roms/game.sfc\n");
    EXPECT_FALSE(fs::exists("rom.cfg.tmp"));
    fs::create_directory("sub");
    // The folder is given with and without its trailing slash; both forms must reach the same
    // folder.
    remembered_path_write("sub/", "rom.cfg", "x");
    remembered_path_write("sub", "bios.cfg", "y");
    EXPECT_EQ(read_file("sub/rom.cfg"), "x\n");
    EXPECT_EQ(read_file("sub/bios.cfg"), "y\n");
    // An empty string and a null pointer both mean that nothing is remembered, and either one
    // deletes the file.
    remembered_path_write("sub", "rom.cfg", "");
    remembered_path_write(nullptr, "rom.cfg", nullptr);
    EXPECT_FALSE(fs::exists("sub/rom.cfg"));
    EXPECT_FALSE(fs::exists("rom.cfg"));
    // A file name past 1,100 characters is never formed.
    std::string long_folder(1200, 'd');
    // Nothing is asserted afterwards: the call only has to return without forming the name.
    remembered_path_write(long_folder.c_str(), "rom.cfg", "z");
}

ISOLATED_TEST(RememberedSave, ThreePlacesAndTheDiscList)
{
    fs::create_directory("out");
    write_file("d1.cue", "x");
    // Paths in the set are defaults. The model's disc_paths entry for the third disc replaces
    // d3.cue, while the second has none and keeps d2.cue, which is listed although no such file
    // exists.
    launcher_disc_row rows[3] = {{1, "Disc 1", "d1.cue"}, {2, "Disc 2", "d2.cue"}, {3, "Disc 3", "d3.cue"}};
    launcher_model m = blank_model();
    m.host.uses_bios = 1;
    m.host.disc_set = rows;
    m.disc_count = 3;
    std::strcpy(m.content_path, "d1.cue");
    std::strcpy(m.disc_paths[2], "/elsewhere/d3.cue");
    std::strcpy(m.working_settings.bios_path, "bios.bin");
    // The third place is the folder holding the output path, so only the parent of built.cmd
    // matters and the file itself need not exist.
    std::strcpy(m.output_path, (fs::current_path() / "out" / "built.cmd").c_str());
    remembered_selections_save(&m);
    fs::path places[] = {".", isolated::program_folder(), "out"};
    for (const fs::path &place : places) {
        SCOPED_TRACE(place.string());
        EXPECT_EQ(read_file(place / "rom.cfg"), "d1.cue\n");
        EXPECT_EQ(read_file(place / "disc.cfg"), "d1.cue\nd2.cue\n/elsewhere/d3.cue\n");
        EXPECT_EQ(read_file(place / "bios.cfg"), "bios.bin\n");
    }

    // No disc of the set found: disc.cfg holds the content path. Clearing
    // the BIOS deletes bios.cfg everywhere.
    fs::remove("d1.cue");
    m.working_settings.bios_path[0] = '\0';
    remembered_selections_save(&m);
    for (const fs::path &place : places) {
        SCOPED_TRACE(place.string());
        EXPECT_EQ(read_file(place / "disc.cfg"), "d1.cue\n");
        EXPECT_FALSE(fs::exists(place / "bios.cfg"));
    }
}

namespace {
// Filled by the callback below, because a plain function pointer cannot capture a test's local
// variables.
std::string g_remembered;
void remember(void *context, const char *content, const char *bios)
{
    g_remembered = std::string(static_cast<const char *>(context)) + "|" + content + "|" + bios;
}
} // namespace

// The callback replaces the files: it gets the host's context pointer back unchanged along with
// the two paths, and no rom.cfg appears. The BIOS arrives as an empty string because blank_model
// leaves uses_bios at 0.
ISOLATED_TEST(RememberedSave, HostThatRemembersItselfIsOnlyInformed)
{
    launcher_model m = blank_model();
    char context[] = "ctx";
    m.host.remembers_selections = 1;
    m.host.remember_callback = remember;
    m.host.remember_context = context;
    std::strcpy(m.content_path, "game.sfc");
    std::strcpy(m.working_settings.bios_path, "ignored.bin"); // the console uses no BIOS
    remembered_selections_save(&m);
    EXPECT_EQ(g_remembered, "ctx|game.sfc|");
    EXPECT_FALSE(fs::exists("rom.cfg"));
}

ISOLATED_TEST(RememberedCommit, OnlyVerifiedContentIsRecorded)
{
    write_file("game.sfc", "x");
    launcher_model m = blank_model();
    // An expected checksum makes the verdict count: the same readable file is not recorded while
    // UNKNOWN, but is once VERIFIED.
    m.host.has_expected_crc32 = 1;
    std::strcpy(m.content_path, "game.sfc");
    m.content_selected = 1;
    m.content_verdict = CONTENT_VERDICT_UNKNOWN;
    remembered_content_commit(&m);
    EXPECT_FALSE(fs::exists("rom.cfg"));

    m.content_verdict = CONTENT_VERDICT_VERIFIED;
    m.host.codegen_available = 1; // the pipeline writes rom.cfg itself
    remembered_content_commit(&m);
    EXPECT_FALSE(fs::exists("rom.cfg"));

    m.host.codegen_available = 0;
    remembered_content_commit(&m);
    // The model holds a relative path but the file receives an absolute one, so the entry still
    // works when the program is started from another folder.
    EXPECT_EQ(read_file("rom.cfg"), absolute("game.sfc") + "\n");
    EXPECT_EQ(read_file(isolated::program_folder() / "rom.cfg"), absolute("game.sfc") + "\n");

    // Without any requirement any readable content is remembered.
    fs::remove("rom.cfg");
    m.host.has_expected_crc32 = 0;
    m.content_verdict = CONTENT_VERDICT_UNVERIFIABLE;
    remembered_content_commit(&m);
    EXPECT_TRUE(fs::exists("rom.cfg"));
}

ISOLATED_TEST(LauncherFiles, CopyReadAndExeFolder)
{
    // Multiplying by 31 runs through all 256 byte values, zeros and line ends included, so a copy
    // that handled the data as text would be noticed.
    std::string bytes(20000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31);
    write_file("src.bin", bytes);
    ASSERT_EQ(file_copy("src.bin", "dst.bin"), 1);
    EXPECT_EQ(read_file("dst.bin"), bytes);
    EXPECT_EQ(file_copy("absent.bin", "dst2.bin"), 0);
    // A failed copy must not leave a destination behind, which could pass for a real but empty
    // file.
    EXPECT_FALSE(fs::exists("dst2.bin"));
    EXPECT_EQ(file_copy("src.bin", "no/such/folder/dst.bin"), 0);
    // A folder opens but cannot be read: a read error, not an empty copy.
    fs::create_directory("folder");
    EXPECT_EQ(file_copy("folder", "dst3.bin"), 0);
    EXPECT_FALSE(fs::exists("dst3.bin"));

    uint8_t *data = nullptr;
    size_t size = 0;
    ASSERT_EQ(launcher_read_file("src.bin", &data, &size), 1);
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(std::memcmp(data, bytes.data(), size), 0);
    std::free(data);
    write_file("empty.bin", "");
    // An empty file is a success with size 0, kept apart from the failure reported for an absent
    // one; its buffer is still handed to free.
    ASSERT_EQ(launcher_read_file("empty.bin", &data, &size), 1);
    EXPECT_EQ(size, 0u);
    std::free(data);
    EXPECT_EQ(launcher_read_file("absent.bin", &data, &size), 0);
    {
        FILE *f = std::fopen("huge.bin", "wb");
        ASSERT_NE(f, nullptr);
        // Extending by ftruncate sets the length without writing the data, so a file one byte over
        // the limit costs little time or space.
        ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(LAUNCHER_READ_LIMIT + 1)), 0);
        std::fclose(f);
    }
    EXPECT_EQ(launcher_read_file("huge.bin", &data, &size), 0);

    char folder[512];
    ASSERT_EQ(exe_folder(folder, sizeof folder), 1);
    EXPECT_EQ(std::string(folder), isolated::program_folder().string());
    // Four bytes cannot hold the folder, so the call reports failure and not a shortened path.
    EXPECT_EQ(exe_folder(folder, 4), 0);
}

TEST(LauncherFiles, RenumberDiscNames)
{
    struct row {
        const char *name, *word;
        int spaced, from, to;
        const char *out;
        int count;
    };
    // The search ignores case but keeps the name's own spelling: CD1 and cd1 become CD3 and cd3.
    // spaced says whether a space stands between word and number. A digit after the match rules it
    // out, so 1 is not found in 12. For the length limit, 22 letters, a space and a digit make 24
    // and fail, while 21 letters make 23 and fit.
    const row rows[] = {
        {"Game (disc 1).cue", "Disc", 1, 1, 2, "Game (disc 2).cue", 1},
        {"Game (Disc 12).cue", "Disc", 1, 1, 2, "Game (Disc 12).cue", 0},
        {"Game CD1 - cd1.bin", "cd", 0, 1, 3, "Game CD3 - cd3.bin", 2},
        {"Game Disc1.cue", "Disc", 1, 1, 2, "Game Disc1.cue", 0},
        {"Disc 9", "disc", 1, 9, 10, "Disc 10", 1},
        // A word whose needle would pass its 23 characters matches nothing:
        // neither its cut start nor anything past the needle's buffer.
        {"Abcdefghijklmnopqrstuvwxyz1.cue", "Abcdefghijklmnopqrstuvwxyz", 0, 1, 2, "Abcdefghijklmnopqrstuvwxyz1.cue",
         0},
        {"Abcdefghijklmnopqrstuvwxyz 1.cue", "Abcdefghijklmnopqrstuvwxyz", 1, 1, 2, "Abcdefghijklmnopqrstuvwxyz 1.cue",
         0},
        {"Abcdefghijklmnopqrstuv 1.cue", "Abcdefghijklmnopqrstuv", 1, 1, 2, "Abcdefghijklmnopqrstuv 1.cue", 0},
        // Exactly 23 characters still fits.
        {"Abcdefghijklmnopqrstu 1.cue", "abcdefghijklmnopqrstu", 1, 1, 2, "Abcdefghijklmnopqrstu 2.cue", 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        char out[64];
        EXPECT_EQ(file_name_renumber(r.name, r.word, r.spaced, r.from, r.to, out, sizeof out), r.count);
        EXPECT_STREQ(out, r.out);
    }
    char tiny[8];
    // The name does not fit in eight bytes, so the count is 0 even though it contains a match.
    EXPECT_EQ(file_name_renumber("Game (disc 1).cue", "Disc", 1, 1, 2, tiny, sizeof tiny), 0);
}
