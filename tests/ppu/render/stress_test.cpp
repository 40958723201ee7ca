// Every register at random, every mode, odd margins, both renderers: rows
// are written exactly over 256 + 2 x margin pixels and nothing else.
#include "tests/ppu/render/png_writer.h"
#include "tests/ppu/render/scenes.h"

namespace {

// Rows 0 .. 238 reach exactly 256 + 2 x margin pixels; row 239 is untouched.
::testing::AssertionResult rows_written_exactly(const render_ppu &p, int margin)
{
    const int width = 256 + 2 * margin;
    for (int row = 0; row < 239; row++) {
        if (p.frame[row * 800 + width - 1] == 0xDEADBEEFu)
            return ::testing::AssertionFailure() << "row " << row << " stops short";
        if (width < 800 && p.frame[row * 800 + width] != 0xDEADBEEFu)
            return ::testing::AssertionFailure() << "row " << row << " runs over";
    }
    if (p.frame[239 * 800] != 0xDEADBEEFu)
        return ::testing::AssertionFailure() << "row 239 written";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(PpuStress, RandomRegistersStayInsideTheRow)
{
    for (int mode = 0; mode < 8; mode++) {
        for (int margin : {0, 17, 272}) {
            for (uint32_t flags : {0u, PPU_RENDER_NEW_RENDERER, PPU_RENDER_NEW_RENDERER | PPU_RENDER_NO_SPRITE_LIMITS}) {
                render_ppu p(flags, margin);
                random_scene(p, mode, static_cast<uint32_t>(mode * 31 + margin));
                scene_rng g{static_cast<uint32_t>(mode * 7 + margin + 1)};
                // What the shared scenes leave out: mosaic, direct colour,
                // interlace, pseudo hi-res, EXTBG, overscan, priority rotation.
                p.w(0x2106, g.byte());
                p.w(0x2130, g.byte());
                p.w(0x2133, g.byte());
                p.w(0x2105, static_cast<uint8_t>((g.byte() & 0xF8) | mode));
                p.w(0x2102, g.byte());
                p.w(0x2103, g.byte());
                p.w(0x2100, static_cast<uint8_t>(g.byte() & 0x0F));
                p.render(239);
                ASSERT_TRUE(rows_written_exactly(p, margin)) << "mode " << mode << " margin " << margin;
            }
        }
    }
}

// A title's policy fields at random (HUD, layer and sprite fields alike),
// with a margin hook so the crops count: still exactly the row.
TEST(PpuStress, RandomPoliciesStayInsideTheRow)
{
    for (int mode : {0, 1, 2, 3, 7}) {
        for (int margin : {0, 17, 64, 272}) {
            for (uint32_t flags : {0u, PPU_RENDER_NEW_RENDERER}) {
                render_ppu p(flags, margin);
                random_scene(p, mode, static_cast<uint32_t>(mode * 13 + margin));
                scene_rng g{static_cast<uint32_t>(mode * 5 + margin + 3)};
                uint8_t *first = &p->ws_hud_control;
                uint8_t *end = reinterpret_cast<uint8_t *>(&p->ws_obj_right_mask) + sizeof p->ws_obj_right_mask;
                for (uint8_t *b = first; b < end; b++)
                    *b = g.byte();
                if (g.byte() & 1)
                    p->margin_hook = [](ppu_state *, int, int, void *) {};
                p.render(239);
                ASSERT_TRUE(rows_written_exactly(p, margin)) << "mode " << mode << " margin " << margin;
            }
        }
    }
}
