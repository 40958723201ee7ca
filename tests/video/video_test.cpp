// Picture geometry, frame blending and the BMP header.
#include "video/video.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(PresentViewport, FitsThePictureByTheDisplayAspect)
{
    const struct {
        int src_w, src_h, dw, dh, aspect, ignore, integer;
        video_viewport want;
    } rows[] = {
        {256, 224, 1280, 720, 0, 0, 0, {160, 0, 960, 720}},
        {256, 224, 1280, 720, 1, 0, 0, {228, 0, 823, 720}}, // a gap of 457 is letterbox, not rounding
        {256, 224, 1280, 720, 2, 0, 0, {280, 0, 720, 720}},
        {256, 224, 1280, 720, 3, 0, 0, {160, 0, 960, 720}}, // above 2 counts as 4:3
        {256, 224, 513, 448, 1, 0, 0, {0, 0, 513, 448}},    // one pixel wider snaps to the drawable
        {256, 224, 512, 448, 1, 0, 0, {0, 0, 512, 448}},
        {256, 224, 1280, 720, 0, 1, 0, {0, 0, 1280, 720}},
        {256, 224, 0, 0, 0, 0, 0, {0, 0, 1, 1}},
        {0, 224, 640, 480, 0, 0, 0, {0, 0, 640, 480}},
        {256, 224, 1280, 720, 1, 0, 1, {256, 24, 768, 672}}, // integer scaling: 3x
        {256, 224, 200, 200, 1, 0, 1, {0, 12, 200, 175}},    // below 1x the scale stays
    };
    for (const auto &r : rows) {
        video_viewport vp = {-1, -1, -1, -1};
        present_viewport(r.src_w, r.src_h, r.dw, r.dh, r.aspect, r.ignore, r.integer, &vp);
        EXPECT_EQ(vp.x, r.want.x) << r.dw << "x" << r.dh << " aspect " << r.aspect;
        EXPECT_EQ(vp.y, r.want.y) << r.dw << "x" << r.dh << " aspect " << r.aspect;
        EXPECT_EQ(vp.width, r.want.width) << r.dw << "x" << r.dh << " aspect " << r.aspect;
        EXPECT_EQ(vp.height, r.want.height) << r.dw << "x" << r.dh << " aspect " << r.aspect;
    }
    present_viewport(256, 224, 640, 480, 0, 0, 0, nullptr); // no record: nothing happens
}

TEST(FrameBlend, AveragesEachChannelRoundingDown)
{
    EXPECT_EQ(frame_blend_average(0x00FF0000u, 0x0000FF00u), 0x007F7F00u);
    EXPECT_EQ(frame_blend_average(0xFFFFFFFFu, 0x00000000u), 0x7F7F7F7Fu);
    EXPECT_EQ(frame_blend_average(0x01030507u, 0x01030507u), 0x01030507u);
}

TEST(FrameBlend, StoresTheFirstFrameAndBlendsTheNext)
{
    frame_blend *b = frame_blend_create();
    ASSERT_NE(b, nullptr);
    std::vector<uint32_t> first(4 * 3, 0x00FF0000u), second(4 * 3, 0x0000FF00u);
    // Pitch below width x 4: refused, nothing touched.
    EXPECT_EQ(frame_blend_apply(b, first.data(), 4, 3, 12), 0);
    EXPECT_EQ(frame_blend_repeat(b, first.data(), 4, 3, 12), 0);
    EXPECT_EQ(frame_blend_apply(b, first.data(), 4, 3, 16), 0);
    EXPECT_EQ(first[0], 0x00FF0000u);
    std::vector<uint32_t> picture = second;
    EXPECT_EQ(frame_blend_apply(b, picture.data(), 4, 3, 16), 1);
    EXPECT_EQ(picture[11], 0x007F7F00u);
    // A repeated present blends with the stored (newest) frame again.
    picture = second;
    EXPECT_EQ(frame_blend_repeat(b, picture.data(), 4, 3, 16), 1);
    EXPECT_EQ(picture[0], 0x0000FF00u);
    // A reset or a size change stores without blending.
    frame_blend_reset(b);
    picture = first;
    EXPECT_EQ(frame_blend_apply(b, picture.data(), 4, 3, 16), 0);
    EXPECT_EQ(picture[0], 0x00FF0000u);
    std::vector<uint32_t> wide(8 * 3, 0x000000FFu);
    EXPECT_EQ(frame_blend_apply(b, wide.data(), 8, 3, 32), 0);
    EXPECT_EQ(wide[0], 0x000000FFu);
    EXPECT_EQ(frame_blend_repeat(b, first.data(), 4, 3, 16), 0); // size differs: stored anew, unblended
    frame_blend_destroy(b);
    frame_blend_destroy(nullptr);
    frame_blend_reset(nullptr);
}

TEST(FrameBlend, RowsFollowThePitch)
{
    frame_blend *b = frame_blend_create();
    // Two rows of two pixels with two pixels of padding each.
    uint32_t a[8] = {0x10, 0x20, 0xDEAD, 0xDEAD, 0x30, 0x40, 0xDEAD, 0xDEAD};
    uint32_t c[8] = {0x30, 0x40, 0xBEEF, 0xBEEF, 0x50, 0x60, 0xBEEF, 0xBEEF};
    frame_blend_apply(b, a, 2, 2, 16);
    EXPECT_EQ(frame_blend_apply(b, c, 2, 2, 16), 1);
    const uint32_t want[8] = {0x20, 0x30, 0xBEEF, 0xBEEF, 0x40, 0x50, 0xBEEF, 0xBEEF};
    EXPECT_EQ(std::memcmp(c, want, sizeof want), 0);
    frame_blend_destroy(b);
}

TEST(Screenshot, BmpHeaderFields)
{
    uint8_t h[54];
    video_bmp_header(h, 640, 480);
    const uint8_t want[54] = {'B', 'M', 0x36, 0xC0, 0x12, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                              0x80, 2, 0, 0, 0xE0, 1, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 0, 0xC0, 0x12, 0};
    EXPECT_EQ(std::memcmp(h, want, 54), 0);
}
