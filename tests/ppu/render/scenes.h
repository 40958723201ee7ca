// Scenes shared by the golden and the agreement tests.
#ifndef VENDREL_TESTS_PPU_SCENES_H
#define VENDREL_TESTS_PPU_SCENES_H

#include "tests/ppu/render/render_fixture.h"

// Palette: 1 red, 2 green, 3 blue in palettes 0 and 1 of the BGs and
// sprites; backdrop dark grey.
inline void basic_palette(render_ppu &p)
{
    p.color(0, bgr(4, 4, 4));
    for (int base : {0, 16, 32, 64, 96, 128, 192}) {
        p.color(static_cast<uint8_t>(base + 1), bgr(31, 0, 0));
        p.color(static_cast<uint8_t>(base + 2), bgr(0, 31, 0));
        p.color(static_cast<uint8_t>(base + 3), bgr(0, 0, 31));
    }
    p.color(18, bgr(0, 20, 10));   // BG2 palette 1 colour 2
    p.color(129, bgr(31, 31, 31)); // sprite palette 0 colour 1
    p.color(193, bgr(31, 31, 0));  // sprite palette 4 colour 1
}

// Mode 1: BG1 (4 bpp) map $0400 chars $2000, BG2 map $0800 chars $3000,
// BG3 (2 bpp) map $0C00 chars $4000. Four bands of 64 columns:
//   A: BG1 low, BG2 high, BG3 high; B: BG1 high, BG2 high;
//   C: BG3 high only; D: BG2 low only. Sprites in each band.
inline void mode1_scene(render_ppu &p, bool bg3_top = false)
{
    basic_palette(p);
    p.w(0x2105, bg3_top ? 0x09 : 0x01);
    p.w(0x2107, 0x04);
    p.w(0x2108, 0x08);
    p.w(0x2109, 0x0C);
    p.w(0x210B, 0x32);
    p.w(0x210C, 0x04);
    p.tile(0x2010, 4, [](int x, int y) { return (x + y) % 5 ? 1 : 0; });
    p.tile(0x3010, 4, [](int x, int) { return x == 7 ? 0 : 2; });
    p.tile(0x4008, 2, [](int, int y) { return y == 0 ? 0 : 3; });
    p.hide_all_sprites();
    for (int row = 0; row < 32; row++)
        for (int col = 0; col < 32; col++) {
            int band = col / 8;
            uint16_t bg1 = band == 0 ? 0x0001 : band == 1 ? 0x2001 : 0;
            uint16_t bg2 = band <= 1 ? (0x2001 | 0x0400) : band == 3 ? 0x0401 : 0;
            uint16_t bg3 = (band == 0 || band == 2) ? 0x2001 : 0;
            p.map_entry(0x0400, col, row, bg1);
            p.map_entry(0x0800, col, row, bg2);
            p.map_entry(0x0C00, col, row, bg3);
        }
    // Sprite characters at word $6000 (OBSEL name base 3): tile 1 solid 1.
    p.w(0x2101, 0x03); // 8x8 and 16x16
    p.tile(0x6010, 4, [](int, int) { return 1; });
    p.tile(0x6020, 4, [](int, int) { return 1; });
    p.tile(0x6110, 4, [](int, int) { return 1; });
    p.tile(0x6120, 4, [](int, int) { return 1; });
    p.sprite(0, 8, 80, 1, 0x30, true);    // band A, priority 3
    p.sprite(1, 72, 80, 1, 0x20, true);   // band B, priority 2
    p.sprite(2, 136, 40, 1, 0x00, true);  // band C, priority 0
    p.sprite(3, 200, 40, 1, 0x10, true);  // band D, priority 1
    p.sprite(4, 150, 120, 1, 0x38, true); // band C, priority 3, palette 4
    p.w(0x212C, 0x17);
}

// Mode 7 plane: tile 1 everywhere, tile 2 in map cell (1, 0); tile 1's
// colour encodes the pixel column (x), tile 2 is solid colour 3.
inline void mode7_scene(render_ppu &p)
{
    basic_palette(p);
    for (int i = 1; i < 8; i++)
        p.color(static_cast<uint8_t>(16 + i), bgr(i * 4, 0, 31 - i * 4));
    p.w(0x2105, 0x07);
    // Map (low bytes): all tile 1, cell (1,0) tile 2.
    p.vram_at(0, 0x00);
    for (int i = 0; i < 16384; i++)
        p.w(0x2118, i == 1 ? 2 : 1);
    // Pixels (high bytes) of tiles 0, 1, 2.
    p.vram_at(0, 0x80);
    for (int i = 0; i < 64; i++)
        p.w(0x2119, 2); // tile 0: green
    for (int i = 0; i < 64; i++)
        p.w(0x2119, static_cast<uint8_t>(16 + (i % 8 == 0 ? 8 : i % 8))); // 16+x, x 0 -> 24
    for (int i = 0; i < 64; i++)
        p.w(0x2119, 3);
    p.color(24, bgr(31, 31, 31));
    p.w16(0x211B, 0x0100);
    p.w16(0x211C, 0);
    p.w16(0x211D, 0);
    p.w16(0x211E, 0x0100);
    p.w(0x212C, 0x01);
}


// A busy scene from a seed, through the ports only: random VRAM, CGRAM and
// OAM, scrolls, tile sizes, windows and colour math, for a given mode. Left
// out are the features where the two renderers are allowed to differ:
// mosaic, direct colour, interlace and offset-per-tile vertical entries.
struct scene_rng {
    uint32_t s;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    uint8_t byte() { return static_cast<uint8_t>(next() >> 8); }
};

inline void random_scene(render_ppu &p, int mode, uint32_t seed)
{
    scene_rng g{seed * 2654435761u + 1};
    p.vram_at(0, 0x80);
    for (int i = 0; i < 32768; i++) {
        uint16_t v = static_cast<uint16_t>(g.next());
        // Sparse planes give transparent pixels and layering.
        if ((g.next() & 3) == 0)
            v = 0;
        p.vram_word(v);
    }
    p.w(0x2121, 0);
    for (int i = 0; i < 512; i++)
        p.w(0x2122, g.byte());
    p.w(0x2102, 0);
    p.w(0x2103, 0);
    for (int i = 0; i < 544; i++)
        p.w(0x2104, g.byte());
    uint8_t bgmode = static_cast<uint8_t>((g.byte() & 0xF8) | mode);
    bgmode &= 0xBF; // 16x16 BG3 tiles would make offset-per-tile rows vertical
    p.w(0x2105, bgmode);
    p.w(0x2101, static_cast<uint8_t>(g.byte() & 0xE7 & ~0x00));
    for (int i = 0; i < 4; i++)
        p.w(0x2107 + i, g.byte());
    p.w(0x210B, g.byte());
    p.w(0x210C, g.byte());
    for (int i = 0; i < 8; i++) {
        p.w(0x210D + i, g.byte());
        p.w(0x210D + i, static_cast<uint8_t>(g.byte() & 3));
    }
    if (mode == 2) {
        // BG3 at its own map: row 0 horizontal entries, row 1 none.
        p.w(0x2109, 0x7C);
        p.w(0x2111, g.byte());
        p.w(0x2111, static_cast<uint8_t>(g.byte() & 3));
        p.w(0x2112, 0);
        p.w(0x2112, 0);
        p.vram_at(0x7C00, 0x80);
        for (int i = 0; i < 32; i++)
            p.vram_word(static_cast<uint16_t>(g.next() & 0x63F8));
        for (int i = 0; i < 32; i++)
            p.vram_word(0);
    }
    if (mode == 7) {
        p.w(0x211A, static_cast<uint8_t>(g.byte() & 0xC3));
        for (int a = 0x211B; a <= 0x2120; a++) {
            p.w(a, g.byte());
            p.w(a, static_cast<uint8_t>(a >= 0x211F ? g.byte() & 0x1F : (g.byte() & 0x83)));
        }
        p.w(0x210D, g.byte());
        p.w(0x210D, static_cast<uint8_t>(g.byte() & 0x1F));
        p.w(0x210E, g.byte());
        p.w(0x210E, static_cast<uint8_t>(g.byte() & 0x1F));
    }
    for (int a = 0x2123; a <= 0x2129; a++)
        p.w(a, g.byte());
    p.w(0x212A, g.byte());
    p.w(0x212B, g.byte());
    p.w(0x212C, static_cast<uint8_t>(g.byte() | 0x11));
    p.w(0x212D, g.byte());
    p.w(0x212E, g.byte());
    p.w(0x212F, g.byte());
    p.w(0x2130, static_cast<uint8_t>(g.byte() & 0xFE));
    p.w(0x2131, g.byte());
    p.w(0x2132, g.byte());
    p.w(0x2132, g.byte());
    p.w(0x2133, 0);
}

#endif
