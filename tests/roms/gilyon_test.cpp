// gilyon's cputest ROMs: every 65C816 opcode in every addressing mode, the
// verdict written as BG1 text ("Success" or "Failed" at word $0032, the test
// number at word $006E).
#include "tests/roms/rom_support.h"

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

TEST(GilyonSpcTest, ReportsSuccessThroughTheApuPorts)
{
    // The SPC700 program arrives through the IPL upload on $2140-$2143;
    // the verdict comes after about 180 frames.
    RUN_ROM_OR_SKIP("gilyon/spctest-v1.2.sfc", 200);
    EXPECT_EQ(tilemap_at(0x0032, 7), "Success") << tilemap_text(0);
    EXPECT_EQ(tilemap_at(0x006E, 4), "0527");
}

} // namespace
