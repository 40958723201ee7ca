// A PPU drawing into an 800x240 frame buffer, with the helpers that build
// scenes through its ports: tiles, tilemaps, sprites, colours.
#ifndef VENDREL_TESTS_PPU_RENDER_PPU_H
#define VENDREL_TESTS_PPU_RENDER_PPU_H

#include <cstdint>
#include <vector>

#include "tests/ppu/ppu_fixture.h"

struct render_ppu : test_ppu {
    static constexpr int kWidth = 800;
    std::vector<uint32_t> frame = std::vector<uint32_t>(kWidth * 240, 0xDEADBEEF);
    int margin = 0;

    explicit render_ppu(uint32_t flags = PPU_RENDER_NEW_RENDERER, int m = 0) : margin(m)
    {
        ppu_set_output(get(), frame.data(), kWidth * 4, flags);
        ppu_set_widescreen_margin(get(), m);
        w(0x2100, 0x0F);
    }
    void set_flags(uint32_t flags) { ppu_set_output(get(), frame.data(), kWidth * 4, flags); }

    void render(int lines = 224)
    {
        for (int i = 0; i <= lines; i++)
            ppu_render_line(get(), i);
    }
    // Pixel of screen column x on frame row y.
    uint32_t at(int x, int y) const { return frame[y * kWidth + margin + x]; }
    // The 256 screen columns of every row, packed.
    std::vector<uint32_t> screen(int rows = 224) const
    {
        std::vector<uint32_t> out;
        for (int y = 0; y < rows; y++)
            for (int x = 0; x < 256; x++)
                out.push_back(at(x, y));
        return out;
    }

    // Tile graphics through the VRAM port; fn(x, y) gives the colour index.
    template <typename F> void tile(uint16_t word, int bpp, F fn)
    {
        vram_at(word, 0x80);
        std::vector<uint16_t> words(bpp * 4, 0);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                unsigned v = fn(x, y);
                for (int plane = 0; plane < bpp; plane++) {
                    if ((v >> plane) & 1)
                        words[(plane / 2) * 8 + y] |= uint16_t(1u << ((7 - x) + 8 * (plane & 1)));
                }
            }
        for (uint16_t v : words)
            vram_word(v);
    }
    void solid_tile(uint16_t word, int bpp, unsigned index)
    {
        tile(word, bpp, [&](int, int) { return index; });
    }
    // Fills a 32x32 tilemap at a word address with one entry.
    void fill_map(uint16_t word, uint16_t entry)
    {
        vram_at(word, 0x80);
        for (int i = 0; i < 1024; i++)
            vram_word(entry);
    }
    void map_entry(uint16_t map, int col, int row, uint16_t entry)
    {
        vram_at(static_cast<uint16_t>(map + row * 32 + col), 0x80);
        vram_word(entry);
    }
    // Sprite s: x (9 bits), y, tile, attribute byte, large flag.
    void sprite(int s, int x, int y, uint8_t tile_no, uint8_t attr, bool large = false)
    {
        w(0x2102, static_cast<uint8_t>(s * 2));
        w(0x2103, static_cast<uint8_t>((s * 2) >> 8));
        w(0x2104, static_cast<uint8_t>(x));
        w(0x2104, static_cast<uint8_t>(y));
        w(0x2104, tile_no);
        w(0x2104, attr);
        // High-table bits: read-modify the byte through the port.
        int byte = s >> 2, shift = (s & 3) * 2;
        uint8_t v = p->oam_high[byte];
        v = static_cast<uint8_t>((v & ~(3 << shift)) | ((((x >> 8) & 1) | (large ? 2 : 0)) << shift));
        w(0x2102, static_cast<uint8_t>(byte >> 1));
        w(0x2103, 1);
        if (byte & 1) {
            w(0x2104, p->oam_high[byte - 1]);
            w(0x2104, v);
        } else {
            w(0x2104, v);
            w(0x2104, p->oam_high[byte + 1]);
        }
    }
    void hide_all_sprites()
    {
        for (int s = 0; s < 128; s++)
            sprite(s, 0, 240, 0, 0);
    }
};

inline uint32_t rgb5(unsigned r, unsigned g, unsigned b)
{
    auto e = [](unsigned c) { return (c << 3) | (c >> 2); };
    return (e(r) << 16) | (e(g) << 8) | e(b);
}

inline uint16_t bgr(unsigned r, unsigned g, unsigned b)
{
    return static_cast<uint16_t>(r | (g << 5) | (b << 10));
}

#endif
