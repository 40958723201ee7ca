// Edge rules of windows, colour math, mosaic and sprites.
#include "tests/ppu/render/png_writer.h"
#include "tests/ppu/render/scenes.h"

namespace {
std::string spans_text(const span_list &s)
{
    std::string out;
    for (int i = 0; i < s.count; i++) {
        out.append("[").append(std::to_string(s.bound[i])).append(",").append(std::to_string(s.bound[i + 1])).append(")");
        if ((s.inside >> i) & 1)
            out += "in";
        out += " ";
    }
    return out;
}
} // namespace

TEST(PpuWindows, SpanListsReachIntoMargins)
{
    struct {
        uint8_t w12sel, wh0, wh1, wh2, wh3, logic;
        int margin;
        const char *expect;
    } cases[] = {
        {0x02, 0, 255, 0, 0, 0, 64, "[-64,320)in "},
        {0x02, 0, 255, 0, 0, 0, 0, "[0,256)in "},
        {0x02, 10, 5, 0, 0, 0, 0, "[0,256) "},        // empty window
        {0x03, 10, 5, 0, 0, 0, 0, "[0,256)in "},      // empty and inverted
        {0x02, 10, 20, 0, 0, 0, 32, "[-32,10) [10,21)in [21,288) "},
        // XNOR of two windows that do not overlap: between and outside are inside.
        {0x0A, 10, 20, 40, 50, 3, 0, "[0,10)in [10,21) [21,40)in [40,51) [51,256)in "},
        {0x0A, 10, 30, 20, 50, 1, 0, "[0,10) [10,20) [20,31)in [31,51) [51,256) "},
    };
    for (auto &c : cases) {
        render_ppu p(PPU_RENDER_NEW_RENDERER, c.margin);
        p.w(0x2123, c.w12sel);
        p.w(0x2126, c.wh0);
        p.w(0x2127, c.wh1);
        p.w(0x2128, c.wh2);
        p.w(0x2129, c.wh3);
        p.w(0x212A, c.logic);
        span_list s;
        ppu_window_spans(&s, p.get(), 0, 10, c.margin, c.margin);
        EXPECT_EQ(spans_text(s), c.expect);
        // The per-column test agrees on the screen columns.
        for (int i = 0; i < s.count; i++)
            for (int x = std::max<int>(0, s.bound[i]); x < std::min<int>(256, s.bound[i + 1]); x++)
                ASSERT_EQ(ppu_window_test(p.get(), 0, x), (s.inside >> i) & 1) << c.expect << " x " << x;
    }
    // BG3 stays inside the screen columns unless a title lets it out.
    render_ppu p(PPU_RENDER_NEW_RENDERER, 64);
    span_list s;
    ppu_window_spans(&s, p.get(), 2, 10, 64, 64);
    EXPECT_EQ(spans_text(s), "[0,256) ");
    p->ws_bg3_margin_line = 200;
    ppu_window_spans(&s, p.get(), 2, 199, 64, 64);
    EXPECT_EQ(spans_text(s), "[0,256) ");
    ppu_window_spans(&s, p.get(), 2, 200, 64, 64);
    EXPECT_EQ(spans_text(s), "[-64,320) ");
}

TEST(PpuWindows, SplitKeepsInsideBitsAndShifts)
{
    span_list s{};
    s.count = 3;
    s.bound[0] = -10;
    s.bound[1] = 5;
    s.bound[2] = 100;
    s.bound[3] = 300;
    s.inside = 0b010;
    s.shift[1] = 7;
    ppu_spans_split_at(&s, 50);
    ASSERT_EQ(s.count, 4);
    EXPECT_EQ(spans_text(s), "[-10,5) [5,50)in [50,100)in [100,300) ");
    EXPECT_EQ(s.shift[1], 7);
    EXPECT_EQ(s.shift[2], 7);
    ppu_spans_split_at(&s, 100); // on a boundary: nothing
    EXPECT_EQ(s.count, 4);
}

TEST(PpuColourMath, SaturationAndBg4Bit)
{
    // White main plus white sub saturates; halving the sum gives 31.
    for (uint8_t cgadsub : {0x01, 0x41}) {
        render_ppu p;
        p.color(0, bgr(31, 31, 31));
        p.color(1, bgr(31, 31, 31));
        p.w(0x2105, 0x01);
        p.w(0x2107, 0x04);
        p.w(0x210B, 0x02);
        p.solid_tile(0x2010, 4, 1);
        p.fill_map(0x0400, 0x0001);
        p.w(0x212C, 0x01);
        p.w(0x212D, 0x01);
        p.w(0x2130, 0x02);
        p.w(0x2131, cgadsub);
        p.render();
        EXPECT_EQ(p.at(5, 5), rgb5(31, 31, 31));
    }
    // Mode 0: BG4 follows CGADSUB bit 3, not bit 1 (it shares BG2's layer id).
    auto bg4_scene = [](render_ppu &p, uint8_t cgadsub) {
        p.color(97, bgr(10, 10, 10));
        p.w(0x2105, 0x00);
        p.w(0x210A, 0x04);
        p.w(0x210C, 0x20);
        p.solid_tile(0x2008, 2, 1);
        p.fill_map(0x0400, 0x0001);
        p.w(0x212C, 0x08);
        p.w(0x2132, 0xE0 | 5);
        p.w(0x2131, cgadsub);
        p.render();
    };
    for (uint8_t cgadsub : {0x02, 0x08}) {
        render_ppu p;
        bg4_scene(p, cgadsub);
        EXPECT_EQ(p.at(5, 5), cgadsub == 0x08 ? rgb5(15, 15, 15) : rgb5(10, 10, 10));
        render_ppu q(0);
        bg4_scene(q, cgadsub);
        EXPECT_EQ(q.screen(), p.screen());
    }
}

namespace {

// Mode 7 at identity over a plane of tile 0 alone, BG1 on the main screen:
// pixel i of the tile (row i / 8, column i % 8) has colour index(i), and
// colours 1 to 8 run from green to red.
template <class Index> void mode7_tile0_plane(render_ppu &p, Index index)
{
    for (int i = 0; i < 8; i++)
        p.color(static_cast<uint8_t>(1 + i), bgr(i * 4, 31 - i * 4, 0));
    p.w(0x2105, 0x07);
    p.vram_at(0, 0x00);
    for (int i = 0; i < 16384; i++)
        p.w(0x2118, 0);
    p.vram_at(0, 0x80);
    for (int i = 0; i < 64; i++)
        p.w(0x2119, static_cast<uint8_t>(index(i)));
    p.w16(0x211B, 0x0100);
    p.w16(0x211E, 0x0100);
    p.w(0x212C, 0x01);
}

} // namespace

TEST(PpuMosaic, Mode7LinesAndMode3WithoutMosaic)
{
    // Mode 7 with BG1 mosaic size 4: line 6 (frame row 5) uses line 4 in the
    // layer renderer and line 5 in the per-pixel renderer. Plane rows are
    // coloured by row number.
    auto scene = [](render_ppu &p) {
        mode7_tile0_plane(p, [](int i) { return 1 + i / 8; });
        p.w(0x2106, 0x31);
    };
    render_ppu a;
    scene(a);
    a.render();
    render_ppu b(0);
    scene(b);
    b.render();
    EXPECT_EQ(a.at(0, 5), rgb5(16, 15, 0)); // plane row 4
    EXPECT_EQ(b.at(0, 5), rgb5(20, 11, 0)); // plane row 5

    // Mode 3: the layer renderer draws BG1 without mosaic.
    render_ppu c;
    c.w(0x2105, 0x03);
    c.w(0x2107, 0x04);
    c.w(0x210B, 0x02);
    for (int i = 0; i < 8; i++)
        c.color(static_cast<uint8_t>(1 + i), bgr(i * 4, 0, 0));
    c.tile(0x2020, 8, [](int x, int) { return 1 + x; });
    c.fill_map(0x0400, 0x0001);
    c.w(0x212C, 0x01);
    c.w(0x2106, 0x31);
    c.render();
    EXPECT_NE(c.at(1, 0), c.at(0, 0));
}

// Mode 7 with BG1 mosaic size 4 behind a window that ends mid-block: the
// first, partial block of the span shows the block's first column, as the
// per-pixel renderer has it. Plane columns are coloured by x mod 8.
TEST(PpuMosaic, Mode7PartialFirstBlockTakesTheBlocksFirstColumn)
{
    const struct {
        uint8_t wh1, m7sel;
    } cases[] = {{9, 0x00}, {6, 0x00}, {9, 0x01}};
    for (const auto &c : cases) {
        auto scene = [&](render_ppu &p) {
            mode7_tile0_plane(p, [](int i) { return 1 + i % 8; });
            p.color(0, bgr(2, 2, 2));
            p.w(0x211A, c.m7sel);
            p.w(0x2106, 0x31);
            p.w(0x2123, 0x02);
            p.w(0x2126, 0);
            p.w(0x2127, c.wh1);
            p.w(0x212E, 0x01);
        };
        render_ppu layers;
        scene(layers);
        layers.render();
        render_ppu pixels(0);
        scene(pixels);
        pixels.render();
        EXPECT_EQ(layers.screen(), pixels.screen()) << "WH1 " << int(c.wh1) << " M7SEL " << int(c.m7sel);
        if (c.wh1 == 9 && c.m7sel == 0) {
            EXPECT_EQ(layers.at(9, 20), rgb5(2, 2, 2)) << "inside the window";
            EXPECT_EQ(layers.at(10, 20), rgb5(0, 31, 0)) << "plane column 8";
            EXPECT_EQ(layers.at(11, 20), rgb5(0, 31, 0)) << "plane column 8";
            EXPECT_EQ(layers.at(12, 20), rgb5(16, 15, 0)) << "plane column 12";
        }
    }
}

TEST(PpuSprites, WrapRightMarginAndInterlace)
{
    // x9 448 with a 64-pixel margin: wrapped to -64, unless the title puts it
    // in the right margin.
    render_ppu p(PPU_RENDER_NEW_RENDERER, 64);
    p.color(129, bgr(31, 31, 31));
    p.w(0x2101, 0x03);
    p.solid_tile(0x6010, 4, 1);
    p.hide_all_sprites();
    p.sprite(3, 0x1C0, 30, 1, 0x30);
    p.w(0x212C, 0x10);
    EXPECT_EQ(ppu_obj_x(p.get(), 3), -64);
    p.render();
    EXPECT_EQ(p.at(-64, 31), rgb5(31, 31, 31));
    p->ws_obj_right_select = 1;
    p->ws_obj_right_mask[0] = 1 << 3;
    EXPECT_EQ(ppu_obj_x(p.get(), 3), -64); // 448 is beyond the 192-column reach
    p.sprite(3, 0x13F, 30, 1, 0x30);
    EXPECT_EQ(ppu_obj_x(p.get(), 3), 319);
    p->ws_obj_right_mask[0] = 0;
    EXPECT_EQ(ppu_obj_x(p.get(), 3), 319 - 512);

    // Interlaced sprites: half height, rows doubled with the field's offset.
    render_ppu q;
    q.color(129, bgr(31, 0, 0));
    q.color(130, bgr(0, 31, 0));
    q.w(0x2101, 0x03);
    q.tile(0x6010, 4, [](int, int y) { return 1 + (y & 1); });
    q.hide_all_sprites();
    q.sprite(0, 10, 40, 1, 0x30);
    q.w(0x212C, 0x10);
    q.w(0x2133, 0x02);
    q.render(); // line 0 toggles the field to 1: even rows
    EXPECT_EQ(q.at(10, 40), rgb5(31, 0, 0));
    EXPECT_EQ(q.at(10, 43), rgb5(31, 0, 0));
    EXPECT_EQ(q.at(10, 44), 0u); // past the half height: backdrop
    q.render(); // field 0: odd rows
    EXPECT_EQ(q.at(10, 40), rgb5(0, 31, 0));
}

// OAM changed between two drawn lines: the lines after see the new OAM,
// however many lines before it found OAM unchanged.
TEST(PpuSprites, OamChangedMidFrameShowsOnTheNextLines)
{
    struct change_case {
        const char *name;
        void (*apply)(ppu_state *);
        int shown_row;  // a row that shows the sprite after the change
        int hidden_row; // a row that no longer does
    };
    const change_case cases[] = {
        {"moved down", [](ppu_state *s) { s->oam[0] = static_cast<uint16_t>((s->oam[0] & 0xFF) | 100 << 8); }, 104, 47},
        {"made large", [](ppu_state *s) { s->oam_high[0] |= 2; }, 54, 60},
        {"16 by OBSEL", [](ppu_state *s) { s->r.obsel = static_cast<uint8_t>(s->r.obsel | 0x60); }, 54, 60},
    };
    for (const change_case &c : cases) {
        SCOPED_TRACE(c.name);
        render_ppu p;
        p.color(129, bgr(31, 31, 31));
        p.w(0x2101, 0x03);
        for (uint16_t tile : {0x6010, 0x6020, 0x6110, 0x6120})
            p.solid_tile(tile, 4, 1);
        p.hide_all_sprites();
        p.sprite(0, 10, 40, 1, 0x30);
        p.w(0x212C, 0x10);
        for (int line = 0; line <= 44; line++)
            ppu_render_line(p.get(), line);
        c.apply(p.get());
        for (int line = 45; line <= 224; line++)
            ppu_render_line(p.get(), line);
        EXPECT_EQ(p.at(10, 41), rgb5(31, 31, 31)); // drawn before the change
        EXPECT_EQ(p.at(10, c.shown_row), rgb5(31, 31, 31));
        EXPECT_NE(p.at(10, c.hidden_row), rgb5(31, 31, 31));
    }
}

TEST(PpuMarginHook, CalledPerScreenAndKeepsBg1OnScreen)
{
    render_ppu p(PPU_RENDER_NEW_RENDERER, 32);
    basic_palette(p);
    p.w(0x2105, 0x01);
    p.w(0x2107, 0x04);
    p.w(0x2108, 0x04);
    p.w(0x210B, 0x22);
    p.solid_tile(0x2010, 4, 1);
    p.fill_map(0x0400, 0x0001);
    p.w(0x212C, 0x01);
    p.w(0x212D, 0x02);
    p.w(0x2130, 0x02);
    p.w(0x2131, 0x01);
    static int calls[2];
    calls[0] = calls[1] = 0;
    p->margin_hook = [](ppu_state *, int line, int is_sub, void *user) {
        if (line == 5 && user)
            calls[is_sub]++;
    };
    p->margin_hook_user = p.get();
    p.render();
    EXPECT_EQ(calls[0], 1);
    EXPECT_EQ(calls[1], 1);
    EXPECT_EQ(p.at(0, 10) & 0xFF0000, 0xFF0000u);   // BG1 on screen (plus sub BG2)
    EXPECT_EQ(p->main_line.e[PPU_LINE_ORIGIN - 1], PPU_BACKDROP_KEY); // BG1 left the margin to the hook
    EXPECT_NE(p->sub_line.e[PPU_LINE_ORIGIN - 1], PPU_BACKDROP_KEY);  // BG2 still fills it
}
