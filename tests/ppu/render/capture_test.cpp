// A title's layer captures and BG pixel tables, set up through the ports.
#include "tests/ppu/render/scenes.h"

namespace {

// The mode 1 scene with its sprites moved off the screen, BG1's first band
// in palette 2.
void capture_scene(render_ppu &p)
{
    mode1_scene(p);
    // Y 240 is below the 224 rows that these tests compare.
    for (int s = 0; s < 5; s++)
        p.sprite(s, 0, 240, 0, 0);
    // Entry 0x0801 is tile 1 with palette 2 in bits 10-12; eight map columns make screen columns
    // 0-63.
    for (int row = 0; row < 32; row++)
        for (int col = 0; col < 8; col++)
            p.map_entry(0x0400, col, row, 0x0801);
    // Colour 33 is palette 2, colour 1 (2 * 16 + 1), the colour that BG1's opaque pixels use in
    // that band.
    p.color(33, bgr(31, 16, 0));
}

// The capture scene in BG mode 1 or 2 (BG3's map empty: no offset-per-tile
// in mode 2), both tables filled with 0xEE before the frame, the selector set.
void capture_tables_scene(render_ppu &p, int mode, int selector)
{
    capture_scene(p);
    p.w(0x2109, 0x10);
    p.w(0x2105, static_cast<uint8_t>(mode));
    // The filler makes an entry the renderer never writes differ from an expected 0.
    std::memset(p->bg_pixel_capture.table_a, 0xEE, sizeof p->bg_pixel_capture.table_a);
    std::memset(p->bg_pixel_capture.table_b, 0xEE, sizeof p->bg_pixel_capture.table_b);
    p->bg_pixel_capture.selector = static_cast<uint8_t>(selector);
}

// Collects the picture row by row, margins included; expected vectors must be built in the same
// order. Width 384 gives columns -64 .. 319.
std::vector<uint32_t> frame_rows(const render_ppu &p, int width)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < 224; y++)
        for (int x = -(width - 256) / 2; x < 256 + (width - 256) / 2; x++)
            out.push_back(p.at(x, y));
    return out;
}

} // namespace

// Draws BG1 alone, the scene without BG1 and the whole scene, then builds from these three the
// screen and buffer that a capture must give.
TEST(PpuLayerCapture, BgSlotCopiesTheLayerCentredAndHidesItOnRequest)
{
    // A buffer pixel takes 4 bytes, so 1600 bytes hold 400 pixels and screen column 0 lands at
    // (400 - 256) / 2 = 72. Rows of 1024 bytes hold just the 256 screen columns, so at margin 272
    // the rectangle's columns -30 .. -1 and 256 .. 299 have no place in the buffer.
    struct {
        int margin;
        uint32_t row_size;
        int16_t x0, x1;
        int offset; // buffer pixel of screen column 0
    } cases[] = {
        {0, 1024, 0, 256, 0},
        {64, 1600, -100, 400, 72},
        {272, 1024, -30, 300, 0},
    };
    for (auto &c : cases) {
        const int width = 256 + 2 * c.margin;
        // BG1 on its own, for the expected buffer; the scene without BG1 and
        // with it, for the expected screens.
        render_ppu only(PPU_RENDER_NEW_RENDERER, c.margin), without(PPU_RENDER_NEW_RENDERER, c.margin),
            with(PPU_RENDER_NEW_RENDERER, c.margin);
        for (render_ppu *q : {&only, &without, &with})
            capture_scene(*q);
        // Main screen bits: 0x01 is BG1, 0x16 is BG2, BG3 and sprites.
        only.w(0x212C, 0x01);
        without.w(0x212C, 0x16);
        only.render();
        without.render();
        with.render();
        // BG1 has no tiles at column 200, so this pixel is the backdrop.
        const uint32_t backdrop = only.at(200, 10);

        for (bool hide : {true, false}) {
            render_ppu p(PPU_RENDER_NEW_RENDERER, c.margin);
            capture_scene(p);
            std::vector<uint8_t> buffer(c.row_size * 224, 0xAB);
            p->layer_capture[0] = ppu_layer_capture{buffer.data(), c.row_size, c.x0, c.x1, 0, 224,
                                                    static_cast<uint8_t>(hide ? PPU_CAPTURE_HIDE : 0), 0, 0};
            p.render();
            // Hidden only inside the rectangle's columns.
            std::vector<uint32_t> want, got = frame_rows(p, width);
            // With hiding at margin 272, columns -30 .. 299 come from the scene without BG1, while
            // -31 and 300 still show it.
            for (int y = 0; y < 224; y++)
                for (int x = -c.margin; x < 256 + c.margin; x++)
                    want.push_back((hide && x >= c.x0 && x < c.x1 ? without : with).at(x, y));
            EXPECT_EQ(got, want) << "margin " << c.margin << " hide " << hide;
            const int w = static_cast<int>(c.row_size / 4);
            // Samples rows 0, 37 .. 222, with every pixel of each.
            for (int y = 0; y < 224; y += 37)
                for (int px = 0; px < w; px++) {
                    uint32_t got;
                    std::memcpy(&got, buffer.data() + y * c.row_size + px * 4, 4);
                    int x = px - c.offset;
                    uint32_t want = 0;
                    // At margin 64 buffer pixel 8 is column -64, the first one drawn; pixels 0-7
                    // must be 0 although the rectangle starts at -100. BG1 pixels are recognised
                    // by colour, so the scene must not give them the backdrop's.
                    if (x >= c.x0 && x < c.x1 && x >= -c.margin && x < 256 + c.margin &&
                        only.at(x, y) != backdrop)
                        want = 0xFF000000u | only.at(x, y);
                    ASSERT_EQ(got, want) << "margin " << c.margin << " row " << y << " pixel " << px;
                }
        }
    }
}

TEST(PpuLayerCapture, RowsOutsideTheRectangleAreLeftAloneAndResetKeepsTheBuffer)
{
    render_ppu p;
    capture_scene(p);
    std::vector<uint8_t> buffer(1024 * 224, 0xAB);
    // The row range is half-open: rows 10 .. 19 are written, 9 and 20 keep the filler.
    p->layer_capture[0] = ppu_layer_capture{buffer.data(), 1024, 0, 256, 10, 20, 0, 0, 0};
    p.render();
    EXPECT_EQ(buffer[9 * 1024], 0xAB);
    EXPECT_EQ(buffer[20 * 1024], 0xAB);
    // Byte 3 is the top byte of pixel 0 in little-endian order. BG1 is opaque there, so the later
    // check for 0 proves that the row was cleared again.
    EXPECT_EQ(buffer[10 * 1024 + 3], 0xFF) << "alpha of an opaque BG1 pixel";
    // An empty column range still clears its rows.
    p->layer_capture[0].x1 = 0;
    p.render();
    EXPECT_EQ(buffer[10 * 1024 + 3], 0);
    // 11 lies within the row range, so the empty column range alone makes the slot inactive.
    EXPECT_EQ(ppu_capture_active(p.get(), 0, 11), 0);

    // After a reset the slot keeps its buffer and row size but needs a new rectangle before it
    // captures again.
    ppu_reset(p.get());
    EXPECT_EQ(p->layer_capture[0].buffer, buffer.data());
    EXPECT_EQ(p->layer_capture[0].row_size, 1024u);
    EXPECT_EQ(p->layer_capture[0].y1, 0) << "rectangles do not survive reset";
}

TEST(PpuLayerCapture, ObjSlotTakesOnlyItsSpriteRange)
{
    for (bool hide : {true, false}) {
        render_ppu p(PPU_RENDER_NEW_RENDERER, 64);
        capture_scene(p);
        p.w(0x212C, 0x10);
        // Sprites 10, 11 and 12 stand at columns 20, 60 and 100; the slot's last two values, first
        // 10 and count 2, take in the first two.
        for (int s = 10; s <= 12; s++)
            p.sprite(s, 20 + (s - 10) * 40, 50, 1, 0x30);
        std::vector<uint8_t> buffer(1024 * 224, 0xAB);
        p->layer_capture[PPU_CAPTURE_OBJ] = ppu_layer_capture{
            buffer.data(), 1024, 0, 256, 0, 224, static_cast<uint8_t>(hide ? PPU_CAPTURE_HIDE : 0), 10, 2};
        p.render();
        auto pixel = [&](int x, int y) {
            uint32_t v;
            std::memcpy(&v, buffer.data() + y * 1024 + x * 4, 4);
            return v;
        };
        const uint32_t white = rgb5(31, 31, 31);
        // The first and last columns of both captured sprites, each 8 pixels wide.
        for (int x : {20, 27, 60, 67}) {
            EXPECT_EQ(pixel(x, 50), 0xFF000000u | white) << x;
            EXPECT_EQ(p.at(x, 50) == white, !hide) << x;
        }
        EXPECT_EQ(pixel(100, 50), 0u) << "sprite 12 is outside the range";
        EXPECT_EQ(p.at(100, 50), white);
        // One row above and one column right of sprite 10: pixels without a sprite are cleared to
        // 0, not left at the filler.
        EXPECT_EQ(pixel(20, 49), 0u);
        EXPECT_EQ(pixel(28, 50), 0u);
    }
}

TEST(PpuBgPixelCapture, TablesHoldTheSelectedLayerAndBg1Palettes)
{
    for (int mode : {1, 2}) {
        // Selector 0 gives the picture to compare with, since selecting a layer must not alter
        // what is drawn.
        render_ppu ref;
        capture_tables_scene(ref, mode, 0);
        ref.render();
        for (int selector : {1, 2}) {
            render_ppu p;
            capture_tables_scene(p, mode, selector);
            p.render();
            for (int y : {0, 5, 100, 223})
                for (int x = 0; x < 256; x++) {
                    // BG1: palette 2 in columns 0-63, tile 1 to column 127;
                    // BG2: palette 1 and colour 2 but column 7 of each tile,
                    // nothing in columns 128-191.
                    int line = y + 1;
                    unsigned bg1 = x < 128 && ((x & 7) + (line & 7)) % 5 ? 1 : 0;
                    unsigned bg2 = (x < 128 || x >= 192) && (x & 7) != 7 ? 2 : 0;
                    // An entry is palette * 16 + colour, so BG1 gives 33 or 1 and BG2 gives 18; a
                    // transparent pixel gives 0 whatever its palette.
                    unsigned want_a = selector == 1 ? (bg1 ? (x < 64 ? 32 : 0) + bg1 : 0) : (bg2 ? 16 + bg2 : 0);
                    ASSERT_EQ(p->bg_pixel_capture.table_a[y][x], want_a)
                        << "mode " << mode << " selector " << selector << " row " << y << " x " << x;
                    // Table B holds the palette part even under transparent pixels: at row 0, x 4
                    // table A has 0 for BG1 but table B has 32.
                    ASSERT_EQ(p->bg_pixel_capture.table_b[y][x], x < 64 ? 32 : 0)
                        << "mode " << mode << " selector " << selector << " row " << y << " x " << x;
                }
            EXPECT_EQ(p.screen(), ref.screen()) << "the picture does not change";
        }
    }
    // The captured layer off the main screen: its rows are cleared and
    // nothing is recorded, in both modes; table B follows BG1 alone.
    const struct {
        int selector;
        uint8_t tm;
        bool bg1_on;
    } off[] = {{1, 0x16, false}, {2, 0x15, true}, {2, 0x16, false}};
    // The third case differs from the first two: BG2 is selected and on while BG1 is off, so table
    // A still holds 18s and table B is all 0.
    for (int mode : {1, 2}) {
        for (const auto &o : off) {
            render_ppu p;
            capture_tables_scene(p, mode, o.selector);
            p.w(0x212C, o.tm);
            p.render();
            for (int y : {0, 10, 223})
                for (int x = 0; x < 256; x++) {
                    const bool bg2_pixel = (x < 128 || x >= 192) && (x & 7) != 7;
                    // Bit 1 of the main screen value is BG2. Selector 1 occurs only with BG1 off,
                    // so it expects 0 everywhere.
                    const unsigned want_a = o.selector == 2 && (o.tm & 2) && bg2_pixel ? 18 : 0;
                    ASSERT_EQ(p->bg_pixel_capture.table_a[y][x], want_a)
                        << "mode " << mode << " selector " << o.selector << " row " << y << " x " << x;
                    ASSERT_EQ(p->bg_pixel_capture.table_b[y][x], o.bg1_on && x < 64 ? 32 : 0)
                        << "mode " << mode << " selector " << o.selector << " row " << y << " x " << x;
                }
        }
    }
}
