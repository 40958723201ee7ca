// Running the independent test ROMs on the interpreter floor: finding the
// test material, loading a ROM, reading the BG text a ROM reports with, and
// comparing the frame with a screenshot at 5 bits per channel.
#ifndef VENDREL_TESTS_ROMS_ROM_SUPPORT_H
#define VENDREL_TESTS_ROMS_ROM_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/floor_run/floor_game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

inline std::string testdata_dir()
{
    const char *env = std::getenv("VENDREL_TESTDATA");
    return env && *env ? env : VENDREL_TESTDATA_DEFAULT;
}

inline std::string rom_path(const std::string &relative) { return testdata_dir() + "/roms/" + relative; }

inline bool read_whole(const std::string &path, std::vector<uint8_t> &out)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    out.resize(size > 0 ? (size_t)size : 0);
    const bool ok = size > 0 && std::fread(out.data(), 1, out.size(), f) == out.size();
    std::fclose(f);
    return ok;
}

// Loads the ROM and runs it for `frames` frames, each drawn as the host does
// (the draw also starts the PPU's frame: the interlace field bit flips).
// False (with a skip) when the test material is absent.
inline bool run_rom(const std::string &relative, uint32_t frames)
{
    std::vector<uint8_t> rom;
    if (!read_whole(rom_path(relative), rom))
        return false;
    snes_attach_game_info(&floor_game_info);
    EXPECT_NE(SnesInit(rom.data(), rom.size()), 0u) << floor_game_error();
    floor_game_run(frames, 1);
    return true;
}

#define RUN_ROM_OR_SKIP(relative, frames)                                                                         \
    do {                                                                                                          \
        if (!run_rom(relative, frames))                                                                           \
            GTEST_SKIP() << "test ROM not found: " << rom_path(relative);                                         \
    } while (0)

// The low bytes of a 32x32 tilemap at a VRAM word address, as text rows.
inline std::string tilemap_text(uint16_t word_address)
{
    const uint8_t *vram = floor_game_vram();
    std::string text;
    for (int row = 0; row < 32; row++) {
        for (int col = 0; col < 32; col++) {
            const uint8_t c = vram[((word_address + row * 32 + col) & 0x7FFF) * 2];
            text += (c >= 32 && c < 127) ? (char)c : '.';
        }
        text += '\n';
    }
    return text;
}

inline std::string tilemap_at(uint16_t word_address, int length)
{
    const uint8_t *vram = floor_game_vram();
    std::string s;
    for (int i = 0; i < length; i++)
        s += (char)vram[((word_address + i) & 0x7FFF) * 2];
    return s;
}

// Whether an 8-bit screenshot value shows a given 5-bit colour: screenshots
// widen 5 bits either by shifting or by scaling to 255, so both readings of
// the value are accepted.
inline bool shows_5bit(int ours5, int shot8)
{
    return ours5 == (shot8 >> 3) || ours5 == (shot8 * 31 + 127) / 255;
}

struct picture_result {
    bool loaded = false;
    int width = 0, height = 0;
    long differing = 0; // pixels
    long worst_step = 0; // largest 5-bit difference of any channel
    std::string first;
};

// Compares the drawn 256x224 frame with a PNG screenshot. A screenshot 225
// lines tall includes line 0, which the frame does not show.
inline picture_result compare_with_png(const std::string &png_relative)
{
    picture_result r;
    int w, h, n;
    unsigned char *img = stbi_load(rom_path(png_relative).c_str(), &w, &h, &n, 3);
    if (!img)
        return r;
    r.loaded = true;
    r.width = w;
    r.height = h;
    const int skip = h == 225 ? 1 : 0;
    const uint32_t *px = floor_game_pixels();
    if (w != FLOOR_GAME_WIDTH || h - skip != FLOOR_GAME_HEIGHT) {
        r.differing = -1;
        stbi_image_free(img);
        return r;
    }
    for (int y = 0; y < FLOOR_GAME_HEIGHT; y++) {
        for (int x = 0; x < FLOOR_GAME_WIDTH; x++) {
            const uint32_t p = px[y * FLOOR_GAME_WIDTH + x];
            const unsigned char *s = img + ((y + skip) * w + x) * 3;
            const int ours[3] = {(int)(p >> 19) & 31, (int)(p >> 11) & 31, (int)(p >> 3) & 31};
            bool same = true;
            for (int k = 0; k < 3; k++) {
                if (!shows_5bit(ours[k], s[k])) {
                    same = false;
                    const long step = std::labs((long)ours[k] - (long)(s[k] >> 3));
                    r.worst_step = std::max(r.worst_step, step);
                }
            }
            if (!same && r.differing++ == 0) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "first at (%d,%d): ours %06X, screenshot %02X%02X%02X", x, y,
                              p & 0xFFFFFF, s[0], s[1], s[2]);
                r.first = buf;
            }
        }
    }
    stbi_image_free(img);
    return r;
}

#endif
