// Widescreen tilemap layers: the VRAM mirror, the fetch and a margin drawn
// from the big map.
#include "ppu/hdm7/hdm7.h"
#include "tests/ppu/render/scenes.h"

namespace {

struct wide_layers : ::testing::Test {
    std::vector<uint16_t> map = std::vector<uint16_t>(PPU_WIDE_MAP_COLUMNS * PPU_WIDE_MAP_ROWS);
    std::vector<uint8_t> bits = std::vector<uint8_t>(PPU_WIDE_MAP_COLUMNS * PPU_WIDE_MAP_ROWS / 8);
    std::vector<uint8_t> ages = std::vector<uint8_t>(PPU_WIDE_MAP_COLUMNS * PPU_WIDE_MAP_ROWS);
    void SetUp() override { std::memset(wide_map_layer, 0, sizeof wide_map_layer); }
    void TearDown() override { std::memset(wide_map_layer, 0, sizeof wide_map_layer); }
    ppu_wide_map &with_map(int layer, uint16_t base)
    {
        ppu_wide_map &m = wide_map_layer[layer];
        m.enable = 1;
        m.map = map.data();
        m.written = bits.data();
        m.tilemap_base = base;
        return m;
    }
    bool written(int column, int row) const
    {
        size_t i = size_t(row) * PPU_WIDE_MAP_COLUMNS + column;
        return (bits[i >> 3] >> (i & 7)) & 1;
    }
    int written_count() const
    {
        int n = 0;
        for (uint8_t b : bits)
            n += __builtin_popcount(b);
        return n;
    }
};

} // namespace

TEST_F(wide_layers, DisabledLayersChangeNothing)
{
    render_ppu p;
    for (int layer : {0, 1, 2}) {
        EXPECT_FALSE(ppu_wide_map_active(layer));
        EXPECT_EQ(ppu_wide_map_fetch(layer, -64, 10, 5, 0x0400, 0x1234), 0x1234);
        EXPECT_EQ(ppu_wide_map_fetch(layer, 300, 10, 5, 0x0400, 0x1234), 0x1234);
    }
    with_map(0, 0x0400).enable = 0;
    p.map_entry(0x0400, 3, 4, 0x0042);
    EXPECT_EQ(written_count(), 0);
    EXPECT_EQ(ppu_wide_map_origin_x(2), 0);
    EXPECT_EQ(ppu_wide_map_origin_y(2), 0);
    EXPECT_EQ(ppu_wide_map_y_ref(2), 0);
}

TEST_F(wide_layers, VramMirrorPlacesWritesByTheOrigin)
{
    render_ppu p;
    ppu_wide_map &m = with_map(0, 0x0400);
    // Through the data port and through the bus's word store.
    p.map_entry(0x0400, 5, 3, 0x0111);
    EXPECT_TRUE(written(5, 3));
    EXPECT_EQ(map[3 * PPU_WIDE_MAP_COLUMNS + 5], 0x0111);
    p.vram_at(0x0401, 0x80);
    ppu_vram_store_word(p.get(), 0x0222);
    EXPECT_EQ(map[1], 0x0222);

    struct {
        int wide64;
        int32_t origin_x, origin_y, direction;
        uint16_t rel;
        int column, row; // -1: not stored
    } cases[] = {
        {0, 0, 0, 0, 1023, 31, 31},
        {0, 0, 0, 0, 1024, -1, -1},     // past a 32-column map
        {1, 0, 0, 0, 2047, 63, 31},     // second screen of a 64-column map
        {1, 0, 0, 0, 2048, -1, -1},
        {0, 0, 40, 0, 3 * 32, 0, 35},   // origin Y 40: row 3 below the origin's band
        {0, 0, 40, 0, 7 * 32, 0, 7},
        {0, 256 * 3, 0, 0, 2, 98, 0},   // page 3 of the map
        {1, 256 * 2, 0, -1, 0x400 + 2, 34, 0},  // screen 1 on page 2: one band down
        {1, 256 * 2, 0, 1, 0x400 + 2, 98, 0},   // one band up
        {0, -256, 0, 0, 2, -1, -1},    // a negative origin writes nothing
        {0, 0, -8, 0, 31 * 32, -1, -1}, // row 31 belongs to row -1
    };
    for (auto &c : cases) {
        std::fill(bits.begin(), bits.end(), 0);
        m.wide64 = static_cast<uint8_t>(c.wide64);
        m.origin_x = c.origin_x;
        m.origin_y = c.origin_y;
        m.scroll_direction = c.direction;
        ppu_wide_map_vram_write(static_cast<uint16_t>(0x0400 + c.rel), 0x0333);
        if (c.column < 0) {
            EXPECT_EQ(written_count(), 0) << "rel " << c.rel;
        } else {
            EXPECT_EQ(written_count(), 1) << "rel " << c.rel;
            EXPECT_TRUE(written(c.column, c.row)) << "rel " << c.rel << " origin " << c.origin_x;
        }
    }
}

namespace {
int provider_answer;
int provider_calls;
int provider_column, provider_row;
int test_provider(void *, int column, int row, uint16_t *entry)
{
    provider_calls++;
    provider_column = column;
    provider_row = row;
    *entry = 0x0777;
    return provider_answer;
}
} // namespace

TEST_F(wide_layers, FetchPrefersProviderThenMapThenFallback)
{
    ppu_machine.frame = 100;
    ppu_wide_map &m = with_map(0, 0x0400);
    m.origin_x = 64;
    m.origin_y = 0;
    // A tile straddling the left edge is on the screen.
    map[0] = 0x0055;
    bits[0] |= 1;
    EXPECT_EQ(ppu_wide_map_fetch(0, -4, 0, 0, 0x0400, 0x0011), 0x0011);
    EXPECT_EQ(ppu_wide_map_fetch(0, 100, 0, 0, 0x0400, 0x0011), 0x0011);
    // Wholly in the margin: the map's entry at column (64 - 64) / 8.
    EXPECT_EQ(ppu_wide_map_fetch(0, -64, 0, 0, 0x0400, 0x0011), 0x0055);
    m.inside = 1;
    EXPECT_EQ(ppu_wide_map_fetch(0, 56, 0, 0, 0x0400, 0x0011), 0x0011) << "nothing in the map there";
    m.fallback_plus1 = 0x0100;
    EXPECT_EQ(ppu_wide_map_fetch(0, 56, 0, 0, 0x0400, 0x0011), 0x00FF);
    m.inside = 0;

    m.provider = test_provider;
    provider_answer = 2;
    EXPECT_EQ(ppu_wide_map_fetch(0, -64, 0, 0, 0x0400, 0x0011), 0x0777) << "2 wins over the map";
    EXPECT_EQ(provider_column, 0);
    provider_answer = 3;
    EXPECT_EQ(ppu_wide_map_fetch(0, -64, 0, 0, 0x0400, 0x0011), 0x0777);
    EXPECT_EQ(ppu_wide_map_fetch(0, -4, 0, 0, 0x0400, 0x0011), 0x0011);

    // 1 stores its entry, unless the mirror wrote the entry lately.
    m.age_limit = 8;
    m.ages = ages.data();
    provider_answer = 1;
    ppu_machine.frame = 100;
    ppu_wide_map_vram_write(0x0400 + 1, 0x0999); // map column 1, age 100
    ppu_machine.frame = 105;
    EXPECT_EQ(ppu_wide_map_fetch(0, -56, 0, 0, 0x0400, 0x0011), 0x0999);
    EXPECT_EQ(map[1], 0x0999);
    ppu_machine.frame = 109;
    EXPECT_EQ(ppu_wide_map_fetch(0, -56, 0, 0, 0x0400, 0x0011), 0x0777);
    EXPECT_EQ(map[1], 0x0777);
    // Scrolled by 16 since the reference: the provider is asked two columns on.
    ppu_wide_map_fetch(0, -56, 0, 16, 0x0400, 0x0011);
    EXPECT_EQ(provider_column, 3);
    // Far left of the map: the provider is not asked, the fallback stands in.
    provider_calls = 0;
    EXPECT_EQ(ppu_wide_map_fetch(0, -200, 0, 0, 0x0400, 0x0011), 0x00FF);
    EXPECT_EQ(provider_calls, 0);
    ppu_machine = ppu_machine_link{};
}

namespace {
uint16_t test_fetch(void *, uint16_t address, uint16_t entry, uint16_t hscroll)
{
    return static_cast<uint16_t>(address + entry + hscroll);
}
} // namespace

TEST_F(wide_layers, FetchCallbackServesTheMargins)
{
    wide_map_layer[1].enable = 1;
    wide_map_layer[1].fetch = test_fetch;
    EXPECT_TRUE(ppu_wide_map_active(1));
    EXPECT_EQ(ppu_wide_map_fetch(1, -8, 0, 3, 0x100, 0x10), 0x113);
    EXPECT_EQ(ppu_wide_map_fetch(1, 0, 0, 3, 0x100, 0x10), 0x10);
}

TEST_F(wide_layers, RepeatDetectionOnA64ColumnRow)
{
    render_ppu p;
    ppu_wide_map &m = wide_map_layer[0];
    m.enable = 1;
    m.repeat_detect = 1;
    m.wide64 = 1;
    m.tilemap_base = 0x0400;
    m.vram = p->vram;
    // Row 2 repeats every 8 columns across both screens.
    for (int k = 0; k < 64; k++)
        p.map_entry(static_cast<uint16_t>(0x0400 + (k & 32 ? 0x400 : 0)), k & 31, 2,
                    static_cast<uint16_t>(0x0100 + (k % 8)));
    const int key = 5, scroll = key * 8;
    auto address = [](int k) { return static_cast<uint16_t>(0x0400 + 2 * 32 + (k & 31) + (k & 32 ? 0x400 : 0)); };
    EXPECT_EQ(ppu_wide_map_fetch(0, -8, 16, scroll, address(key + 40), 0x0EEE), 0x0100 + key % 8)
        << "40 columns past the key: the key's own entry";
    EXPECT_EQ(ppu_wide_map_fetch(0, -8, 16, scroll, address(key + 20), 0x0EEE), 0x0EEE)
        << "20 columns past: the normal entry";
    EXPECT_EQ(m.row_cache[2].valid, 1);
    EXPECT_EQ(m.row_cache[2].period, 8);
    // A row that does not repeat falls through.
    for (int k = 0; k < 32; k++)
        p.map_entry(0x0400, k, 7, static_cast<uint16_t>(0x0200 + k));
    EXPECT_EQ(ppu_wide_map_fetch(0, -8, 16, scroll, static_cast<uint16_t>(0x0400 + 7 * 32 + 1), 0x0ABC), 0x0ABC);
    EXPECT_EQ(m.row_cache[7].period, 0);
}

TEST_F(wide_layers, MarginColumnsOfBg1ComeFromTheMap)
{
    for (uint32_t flags : {uint32_t(PPU_RENDER_NEW_RENDERER)}) {
        render_ppu plain(flags, 64), p(flags, 64);
        mode1_scene(plain);
        mode1_scene(p);
        plain.render();
        ppu_wide_map &m = with_map(0, 0x0400);
        m.origin_x = 64; // screen column -64 is map column 0
        // Map columns 0-7 (screen -64 .. -1) hold tile 1 in palette 2 on every row.
        for (int row = 0; row < 64; row++)
            for (int col = 0; col < 8; col++) {
                size_t i = size_t(row) * PPU_WIDE_MAP_COLUMNS + col;
                map[i] = 0x0801;
                bits[i >> 3] |= uint8_t(1u << (i & 7));
            }
        p.color(33, bgr(31, 16, 0));
        plain.color(33, bgr(31, 16, 0));
        p.render();
        EXPECT_EQ(p.screen(), plain.screen()) << "the screen columns keep the game's tilemap";
        int orange = 0;
        for (int x = -64; x < 0; x++)
            orange += p.at(x, 20) == rgb5(31, 16, 0);
        EXPECT_GT(orange, 30);
        for (int x = -64; x < 0; x++)
            EXPECT_NE(plain.at(x, 20), rgb5(31, 16, 0));
        // A drawing thread that suppresses it sees the game's tilemap.
        ppu_thread_suppress = 1;
        p.render();
        ppu_thread_suppress = 0;
        for (int x = -64; x < 0; x++)
            EXPECT_EQ(p.at(x, 20), plain.at(x, 20)) << x;
    }
}

// 16x16 tiles in the margins: the entry comes from the big map and the pixel
// column inside the tile from the wide layer's origin, not from the scroll,
// for 2 and 4 bpp layers, with and without flip and mosaic. Every big-map
// column holds a tile of its own (palette and pattern), so a margin column
// that shows a neighbour's pixels, or a tile fetched from the scroll's frame
// while its pixels come from the origin's, is seen.
TEST_F(wide_layers, BigTileMarginsArePlacedByTheWideOrigin)
{
    struct big_case {
        const char *name;
        int mode, bpp;
        int origin_x, hofs;
        bool hflip, mosaic;
    } cases[] = {
        {"mode 0, 2 bpp", 0, 2, 67, 0, false, false},
        {"mode 0, scrolled", 0, 2, 64, 5, false, false},
        {"mode 0, flipped", 0, 2, 90, 3, true, false},
        {"mode 0, mosaic", 0, 2, 67, 0, false, true},
        {"mode 0, origin on the scroll's grid", 0, 2, 84, 20, false, false},
        {"mode 0, map begins in the margin", 0, 2, 37, 3, false, false},
        {"mode 0, map begins in the margin, mosaic", 0, 2, 37, 3, false, true},
        {"mode 1, 4 bpp", 1, 4, 67, 0, false, false},
        {"mode 1, scrolled and flipped", 1, 4, 101, 9, true, false},
        {"mode 1, mosaic", 1, 4, 77, 2, false, true},
        {"mode 1, mosaic and flipped", 1, 4, 70, 13, true, true},
        {"mode 1, origin on the scroll's grid", 1, 4, 80, 16, false, false},
        {"mode 1, grid and mosaic", 1, 4, 99, 3, false, true},
        {"mode 1, map begins in the margin", 1, 4, 21, 6, false, false},
    };
    // Colour index of column k (0-15) of pattern v (0-3): every column of a
    // half apart from its neighbours, the halves and the patterns apart from
    // each other.
    auto pattern = [](int bpp, int v, int k) { return bpp == 4 ? (k + 5 * v) & 15 : (k + (k >> 3) + v) & 3; };
    // Big-map column n: palette n mod 8 and pattern (n / 8) mod 4, so that
    // no two of the 32 neighbouring columns look alike.
    auto palette_of = [](int n) { return n & 7; };
    auto pattern_of = [](int n) { return (n >> 3) & 3; };
    for (const big_case &t : cases) {
        SCOPED_TRACE(t.name);
        std::memset(wide_map_layer, 0, sizeof wide_map_layer);
        render_ppu p(PPU_RENDER_NEW_RENDERER, 64);
        for (int i = 0; i < 256; i++)
            p.color(static_cast<uint8_t>(i), bgr(i & 31, (i * 7) & 31, (i >> 3) & 31));
        p.w(0x2105, static_cast<uint8_t>(0x10 | t.mode)); // BG1 16x16
        p.w(0x2106, t.mosaic ? 0x11 : 0x00);               // size 2 on BG1
        p.w(0x2107, 0x04);                                 // map $0400
        p.w(0x210B, 0x01);                                 // chars $1000
        p.w16(0x210D, static_cast<uint16_t>(t.hofs));
        p.w16(0x210E, 0);
        p.w(0x212C, 0x01);
        const int words = t.bpp * 4;
        // Pattern v in big tile 2 + 32 v; tile 4: solid colour 1 (the game's map).
        for (int half : {0, 1, 16, 17}) {
            for (int v = 0; v < 4; v++)
                p.tile(static_cast<uint16_t>(0x1000 + (2 + 32 * v + half) * words), t.bpp,
                       [&](int x, int) { return pattern(t.bpp, v, (half & 1) * 8 + x); });
            p.solid_tile(static_cast<uint16_t>(0x1000 + (4 + half) * words), t.bpp, 1);
        }
        p.fill_map(0x0400, 0x0004);

        ppu_wide_map &m = with_map(0, 0x0400);
        m.tile_shift = 4;
        m.origin_x = t.origin_x;
        for (int row = 0; row < 64; row++)
            for (int col = 0; col < 64; col++) {
                size_t i = size_t(row) * PPU_WIDE_MAP_COLUMNS + col;
                map[i] = static_cast<uint16_t>((2 + 32 * pattern_of(col)) | palette_of(col) << 10 |
                                               (t.hflip ? 0x4000 : 0));
                bits[i >> 3] |= uint8_t(1u << (i & 7));
            }
        p.render();

        auto colour = [&](int index, int palette) {
            const int i = index ? palette * (t.bpp == 4 ? 16 : 4) + index : 0;
            return rgb5(i & 31, (i * 7) & 31, (i >> 3) & 31);
        };
        const uint32_t game = colour(1, 0);
        int wrong = 0, from_map = 0;
        std::string first_wrong;
        for (int y : {10, 100, 200}) {
            for (int c = -64; c < 320; c++) {
                // The pixel comes from the mosaic block's first column.
                const int src = t.mosaic ? c - (((c % 2) + 2) % 2) : c;
                // A margin column inside the big map shows the big map's
                // column (origin + src) / 16 at pixel (origin + src) mod 16,
                // also where that tile reaches onto the screen.
                const bool margin = src < 0 || src >= 256;
                const int wx = t.origin_x + src;
                uint32_t want = game;
                if (margin && wx >= 0) {
                    const int n = wx >> 4;
                    int k = wx & 15;
                    if (t.hflip)
                        k = 15 - k;
                    want = colour(pattern(t.bpp, pattern_of(n), k), palette_of(n));
                    from_map++;
                }
                if (p.at(c, y) != want && !wrong++)
                    first_wrong = "column " + std::to_string(c) + " row " + std::to_string(y) + ": want " +
                                  std::to_string(want) + " got " + std::to_string(p.at(c, y));
            }
        }
        EXPECT_GE(from_map, 3 * 64) << "the right margin at least";
        EXPECT_EQ(wrong, 0) << wrong << " wrong, the first at " << first_wrong;
    }
}
