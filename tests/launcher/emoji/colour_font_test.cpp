// The system's colour emoji font (fonts-noto-color-emoji) through fontconfig,
// HarfBuzz and FreeType: real pixels.
#include "launcher/emoji/emoji.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const char kNotoColorEmoji[] = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

const char kGrin[] = "\xF0\x9F\x98\x80";
const char kFamily[] = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const char kJapan[] = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";

struct counts {
    int opaque = 0, yellow = 0, red = 0, white = 0;
};

counts count(const emoji_image &img)
{
    counts c;
    for (int i = 0; i < img.width * img.height; ++i) {
        const uint8_t *p = img.pixels + (size_t)i * 4;
        if (p[3] < 250)
            continue;
        ++c.opaque;
        c.yellow += p[0] > 200 && p[1] > 150 && p[2] < 100;
        c.red += p[0] > 180 && p[1] < 80 && p[2] < 80;
        c.white += p[0] > 220 && p[1] > 220 && p[2] > 220;
    }
    return c;
}

class ColourFont : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kNotoColorEmoji))
            GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
        // The package is there: the backend must find it.
        ASSERT_STREQ(emoji_backend_name(), "freetype");
    }
};

TEST_F(ColourFont, TheGrinningFaceIsYellow)
{
    emoji_image img{};
    ASSERT_TRUE(emoji_render(kGrin, 4, 32, &img));
    EXPECT_EQ(img.height, 32);
    EXPECT_GE(img.width, 28);
    EXPECT_LE(img.width, 40);
    counts c = count(img);
    EXPECT_GT(c.yellow, 200) << "opaque " << c.opaque;
    // The corners of the face's box are outside the round face.
    EXPECT_LT(img.pixels[3], 64);
    emoji_image_free(&img);
}

TEST_F(ColourFont, JoinerSequencesAndFlagsBecomeOneGlyph)
{
    emoji_image grin{}, family{}, flag{};
    ASSERT_TRUE(emoji_render_freetype(kGrin, 4, 32, &grin));
    ASSERT_TRUE(emoji_render_freetype(kFamily, sizeof kFamily - 1, 32, &family));
    // One ligature glyph: about one emoji wide, not three.
    EXPECT_GE(family.width, grin.width * 3 / 4);
    EXPECT_LE(family.width, grin.width * 5 / 4);
    EXPECT_GT(count(family).opaque, 200);

    ASSERT_TRUE(emoji_render(kJapan, 8, 32, &flag));
    EXPECT_LE(flag.width, grin.width * 5 / 4);
    counts c = count(flag);
    EXPECT_GT(c.white, 100);
    EXPECT_GT(c.red, 30);
    // The red disc is in the middle.
    const uint8_t *mid = flag.pixels + ((size_t)(flag.height / 2) * flag.width + flag.width / 2) * 4;
    EXPECT_GT(mid[0], 180);
    EXPECT_LT(mid[1], 90);
    emoji_image_free(&grin);
    emoji_image_free(&family);
    emoji_image_free(&flag);
}

TEST_F(ColourFont, SequencesTheFontKnowsAndSizesItRefuses)
{
    const std::string england = "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5"
                                "\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF";
    const std::string keycap = "1\xEF\xB8\x8F\xE2\x83\xA3";
    const std::string wave = "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD";
    for (const std::string &t : {england, keycap, wave}) {
        emoji_image img{};
        ASSERT_TRUE(emoji_render_freetype(t.data(), t.size(), 24, &img)) << t.size();
        EXPECT_EQ(img.height, 24);
        EXPECT_LE(img.width, 32) << t.size();
        emoji_image_free(&img);
    }
    emoji_image img{};
    EXPECT_TRUE(emoji_render_freetype(kGrin, 4, 960, &img));
    EXPECT_EQ(img.height, 960);
    EXPECT_LE(img.width, 1024);
    emoji_image_free(&img);
    // The face is a little wider than tall: at 1024 high it passes 1024 wide.
    EXPECT_FALSE(emoji_render_freetype(kGrin, 4, 1024, &img));
    EXPECT_TRUE(emoji_render_freetype(kGrin, 4, 1, &img));
    emoji_image_free(&img);
    EXPECT_FALSE(emoji_render_freetype(kGrin, 4, 1025, &img));
    EXPECT_FALSE(emoji_render_freetype(kGrin, 4, 0, &img));
    EXPECT_FALSE(emoji_render_freetype("", 0, 16, &img));
    // A long run comes out wider than 1024 at this size: refused.
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += kGrin;
    EXPECT_FALSE(emoji_render_freetype(many.data(), many.size(), 32, &img));
    EXPECT_EQ(img.pixels, nullptr);
    // A character the colour font lacks stays text.
    EXPECT_FALSE(emoji_render_freetype("\xE4\xB8\x80", 3, 16, &img));
}

} // namespace
