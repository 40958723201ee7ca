// MSU-1: the switch, ROM-path bases, pack detection, registers and the
// track mix with loop and repeat.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apu/msu1/msu1.h"
#include "core/snes.h"
#include "base/services.h"
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

class Msu1 : public ::testing::Test {
protected:
    void SetUp() override
    {
        empty_dir();
        snes_set_audio_output_rate(44100);
    }
    // The test's folder, made again empty. Made by in_build, which tries
    // again when a test program ending beside this one removes the shared
    // parents just as they are made.
    void empty_dir() { dir = test_folders::in_build(fs::path("msu1") / test_folders::test_name()); }
    void TearDown() override
    {
        unsetenv("VENDREL_MSU1");
        msu1_init();
        fs::remove_all(dir);
        snes_set_audio_output_rate(32040);
    }
    void touch(const std::string &name, const std::vector<uint8_t> &bytes = {})
    {
        FILE *f = std::fopen((dir / name).c_str(), "wb");
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    void enable(const std::string &value)
    {
        setenv("VENDREL_MSU1", value.c_str(), 1);
        msu1_init();
    }
    fs::path dir;
};

TEST_F(Msu1, SwitchAndRomPathBases)
{
    enable("TRUE");
    EXPECT_TRUE(msu1_get()->rom_path_mode);
    EXPECT_FALSE(msu1_active());
    msu1_set_rom_path("games/v1.2/rom");
    EXPECT_STREQ(msu1_get()->base, "games/v1.2/rom");
    EXPECT_TRUE(msu1_active());

    enable("auto");
    msu1_set_rom_path("rom.sfc");
    EXPECT_STREQ(msu1_get()->base, "rom");

    enable("0");
    EXPECT_FALSE(msu1_get()->rom_path_mode);
    EXPECT_STREQ(msu1_get()->base, "0");
    msu1_set_rom_path("other.sfc");
    EXPECT_STREQ(msu1_get()->base, "0");

    unsetenv("VENDREL_MSU1");
    msu1_init();
    EXPECT_FALSE(msu1_get()->enabled);
    EXPECT_EQ(msu1_read(0x2002), 0);
}

TEST_F(Msu1, PackDetectionPicksThePrefixWithMostTracks)
{
    touch("a-1.pcm");
    touch("a-2.PCM");
    touch("b-1.pcm");
    enable(dir.string() + "/");
    EXPECT_EQ(std::string(msu1_get()->base), dir.string() + "/a");

    empty_dir();
    touch("x.pcm");
    touch("x-y.pcm");
    enable(dir.string());
    EXPECT_EQ(std::string(msu1_get()->base), dir.string());
}

TEST_F(Msu1, StatusBytesDataFileAndMissingTrack)
{
    touch("g.msu", {'a', 'b', 'c', 'd', 'e'});
    enable((dir / "g").string());
    std::string id;
    for (uint16_t a = 0x2002; a <= 0x2007; a++)
        id += static_cast<char>(msu1_read(a));
    EXPECT_EQ(id, "S-MSU1");
    EXPECT_EQ(msu1_read(0x2001), 'a');
    msu1_write(0x2000, 3);
    msu1_write(0x2001, 0);
    msu1_write(0x2002, 0);
    msu1_write(0x2003, 0);
    EXPECT_EQ(msu1_read(0x2001), 'd');
    EXPECT_EQ(msu1_read(0x2001), 'e');
    EXPECT_EQ(msu1_read(0x2001), 0);

    msu1_write(0x2004, 9);
    msu1_write(0x2005, 0);
    msu1_write(0x2007, 0x03);
    EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x08 | 0x20);
}

TEST_F(Msu1, ShortLoopKeepsRepeatingUntilTheBlockIsFull)
{
    std::vector<uint8_t> pcm = {'M', 'S', 'U', '1', 50, 0, 0, 0};
    for (int i = 0; i < 100; i++) {
        const int16_t v = static_cast<int16_t>(i * 10);
        for (int c = 0; c < 2; c++) {
            pcm.push_back(static_cast<uint8_t>(v));
            pcm.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    touch("t-1.pcm", pcm);
    enable((dir / "t").string());
    msu1_write(0x2004, 1);
    msu1_write(0x2005, 0);
    msu1_write(0x2007, 0x03);
    EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x10 | 0x20);
    std::vector<int16_t> out(2 * 800, 0);
    msu1_mix(out.data(), 800);
    EXPECT_EQ(out[2 * 99], 990);
    EXPECT_EQ(out[2 * 100], 500);  // back at the loop point
    EXPECT_EQ(out[2 * 150], 500);  // and again
    EXPECT_EQ(out[2 * 799 + 1], (50 + (799 - 100) % 50) * 10);
    EXPECT_TRUE(msu1_get()->playing);

    // Without repeat the track ends and the rest of the block is silent.
    msu1_write(0x2004, 1);
    msu1_write(0x2005, 0);
    msu1_write(0x2007, 0x01);
    std::vector<int16_t> once(2 * 800, 0);
    msu1_mix(once.data(), 800);
    EXPECT_EQ(once[2 * 99], 990);
    EXPECT_EQ(once[2 * 100], 0);
    EXPECT_FALSE(msu1_get()->playing);
    EXPECT_EQ(msu1_read(0x2000), 0x01);
}

// A game that writes the track register every frame restarts the track each
// time, as a fresh open would, but the file is opened only when the track
// changes: with the file gone after the first open, a rewrite still plays it
// from the top.
TEST_F(Msu1, RewritingTheOpenTrackRestartsItWithoutReopening)
{
    std::vector<uint8_t> pcm = {'M', 'S', 'U', '1', 0, 0, 0, 0};
    for (int i = 0; i < 100; i++) {
        const int16_t v = static_cast<int16_t>(i * 10 + 1);
        for (int c = 0; c < 2; c++) {
            pcm.push_back(static_cast<uint8_t>(v));
            pcm.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    touch("r-1.pcm", pcm);
    enable((dir / "r").string());
    auto choose = [](uint16_t track) {
        msu1_write(0x2004, static_cast<uint8_t>(track));
        msu1_write(0x2005, static_cast<uint8_t>(track >> 8));
    };
    choose(1);
    msu1_write(0x2007, 0x01);
    std::vector<int16_t> out(2 * 40, 0);
    msu1_mix(out.data(), 40);
    EXPECT_EQ(out[2 * 39], 391);
    fs::rename(dir / "r-1.pcm", dir / "gone.pcm");

    for (int write = 0; write < 3; write++) {
        SCOPED_TRACE(write);
        choose(1);
        EXPECT_EQ(msu1_read(0x2000), 0x01) << "stopped, not missing";
        msu1_write(0x2007, 0x01);
        EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x10);
        std::vector<int16_t> again(2 * 4, 0);
        msu1_mix(again.data(), 4);
        EXPECT_EQ(again[0], 1) << "from the start of the audio";
        EXPECT_EQ(again[2 * 3 + 1], 31);
    }

    // Another track is opened (here: found missing), and stays missing when
    // it is written again; the first track, chosen again, is opened anew.
    choose(2);
    EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x08);
    choose(2);
    EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x08);
    fs::rename(dir / "gone.pcm", dir / "r-1.pcm");
    choose(1);
    msu1_write(0x2007, 0x01);
    EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x10);
}

// Without the "MSU1" header (or shorter than it) a track plays from its first
// byte and repeats from there.
TEST_F(Msu1, TracksWithoutHeaderPlayFromTheirFirstByte)
{
    const struct {
        std::vector<uint8_t> bytes;
        std::vector<int16_t> left; // first six output frames with repeat on
    } cases[] = {
        {{1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}, {1, 3, 5, 1, 3, 5}},
        {{'M', 'S', 'U', 'X', 9, 0, 0, 0}, {0x534d, 0x0009, 0x534d, 0x0009, 0x534d, 0x0009}},
        {{'M', 'S', 'U', '1', 7, 0}, {0x534d, 0x534d, 0x534d, 0x534d, 0x534d, 0x534d}},
    };
    int n = 0;
    for (const auto &k : cases) {
        SCOPED_TRACE(n);
        touch("h-" + std::to_string(n) + ".pcm", k.bytes);
        enable((dir / "h").string());
        msu1_write(0x2004, static_cast<uint8_t>(n));
        msu1_write(0x2005, 0);
        msu1_write(0x2007, 0x03);
        EXPECT_EQ(msu1_get()->audio_start, 0u);
        EXPECT_EQ(msu1_get()->loop_point, 0u);
        std::vector<int16_t> out(2 * 6, 0);
        msu1_mix(out.data(), 6);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(out[2 * i], k.left[static_cast<size_t>(i)]) << i;
        n++;
    }
}

TEST_F(Msu1, RegistersWaitForTheEmulationLock)
{
    enable((dir / "g").string());
    EXPECT_EQ(msu1_read(0x2002), 'S');
    // The audio thread holds the lock while it mixes; a register write from
    // the game thread waits for it.
    std::atomic<bool> held{false}, release{false};
    std::thread audio([&] {
        host_lock();
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        host_unlock();
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread game([] { msu1_write(0x2006, 7); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(msu1_get()->volume, 255);
    release = true;
    audio.join();
    game.join();
    EXPECT_EQ(msu1_get()->volume, 7);
}

// Blocks that need more track frames than the mixer holds at once, at exact
// steps (2 and 0.5 track frames per output frame), keep their place across
// blocks.
TEST_F(Msu1, LargeBlocksAtLowAndHighRatesFollowTheTrack)
{
    std::vector<uint8_t> pcm = {'M', 'S', 'U', '1', 0, 0, 0, 0};
    for (int i = 0; i < 20000; i++) {
        const int16_t v = static_cast<int16_t>(i);
        for (int c = 0; c < 2; c++) {
            pcm.push_back(static_cast<uint8_t>(c ? -v : v));
            pcm.push_back(static_cast<uint8_t>((c ? -v : v) >> 8));
        }
    }
    touch("r-0.pcm", pcm);
    enable((dir / "r").string());
    const struct {
        double rate;
        int frames;
        double step;
    } cases[] = {{22050, 4000, 2.0}, {88200, 9000, 0.5}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.rate);
        snes_set_audio_output_rate(k.rate);
        msu1_write(0x2004, 0);
        msu1_write(0x2005, 0);
        msu1_write(0x2007, 0x01);
        for (int block = 0; block < 2; block++) {
            std::vector<int16_t> out(2 * static_cast<size_t>(k.frames), 0);
            msu1_mix(out.data(), k.frames);
            for (int i = 0; i < k.frames; i++) {
                const double at = (block * k.frames + i) * k.step;
                const int want = static_cast<int>(at);
                ASSERT_NEAR(out[2 * i], want, 1) << "block " << block << " frame " << i;
                ASSERT_NEAR(out[2 * i + 1], -want, 1) << "block " << block << " frame " << i;
            }
        }
        EXPECT_TRUE(msu1_get()->playing);
    }
}

} // namespace
