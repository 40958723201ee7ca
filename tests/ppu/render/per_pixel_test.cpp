// Per-pixel renderer cases the layer renderer does not draw, and the
// title's true-colour sprites.
#include "tests/ppu/render/png_writer.h"
#include "tests/ppu/render/scenes.h"

TEST(PpuPerPixel, Mode4VerticalOffsetEntry)
{
    render_ppu p;
    p.color(1, bgr(31, 0, 0));
    p.color(2, bgr(0, 31, 0));
    p.w(0x2105, 0x04);
    p.w(0x2107, 0x04);
    p.w(0x2109, 0x0C);
    p.w(0x210B, 0x02);
    p.solid_tile(0x2020, 8, 1);
    p.solid_tile(0x2040, 8, 2);
    p.fill_map(0x0400, 0x0001);
    for (int c = 0; c < 32; c++)
        p.map_entry(0x0400, c, 1, 0x0002);
    p.fill_map(0x0C00, 0);
    // One entry in mode 4: bit 15 makes it vertical, bit 13 applies it to BG1.
    p.map_entry(0x0C00, 2, 0, 0x8000 | 0x2000 | 8);
    p.w(0x212C, 0x01);
    p.render();
    EXPECT_EQ(p.at(24, 0), rgb5(0, 31, 0)); // tile column 3: row + 8
    EXPECT_EQ(p.at(31, 0), rgb5(0, 31, 0));
    EXPECT_EQ(p.at(16, 0), rgb5(31, 0, 0));
    EXPECT_EQ(p.at(32, 0), rgb5(31, 0, 0));
    expect_golden(p, "mode4_opt_vertical");
}

TEST(PpuPerPixel, Mode7ExtbgPriority)
{
    for (uint8_t pixel : {0x81, 0x01}) {
        render_ppu p;
        p.color(1, bgr(0, 0, 31));
        p.color(0x81, bgr(31, 0, 0));
        p.color(145, bgr(31, 31, 31)); // sprite palette 1
        p.w(0x2105, 0x07);
        p.w(0x2133, 0x40);
        p.vram_at(0, 0x00);
        for (int i = 0; i < 16384; i++)
            p.w(0x2118, 0);
        p.vram_at(0, 0x80);
        for (int i = 0; i < 64; i++)
            p.w(0x2119, pixel);
        p.w16(0x211B, 0x0100);
        p.w16(0x211E, 0x0100);
        p.w(0x2101, 0x03);
        p.solid_tile(0x6010, 4, 1);
        p.hide_all_sprites();
        p.sprite(0, 40, 40, 1, 0x12); // priority 1, palette 1
        p.w(0x212C, 0x12);            // BG2 and OBJ
        p.render();
        // Bit 7 set: BG2 priority 1, in front of the sprite; clear: behind it.
        EXPECT_EQ(p.at(42, 42), pixel & 0x80 ? rgb5(0, 0, 31) : rgb5(31, 31, 31));
        EXPECT_EQ(p.at(10, 10), rgb5(0, 0, 31)); // BG2 shows the low 7 bits
        p.w(0x212C, 0x11);                     // BG1 and OBJ: OBJ1 is in front of BG1
        p.render();
        EXPECT_EQ(p.at(42, 42), rgb5(31, 31, 31));
        EXPECT_EQ(p.at(10, 10), pixel & 0x80 ? rgb5(31, 0, 0) : rgb5(0, 0, 31));
    }
}

TEST(PpuPerPixel, Mode1MatchesTheLayerRenderer)
{
    render_ppu a;
    mode1_scene(a);
    a.render();
    render_ppu b(0);
    mode1_scene(b);
    b.render();
    EXPECT_EQ(a.screen(), b.screen());
}

TEST(PpuSprites, CustomSpritesDrawTrueColour)
{
    render_ppu p;
    p.color(0, bgr(0, 0, 0));
    p.w(0x212C, 0x10);
    std::vector<int16_t> pixels(16 * 4, static_cast<int16_t>(0x8000 | bgr(10, 20, 30)));
    pixels[1] = 0; // transparent pixel
    custom_sprite list[2] = {};
    list[0] = custom_sprite{100, 50, 16, 4, 16, 2, 0, 0, 1, pixels.data()};
    list[1] = custom_sprite{100, 50, 16, 4, 16, 9, 0, 0, 1, pixels.data()}; // priority > 3: skipped
    p->custom_sprites = list;
    p->custom_sprite_count = 2;
    p.render();
    EXPECT_EQ(p.at(100, 50), rgb5(10, 20, 30));
    EXPECT_EQ(p.at(101, 50), rgb5(0, 0, 0));
    EXPECT_EQ(p.at(115, 53), rgb5(10, 20, 30));
    EXPECT_EQ(p.at(116, 53), rgb5(0, 0, 0));
    EXPECT_EQ(p.at(100, 54), rgb5(0, 0, 0));
}

TEST(PpuSprites, MotionHistoryMarksMovingSprites)
{
    render_ppu p;
    p.hide_all_sprites();
    p.sprite(5, 20, 10, 0, 0);
    p.render();
    EXPECT_EQ(p->obj_motion[5].counter, 0);
    p.sprite(5, 22, 10, 0, 0);
    p.render();
    EXPECT_EQ(p->obj_motion[5].counter, 4);
    p.render();
    EXPECT_EQ(p->obj_motion[5].counter, 3); // no move: counts down
    p.sprite(5, 22, 10, 1, 0);              // another tile: a new identity
    p.render();
    EXPECT_EQ(p->obj_motion[5].counter, 0);
    ppu_invalidate_caches(p.get());
    EXPECT_EQ(p->obj_tracker_line, -1);
    EXPECT_EQ(p->obj_motion[5].seen, 0);
}
