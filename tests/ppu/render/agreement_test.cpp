// The two renderers agree on every mode both draw, and widescreen margins
// leave the 256 screen columns as they are.
#include "tests/ppu/render/png_writer.h"
#include "tests/ppu/render/scenes.h"

namespace {

std::vector<uint32_t> draw(int mode, uint32_t seed, uint32_t flags, int margin)
{
    render_ppu p(flags, margin);
    random_scene(p, mode, seed);
    p.render();
    return p.screen();
}

void report_first_difference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b,
                             const char *what, int mode, uint32_t seed)
{
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i] != b[i]) {
            ADD_FAILURE() << what << ": mode " << mode << " seed " << seed << " first differs at x "
                          << i % 256 << " row " << i / 256 << std::hex << ": " << a[i] << " vs "
                          << b[i];
            std::string dir = test_folders::made_in_build(std::filesystem::path("ppu_golden") / test_folders::test_name()).string();
            std::string stem = dir + "/" + what + "_m" + std::to_string(mode) + "_s" + std::to_string(seed);
            render_write_png(stem + "_a.png", a.data(), 256, 224, 256);
            render_write_png(stem + "_b.png", b.data(), 256, 224, 256);
            return;
        }
    }
}

} // namespace

TEST(PpuRenderers, LayerAndPerPixelAgreeOnSharedModes)
{
    for (int mode : {0, 1, 2, 3, 7}) {
        for (uint32_t seed = 1; seed <= 6; seed++) {
            auto layers = draw(mode, seed, PPU_RENDER_NEW_RENDERER, 0);
            auto pixels = draw(mode, seed, 0, 0);
            if (layers != pixels)
                report_first_difference(layers, pixels, "agree", mode, seed);
        }
    }
}

TEST(PpuRenderers, MarginsKeepTheScreenColumns)
{
    struct {
        int mode;
        uint32_t flags;
    } cases[] = {
        {0, PPU_RENDER_NEW_RENDERER}, {1, PPU_RENDER_NEW_RENDERER}, {2, PPU_RENDER_NEW_RENDERER},
        {3, PPU_RENDER_NEW_RENDERER}, {7, PPU_RENDER_NEW_RENDERER}, {5, PPU_RENDER_NEW_RENDERER},
        {1, 0},
    };
    for (auto &c : cases) {
        for (uint32_t seed = 1; seed <= 3; seed++) {
            auto plain = draw(c.mode, seed, c.flags, 0);
            for (int margin : {64, 272}) {
                auto wide = draw(c.mode, seed, c.flags, margin);
                if (plain != wide)
                    report_first_difference(plain, wide, "margin", c.mode, seed);
            }
        }
    }
}

TEST(PpuRenderers, MarginRowLayout)
{
    // With margin 0 exactly 256 pixels of a row are written.
    render_ppu p;
    mode1_scene(p);
    p.render();
    EXPECT_NE(p.frame[10 * 800 + 255], 0xDEADBEEFu);
    EXPECT_EQ(p.frame[10 * 800 + 256], 0xDEADBEEFu);
    // With a margin, BG1 and BG2 fill it from their tilemaps and BG3 does not.
    render_ppu q(PPU_RENDER_NEW_RENDERER, 64);
    mode1_scene(q);
    q.render();
    EXPECT_EQ(q.at(-64 + 1, 10), rgb5(0, 20, 10)); // BG2 band D wraps into the left margin
    EXPECT_EQ(q.at(256 + 62, 10), q.at(62, 10)); // plane column 318 = 62
    EXPECT_EQ(q.frame[10 * 800 + 384], 0xDEADBEEFu);
    // The left margin's band (map columns 24-31) has no BG3.
    EXPECT_NE(q.at(-60, 45), rgb5(0, 0, 31));
}
