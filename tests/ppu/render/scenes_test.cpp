// Golden pictures of scenes set up through the PPU ports, with the pixels
// that decide each behaviour checked by value.
#include "tests/ppu/render/png_writer.h"
#include "tests/ppu/render/scenes.h"

namespace {
const uint32_t kRed = rgb5(31, 0, 0), kGreen = rgb5(0, 31, 0), kBlue = rgb5(0, 0, 31);
const uint32_t kWhite = rgb5(31, 31, 31), kYellow = rgb5(31, 31, 0), kGrey = rgb5(4, 4, 4);
const uint32_t kBg2 = rgb5(0, 20, 10);
} // namespace

TEST(PpuRender, Mode1Priorities)
{
    render_ppu p;
    mode1_scene(p);
    p.render();
    EXPECT_EQ(p.at(1, 10), kBg2);    // A: BG2 high over BG1 low
    EXPECT_EQ(p.at(7, 11), kRed);    // A: BG2 transparent column shows BG1 low
    EXPECT_EQ(p.at(65, 10), kRed);   // B: BG1 high over BG2 high
    EXPECT_EQ(p.at(12, 85), kWhite); // A: sprite priority 3 in front
    EXPECT_EQ(p.at(77, 85), kRed);   // B: BG1 high over sprite priority 2
    EXPECT_EQ(p.at(76, 85), kBg2);   // B: BG2 high over sprite priority 2
    EXPECT_EQ(p.at(140, 45), kBlue); // C: BG3 high over sprite priority 0
    EXPECT_EQ(p.at(204, 45), kBg2);  // D: BG2 low over sprite priority 1
    EXPECT_EQ(p.at(160, 125), kYellow);
    EXPECT_EQ(p.at(140, 39), kGrey); // BG3's transparent row, no sprite yet
    expect_golden(p, "mode1_priorities");

    render_ppu q;
    mode1_scene(q, true);
    q.render();
    EXPECT_EQ(q.at(160, 125), kBlue); // BGMODE bit 3: BG3 high over priority-3 sprites
    expect_golden(q, "mode1_bg3_priority");
}

TEST(PpuRender, Mode0Priorities)
{
    render_ppu p;
    basic_palette(p);
    p.w(0x2105, 0x00);
    for (int bg = 0; bg < 4; bg++)
        p.w(0x2107 + bg, static_cast<uint8_t>(0x04 + bg * 4)); // maps $0400.. $1000
    p.w(0x210B, 0x22);
    p.w(0x210C, 0x22); // all chars at $2000
    p.tile(0x2008, 2, [](int, int) { return 1; });
    p.tile(0x2010, 2, [](int x, int) { return x < 4 ? 2 : 0; });
    // BG1 left quarter low, BG2 everywhere left half high (half-tile),
    // BG3 and BG4 the same tile and priority on the right half.
    for (int row = 0; row < 32; row++)
        for (int col = 0; col < 32; col++) {
            p.map_entry(0x0400, col, row, col < 8 ? 0x0001 : 0);
            p.map_entry(0x0800, col, row, col < 16 ? 0x2002 : 0);
            p.map_entry(0x0C00, col, row, col >= 16 ? 0x2001 : 0);
            p.map_entry(0x1000, col, row, col >= 16 ? 0x2002 : 0);
        }
    p.hide_all_sprites();
    p.w(0x212C, 0x0F);
    p.render();
    // Mode 0 BG palettes: BG2 at 32, BG3 at 64, BG4 at 96.
    EXPECT_EQ(p.at(1, 5), kGreen);  // BG2 high over BG1 low (colour 2 of BG2's palette 0 = 34)
    EXPECT_EQ(p.at(5, 5), kRed);    // BG2 transparent half shows BG1
    EXPECT_EQ(p.at(129, 5), kRed);  // BG3 and BG4 tie: BG3 (colour 1 at 65)
    EXPECT_EQ(p.at(200, 5), kRed);
    expect_golden(p, "mode0_priorities");
}

namespace {

// Mode 2, BG2 alone: tile 1 (a green stripe at its first column) everywhere
// except map column 12, which holds tile 2 (solid blue); BG3's row 0 has one
// horizontal entry of 56 for BG2 at the given map column.
void mode2_bg2_scene(render_ppu &q, int entry_col)
{
    basic_palette(q);
    q.w(0x2105, 0x02);
    q.w(0x2108, 0x08);
    q.w(0x2109, 0x0C);
    q.w(0x210B, 0x20);
    q.tile(0x2010, 4, [](int x, int) { return x == 0 ? 2 : 0; });
    q.tile(0x2020, 4, [](int, int) { return 3; });
    q.fill_map(0x0800, 0x0001);
    for (int r = 0; r < 32; r++)
        q.map_entry(0x0800, 12, r, 0x0002);
    q.fill_map(0x0C00, 0);
    q.map_entry(0x0C00, entry_col, 0, 0x4000 | (7 * 8));
    q.w(0x212C, 0x02);
}

} // namespace

TEST(PpuRender, Mode2OffsetPerTile)
{
    render_ppu p;
    basic_palette(p);
    p.w(0x2105, 0x02);
    p.w(0x2107, 0x04);
    p.w(0x2108, 0x08);
    p.w(0x2109, 0x0C);
    p.w(0x210B, 0x22);
    // Tile 1: a vertical stripe at column 0; tile 2 solid blue.
    p.tile(0x2010, 4, [](int x, int) { return x == 0 ? 1 : 0; });
    p.fill_map(0x0400, 0x0001);
    p.fill_map(0x0800, 0x0001);
    // BG3 row 0: a horizontal offset of 8 for tile column 5, BG2 only (bit 14);
    // column 9: offset 8 for BG1 only (bit 13).
    p.fill_map(0x0C00, 0);
    p.map_entry(0x0C00, 4, 0, 0x4000 | 8);
    p.map_entry(0x0C00, 8, 0, 0x2000 | 4 * 8);
    p.w(0x212C, 0x01);
    p.render();
    // BG1 keeps its own scroll where only BG2's bit is set: stripe at 40.
    EXPECT_EQ(p.at(40, 20), kRed);
    // Tile column 9 (screen 72..79) of BG1 is scrolled by 32: the stripe
    // stays at column 72 because every tile has it at column 0.
    EXPECT_EQ(p.at(72, 20), kRed);
    expect_golden(p, "mode2_opt_bg1");

    render_ppu q;
    mode2_bg2_scene(q, 4); // tile column 5 shows map column 12
    q.render();
    EXPECT_EQ(q.at(41, 30), kBlue);  // tile column 5 follows the entry
    EXPECT_EQ(q.at(49, 30), kGrey);  // tile column 6: own scroll, stripe only at 48
    EXPECT_EQ(q.at(48, 30), kGreen);
    expect_golden(q, "mode2_opt_bg2");
}

TEST(PpuRender, Mode2OffsetColumnIgnoresBg3FineScroll)
{
    // Tile column n takes BG3's entry n - 1 counted from BG3HOFS / 8, whatever
    // the low three bits of BG3HOFS and of the layer's own scroll; both
    // renderers read the same entry.
    struct {
        uint16_t bg3hofs, bg2hofs;
    } cases[] = {{0, 0}, {5, 0}, {7, 3}, {3, 7}, {8 + 5, 2}};
    for (auto &c : cases) {
        for (uint32_t flags : {PPU_RENDER_NEW_RENDERER, 0u}) {
            render_ppu q(flags);
            mode2_bg2_scene(q, 4 + c.bg3hofs / 8);
            q.w16(0x2111, c.bg3hofs);
            q.w16(0x210F, c.bg2hofs);
            q.render();
            // Tile column 5 starts at screen column 40 - fine and shows map column 12.
            int start = 40 - (c.bg2hofs & 7);
            for (int x = start; x < start + 8; x++)
                EXPECT_EQ(q.at(x, 30), kBlue) << "BG3HOFS " << c.bg3hofs << " BG2HOFS "
                                              << c.bg2hofs << " flags " << flags << " x " << x;
            // Its neighbours keep their own scroll: the stripe at their first column.
            EXPECT_EQ(q.at(start - 8, 30), kGreen);
            EXPECT_EQ(q.at(start + 8, 30), kGreen);
        }
    }
}

TEST(PpuRender, DirectColourMode3)
{
    render_ppu p(0); // per-pixel renderer
    p.w(0x2105, 0x03);
    p.w(0x2107, 0x04);
    p.w(0x210B, 0x02);
    p.tile(0x2020, 8, [](int x, int y) { return (y * 8 + x) * 4 + 3; });
    p.tile(0x2040, 8, [](int, int) { return 0xFF; });
    p.fill_map(0x0400, 0x0001);
    p.map_entry(0x0400, 1, 0, 0x1C02); // tile 2, palette bits 7
    for (int r = 1; r < 32; r++)
        p.map_entry(0x0400, 1, r, 0x1C02);
    p.w(0x2130, 0x01);
    p.w(0x212C, 0x01);
    p.render();
    // Index 0xFF with palette bits 7: red 30, green 30, blue 28.
    EXPECT_EQ(p.at(9, 3), rgb5(30, 30, 28));
    // Index 3 (x 0, y 0) with palette 0: red 12.
    EXPECT_EQ(p.at(0, 7), rgb5(12, 0, 0));
    expect_golden(p, "mode3_direct_colour");
}

TEST(PpuRender, Mode5HiRes)
{
    render_ppu p;
    basic_palette(p);
    p.w(0x2105, 0x05);
    p.w(0x2107, 0x04);
    p.w(0x210B, 0x02);
    // 16-wide tiles: tile 1 left half (char 1) stripes red/green by column,
    // right half (char 2) blue.
    p.tile(0x2010, 4, [](int x, int) { return x % 2 ? 2 : 1; });
    p.tile(0x2020, 4, [](int, int) { return 3; });
    p.fill_map(0x0400, 0x0001);
    p.w(0x212C, 0x01);
    p.w(0x212D, 0x01);
    p.render();
    // Column x shows hi-res pixel 2x + 1: odd columns, green.
    EXPECT_EQ(p.at(0, 4), kGreen);
    EXPECT_EQ(p.at(3, 4), kGreen);
    EXPECT_EQ(p.at(4, 4), kBlue);
    expect_golden(p, "mode5_main");
    // Adding the sub screen (pixel 2x, red) with halving averages the two.
    p.w(0x2130, 0x02);
    p.w(0x2131, 0x41);
    p.render();
    EXPECT_EQ(p.at(0, 4), rgb5(15, 15, 0));
    EXPECT_EQ(p.at(4, 4), kBlue);
    expect_golden(p, "mode5_halved");
}

TEST(PpuRender, Mode5MosaicBlocksCountHiResPixels)
{
    // In modes 5 and 6 a mosaic block is s hi-res pixels wide: column x of
    // the main screen shows the block start of hi-res pixel 2x + 1. Each
    // hi-res pixel k of a tile row has colour (k mod 8) + 1.
    struct {
        uint8_t mosaic;
        int expect[8]; // colour index of columns 0..7
    } cases[] = {
        {0x00, {2, 4, 6, 8, 2, 4, 6, 8}},
        {0x11, {1, 3, 5, 7, 1, 3, 5, 7}}, // size 2: blocks of one column
        {0x31, {1, 1, 5, 5, 1, 1, 5, 5}}, // size 4: blocks of two columns
        {0x71, {1, 1, 1, 1, 1, 1, 1, 1}}, // size 8: blocks of four columns
    };
    for (auto &c : cases) {
        render_ppu p;
        for (int i = 1; i <= 8; i++)
            p.color(static_cast<uint8_t>(i), bgr(i * 3, 31 - i * 3, i));
        p.w(0x2105, 0x05);
        p.w(0x2107, 0x04);
        p.w(0x210B, 0x02);
        p.tile(0x2010, 4, [](int x, int) { return x + 1; });
        p.tile(0x2020, 4, [](int x, int) { return x + 1; });
        p.fill_map(0x0400, 0x0001);
        p.w(0x212C, 0x01);
        p.w(0x2106, c.mosaic);
        p.render();
        for (int x = 0; x < 8; x++) {
            int i = c.expect[x];
            EXPECT_EQ(p.at(x + 16, 6), rgb5(i * 3, 31 - i * 3, i))
                << "MOSAIC " << int(c.mosaic) << " column " << x + 16;
        }
    }
}

TEST(PpuRender, Mode7IdentityFlipWrapFill)
{
    render_ppu p;
    mode7_scene(p);
    p.render();
    // Identity: column c shows plane column c; cell (1, 0) covers x 8..15 on
    // rows 0..7 of the plane (frame rows up to 6, line = row + 1).
    EXPECT_EQ(p.at(0, 20), kWhite);
    EXPECT_EQ(p.at(3, 20), rgb5(12, 0, 19));
    EXPECT_EQ(p.at(9, 3), kBlue);
    EXPECT_EQ(p.at(9, 10), rgb5(4, 0, 27));
    expect_golden(p, "mode7_identity");

    // Horizontal flip: column 0 shows plane column 255 (x mod 8 = 7).
    p.w(0x211A, 0x01);
    p.render();
    EXPECT_EQ(p.at(0, 20), rgb5(28, 0, 3));
    expect_golden(p, "mode7_hflip");

    // Scroll left by 8 so that columns 0..7 are plane -8..-1.
    p.w(0x211A, 0x00);
    p.w16(0x210D, 0x1FF8);
    p.render();
    EXPECT_EQ(p.at(0, 20), kWhite); // wraps to plane 1016
    p.w(0x211A, 0x80);              // no wrap: transparent, backdrop shows
    p.render();
    EXPECT_EQ(p.at(0, 20), kGrey);
    EXPECT_EQ(p.at(8, 20), kWhite);
    p.w(0x211A, 0xC0); // fill with tile 0
    p.render();
    EXPECT_EQ(p.at(0, 20), kGreen);
    expect_golden(p, "mode7_fill");
}

TEST(PpuRender, Mode7MarginWraps)
{
    render_ppu p(PPU_RENDER_NEW_RENDERER, 32);
    mode7_scene(p);
    p.render();
    EXPECT_EQ(p.at(-1, 20), rgb5(28, 0, 3)); // plane column 1023
}

namespace {

// n 8x8 sprites on one line at x = 8 * i, all priority 3; colour of sprite
// i's pixels: CGRAM 129 + (i % 3).
void many_sprites(render_ppu &p, int n, int size_sel = 0, bool large = false)
{
    basic_palette(p);
    p.color(130, bgr(31, 0, 31));
    p.color(131, bgr(0, 31, 31));
    p.w(0x2101, static_cast<uint8_t>(size_sel << 5 | 0x03));
    for (int t = 0; t < 3; t++)
        p.tile(static_cast<uint16_t>(0x6010 + t * 16), 4, [&](int, int) { return 1 + t; });
    p.hide_all_sprites();
    for (int i = 0; i < n; i++)
        p.sprite(i, (i * 8) & 0x1FF, 50, static_cast<uint8_t>(1 + i % 3), 0x30, large);
    p.w(0x212C, 0x10);
}

} // namespace

TEST(PpuRender, SpriteRangeLimit)
{
    render_ppu q;
    many_sprites(q, 33);
    for (int i = 0; i < 33; i++)
        q.sprite(i, i * 7, 50, static_cast<uint8_t>(1 + i % 3), 0x30);
    q.render();
    EXPECT_EQ(q.at(32 * 7 + 7, 52), kGrey); // the 33rd is missing
    EXPECT_EQ(q.r(0x213E) & 0x40, 0x40);
    EXPECT_EQ(q.r(0x213E) & 0x80, 0x00);
    expect_golden(q, "sprites_33_limit");
    q.set_flags(PPU_RENDER_NEW_RENDERER | PPU_RENDER_NO_SPRITE_LIMITS);
    q.render();
    EXPECT_NE(q.at(32 * 7 + 7, 52), kGrey);
    expect_golden(q, "sprites_33_no_limits");
}

TEST(PpuRender, SpriteTimeLimit)
{
    // Nine 32x32 sprites (4 tiles each) on one line: 36 tiles, two dropped
    // from the sprites drawn last (the first in OAM order).
    render_ppu p;
    many_sprites(p, 0);
    p.w(0x2101, 0x23); // 8 / 32
    for (int t = 0; t < 4; t++)
        for (int c = 0; c < 4; c++)
            p.tile(static_cast<uint16_t>(0x6000 + (t * 16 + c) * 16), 4, [](int, int) { return 1; });
    for (int i = 0; i < 9; i++)
        p.sprite(i, i * 24, 50, 0, 0x30, true);
    p.render();
    EXPECT_EQ(p.r(0x213E) & 0x80, 0x80);
    EXPECT_EQ(p.r(0x213E) & 0x40, 0x00);
    // Sprite 0's tiles are fetched last: its right half is missing where
    // sprite 1 does not cover.
    EXPECT_EQ(p.at(2, 60), kWhite);
    EXPECT_EQ(p.at(18, 60), kGrey); // sprite 0's third and fourth tiles
    EXPECT_EQ(p.at(30, 60), kWhite);
    expect_golden(p, "sprites_time_over");
    // The limits clear at line 0 of the next frame.
    p.hide_all_sprites();
    p.render();
    EXPECT_EQ(p.r(0x213E) & 0xC0, 0x00);
}

TEST(PpuRender, SpriteTimeLimitCountsChunksReachingColumnZero)
{
    // Without margins a chunk uses the tile budget when it is drawn at all:
    // columns -7 .. 255. Sprites 0-7 (32x32) fill 32 tiles on screen; sprite 8
    // hangs off the left edge and is drawn first, so its counted chunks decide
    // how many of sprite 0's tiles (fetched last) are dropped.
    const uint32_t kCyan = rgb5(0, 31, 31);
    struct {
        int x8;
        bool time_over;
        uint32_t col18, col29;
    } cases[] = {
        {-4, true, kCyan, kGrey},   // chunks -4, 4, 12, 20: sprite 0 loses two
        {-12, true, kWhite, kGrey}, // chunk -12 is off the line: it loses one
        {-31, false, kWhite, kWhite}, // only chunk -7 counts: 33 tiles
    };
    for (auto &c : cases) {
        render_ppu p;
        many_sprites(p, 0);
        p.color(145, bgr(0, 31, 31));
        p.w(0x2101, 0x23); // 8 / 32
        for (int t = 0; t < 4; t++)
            for (int k = 0; k < 4; k++)
                p.tile(static_cast<uint16_t>(0x6000 + (t * 16 + k) * 16), 4, [](int, int) { return 1; });
        for (int i = 0; i < 8; i++)
            p.sprite(i, i * 32, 50, 0, 0x30, true);
        p.sprite(8, c.x8 & 0x1FF, 50, 0, 0x32, true);
        p.render();
        EXPECT_EQ((p.r(0x213E) & 0x80) != 0, c.time_over) << c.x8;
        EXPECT_EQ(p.at(2, 60), kWhite) << c.x8;
        EXPECT_EQ(p.at(18, 60), c.col18) << c.x8;
        EXPECT_EQ(p.at(29, 60), c.col29) << c.x8;
    }
}

TEST(PpuRender, SpriteSizesAndRotation)
{
    render_ppu p;
    many_sprites(p, 0);
    p.w(0x2101, 0xE3); // size 7: 16x32 / 32x32
    for (int t = 0; t < 4; t++)
        for (int c = 0; c < 4; c++)
            p.tile(static_cast<uint16_t>(0x6000 + (t * 16 + c) * 16), 4, [](int, int) { return 1; });
    p.sprite(0, 100, 100, 0, 0x30, true);
    p.render();
    EXPECT_EQ(p.at(131, 131), kWhite);
    EXPECT_EQ(p.at(132, 131), kGrey);
    EXPECT_EQ(p.at(131, 132), kGrey);

    // OAMADDH bit 7 with OAMADDL $10: sprite 8 is evaluated first, in front
    // of sprite 9 but behind sprite 7.
    render_ppu q;
    many_sprites(q, 0);
    q.sprite(7, 0, 20, 1, 0x30);
    q.sprite(8, 4, 20, 2, 0x30);
    q.sprite(9, 8, 20, 3, 0x30);
    q.w(0x2102, 0x10);
    q.w(0x2103, 0x80);
    q.render();
    EXPECT_EQ(q.at(5, 21), rgb5(31, 0, 31)); // sprite 8 over sprite 7
    EXPECT_EQ(q.at(9, 21), rgb5(31, 0, 31)); // sprite 8 over sprite 9
    q.w(0x2103, 0x00);
    q.render();
    EXPECT_EQ(q.at(5, 21), kWhite); // plain order: sprite 7 in front
}

namespace {

// Full-screen BG1 (solid red) with window 1 = 64..127 and window 2 =
// 96..191 on BG1 (main screen window mask), logic `logic`.
void window_scene(render_ppu &p, uint8_t w12sel, uint8_t logic)
{
    basic_palette(p);
    p.w(0x2105, 0x01);
    p.w(0x2107, 0x04);
    p.w(0x210B, 0x02);
    p.tile(0x2010, 4, [](int, int) { return 1; });
    p.fill_map(0x0400, 0x0001);
    p.w(0x2126, 64);
    p.w(0x2127, 127);
    p.w(0x2128, 96);
    p.w(0x2129, 191);
    p.w(0x2123, w12sel);
    p.w(0x212A, logic);
    p.w(0x212C, 0x01);
    p.w(0x212E, 0x01);
}

} // namespace

TEST(PpuRender, WindowLogic)
{
    struct {
        const char *name;
        uint8_t sel, logic;
        // BG1 visible at columns 32, 80, 110, 150, 220
        bool shown[5];
    } cases[] = {
        {"window_w1", 0x02, 0, {true, false, false, true, true}},
        {"window_w1_inverted", 0x03, 0, {false, true, true, false, false}},
        {"window_or", 0x0A, 0, {true, false, false, false, true}},
        {"window_and", 0x0A, 1, {true, true, false, true, true}},
        {"window_xor", 0x0A, 2, {true, false, true, false, true}},
        {"window_xnor", 0x0A, 3, {false, true, false, true, false}},
    };
    const int cols[5] = {32, 80, 110, 150, 220};
    for (auto &c : cases) {
        render_ppu p;
        window_scene(p, c.sel, c.logic);
        p.render();
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(p.at(cols[i], 10), c.shown[i] ? kRed : kGrey) << c.name << " column " << cols[i];
        expect_golden(p, c.name);
        // The per-pixel renderer agrees.
        render_ppu q(0);
        window_scene(q, c.sel, c.logic);
        q.render();
        EXPECT_EQ(q.screen(), p.screen()) << c.name;
    }
}

namespace {

// BG1 red on the main screen left half; sub screen BG2 blue everywhere.
void math_scene(render_ppu &p, uint8_t cgwsel, uint8_t cgadsub)
{
    basic_palette(p);
    p.color(1, bgr(20, 10, 4));
    p.color(3, bgr(8, 16, 30));
    p.w(0x2105, 0x01);
    p.w(0x2107, 0x04);
    p.w(0x2108, 0x08);
    p.w(0x210B, 0x22);
    p.tile(0x2010, 4, [](int, int) { return 1; });
    p.tile(0x2020, 4, [](int, int) { return 3; });
    p.fill_map(0x0400, 0);
    for (int r = 0; r < 32; r++)
        for (int c = 0; c < 16; c++)
            p.map_entry(0x0400, c, r, 0x0001);
    p.fill_map(0x0800, 0x0002);
    for (int r = 0; r < 32; r++)
        for (int c = 24; c < 32; c++)
            p.map_entry(0x0800, c, r, 0x0000); // transparent sub on the right quarter
    p.w(0x212C, 0x01);
    p.w(0x212D, 0x02);
    p.w(0x2132, 0x20 | 2);
    p.w(0x2132, 0x40 | 4);
    p.w(0x2132, 0x80 | 6);
    p.w(0x2130, cgwsel);
    p.w(0x2131, cgadsub);
}

} // namespace

TEST(PpuRender, ColourMath)
{
    struct {
        const char *name;
        uint8_t cgwsel, cgadsub;
        uint32_t bg1_over_sub, backdrop_over_sub, bg1_fixed, backdrop_right;
    } cases[] = {
        // add the sub screen to BG1 and the backdrop
        {"math_add_sub", 0x02, 0x21, rgb5(28, 26, 31), rgb5(12, 20, 31), 0, rgb5(6, 8, 10)},
        {"math_add_half", 0x02, 0x61, rgb5(14, 13, 17), rgb5(6, 10, 17), 0, rgb5(6, 8, 10)},
        {"math_sub_sub", 0x02, 0xA1, rgb5(12, 0, 0), rgb5(0, 0, 0), 0, rgb5(2, 0, 0)},
        {"math_sub_half", 0x02, 0xE1, rgb5(6, 0, 0), rgb5(0, 0, 0), 0, rgb5(2, 0, 0)},
        // fixed colour operand (CGWSEL bit 1 clear), halving applies
        {"math_fixed_half", 0x00, 0x61, rgb5(11, 7, 5), rgb5(3, 4, 5), 0, rgb5(3, 4, 5)},
    };
    for (auto &c : cases) {
        render_ppu p;
        math_scene(p, c.cgwsel, c.cgadsub);
        p.render();
        EXPECT_EQ(p.at(10, 10), c.bg1_over_sub) << c.name;
        EXPECT_EQ(p.at(150, 10), c.backdrop_over_sub) << c.name;
        // A transparent sub pixel takes the fixed colour and is never halved
        // (bit 1 set); with bit 1 clear the fixed colour is halved.
        EXPECT_EQ(p.at(220, 10), c.backdrop_right) << c.name;
        expect_golden(p, c.name);
        render_ppu q(0);
        math_scene(q, c.cgwsel, c.cgadsub);
        q.render();
        EXPECT_EQ(q.screen(), p.screen()) << c.name;
    }
}

TEST(PpuRender, ColourWindowClipsToBlack)
{
    render_ppu p;
    math_scene(p, 0xC0, 0x00);
    p.render();
    EXPECT_EQ(p.at(10, 10), 0u); // main screen black everywhere
    math_scene(p, 0xC0, 0x21);   // black, then add the fixed colour
    p.render();
    EXPECT_EQ(p.at(200, 10), rgb5(2, 4, 6));
}

TEST(PpuRender, Brightness)
{
    for (int b : {15, 8, 0}) {
        render_ppu p;
        mode1_scene(p);
        p.w(0x2100, static_cast<uint8_t>(b));
        p.render();
        auto conv = [&](unsigned c) {
            unsigned v = (2 * b * c + 15) / 30;
            return (v << 3) | (v >> 2);
        };
        EXPECT_EQ(p.at(65, 10), conv(31) << 16) << b;
        expect_golden(p, "brightness_" + std::to_string(b));
        if (b == 15) {
            EXPECT_EQ(conv(31), 255u);
            EXPECT_EQ(conv(16), 132u);
        }
    }
}

TEST(PpuRender, ForcedBlankClearsTheMarginRow)
{
    render_ppu p(PPU_RENDER_NEW_RENDERER, 32);
    mode1_scene(p);
    p.w(0x2100, 0x80);
    p.render();
    for (int x = 0; x < 320; x++)
        ASSERT_EQ(p.frame[10 * 800 + x], 0u) << x;
    EXPECT_EQ(p.frame[10 * 800 + 320], 0xDEADBEEFu);
}

TEST(PpuRender, Mosaic)
{
    render_ppu p;
    basic_palette(p);
    p.w(0x2105, 0x01);
    p.w(0x2107, 0x04);
    p.w(0x210B, 0x02);
    // Each pixel column has its own colour index 1..3 by x % 3, by row y % 2.
    p.tile(0x2010, 4, [](int x, int y) { return 1 + (x + y) % 3; });
    p.fill_map(0x0400, 0x0001);
    p.w(0x212C, 0x01);
    p.w(0x2106, 0x31); // size 4 on BG1
    p.render();
    // Columns 0-3 show column 0's pixel; line 5 (row 4) shows line 4.
    for (int x = 1; x < 4; x++)
        EXPECT_EQ(p.at(x, 0), p.at(0, 0));
    EXPECT_EQ(p.at(4, 4), p.at(4, 3));
    EXPECT_NE(p.at(4, 3), p.at(4, 2)); // blocks start at lines 4, 8, ...
    expect_golden(p, "mosaic_bg1");
    // Size 4 with no layer enabled changes nothing.
    p.w(0x2106, 0x30);
    p.render();
    EXPECT_NE(p.at(1, 0), p.at(0, 0));
}

TEST(PpuRender, LayerMaskAndRendererChoice)
{
    // Modes 4-6 and Mode 7 with EXTBG or direct colour always go through
    // the per-pixel renderer, which also draws in forced-blank-free frames
    // without the layer renderer's flag.
    render_ppu p;
    mode7_scene(p);
    p.w(0x2133, 0x40); // EXTBG
    p.w(0x212C, 0x03);
    p.render();
    render_ppu q(0);
    mode7_scene(q);
    q.w(0x2133, 0x40);
    q.w(0x212C, 0x03);
    q.render();
    EXPECT_EQ(p.screen(), q.screen());
}

TEST(PpuReference, FiveBitComparisonOfScreenshots)
{
    // Our own picture written and read back matches itself at 5 bits.
    render_ppu p;
    mode1_scene(p);
    p.render();
    std::string dir = test_folders::in_build(std::filesystem::path("ppu_golden") / test_folders::test_name()).string();
    std::vector<uint32_t> px = p.screen();
    render_write_png(dir + "/reference_roundtrip.png", px.data(), 256, 224, 256);
    reference_image ref;
    ASSERT_TRUE(load_reference_png(dir + "/reference_roundtrip.png", &ref));
    EXPECT_EQ(count_mismatches_5bit(px, 224, ref), 0);
    px[5] ^= 0x080000;
    EXPECT_EQ(count_mismatches_5bit(px, 224, ref), 1);

    // The independent screenshots load (the ROMs themselves need the machine).
    const char *env = std::getenv("VENDREL_TESTDATA");
    std::string root = env && *env ? env : VENDREL_TESTDATA_DEFAULT;
    std::string shot = root + "/roms/peterlemon/PPU/Rings/Rings.png";
    if (!std::filesystem::exists(shot))
        GTEST_SKIP() << "no test data at " << root;
    ASSERT_TRUE(load_reference_png(shot, &ref));
    EXPECT_EQ(ref.width, 256);
    EXPECT_EQ(ref.height, 224);
}
