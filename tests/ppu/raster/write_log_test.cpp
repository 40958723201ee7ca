// The write-log ring: frame and line attribution, wrapping, sources.
#include <gtest/gtest.h>

#include <vector>

#include "tests/ppu/ppu_fixture.h"

TEST(PpuWriteLog, FramesLinesAndSources)
{
    test_ppu p;
    ppu_machine.frame = 9;
    ppu_render_line(p.get(), 224); // no output set: the line is only counted
    p.w(0x2100, 0x80);             // after frame 9's last line: line 225
    ppu_machine.frame = 10;
    p.w(0x2105, 0x01); // frame 10 before its first line: line 0
    ppu_render_line(p.get(), 0);
    ppu_render_line(p.get(), 1);
    ppu_write_source = PPU_SRC_HDMA;
    p.w(0x210D, 7);
    ppu_write_source = 0;
    p.w(0x2118, 1); // data port: not recorded
    p.w(0x2140, 1); // above $2133: not recorded
    ppu_write_log_record(0x420C, 0x03);

    std::vector<ppu_write_log_entry> out(16);
    int wrapped = -1;
    uint32_t n = ppu_write_log_query(10, out.data(), 16, &wrapped);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(wrapped, 0);
    EXPECT_EQ(out[0].address, 0x2100);
    EXPECT_EQ(out[0].frame, 10);
    EXPECT_EQ(out[0].line, -1);
    EXPECT_EQ(out[1].address, 0x2105);
    EXPECT_EQ(out[1].line, 0);
    EXPECT_EQ(out[2].address, 0x210D);
    EXPECT_EQ(out[2].line, 2);
    EXPECT_EQ(out[2].source, PPU_SRC_HDMA);
    EXPECT_EQ(out[3].address, 0x420C);
    EXPECT_EQ(ppu_write_log_query(10, out.data(), 0, nullptr), 0u);
    EXPECT_EQ(ppu_write_log_query(10, out.data(), 2, nullptr), 2u);

    // Fill the ring: frame 10's first writes are overwritten.
    ppu_machine.frame = 11;
    for (uint32_t i = 0; i < PPU_WRITE_LOG_SIZE; i++)
        p.w(0x2101, 0);
    n = ppu_write_log_query(10, out.data(), 16, &wrapped);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(wrapped, 1);
    ppu_machine.frame = 12;
    ppu_log_suppress = 1;
    p.w(0x2101, 0);
    ppu_log_suppress = 0;
    n = ppu_write_log_query(12, out.data(), 16, &wrapped);
    EXPECT_EQ(n, 0u);
}
