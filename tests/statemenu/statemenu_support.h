// Shared by the browser tests: a demo machine in a scratch folder, the
// browser and the display at their start-up state, a picture source.
#ifndef VENDREL_TESTS_STATEMENU_STATEMENU_SUPPORT_H
#define VENDREL_TESTS_STATEMENU_STATEMENU_SUPPORT_H

#include "host/osd/osd.h"
#include "host/statemenu/statemenu.h"
#include "tests/savestate/state_support.h"

#include <algorithm>
#include <cstdint>
#include <vector>

constexpr uint32_t kB = 1u << 0, kSelect = 1u << 2, kUp = 1u << 4, kDown = 1u << 5, kA = 1u << 8, kX = 1u << 9,
                   kR = 1u << 11;

// A 256 x 224 picture whose pixel (x, y) encodes its place.
inline std::vector<uint32_t> test_picture(int w = 256, int h = 224)
{
    std::vector<uint32_t> px((size_t)w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[(size_t)y * w + x] = 0x00000000u | (uint32_t)x << 8 | (uint32_t)y;
    return px;
}

// The frame source the tests register: g_source_picture as 256 x 224.
inline std::vector<uint32_t> g_source_picture;
inline int source(uint32_t *pixels, size_t capacity, int *w, int *h)
{
    if (capacity < g_source_picture.size())
        return 0;
    std::copy(g_source_picture.begin(), g_source_picture.end(), pixels);
    *w = 256;
    *h = 224;
    return 1;
}

inline uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

inline void open_browser()
{
    statemenu_check_open(0);
    ASSERT_EQ(statemenu_check_open(kSelect | kR), 1);
    statemenu_input(0, 0);
}

class BrowserTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
    void SetUp() override
    {
        statemenu_reset();
        osd_reset();
        start_game(&floor_game_info, demo_rom(), 10);
    }
    void TearDown() override
    {
        statemenu_reset();
        osd_reset();
        saves_set_folder("saves");
        snes_attach_game_info(&floor_game_info);
    }
};

#endif
