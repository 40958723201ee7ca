// The floor game module's loader: copier headers, the map choice from the
// internal header, and images it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "tools/floor_run/floor_game.h"

namespace {

// A minimal image with a valid-looking internal header at `base`.
std::vector<uint8_t> image(size_t size, size_t base, uint8_t map)
{
    std::vector<uint8_t> rom(size, 0xEA);
    uint8_t *h = rom.data() + base;
    h[0x15] = map;
    h[0x1C] = 0x34;
    h[0x1D] = 0x12;
    h[0x1E] = 0xCB;
    h[0x1F] = 0xED;
    h[0x3C] = 0x00;
    h[0x3D] = 0x80;
    return rom;
}

TEST(FloorGame, CopierHeaderAndMapChoice)
{
    EXPECT_EQ(floor_game_header_skip(131072), 0u);
    EXPECT_EQ(floor_game_header_skip(131584), 512u);
    EXPECT_EQ(floor_game_header_skip(1000), 0u);
    const auto lo = image(0x20000, 0x7FC0, 0x20);
    EXPECT_EQ(floor_game_pick_map(lo.data(), lo.size()), 1);
    const auto hi = image(0x20000, 0xFFC0, 0x21);
    EXPECT_EQ(floor_game_pick_map(hi.data(), hi.size()), 2);
    // A blank header anywhere, or an image too small for a HiROM header.
    const std::vector<uint8_t> blank(0x20000, 0);
    EXPECT_EQ(floor_game_pick_map(blank.data(), blank.size()), 1);
    const auto small = image(0x8000, 0x7FC0, 0x20);
    EXPECT_EQ(floor_game_pick_map(small.data(), small.size()), 1);
}

TEST(FloorGame, RefusesImagesTooSmallAndRunsAHeaderedOne)
{
    snes_attach_game_info(&floor_game_info);
    const std::vector<uint8_t> tiny(0x4000, 0);
    EXPECT_EQ(SnesInit(tiny.data(), tiny.size()), 0u);
    EXPECT_STRNE(floor_game_error(), "");
    EXPECT_EQ(SnesInit(nullptr, 0), 0u);

    // 512 bytes of copier header, then LoROM code at $8000: INC $0010 / BRA -5.
    std::vector<uint8_t> rom(512, 0xFF);
    auto body = image(0x8000, 0x7FC0, 0x20);
    body[0] = 0xEE;
    body[1] = 0x10;
    body[2] = 0x00;
    body[3] = 0x80;
    body[4] = 0xFB;
    rom.insert(rom.end(), body.begin(), body.end());
    ASSERT_NE(SnesInit(rom.data(), rom.size()), 0u);
    EXPECT_STREQ(floor_game_error(), "");
    floor_game_run(2, 1);
    EXPECT_GT(g_ram[0x0010], 0);
    EXPECT_EQ(snes_frame_counter(), 2u);
}

} // namespace
