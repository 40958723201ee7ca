// Battery saves: loading and writing save.srm, the legacy file's migration,
// and publishing that keeps the last good save through a failure or a stop
// after every step.
#include "tests/savestate/state_support.h"

#include <fstream>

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

TEST_F(BatteryTest, EveryPublishStepKeepsTheLastGoodSave)
{
    const char *messages[] = {"Unable to write saves/save.srm.tmp\n",
                              "Unable to rotate saves/save.srm to saves/save.srm.bak\n",
                              "Unable to publish saves/save.srm\n"};
    for (int step = 1; step <= 3; step++) {
        for (int mode = 1; mode <= 2; mode++) {
            SCOPED_TRACE("step " + std::to_string(step) + (mode == 1 ? " fails" : " stops"));
            fs::remove_all("saves");
            fs::create_directory("saves");
            fill(0xA1);
            ASSERT_EQ(saves_write_sram(), 1);
            fill(0xA2);
            ASSERT_EQ(saves_write_sram(), 1);

            fill(0xA3);
            saves_publish_inject(step, mode);
            testing::internal::CaptureStderr();
            const int ok = saves_write_sram();
            const std::string err = testing::internal::GetCapturedStderr();
            saves_publish_inject(0, 0);
            EXPECT_EQ(ok, 0);
            if (mode == 1) {
                EXPECT_EQ(err, messages[step - 1]);
                EXPECT_FALSE(fs::exists("saves/save.srm.tmp"));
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

TEST_F(BatteryTest, MissingTargetFallsBackToBak)
{
    put("saves/save.srm.bak", std::vector<uint8_t>(2048, 0x77));
    testing::internal::CaptureStderr();
    saves_load_sram();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[saves] saves/save.srm is missing; loading saves/save.srm.bak\n");
    EXPECT_EQ(sram[10], 0x77);
}

} // namespace
