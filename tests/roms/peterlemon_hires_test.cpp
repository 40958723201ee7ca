// A hi-res (512x448) PeterLemon screenshot against the 256-wide frame: the
// renderer shows one pixel per column, hi-res pixel 2x + 1 of line y, so the
// screenshot is read at (2x + 1, 2y), compared at 5 bits per channel.
#include "tests/roms/rom_support.h"

TEST(PeterLemonHiRes, MosaicMode5AtTheOddHiResPixels)
{
    const std::string rom = "peterlemon/PPU/Mosaic/Mode5/MosaicMode5";
    RUN_ROM_OR_SKIP(rom + ".sfc", 30);
    // The mosaic grows while R is held; the screenshot shows the largest.
    for (int i = 0; i < 120; i++)
        floor_game_run_input(1u << 11, 0);
    floor_game_run(10, 1);
    int w = 0, h = 0, n = 0;
    unsigned char *img = stbi_load(rom_path(rom + ".png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(w, 2 * FLOOR_GAME_WIDTH);
    ASSERT_EQ(h, 2 * FLOOR_GAME_HEIGHT);
    const uint32_t *px = floor_game_pixels();
    long differing = 0;
    std::string first;
    for (int y = 0; y < FLOOR_GAME_HEIGHT; y++) {
        for (int x = 0; x < FLOOR_GAME_WIDTH; x++) {
            const uint32_t p = px[y * FLOOR_GAME_WIDTH + x];
            const unsigned char *s = img + ((2 * y) * w + 2 * x + 1) * 3;
            const int ours[3] = {(int)(p >> 19) & 31, (int)(p >> 11) & 31, (int)(p >> 3) & 31};
            bool same = true;
            for (int k = 0; k < 3; k++)
                same = same && shows_5bit(ours[k], s[k]);
            if (!same && differing++ == 0)
                first = "first at (" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
    }
    stbi_image_free(img);
    EXPECT_EQ(differing, 0) << first;
}
