// gilyon's cputest ROMs: every 65C816 opcode in every addressing mode, the
// verdict written as BG1 text ("Success" or "Failed" at word $0032, the test
// number at word $006E).
#include "tests/roms/rom_support.h"

#include <cstdlib>

#include "apu/apu_host.h"
#include "core/runtime/runtime.h"

namespace {

TEST(GilyonCpuTest, BasicReportsSuccess)
{
    // The verdict comes after about 120 frames.
    RUN_ROM_OR_SKIP("gilyon/cputest-basic.sfc", 150);
    EXPECT_EQ(tilemap_at(0x0032, 7), "Success") << tilemap_text(0);
    EXPECT_EQ(tilemap_at(0x006E, 4), "0452");
}

TEST(GilyonCpuTest, FullStopsOnlyAtTheFirstDirectPageWrapCase)
{
    // Test 0024 is "adc ($EF,x)" in emulation mode with D = $0100: the chip
    // keeps the pointer inside the direct page, the interpreter core forms
    // D + offset + X without wrapping (its documented departure dp-no-wrap).
    // The ROM stops at its first failure, so cases 0000-0023 are what this
    // run shows passing; the later cases are covered by the core's own
    // vector checker, which knows the departures.
    RUN_ROM_OR_SKIP("gilyon/cputest-full.sfc", 30);
    EXPECT_EQ(tilemap_at(0x0032, 6), "Failed") << tilemap_text(0);
    EXPECT_EQ(tilemap_at(0x006E, 4), "0024");
    EXPECT_EQ(g_ram[0x0010] | g_ram[0x0011] << 8, 0x0024);
}

// spctest under each APU sync mode. The verdict comes at frame 124 in the
// clocked modes and 127 free-running; the test number of the last case is 0527.
enum class sync_mode { guest_clock, guest_clock_budget, master_clock, free_running };

struct spc_mode_case {
    const char *name;
    sync_mode mode;
};

// What the test's listing (and so ctest) shows for a case: the ROM's run.
void PrintTo(const spc_mode_case &c, std::ostream *os) { *os << "gilyon/spctest-v1.2.sfc, " << c.name; }

class GilyonSpcTest : public ::testing::TestWithParam<spc_mode_case> {
protected:
    void SetUp() override
    {
        if (GetParam().mode == sync_mode::master_clock) {
            setenv("VENDREL_APU_MASTER_CLOCK", "1", 1);
            apu_host_reload_switches_for_test();
        }
        // The desktop host turns the master-clock budget on; the floor does not.
        if (GetParam().mode == sync_mode::guest_clock_budget)
            snes_enable_master_clock_apu();
    }
    void TearDown() override
    {
        unsetenv("VENDREL_APU_MASTER_CLOCK");
        apu_host_reload_switches_for_test();
        g_snes_master_clock_apu = 0;
    }
};

// The frame function and the draw hook without the frame runner: guest sync
// never becomes active, so port writes land at once and the APU runs on the
// touch budget of the CPU's port accesses (and the wall-clock top-up).
void run_free_running(uint32_t frames)
{
    for (uint32_t i = 0; i < frames; i++) {
        snes_frame_prologue();
        floor_game_info.run_frame();
        floor_game_info.draw();
    }
}

TEST_P(GilyonSpcTest, ReportsSuccessThroughTheApuPorts)
{
    // The SPC700 program arrives through the IPL upload on $2140-$2143.
    constexpr uint32_t kFrames = 200;
    if (GetParam().mode == sync_mode::free_running) {
        std::vector<uint8_t> rom;
        if (!read_whole(rom_path("gilyon/spctest-v1.2.sfc"), rom))
            GTEST_SKIP() << "test ROM not found";
        snes_attach_game_info(&floor_game_info);
        ASSERT_NE(SnesInit(rom.data(), rom.size()), 0u) << floor_game_error();
        run_free_running(kFrames);
        EXPECT_FALSE(apu_guest_sync_active());
    } else {
        RUN_ROM_OR_SKIP("gilyon/spctest-v1.2.sfc", kFrames);
        EXPECT_TRUE(apu_guest_sync_active());
    }
    // The mode asked for is the one that ran.
    EXPECT_EQ(apu_master_clock_mode(), GetParam().mode == sync_mode::master_clock);
    EXPECT_EQ(apu_master_clock_budget_on(), GetParam().mode == sync_mode::guest_clock_budget);
    EXPECT_EQ(tilemap_at(0x0032, 7), "Success") << tilemap_text(0);
    EXPECT_EQ(tilemap_at(0x006E, 4), "0527");
}

const spc_mode_case kSpcModes[] = {
    {"GuestClock", sync_mode::guest_clock},
    {"GuestClockWithMasterClockBudget", sync_mode::guest_clock_budget},
    {"MasterClock", sync_mode::master_clock},
    {"FreeRunning", sync_mode::free_running},
};

INSTANTIATE_TEST_SUITE_P(Modes, GilyonSpcTest, ::testing::ValuesIn(kSpcModes),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
