// Battery saves: loading and writing save.srm, the legacy file's migration,
// and publishing that keeps the last good save through a failure or a stop
// after every step.
#include "tests/savestate/state_support.h"
#include "tests/support/as_nobody.h"
#include "tests/support/small_disk.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> file(const char *path)
{
    std::vector<uint8_t> out;
    read_file(path, out);
    return out;
}

void put(const char *path, const std::vector<uint8_t> &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

class BatteryTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
    uint8_t *saved_sram = nullptr;
    int32_t saved_size = 0;
    std::vector<uint8_t> sram = std::vector<uint8_t>(2048, 0);
    game_info info = floor_game_info;

    void SetUp() override
    {
        saved_sram = g_sram;
        saved_size = g_sram_size;
        g_sram = sram.data();
        g_sram_size = (int32_t)sram.size();
        snes_attach_game_info(&info);
        fs::create_directory("saves");
    }
    void TearDown() override
    {
        saves_publish_inject(0, 0);
        g_sram = saved_sram;
        g_sram_size = saved_size;
        saves_set_folder("saves");
        snes_attach_game_info(&floor_game_info);
    }
    void fill(uint8_t v) { std::fill(sram.begin(), sram.end(), v); }
};

TEST_F(BatteryTest, NoSramTouchesNothing)
{
    g_sram = nullptr;
    saves_load_sram();
    EXPECT_EQ(saves_write_sram(), 1);
    g_sram = sram.data();
    g_sram_size = 0;
    EXPECT_EQ(saves_write_sram(), 1);
    EXPECT_FALSE(fs::exists("saves/save.srm"));
}

TEST_F(BatteryTest, ShortAndLongFiles)
{
    fill(0xEE);
    put("saves/save.srm", std::vector<uint8_t>(100, 0x11));
    testing::internal::CaptureStderr();
    saves_load_sram();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error reading saves/save.srm\n");
    EXPECT_EQ(sram[99], 0x11);
    EXPECT_EQ(sram[100], 0xEE) << "only the file's length is filled";

    put("saves/save.srm", std::vector<uint8_t>(5000, 0x22));
    testing::internal::CaptureStderr();
    saves_load_sram();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sram[2047], 0x22);
}

TEST_F(BatteryTest, TwoWritesLeaveTheFirstInBak)
{
    fill(1);
    ASSERT_EQ(saves_write_sram(), 1);
    fill(2);
    ASSERT_EQ(saves_write_sram(), 1);
    EXPECT_EQ(file("saves/save.srm"), std::vector<uint8_t>(2048, 2));
    EXPECT_EQ(file("saves/save.srm.bak"), std::vector<uint8_t>(2048, 1));
    EXPECT_FALSE(fs::exists("saves/save.srm.tmp"));

    EXPECT_EQ(saves_publish_file("saves/empty.bin", nullptr, 0), 1);
    EXPECT_TRUE(fs::exists("saves/empty.bin"));
    EXPECT_EQ(fs::file_size("saves/empty.bin"), 0u);
    EXPECT_EQ(saves_publish_file("", sram.data(), 1), 0);
    EXPECT_EQ(saves_publish_file(nullptr, sram.data(), 1), 0);
    EXPECT_EQ(saves_publish_file("saves/x", nullptr, 1), 0);
}

TEST_F(BatteryTest, LegacyMigration)
{
    info.id = "quarnel";
    put("saves/quarnel.srm", std::vector<uint8_t>(2048, 0x5C));
    testing::internal::CaptureStderr();
    saves_load_sram();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[saves] migrated legacy saves/quarnel.srm -> saves/save.srm\n");
    EXPECT_EQ(sram[0], 0x5C);
    EXPECT_EQ(file("saves/save.srm"), std::vector<uint8_t>(2048, 0x5C));
    EXPECT_TRUE(fs::exists("saves/quarnel.srm")) << "the legacy file stays";

    testing::internal::CaptureStderr();
    saves_load_sram();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the second load migrates nothing";

    // A failed publish prints no migration line.
    fs::remove("saves/save.srm");
    fs::remove("saves/save.srm.bak");
    saves_publish_inject(3, 1);
    testing::internal::CaptureStderr();
    saves_load_sram();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to publish saves/save.srm\n");
    saves_publish_inject(0, 0);

    // Another saves folder: no migration at all.
    fs::create_directory("other");
    saves_set_folder("other");
    testing::internal::CaptureStderr();
    saves_load_sram();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists("other/save.srm"));
}

// A failure or a stop after each step leaves a whole save where the next
// start loads it. Only a backup that cannot be made lets the run's save in.
TEST_F(BatteryTest, EveryPublishStepKeepsTheLastGoodSave)
{
    const std::string not_kept = "[saves] this run's save was not kept (";
    const struct {
        int step;
        int ok;           // the write's result when the step fails
        uint8_t bak;      // what ".bak" holds then
        std::string said; // what it says then
    } steps[] = {
        {1, 0, 0xA1,
         "Unable to write saves/save.srm.tmp\n" + not_kept +
             "it cannot be written); the last one is still saves/save.srm\n"},
        {2, 1, 0xA1,
         "Unable to rotate saves/save.srm to saves/save.srm.bak\n[saves] saves/save.srm holds the new save, but the "
         "one before it could not be kept as saves/save.srm.bak: it cannot be written\n"},
        {3, 0, 0xA2,
         "Unable to publish saves/save.srm\n" + not_kept +
             "it cannot be put in place); the last one is still saves/save.srm\n"},
    };
    for (const auto &row : steps) {
        for (int mode = 1; mode <= 2; mode++) {
            SCOPED_TRACE("step " + std::to_string(row.step) + (mode == 1 ? " fails" : " stops"));
            fs::remove_all("saves");
            fs::create_directory("saves");
            fill(0xA1);
            ASSERT_EQ(saves_write_sram(), 1);
            fill(0xA2);
            ASSERT_EQ(saves_write_sram(), 1);

            fill(0xA3);
            saves_publish_inject(row.step, mode);
            testing::internal::CaptureStderr();
            const int ok = saves_write_sram();
            const std::string err = testing::internal::GetCapturedStderr();
            saves_publish_inject(0, 0);
            if (mode == 1) {
                EXPECT_EQ(ok, row.ok);
                EXPECT_EQ(err, row.said);
                EXPECT_FALSE(fs::exists("saves/save.srm.tmp"));
                EXPECT_EQ(file("saves/save.srm"), std::vector<uint8_t>(2048, row.ok ? 0xA3 : 0xA2));
                EXPECT_EQ(file("saves/save.srm.bak"), std::vector<uint8_t>(2048, row.bak));
            } else {
                EXPECT_EQ(ok, 0);
            }
            // The target is never absent, and it holds a whole save.
            ASSERT_TRUE(fs::exists("saves/save.srm"));
            const std::vector<uint8_t> target = file("saves/save.srm");
            EXPECT_TRUE(target == std::vector<uint8_t>(2048, 0xA2) || target == std::vector<uint8_t>(2048, 0xA3));

            fill(0);
            testing::internal::CaptureStderr();
            saves_load_sram();
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(sram[0], target[0]) << "the next load gets it";

            // A later good write goes through.
            fill(0xA4);
            EXPECT_EQ(saves_write_sram(), 1);
            EXPECT_EQ(file("saves/save.srm"), std::vector<uint8_t>(2048, 0xA4));
        }
    }
}

// A folder under the ".bak" name: the run's save replaces save.srm all the
// same and the next start loads it; the folder and what it holds stay.
TEST_F(BatteryTest, AFolderAtTheBackupNameCostsTheBackupNotTheSave)
{
    put("saves/save.srm", std::vector<uint8_t>(2048, 0x11));
    fs::create_directory("saves/save.srm.bak");
    put("saves/save.srm.bak/kept", std::vector<uint8_t>(10, 0x99));

    fill(0x22);
    testing::internal::CaptureStderr();
    EXPECT_EQ(saves_write_sram(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to rotate saves/save.srm to saves/save.srm.bak\n[saves] saves/save.srm holds the new save, but "
              "the one before it could not be kept as saves/save.srm.bak: it is not a regular file\n");
    EXPECT_EQ(file("saves/save.srm.bak/kept"), std::vector<uint8_t>(10, 0x99));
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator("saves"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"save.srm", "save.srm.bak"})) << "no temporary left";

    fill(0);
    testing::internal::CaptureStderr();
    saves_load_sram();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sram, std::vector<uint8_t>(2048, 0x22));
}

// On a small disk: room for the run's save but not for the backup's copy,
// the run's save goes in and the next start loads it; no room for the save
// at all, the run says its save was not kept and where the last one is.
// The SRAM is 128 KiB, the disk 1 MiB, filled up to what the case leaves.
TEST_F(BatteryTest, ASmallDiskKeepsTheRunsSaveOrSaysItWasNotKept)
{
    constexpr size_t kSram = 128 * 1024;
    sram.assign(kSram, 0);
    g_sram = sram.data();
    g_sram_size = (int32_t)kSram;
    const struct {
        const char *name;
        bool earlier;   // a save.srm from before the run
        size_t left;    // bytes left free when the run saves
        std::string said;
    } cases[] = {
        {"room for the save alone", true, kSram + kSram / 2,
         "Unable to rotate DISK/saves/save.srm to DISK/saves/save.srm.bak\n[saves] DISK/saves/save.srm holds the "
         "new save, but the one before it could not be kept as DISK/saves/save.srm.bak: cannot write the temporary "
         "file (No space left on device)\nresult 1\nloaded the run's save\n"},
        {"no room for the save", true, kSram / 2,
         "Unable to write DISK/saves/save.srm.tmp\n[saves] this run's save was not kept (No space left on device); "
         "the last one is still DISK/saves/save.srm\nresult 0\nloaded the earlier save\n"},
        {"no room and no earlier save", false, kSram / 2,
         "Unable to write DISK/saves/save.srm.tmp\n[saves] this run's save was not kept (No space left on device); "
         "there is no earlier save in DISK/saves\nresult 0\nloaded nothing\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const small_disk_run run = run_on_small_disk(
            [&](const fs::path &disk) -> std::string {
                const std::string folder = (disk / "saves").string();
                if (!saves_set_folder(folder.c_str()))
                    return "the folder name does not fit";
                fs::create_directory(folder);
                if (c.earlier)
                    put((folder + "/save.srm").c_str(), std::vector<uint8_t>(kSram, 0x11));
                if (!small_disk_leave_free(disk / "filler", c.left))
                    return "the disk cannot be filled";
                fill(0x22);
                testing::internal::CaptureStderr();
                const int ok = saves_write_sram();
                std::string out = testing::internal::GetCapturedStderr();
                out += "result " + std::to_string(ok) + "\n";
                fill(0x33);
                saves_load_sram();
                out += sram == std::vector<uint8_t>(kSram, 0x22)   ? "loaded the run's save\n"
                       : sram == std::vector<uint8_t>(kSram, 0x11) ? "loaded the earlier save\n"
                       : sram == std::vector<uint8_t>(kSram, 0x33) ? "loaded nothing\n"
                                                                    : "loaded something else\n";
                for (const auto &entry : fs::directory_iterator(folder)) {
                    const std::string name = entry.path().filename().string();
                    if (name != "save.srm")
                        out += "left behind: " + name + "\n";
                }
                // The disk's folder has a random name.
                for (size_t at; (at = out.find(disk.string())) != std::string::npos;)
                    out.replace(at, disk.string().size(), "DISK");
                return out;
            },
            1 << 20);
        if (!run.ran)
            GTEST_SKIP() << run.why;
        EXPECT_EQ(run.text, c.said);
    }
}

// A missing save.srm was deleted: the publish never leaves it missing. The
// SRAM keeps what it holds, the ".bak" beside it is not loaded, and the next
// write saves the SRAM.
TEST_F(BatteryTest, MissingTargetKeepsTheSram)
{
    fill(0x33);
    put("saves/save.srm.bak", std::vector<uint8_t>(2048, 0x77));
    testing::internal::CaptureStderr();
    saves_load_sram();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sram, std::vector<uint8_t>(2048, 0x33));

    ASSERT_EQ(saves_write_sram(), 1);
    EXPECT_EQ(file("saves/save.srm"), std::vector<uint8_t>(2048, 0x33));
    EXPECT_EQ(file("saves/save.srm.bak"), std::vector<uint8_t>(2048, 0x77)) << "no old target to keep";
}

// A save.srm that is there but cannot be read (as user nobody when the
// tests run as root) is never written over, neither by the title's legacy
// file nor by the run's own save, which goes beside it.
TEST_F(BatteryTest, AnUnreadableSaveIsNeitherMigratedOverNorReplaced)
{
    info.id = "quarnel";
    put("saves/quarnel.srm", std::vector<uint8_t>(2048, 0x5C));
    put("saves/save.srm", std::vector<uint8_t>(2048, 0x5A));
    ASSERT_EQ(::chmod("saves/save.srm", 0), 0);
    for (const char *folder : {".", "saves"})
        ASSERT_EQ(::chmod(folder, 0777), 0);
    if (::geteuid() != 0 && ::access("saves/save.srm", R_OK) == 0)
        GTEST_SKIP() << "this user reads a file without read permission";
    fill(0x11);
    const int result = as_nobody([&] {
        testing::internal::CaptureStderr();
        saves_load_sram();
        const bool kept_sram = sram == std::vector<uint8_t>(2048, 0x11);
        const int written = saves_write_sram();
        const std::string err = testing::internal::GetCapturedStderr();
        if (err != "[saves] saves/save.srm cannot be read: it cannot be opened (Permission denied); the game starts "
                   "without it and the file is kept as it is (this run's save goes beside it)\n"
                   "[saves] this run's save is saves/save.srm.new; saves/save.srm, which this run could not read, "
                   "is left as it was\n") {
            std::fprintf(stderr, "%s", err.c_str());
            return 1;
        }
        return !kept_sram ? 2 : written != 1 ? 3 : 0;
    });
    EXPECT_EQ(result, 0) << "1: the lines, 2: the SRAM was loaded from elsewhere, 3: the write failed";
    ASSERT_EQ(::chmod("saves/save.srm", 0600), 0);
    EXPECT_EQ(file("saves/save.srm"), std::vector<uint8_t>(2048, 0x5A));
    EXPECT_EQ(file("saves/save.srm.new"), std::vector<uint8_t>(2048, 0x11));
    EXPECT_FALSE(fs::exists("saves/save.srm.bak"));
    EXPECT_FALSE(fs::exists("saves/save.srm.tmp"));
}

// A link under the ".bak" name is replaced by a file of its own holding the
// previous save; the file it named stays as it was, and so does a link to
// nothing (no file appears where it points).
TEST_F(BatteryTest, BakLinkIsReplacedNotWrittenThrough)
{
    enum { symbolic, hard, dangling };
    for (const int kind : {symbolic, hard, dangling}) {
        SCOPED_TRACE(kind == symbolic ? "symbolic link" : kind == hard ? "hard link" : "dangling link");
        fs::remove_all("saves");
        fs::remove_all("elsewhere");
        fs::create_directory("saves");
        fs::create_directory("elsewhere");
        const fs::path outside = fs::absolute("elsewhere/keep.bin");
        const std::vector<uint8_t> kept(300, 0xC7);
        if (kind != dangling)
            put(outside.c_str(), kept);
        if (kind == hard)
            fs::create_hard_link(outside, "saves/save.srm.bak");
        else
            fs::create_symlink(outside, "saves/save.srm.bak");
        put("saves/save.srm", std::vector<uint8_t>(2048, 0x11));

        fill(0x22);
        testing::internal::CaptureStderr();
        EXPECT_EQ(saves_write_sram(), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(file("saves/save.srm"), std::vector<uint8_t>(2048, 0x22));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("saves/save.srm.bak")));
        EXPECT_EQ(file("saves/save.srm.bak"), std::vector<uint8_t>(2048, 0x11));
        if (kind == dangling) {
            EXPECT_FALSE(fs::exists(outside));
        } else {
            EXPECT_EQ(file(outside.c_str()), kept);
            EXPECT_EQ(fs::hard_link_count(outside), 1u);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator("elsewhere"), fs::directory_iterator()), kind == dangling ? 0 : 1)
            << "no temporary beside the link's target";
    }
}

long peak_kib()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The old file is read no further than the SRAM holds, whatever its size: a
// 1 GiB save.srm (sparse) loads the SRAM's 2048 bytes, the write publishes
// the SRAM, and ".bak" keeps the old file's first 2048 bytes, with a line
// saying so. A file of the SRAM's size exactly is kept whole and silently.
TEST_F(BatteryTest, OversizedSaveIsReadNoFurtherThanTheSram)
{
    std::vector<uint8_t> start(2048);
    for (size_t i = 0; i < start.size(); i++)
        start[i] = (uint8_t)(i * 7 + 1);
    for (const uintmax_t size : {(uintmax_t)2048, (uintmax_t)2049, (uintmax_t)1 << 30}) {
        SCOPED_TRACE(size);
        fs::remove_all("saves");
        fs::create_directory("saves");
        put("saves/save.srm", start);
        fs::resize_file("saves/save.srm", size);
        const long peak_before = peak_kib();

        fill(0);
        testing::internal::CaptureStderr();
        saves_load_sram();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(sram, start);

        fill(0x5E);
        testing::internal::CaptureStderr();
        EXPECT_EQ(saves_write_sram(), 1);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, size == 2048 ? std::string()
                                     : "[saves] saves/save.srm is " + std::to_string(size) +
                                           " bytes; only its first 2048 are kept in saves/save.srm.bak\n");
        EXPECT_EQ(file("saves/save.srm"), std::vector<uint8_t>(2048, 0x5E));
        EXPECT_EQ(fs::file_size("saves/save.srm.bak"), 2048u);
        EXPECT_EQ(file("saves/save.srm.bak"), start);
        EXPECT_LT(peak_kib() - peak_before, 64 * 1024) << "the old file was not read whole";
    }
}

} // namespace
