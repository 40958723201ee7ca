// State files and slots: names and folders, the slot command's lines, the
// writers never leaving a half-written file, the 16 MiB file limit, and an
// animated ROM saved to slot 3, replayed after a load.
#include "tests/savestate/state_support.h"
#include "tests/support/small_disk.h"

#include <sys/stat.h>

#include <array>
#include <fstream>

#include "base/hash/hash.h"
#include "base/services.h"
#include "core/snes.h"

namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
    void SetUp() override { start_game(&floor_game_info, demo_rom(), 10); }
    void TearDown() override
    {
        saves_set_folder("saves");
        saves_set_quick_folder("");
        snes_attach_game_info(&floor_game_info);
    }
};

std::string slot(int n)
{
    char buf[SAVESTATE_PATH_SIZE];
    EXPECT_EQ(savestate_slot_path(n, buf, sizeof buf), 1);
    return buf;
}

TEST_F(FilesTest, SlotNamesAndFolders)
{
    EXPECT_EQ(slot(3), "saves/save3.sav");
    EXPECT_EQ(slot(12), "saves/savequick.sav");
    ASSERT_EQ(saves_set_quick_folder("quick"), 1);
    EXPECT_EQ(slot(12), "quick/savequick.sav");
    EXPECT_EQ(slot(0), "saves/save0.sav") << "only slot 12 uses the quick-slot folder";

    game_info g = floor_game_info;
    g.save_prefix = nullptr;
    snes_attach_game_info(&g);
    EXPECT_EQ(slot(12), "quick/floor_quick.sav");
    EXPECT_EQ(slot(7), "saves/floor_save7.sav");
    g.id = nullptr;
    saves_set_quick_folder("");
    EXPECT_EQ(slot(12), "saves/quick.sav");
    EXPECT_EQ(slot(19), "saves/save19.sav");

    // Texts that do not fit are refused, never cut.
    const std::string long_folder(200, 'f');
    EXPECT_EQ(saves_set_folder(long_folder.c_str()), 0);
    EXPECT_STREQ(saves_folder(), "saves");
    const std::string near(120, 'g');
    ASSERT_EQ(saves_set_folder(near.c_str()), 1);
    char buf[SAVESTATE_PATH_SIZE];
    EXPECT_EQ(savestate_slot_path(3, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    char small[8];
    saves_set_folder("saves");
    EXPECT_EQ(savestate_slot_path(3, small, sizeof small), 0);
}

TEST_F(FilesTest, EnsureDirsMakesNestedSavesFolders)
{
    saves_set_folder("saves/p1");
    saves_set_quick_folder("saves/q");
    saves_ensure_dirs();
    EXPECT_TRUE(fs::is_directory("saves/p1"));
    EXPECT_TRUE(fs::is_directory("saves/q"));
    saves_set_folder("plain");
    saves_set_quick_folder("plain");
    saves_ensure_dirs();
    EXPECT_TRUE(fs::is_directory("plain"));
}

TEST_F(FilesTest, SlotCommandSavesAndLoads)
{
    const std::vector<uint8_t> image = state_image();
    testing::internal::CaptureStdout();
    savestate_slot_command(1, 3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "*** Saving slot 3: saves/save3.sav\n");
    ASSERT_TRUE(fs::exists("saves/save3.sav"));
    EXPECT_FALSE(fs::exists("saves/save3.sav.tmp"));
    std::vector<uint8_t> file;
    ASSERT_TRUE(read_file("saves/save3.sav", file));
    EXPECT_TRUE(file == image) << "the streamed writer writes the image";

    floor_game_run(5, 0);
    testing::internal::CaptureStdout();
    savestate_slot_command(2, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** Loading slot 3: saves/save3.sav\n");
    EXPECT_TRUE(state_image() == image);

    // A missing slot prints its line and changes nothing.
    testing::internal::CaptureStdout();
    savestate_slot_command(0, 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** Loading slot 5: saves/save5.sav\n");
    EXPECT_TRUE(state_image() == image);
}

// A slot whose file is refused says so, and why, after its line; the host
// log has the refusal beside the attempt; the machine is untouched.
TEST_F(FilesTest, ARefusedLoadSaysWhy)
{
    saves_ensure_dirs();
    const std::vector<uint8_t> image = state_image();
    std::vector<uint8_t> wrong_version = image;
    wrong_version[4] = 99; // the u32 version after the magic
    const std::string path = slot(1);
    const struct {
        const char *name;
        std::string bytes; // written to the slot; "fifo"/"device" make those
        std::string reason;
    } cases[] = {
        {"truncated", std::string(image.begin(), image.begin() + (long)image.size() / 2), ""},
        {"wrong version", std::string(wrong_version.begin(), wrong_version.end()),
         "save state refused: format version other than 10 or 11"},
        {"zeroed", std::string(image.size(), '\0'), "save state refused: made for another kind of cartridge"},
        {"empty", "", "save state refused: empty"},
        {"fifo", "fifo", "save state refused: it is not a regular file"},
        {"device", "device", "save state refused: it is not a regular file"},
    };
    floor_game_run(3, 0);
    const std::vector<uint8_t> before = state_image();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        if (c.bytes == "fifo")
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else if (c.bytes == "device")
            fs::create_symlink("/dev/zero", path);
        else
            std::ofstream(path, std::ios::binary) << c.bytes;
        testing::internal::CaptureStdout();
        EXPECT_EQ(savestate_slot_command(0, 1), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string reason = savestate_last_error();
        if (!c.reason.empty()) {
            EXPECT_EQ(reason, c.reason);
        }
        EXPECT_NE(reason, "");
        EXPECT_EQ(out, "*** Loading slot 1: " + path + "\n*** Slot 1 not loaded (" + reason + ")\n");
        host_log_entry log[HOST_LOG_RING_LINES];
        const int n = host_log_snapshot(log, HOST_LOG_RING_LINES);
        ASSERT_GE(n, 2);
        EXPECT_EQ(std::string(log[n - 2].text), "savestate load: " + path);
        EXPECT_EQ(std::string(log[n - 1].text), "savestate load refused: " + path + ": " + reason);
        if (std::string(c.name) != "truncated") { // a truncated one may stop mid-load
            EXPECT_TRUE(state_image() == before);
        }
    }
    fs::remove(path);
    // A slot with no file is no refusal: only its line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(savestate_slot_command(0, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** Loading slot 1: " + path + "\n");
}

const char *g_id = "floor-id";
const char *id_hook() { return g_id; }

TEST_F(FilesTest, WritersReplaceWholeFilesOnly)
{
    saves_ensure_dirs();
    // A stale temporary (here a folder under "<name>.tmp") does not stop a
    // save: the writer takes a unique name beside it and leaves it alone.
    ASSERT_EQ(savestate_write_file("saves/a.sav"), 1);
    std::vector<uint8_t> first;
    ASSERT_TRUE(read_file("saves/a.sav", first));
    fs::create_directory("saves/a.sav.tmp");
    floor_game_run(2, 0);
    ASSERT_EQ(savestate_write_file("saves/a.sav"), 1);
    std::vector<uint8_t> later;
    ASSERT_TRUE(read_file("saves/a.sav", later));
    EXPECT_TRUE(later == state_image());
    EXPECT_TRUE(fs::is_directory("saves/a.sav.tmp"));
    fs::remove("saves/a.sav.tmp");

    // A link planted under "<name>.tmp" is never written through.
    const fs::path outside = fs::absolute("outside-target");
    fs::remove(outside);
    fs::create_symlink(outside, "saves/b.sav.tmp");
    ASSERT_EQ(savestate_write_file("saves/b.sav"), 1);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(fs::is_symlink("saves/b.sav.tmp"));
    fs::remove("saves/b.sav.tmp");

    // A failed write keeps the previous file: here no temporary can be made
    // beside a name at the file system's length limit.
    const std::string longest = "saves/" + std::string(252, 'a');
    {
        std::FILE *f = std::fopen(longest.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(first.data(), 1, first.size(), f);
        std::fclose(f);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(savestate_write_file(longest.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed fopen for save: " + longest + "\n");
    std::vector<uint8_t> still;
    ASSERT_TRUE(read_file(longest.c_str(), still));
    EXPECT_TRUE(still == first);
    fs::remove(longest);

    // The guarded writer writes the measured image whole.
    game_info g = floor_game_info;
    g.state_title_id = id_hook;
    snes_attach_game_info(&g);
    ASSERT_EQ(savestate_write_file("saves/g.sav"), 1);
    std::vector<uint8_t> guarded;
    ASSERT_TRUE(read_file("saves/g.sav", guarded));
    EXPECT_TRUE(guarded == state_image());
    EXPECT_FALSE(fs::exists("saves/g.sav.tmp"));
    EXPECT_EQ(savestate_load_file("saves/g.sav"), 1);
}

// A save that finds the disk full names the reason, and the state saved
// before it stays whole: here the disk holds one state and a half.
TEST_F(FilesTest, ASaveOnAFullDiskSaysSoAndKeepsThePreviousState)
{
    const uint64_t size = savestate_serialize(nullptr, 0);
    ASSERT_GT(size, 0u);
    const small_disk_run run = run_on_small_disk(
        [&](const fs::path &disk) -> std::string {
            const std::string folder = (disk / "saves").string();
            if (!saves_set_folder(folder.c_str()))
                return "the folder name does not fit";
            const std::string path = folder + "/save1.sav";
            testing::internal::CaptureStdout();
            const int first = savestate_slot_command(1, 1);
            testing::internal::GetCapturedStdout();
            std::vector<uint8_t> before, after;
            if (first != 1 || !read_file(path.c_str(), before))
                return "the first save did not fit";
            floor_game_run(2, 0);
            testing::internal::CaptureStdout();
            const int second = savestate_slot_command(1, 1);
            std::string out = testing::internal::GetCapturedStdout();
            if (second != 0)
                out += "the second save succeeded\n";
            if (!read_file(path.c_str(), after) || after != before)
                out += "the first state changed\n";
            for (const auto &entry : fs::directory_iterator(folder))
                if (entry.path().filename() != "save1.sav")
                    out += "left behind: " + entry.path().filename().string() + "\n";
            // The disk's folder has a random name.
            for (size_t at; (at = out.find(disk.string())) != std::string::npos;)
                out.replace(at, disk.string().size(), "DISK");
            return out;
        },
        (size_t)(size + size / 2));
    if (!run.ran)
        GTEST_SKIP() << run.why;
    EXPECT_EQ(run.text, "*** Saving slot 1: DISK/saves/save1.sav\n"
                        "Save write error: DISK/saves/save1.sav: No space left on device\n");
}

TEST_F(FilesTest, LoadFileLimits)
{
    saves_ensure_dirs();
    const std::vector<uint8_t> image = state_image();
    const uint64_t epoch = snes_state_epoch();
    { std::ofstream("saves/empty.sav"); }
    EXPECT_EQ(savestate_load_file("saves/empty.sav"), 0);
    EXPECT_EQ(savestate_load_file("saves/none.sav"), 0);
    EXPECT_STREQ(savestate_last_error(), "save state refused: no such file");
    // A FIFO, an endless device or a folder under a slot's name is refused
    // at once, never waited on or read.
    ASSERT_EQ(::mkfifo("saves/fifo.sav", 0600), 0);
    std::filesystem::create_symlink("/dev/zero", "saves/zero.sav");
    std::filesystem::create_directories("saves/folder.sav");
    for (const char *name : {"saves/fifo.sav", "saves/zero.sav", "saves/folder.sav"}) {
        EXPECT_EQ(savestate_load_file(name), 0) << name;
        EXPECT_STREQ(savestate_last_error(), "save state refused: it is not a regular file") << name;
    }
    // Exactly 16 MiB is read; one byte more is refused.
    std::vector<uint8_t> big = image;
    big.resize(SAVESTATE_MAX_LOAD);
    {
        std::ofstream f("saves/big.sav", std::ios::binary);
        f.write(reinterpret_cast<const char *>(big.data()), (std::streamsize)big.size());
    }
    EXPECT_EQ(savestate_load_file("saves/big.sav"), 1) << savestate_last_error();
    {
        std::ofstream f("saves/big.sav", std::ios::binary | std::ios::app);
        f.put(0);
    }
    EXPECT_EQ(fs::file_size("saves/big.sav"), SAVESTATE_MAX_LOAD + 1u);
    EXPECT_EQ(savestate_load_file("saves/big.sav"), 0);
    EXPECT_EQ(snes_state_epoch(), epoch + 1);
}

// The work-RAM, VRAM and picture CRC-32 of each frame.
std::vector<std::array<uint32_t, 3>> trace(int frames)
{
    std::vector<std::array<uint32_t, 3>> out;
    for (int i = 0; i < frames; i++) {
        floor_game_run(1, 1);
        out.push_back({crc32_buffer(g_ram, SNES_WRAM_SIZE), crc32_buffer(floor_game_vram(), 65536),
                       crc32_buffer(floor_game_pixels(), 256u * 224u * 4u)});
    }
    return out;
}

TEST_F(FilesTest, AnimatedRomReplaysFromSlotThree)
{
    std::vector<uint8_t> rom;
    const std::string path = testdata_dir() + "/roms/peterlemon/PPU/HDMA/WaveHDMA/WaveHDMA.sfc";
    if (!read_file(path, rom))
        GTEST_SKIP() << "test ROM not found: " << path;
    start_game(&floor_game_info, rom, 300);
    ASSERT_EQ(snes_frame_counter(), 300u);
    testing::internal::CaptureStdout();
    savestate_slot_command(1, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** Saving slot 3: saves/save3.sav\n");
    const auto first = trace(100);
    // Something moves in these frames, or the replay shows nothing.
    size_t changes = 0;
    for (size_t i = 1; i < first.size(); i++)
        changes += first[i] != first[i - 1];
    EXPECT_GT(changes, 50u);

    testing::internal::CaptureStdout();
    savestate_slot_command(0, 3);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(snes_frame_counter(), 300u);
    EXPECT_TRUE(trace(100) == first);
}

} // namespace
