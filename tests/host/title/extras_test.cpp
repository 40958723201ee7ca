// The MSU-1 extras on fixture folders: extras.ini read and written, the
// folder check with its texts, the patch applied to the ROM, the track sent
// again after a load. The accepted digests are the test's own patches'.
#include "host/title/extras.h"
#include "apu/msu1/msu1.h"
#include "base/hash/hash.h"
#include "base/text/text.h"
#include "core/snes.h"
#include "host/config/config.h"
#include "host/host.h"
#include "host/title/title.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary so that line ends compare byte for byte. A file that cannot be opened gives an
// empty string, so a missing file shows up as a failed comparison.
std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the next line reads it. An existing file is replaced. The folder must exist already, as a
// failed open is not reported here.
void write_file(const fs::path &p, const std::string &bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string sha256_hex(const std::string &bytes)
{
    uint8_t sum[SHA256_DIGEST_SIZE];
    sha256_buffer(bytes.data(), bytes.size(), sum);
    // 32 digest bytes make 64 hex digits, and the last place is for the closing null.
    char hex[65];
    text_hex_lower(sum, sizeof sum, hex);
    return hex;
}

// An IPS patch of one record: the bytes at the offset.
std::string ips(uint32_t offset, const std::string &data)
{
    std::string p = "PATCH";
    // Offset and size are big-endian, three and two bytes, and each cast keeps the low eight bits.
    // For 0x10 and "MSU1" the record is 00 00 10, 00 04, then the four letters. The data must not
    // be empty, since a size of zero marks a run-length record in IPS.
    p += (char)(offset >> 16);
    p += (char)(offset >> 8);
    p += (char)offset;
    p += (char)(data.size() >> 8);
    p += (char)data.size();
    return p + data + "EOF";
}

// The two accepted patches: one writes "MSU1" at 0x10, the variant "SD2S".
const std::string kPatch = ips(0x10, "MSU1");
// Same offset and length as kPatch, so only the contents, and with them the SHA-256, tell the two
// apart.
const std::string kVariant = ips(0x10, "SD2S");

// Global because the writer is a plain function that takes no context. The order of the entries is
// the order of the register writes, and the tests compare it.
std::vector<std::pair<uint16_t, uint8_t>> g_writes;
void record_write(uint16_t address, uint8_t value) { g_writes.push_back({address, value}); }

// Gives each test its own folder, ini path and accepted digests. The extras state, the
// environment, the MSU-1 writer and the reader belong to the whole process, so TearDown puts them
// back for tests that run later in the same program.
class Extras : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        dir = test_folders::in_build(fs::path("extras") /
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("QS_EXTRAS_INI", (dir / "extras.ini").c_str(), 1);
        unsetenv("VENDREL_MSU1");
        // Drops whatever an earlier test made the extras code remember, so that the next call
        // reads this test's ini.
        extras_forget();
        extras_set_accepted_digests(sha256_hex(kPatch).c_str(), sha256_hex(kVariant).c_str());
        g_writes.clear();
    }

    void TearDown() override
    {
        unsetenv("QS_EXTRAS_INI");
        unsetenv("VENDREL_MSU1");
        extras_forget();
        extras_set_msu1_writer(nullptr);
        // Has to come after VENDREL_MSU1 is unset: the reader looks at the variable here, and
        // would otherwise stay on with this test's folder.
        msu1_init();
    }

    // A pack folder: the named files with the given contents.
    fs::path pack(const std::string &name, const std::vector<std::pair<std::string, std::string>> &files)
    {
        fs::path p = dir / name;
        fs::create_directories(p);
        for (const auto &f : files)
            write_file(p / f.first, f.second);
        return p;
    }

    // Numbers start at 1, so tracks(2) names qnsk_msu1-1.pcm and qnsk_msu1-2.pcm.
    static std::vector<std::pair<std::string, std::string>> tracks(int n, const char *prefix = "qnsk_msu1-")
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (int i = 1; i <= n; ++i)
            out.push_back({prefix + std::to_string(i) + ".pcm", "MSU1\0\0\0\0"});
        return out;
    }

    // Replaces the whole file. It does not make the extras code read it again, so a test that has
    // already used the state calls extras_forget as well.
    void ini(const std::string &text) { write_file(dir / "extras.ini", text); }
};

} // namespace

TEST_F(Extras, BothPatchesAndFiveTracksRecogniseThePatchItselfAndFiveTracks)
{
    // The variant's name sorts before the patch's and ends in capitals, so neither alphabetical
    // order nor a skipped extension can explain why the patch itself is chosen. The text file must
    // not count as a track.
    auto files = tracks(5);
    files.push_back({"b-variant.IPS", kVariant});
    files.push_back({"qnsk_msu.ips", kPatch});
    files.push_back({"notes.txt", "x"});
    fs::path p = pack("both", files);
    ini("; comment\n\n  [MSU1]  \r\nEnabled = 1\r\n  Folder =  " + p.string() + "  \n");
    // Starts at a value that is no status, so the check below proves the call wrote it.
    int32_t status = -1;
    const char *text = extras_msu1_status(&status);
    EXPECT_EQ(status, 1);
    EXPECT_STREQ(text, "Recognized: Ralk's MSU-1 patch and 5 music track(s).");
    const extras_state *s = extras_state_get();
    EXPECT_EQ(s->enabled, 1);
    EXPECT_EQ(s->patch_kind, 0);
    EXPECT_EQ(s->track_count, 5);
    EXPECT_EQ(fs::path(s->patch_path), p / "qnsk_msu.ips");
    EXPECT_STREQ(extras_msu1_folder_get(), p.c_str());
}

TEST_F(Extras, TheFolderCheckSaysWhatIsMissing)
{
    // Three tracks count here: an empty file, one with a capital extension and one with an
    // unrelated name. The patch has the right name but other bytes, so its digest is refused.
    fs::path other = pack("other-digest", {{"qnsk_msu1-1.pcm", ""}, {"qnsk_msu1-2.PCM", ""},
                                            {"weird.name.pcm", ""}, {"qnsk_msu.ips", ips(0x10, "XXXX")}});
    // The variant lies under the patch's usual name, so the text can name the variant only by its
    // digest.
    fs::path variant_only = pack("variant-only", {{"qnsk_msu.ips", kVariant}});
    fs::path empty = pack("empty", {{"readme.txt", "no pack"}});
    write_file(dir / "a-file", "x");
    // Letters beyond ASCII are bytes like any other on Linux.
    fs::path accented = pack("m\xc3\xbasica", tracks(2));
    write_file(accented / "qnsk_msu.ips", kPatch);
    // Status 0 means no folder is chosen yet, 1 a usable pack and 2 a folder that cannot be used.
    // The row with a slash added to its path must read like the plain path.
    struct row {
        std::string folder;
        int status;
        std::string text;
    } rows[] = {
        {"", 0, "Choose the folder with Ralk's MSU-1 patch (qnsk_msu.ips) and the pack's qnsk_msu1-<N>.pcm tracks."},
        {(dir / "missing").string(), 2, "This folder cannot be opened."},
        {(dir / "a-file").string(), 2, "This folder cannot be opened."},
        {empty.string(), 2,
         "No MSU-1 pack here: the folder needs Ralk's qnsk_msu.ips and the qnsk_msu1-<N>.pcm tracks."},
        {other.string() + "/", 2,
         "3 track(s) found, but not Ralk's MSU-1 patch (qnsk_msu.ips, checked by its SHA-256). It comes in Ralk's "
         "qnsk_msu1_patch.zip: put it in this folder."},
        {variant_only.string(), 2, "Ralk's MSU-1 patch (SD2SNES variant) found, but no qnsk_msu1-<N>.pcm tracks."},
        {accented.string(), 1, "Recognized: Ralk's MSU-1 patch and 2 music track(s)."},
    };
    for (const row &r : rows) {
        extras_msu1_folder_set(r.folder.c_str());
        int32_t status = -1;
        EXPECT_STREQ(extras_msu1_status(&status), r.text.c_str()) << r.folder;
        EXPECT_EQ(status, r.status) << r.folder;
        // A usable folder switches the music on, any other switches it off.
        EXPECT_EQ(extras_msu1_enabled_get(), r.status == 1 ? 1 : 0) << r.folder;
    }
}

TEST_F(Extras, TheLauncherWritesExactlyItsTwoKeysThroughATemporary)
{
    fs::path p = pack("usable", tracks(1));
    write_file(p / "qnsk_msu.ips", kPatch);
    // Starts switched off, with another folder and a foreign section. The expected text shows that
    // the file is written anew and not merged: [Other] is gone, and choosing a usable folder has
    // turned Enabled to 1.
    ini("[MSU1]\nEnabled = 0\nFolder = /old\n[Other]\nKeep = 1\n");
    extras_msu1_folder_set(p.c_str());
    EXPECT_EQ(slurp(dir / "extras.ini"), "; Quarnel in Skarrow extras, set in the launcher (Settings, EXTRAS).\n"
                                         "[MSU1]\nEnabled = 1\nFolder = " +
                                             p.string() + "\n");
    extras_msu1_enabled_set(0);
    EXPECT_EQ(slurp(dir / "extras.ini"), "; Quarnel in Skarrow extras, set in the launcher (Settings, EXTRAS).\n"
                                         "[MSU1]\nEnabled = 0\nFolder = " +
                                             p.string() + "\n");
    EXPECT_FALSE(fs::exists(dir / "extras.ini.tmp"));

    // A failed write is returned and keeps the file as it was.
    const std::string before = slurp(dir / "extras.ini");
    // A folder at the ini path makes the write fail, since a file cannot take the place of a
    // folder. It must still be there afterwards.
    fs::create_directories(dir / "blocked");
    setenv("QS_EXTRAS_INI", (dir / "blocked").c_str(), 1);
    EXPECT_EQ(extras_write_ini(), 0);
    EXPECT_TRUE(fs::is_directory(dir / "blocked"));
    setenv("QS_EXTRAS_INI", (dir / "extras.ini").c_str(), 1);
    EXPECT_EQ(slurp(dir / "extras.ini"), before);

    // Without QS_EXTRAS_INI the file sits beside the executable.
    unsetenv("QS_EXTRAS_INI");
    const std::string beside = extras_ini_path();
    EXPECT_EQ(fs::path(beside).filename(), "extras.ini");
    // On Linux this link leads to the running program, so the expected folder is the one of the
    // test executable.
    EXPECT_EQ(fs::path(beside).parent_path(), fs::canonical("/proc/self/exe").parent_path());
    setenv("QS_EXTRAS_INI", "", 1);
    EXPECT_EQ(std::string(extras_ini_path()), beside) << "an empty QS_EXTRAS_INI counts as unset";
}

TEST_F(Extras, OnlyTheExactSectionAndKeysCount)
{
    fs::path p = pack("usable", tracks(1));
    // Section and key names are case-sensitive. A number other than 0 counts as on (7 gives 1),
    // while a word such as "yes" counts as off. The value starts after the first equals sign, so a
    // later one stays in the folder name. Keys before the section or in another one are ignored.
    struct row {
        std::string text;
        int enabled;
        std::string folder;
    } rows[] = {
        {"[msu1]\nEnabled = 1\nFolder = " + p.string() + "\n", 0, ""},
        {"[MSU1]\nenabled = 1\nfolder = " + p.string() + "\n", 0, ""},
        {"[MSU1]\n# Enabled = 1\n; Folder = /x\nEnabled=7\nFolder=" + p.string() + "=b\n", 1, p.string() + "=b"},
        {"Enabled = 1\n[MSU1]\n[Other]\nFolder = /x\n", 0, ""},
        {"[MSU1]\nEnabled = yes\n", 0, ""},
    };
    for (const row &r : rows) {
        // Without this the second row would still be answered from the first row's ini.
        extras_forget();
        ini(r.text);
        EXPECT_EQ(extras_msu1_enabled_get(), r.enabled) << r.text;
        EXPECT_EQ(std::string(extras_msu1_folder_get()), r.folder) << r.text;
    }
    // An array and not a pointer to a literal, because the trimming changes the text in place.
    char text[] = " \t value \t\r\n";
    extras_trim(text);
    EXPECT_STREQ(text, "value");
}

TEST_F(Extras, TheRomIsPatchedWithoutItsCopierHeaderAndTheReaderSwitchedOn)
{
    fs::path p = pack("usable", tracks(3));
    write_file(p / "qnsk_msu.ips", kPatch);
    ini("[MSU1]\nEnabled = 1\nFolder = " + p.string() + "\n");
    const size_t mib = 1048576;
    // A copier header stands in front of whole 32 KiB banks: 512 beyond the
    // megabyte is one, stripped; 1,536 is not (the ROM check would take one
    // from it), and that ROM is patched whole.
    const struct {
        // What counts is the remainder over 32,768: 512 and 32,768 + 512 both leave 512 and lose
        // the header, while 1,536 leaves 1,536 and loses nothing.
        size_t extra, skip;
    } cases[] = {{0, 0}, {512, 512}, {1536, 0}, {32768 + 512, 512}};
    for (const auto &c : cases) {
        const size_t extra = c.extra, skip = c.skip;
        std::vector<uint8_t> rom(mib + extra);
        for (size_t i = 0; i < rom.size(); ++i)
            rom[i] = (uint8_t)(i * 7 + 3);
        // Cleared in each round, so the value checked at the end was set by this round's call.
        unsetenv("VENDREL_MSU1");
        testing::internal::CaptureStderr();
        size_t size = 0;
        uint8_t *image = extras_patch_rom(rom.data(), rom.size(), &size);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(image, nullptr) << extra;
        EXPECT_EQ(size, rom.size() - skip) << extra;
        // The patch offset counts from the start of the stripped image, so with a copier header it
        // lands on byte 0x210 of the input.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(image) + 0x10, 4), "MSU1");
        EXPECT_EQ(image[0], rom[skip]) << extra;
        EXPECT_EQ(image[size - 1], rom.back()) << extra;
        // The caller owns the image, which is released with free and not delete.
        std::free(image);
        EXPECT_EQ(err, "[extras] applied Ralk's MSU-1 patch ('" + (p / "qnsk_msu.ips").string() +
                           "')\n[MSU-1] pack on: 3 track(s) in '" + p.string() + "'\n");
        ASSERT_NE(std::getenv("VENDREL_MSU1"), nullptr);
        EXPECT_EQ(std::string(std::getenv("VENDREL_MSU1")), p.string());
        EXPECT_EQ(extras_state_get()->patch_applied, 1);
    }
}

TEST_F(Extras, AnUnusableOrRefusedPackKeepsTheRom)
{
    std::vector<uint8_t> rom(65536, 0xEA);
    size_t size = 0;
    // Switched on by hand with a folder of tracks only.
    fs::path p = pack("tracks-only", tracks(2));
    // Written by hand because extras_msu1_folder_set would switch the music off for a folder
    // without the patch.
    ini("[MSU1]\nEnabled = 1\nFolder = " + p.string() + "\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(extras_patch_rom(rom.data(), rom.size(), &size), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[extras] MSU-1 is on but not used: 2 track(s) found, but not Ralk's MSU-1 patch (qnsk_msu.ips, "
              "checked by its SHA-256). It comes in Ralk's qnsk_msu1_patch.zip: put it in this folder.\n");

    // Off: no line, the ROM is kept.
    extras_forget();
    write_file(p / "qnsk_msu.ips", kPatch);
    ini("[MSU1]\nEnabled = 0\nFolder = " + p.string() + "\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(extras_patch_rom(rom.data(), rom.size(), &size), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // A recognised patch that does not apply.
    extras_forget();
    // The length is given because the text holds zero bytes: 5 for the mark, 3 for the offset, 2
    // for the size and 2 of data make 12. The record announces four bytes and only two follow.
    const std::string broken("PATCH\x00\x00\x10\x00\x04" "MS", 12); // no end marker
    // The broken patch is made an accepted one, so that it passes the digest check and fails only
    // when it is applied.
    extras_set_accepted_digests(sha256_hex(broken).c_str(), nullptr);
    write_file(p / "qnsk_msu.ips", broken);
    ini("[MSU1]\nEnabled = 1\nFolder = " + p.string() + "\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(extras_patch_rom(rom.data(), rom.size(), &size), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    // Only the start is compared, which leaves the reason that follows open.
    EXPECT_EQ(err.rfind("[extras] the MSU-1 patch could not be applied: ", 0), 0u) << err;
    EXPECT_EQ(std::getenv("VENDREL_MSU1"), nullptr);
    EXPECT_EQ(extras_state_get()->patch_applied, 0);
}

TEST_F(Extras, AfterALoadTheTrackInWorkRamIsSentAgain)
{
    fs::path p = pack("usable", tracks(2));
    write_file(p / "qnsk_msu.ips", kPatch);
    ini("[MSU1]\nEnabled = 1\nFolder = " + p.string() + "\n");
    extras_set_msu1_writer(record_write);
    // The track number sits at this work-RAM offset. The pack is switched on and the writer is
    // set, so the only thing still missing for a write is the applied patch.
    g_ram[0x1E000] = 23;
    title_after_state_load();
    EXPECT_TRUE(g_writes.empty()) << "nothing before the patch was applied";

    std::vector<uint8_t> rom(65536, 0xEA);
    size_t size = 0;
    testing::internal::CaptureStderr();
    uint8_t *image = extras_patch_rom(rom.data(), rom.size(), &size);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(image, nullptr);
    // The image itself is not needed, only the state that the patch was applied.
    std::free(image);
    msu1_init(); // the reader takes VENDREL_MSU1 as the machine starts
    ASSERT_EQ(msu1_active(), 1);

    title_after_state_load();
    // Track 23 goes out as low and high byte, then full volume, then control 3, which is play and
    // repeat. The pack has two tracks only, so the number is sent without looking for its file.
    const std::vector<std::pair<uint16_t, uint8_t>> play = {{0x2004, 23}, {0x2005, 0}, {0x2006, 255}, {0x2007, 3}};
    EXPECT_EQ(g_writes, play);
    g_writes.clear();
    // One higher than the value that was played, and the answer is a single control write of 0,
    // which stops the music.
    g_ram[0x1E000] = 24;
    title_after_state_load();
    const std::vector<std::pair<uint16_t, uint8_t>> stop = {{0x2007, 0}};
    EXPECT_EQ(g_writes, stop);
}

TEST_F(Extras, TheLauncherProfileAddsTheExtrasTabAndTheUpdateToggle)
{
    fs::path p = pack("usable", tracks(1));
    ini("[MSU1]\nEnabled = 1\nFolder = " + p.string() + "\n");
    launcher_host_config h = {};
    vendrel_title_descriptor.launcher_profile(&h);
    EXPECT_STREQ(h.renderer_hint, "Shaders need OpenGL: choosing one switches the renderer to OpenGL.");
    EXPECT_STREQ(h.update_toggle_label, "Check for updates on start");
    EXPECT_NE(h.update_toggle_get, nullptr);
    EXPECT_NE(h.update_toggle_set, nullptr);
    EXPECT_STREQ(h.extras_tab_name, "EXTRAS");
    ASSERT_EQ(h.extras_option_count, 1);
    const extras_option &o = h.extras_options[0];
    EXPECT_STREQ(o.label, "MSU-1 music");
    EXPECT_EQ(o.picks_folder, 1);
    EXPECT_STREQ(o.dialog_title, "Choose the MSU-1 pack folder");
    EXPECT_EQ(o.filter_count, 0);
    EXPECT_EQ(o.sub_option_count, nullptr);
    EXPECT_EQ(o.get_enabled(), 1);
    EXPECT_STREQ(o.get_path(), p.c_str());
    int32_t status = 0;
    EXPECT_STREQ(o.get_status(&status),
                 "1 track(s) found, but not Ralk's MSU-1 patch (qnsk_msu.ips, checked by its SHA-256). It comes in "
                 "Ralk's qnsk_msu1_patch.zip: put it in this folder.");
    EXPECT_EQ(status, 2);
    // The descriptor carries the title's four hooks and the floor thunks.
    const vendrel_desktop_descriptor &d = vendrel_title_descriptor;
    EXPECT_EQ(d.rom_replace, extras_patch_rom);
    EXPECT_EQ(d.after_state_load, title_after_state_load);
    EXPECT_EQ(d.post_config, title_post_config);
    const game_info *g = d.game_info;
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->run_frame && g->draw && g->restart_frame && g->save_state_extra && g->load_state_extra &&
                g->after_state_load);
    EXPECT_EQ(g->on_reset, g->restart_frame) << "a console reset restarts the game";
    EXPECT_STREQ(g->save_prefix, "save");
}

TEST(TitleHooks, PostConfigMakesOpenGLTheDefaultRendererOnly)
{
    // An empty name stands for no choice made. Only then are the name and the output method filled
    // in, and both together; the second half shows that a chosen "sdl" keeps both fields as they
    // were.
    g_config.Renderer[0] = '\0';
    g_config.OutputMethod = 0;
    title_post_config(); // the release check finds no installed project here and returns
    EXPECT_STREQ(g_config.Renderer, "opengl");
    EXPECT_EQ(g_config.OutputMethod, 2);
    std::snprintf(g_config.Renderer, sizeof g_config.Renderer, "sdl");
    g_config.OutputMethod = 0;
    title_post_config();
    EXPECT_STREQ(g_config.Renderer, "sdl");
    EXPECT_EQ(g_config.OutputMethod, 0);
}
