// Colour emoji through the real font build in a real OpenGL context (SDL's
// offscreen driver, Mesa's llvmpipe): pixels read back with glReadPixels.
#include "launcher/emoji/emoji.h"
#include "launcher/window/window.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char kColourFont[] = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

std::string asset(const char *name) { return std::string(VENDREL_BINARY_DIR) + "/assets/fonts/" + name; }

struct picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba; // top row first
    const uint8_t *at(int x, int y) const { return &rgba[((size_t)y * w + x) * 4]; }
};

bool yellow(const uint8_t *p) { return p[0] > 200 && p[1] > 150 && p[2] < 110; }
bool colourful(const uint8_t *p)
{
    int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
    return hi - lo > 80;
}
bool bright_grey(const uint8_t *p) { return p[0] + p[1] + p[2] > 300 && !colourful(p); }
int sum_of(const uint8_t *p) { return p[0] + p[1] + p[2]; }

// Pixels in [x0, x1) x [y0, y1) (clamped) that pass the test.
template <class Pred> int count_in(const picture &pic, float x0, float y0, float x1, float y1, Pred pred)
{
    int n = 0;
    int ax = std::max(0, (int)x0), ay = std::max(0, (int)y0);
    int bx = std::min(pic.w, (int)x1), by = std::min(pic.h, (int)y1);
    for (int y = ay; y < by; ++y)
        for (int x = ax; x < bx; ++x)
            n += pred(pic.at(x, y));
    return n;
}

class EmojiGl : public ::testing::Test {
  protected:
    launcher_platform p{};
    launcher_theme theme = launcher_theme_for_family(nullptr);
    float built_scale = 0.0f;
    bool open = false;

    void SetUp() override
    {
        if (!std::filesystem::exists(kColourFont))
            GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
        ::setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        ::setenv("ZOV_FORCE_USABLE_BOUNDS", "2560x1600", 1);
        ::unsetenv("ZOV_FORCE_SCALE");
        emoji_glyph_cache_reset();
    }
    void start()
    {
        ASSERT_TRUE(platform_open(&p, "emoji", 480, 160));
        open = true;
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplSDL3_InitForOpenGL(p.window, p.gl_context);
        ImGui_ImplOpenGL3_Init("#version 330");
    }
    void TearDown() override
    {
        if (!open)
            return;
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL3_Shutdown();
        ImGui::DestroyContext();
        platform_close(&p);
        ::unsetenv("ZOV_FORCE_SCALE");
    }
    // The frame loop's rule: a build for a new scale or when asked for.
    void fonts()
    {
        platform_refresh_metrics(&p);
        if (p.ui_scale == built_scale && !fonts_rebuild_requested)
            return;
        launcher_fonts_build(&theme, p.ui_scale, asset("LatoLatin-Regular.ttf").c_str(),
                             asset("NotoSansJP-Subset.ttf").c_str(), asset("NotoSansSymbols2-Regular.ttf").c_str(),
                             asset("OpenMoji-black-glyf.ttf").c_str());
        built_scale = p.ui_scale;
    }
    void begin()
    {
        fonts();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        launcher_mouse_scale_fixup(&p);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##emoji", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    }
    void text_at(float x, float y, const std::string &text)
    {
        ImGui::SetCursorPos(ImVec2(x, y));
        ImGui::TextUnformatted(text.c_str());
    }
    picture end()
    {
        ImGui::End();
        ImGui::Render();
        glViewport(0, 0, p.pixel_width, p.pixel_height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        picture pic;
        pic.w = p.pixel_width;
        pic.h = p.pixel_height;
        std::vector<uint8_t> raw((size_t)pic.w * pic.h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, pic.w, pic.h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        pic.rgba.resize(raw.size());
        for (int y = 0; y < pic.h; ++y)
            std::copy_n(&raw[(size_t)(pic.h - 1 - y) * pic.w * 4], (size_t)pic.w * 4, &pic.rgba[(size_t)y * pic.w * 4]);
        platform_swap(&p);
        return pic;
    }
    static std::string sub(const std::string &text)
    {
        char out[256];
        emoji_text_substitute(text.c_str(), out, sizeof out);
        return out;
    }
};

TEST_F(EmojiGl, AColourGlyphBetweenTwoLettersWhereTheAdvancesPutThem)
{
    start();
    int builds_before = launcher_fonts_build_count();
    testing::internal::CaptureStderr();
    fonts();
    // A second build for another reason prints nothing more.
    fonts_rebuild_requested = 1;
    fonts();
    std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "[lumo] color emoji backend: freetype; flags: provider\n";
    size_t first = err.find(line);
    if (builds_before == 0) {
        ASSERT_NE(first, std::string::npos) << err;
        EXPECT_EQ(err.find(line, first + 1), std::string::npos) << err;
    } else {
        EXPECT_EQ(first, std::string::npos) << err;
    }
    EXPECT_EQ(emoji_glyph_cache_pixel_size(), 18);

    std::string text = sub("A\xF0\x9F\x98\x80" "B");
    ASSERT_EQ(text, "A\xF3\xB0\x80\x80" "B");
    const float x0 = 40, y0 = 30;
    begin();
    text_at(x0, y0, text);
    ImFontBaked *baked = ImGui::GetFontBaked();
    float adv_a = baked->GetCharAdvance('A');
    const ImFontGlyph *g = baked->FindGlyph(0xF0000);
    float adv_b = baked->GetCharAdvance('B');
    float line_h = ImGui::GetFontSize();
    picture pic = end();

    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->Colored);
    float ex = x0 + adv_a; // where the emoji's box starts
    EXPECT_FLOAT_EQ(g->X0, 0.0f);
    EXPECT_NEAR(g->Y1 - g->Y0, 18.0f, 0.01f);
    EXPECT_NEAR(g->AdvanceX, g->X1 + 1.0f, 0.51f); // pixel snapped
    // Coloured pixels fill the glyph's box and stay inside it.
    int inside = count_in(pic, ex + g->X0 - 1, y0 + g->Y0 - 1, ex + g->X1 + 1, y0 + g->Y1 + 1, yellow);
    EXPECT_GT(inside, 120);
    EXPECT_EQ(count_in(pic, 0, 0, (float)pic.w, (float)pic.h, yellow), inside);
    // The letters: A before the emoji, B after its advance.
    EXPECT_GT(count_in(pic, x0, y0, x0 + adv_a, y0 + line_h, bright_grey), 8);
    float bx = ex + g->AdvanceX;
    EXPECT_GT(count_in(pic, bx, y0, bx + adv_b, y0 + line_h, bright_grey), 8);
    EXPECT_EQ(count_in(pic, bx + adv_b + 1, 0, (float)pic.w, (float)pic.h, bright_grey), 0);
    EXPECT_EQ(count_in(pic, 0, 0, x0 - 1, (float)pic.h, bright_grey), 0);
}

TEST_F(EmojiGl, NewClustersAreColouredInTheirFirstFrameWithOneFontBuild)
{
    start();
    const char *const clusters[] = {
        "\xF0\x9F\x98\x80",                                                     // grinning face
        "\xF0\x9F\x8D\x8E",                                                     // red apple
        "\xF0\x9F\x94\xA5",                                                     // fire
        "\xF0\x9F\x90\xB8",                                                     // frog
        "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",                                     // flag of Japan
        "\xE2\x9D\xA4\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x94\xA5",                 // heart on fire
        "\xF0\x9F\x8D\x8A",                                                     // tangerine
        "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88",                 // rainbow flag
        "\xF0\x9F\x8C\xBB",                                                     // sunflower
        "\xF0\x9F\x92\x9C",                                                     // purple heart
    };
    int builds_before = launcher_fonts_build_count();
    std::vector<std::string> shown;
    for (int frame = 0; frame < 300; ++frame) {
        bool fresh = frame % 30 == 0;
        begin();
        // Substituted while drawing, as pages do: after the frame's font build.
        if (fresh)
            shown.push_back(sub(clusters[frame / 30]));
        for (size_t i = 0; i < shown.size(); ++i)
            text_at(10.0f + 40.0f * (float)i, 40.0f, shown[i]);
        picture pic = end();
        if (!fresh)
            continue;
        size_t k = shown.size() - 1;
        EXPECT_EQ(shown[k].size(), 4u) << "cluster " << k << " was not substituted";
        float scale = (float)p.pixel_width / (float)p.logical_width;
        float x = (10.0f + 40.0f * (float)k) * scale;
        int coloured = count_in(pic, x, 30.0f * scale, x + 30.0f * scale, 70.0f * scale, colourful);
        EXPECT_GT(coloured, 40) << "cluster " << k << " in frame " << frame;
    }
    EXPECT_EQ(launcher_fonts_build_count() - builds_before, 1);
    EXPECT_EQ(emoji_glyph_cache_count(), 10);
}

TEST_F(EmojiGl, AtForcedScaleTwoTheBitmapIsTwiceAsTall)
{
    start();
    std::string grin = sub("\xF0\x9F\x98\x80");
    EXPECT_EQ(grin, "\xF0\x9F\x98\x80"); // no size before the first build
    fonts();
    grin = sub("\xF0\x9F\x98\x80");
    auto tall_rows = [&](const picture &pic) {
        int rows = 0;
        for (int y = 0; y < pic.h; ++y)
            rows += count_in(pic, 0, (float)y, (float)pic.w, (float)y + 1, yellow) > 0;
        return rows;
    };
    begin();
    text_at(20, 20, grin);
    int rows_at_one = tall_rows(end());
    emoji_cache_entry_info one{};
    ASSERT_TRUE(emoji_glyph_cache_entry(0, &one));
    int h1 = one.height;
    EXPECT_EQ(h1, 18);

    ::setenv("ZOV_FORCE_SCALE", "2", 1);
    begin();
    text_at(20, 20, grin);
    const ImFontGlyph *g = ImGui::GetFontBaked()->FindGlyph(0xF0000);
    int rows_at_two = tall_rows(end());
    EXPECT_EQ(p.ui_scale, 2.0f);
    emoji_cache_entry_info two{};
    ASSERT_TRUE(emoji_glyph_cache_entry(0, &two));
    EXPECT_EQ(two.height, 2 * h1);
    EXPECT_EQ(emoji_glyph_cache_pixel_size(), 36);
    // Drawn at the logical size: the glyph is as tall as before in units and
    // twice as tall on the screen.
    ASSERT_NE(g, nullptr);
    EXPECT_NEAR(g->Y1 - g->Y0, (float)h1, 0.01f);
    EXPECT_NEAR(rows_at_two, 2 * rows_at_one, 3);
}

// Japanese text (a ROM's internal title, a player's name) is drawn from the
// Japanese subset font: each character in its own cell, compared with a
// kanji the subset leaves out, which Dear ImGui draws as its fallback glyph.
// Built without that font, the same characters all match the fallback, which
// is what this check tells apart.
TEST_F(EmojiGl, JapaneseTextDrawsItsOwnGlyphsNotTheMissingGlyph)
{
    ASSERT_TRUE(std::filesystem::exists(asset("NotoSansJP-Subset.ttf")))
        << "the build has no Japanese font: scripts/setup.sh makes it from fonts-noto-cjk";
    start();
    const std::vector<std::string> chars = {
        "\xE3\x82\xAF", "\xE3\x82\xA2", "\xE3\x83\xBC", "\xE3\x83\x8D", "\xE3\x83\xAB", // クアーネル
        "\xE5\x8C\x97", "\xE3\x81\xAE", "\xE5\xA1\x94", "\xE3\x81\xA7", "\xE5\x8F\xA4", // 北の塔で古
        "\xE3\x81\x84", "\xE5\x9C\xB0", "\xE5\x9B\xB3", "\xE3\x82\x92", "\xE8\xA6\x8B", // い地図を見
        "\xEF\xBC\xA1",                                                                  // full-width Ａ
    };
    const std::string missing = "\xE9\xBE\x98"; // 龘, outside the everyday kanji
    const float cell = 26.0f, top = 20.0f;
    using mask = std::vector<bool>;
    // One frame: the characters and the missing one (last), each cell's ink
    // as a mask; every cell lies inside the window.
    ASSERT_LT(10.0f + cell * (float)(chars.size() + 1), 480.0f);
    auto draw_cells = [&]() {
        begin();
        for (size_t i = 0; i <= chars.size(); ++i)
            text_at(10.0f + cell * (float)i, top, i < chars.size() ? chars[i] : missing);
        picture pic = end();
        const float scale = (float)p.pixel_width / (float)p.logical_width;
        const int side = (int)(cell * scale);
        std::vector<mask> masks;
        for (size_t i = 0; i <= chars.size(); ++i) {
            mask m((size_t)side * side);
            const int x0 = (int)((10.0f + cell * (float)i) * scale), y0 = (int)((top - 4.0f) * scale);
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    if (x0 + x < pic.w && y0 + y < pic.h)
                        m[(size_t)y * side + x] = sum_of(pic.at(x0 + x, y0 + y)) > 150;
            masks.push_back(m);
        }
        return masks;
    };
    auto ink = [](const mask &m) { return (int)std::count(m.begin(), m.end(), true); };
    auto differ = [](const mask &a, const mask &b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); ++i)
            n += a[i] != b[i];
        return n;
    };

    std::vector<mask> with_font = draw_cells();
    const mask &fallback = with_font.back();
    for (size_t i = 0; i < chars.size(); ++i) {
        SCOPED_TRACE("character " + std::to_string(i) + " " + chars[i]);
        EXPECT_GT(ink(with_font[i]), 6); // ー is one thin stroke
        EXPECT_GT(differ(with_font[i], fallback), std::max(ink(fallback), ink(with_font[i])) / 3);
    }
    // Distinct characters have distinct shapes (ク and ア, 塔 and 地).
    EXPECT_GT(differ(with_font[0], with_font[1]), 20);
    EXPECT_GT(differ(with_font[7], with_font[11]), 20);

    launcher_fonts_build(&theme, p.ui_scale, asset("LatoLatin-Regular.ttf").c_str(), "",
                         asset("NotoSansSymbols2-Regular.ttf").c_str(), asset("OpenMoji-black-glyf.ttf").c_str());
    std::vector<mask> without = draw_cells();
    for (size_t i = 0; i < chars.size(); ++i)
        EXPECT_EQ(differ(without[i], without.back()), 0) << "character " << i << " without the font";
}

} // namespace
