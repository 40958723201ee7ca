// VENDREL_LAYER_MASK, read once at the first output call of the process.
#include <cstdlib>

#include "tests/ppu/render/png_writer.h"
#include "tests/ppu/render/scenes.h"

TEST(PpuLayerMask, SpritesAndBackdropOnly)
{
    setenv("VENDREL_LAYER_MASK", "0x10", 1);
    render_ppu p;
    EXPECT_EQ(ppu_layer_mask(), 0x10);
    mode1_scene(p);
    p.render();
    EXPECT_EQ(p.at(12, 85), rgb5(31, 31, 31)); // sprite
    EXPECT_EQ(p.at(1, 10), rgb5(4, 4, 4));     // backdrop instead of BG2
    render_ppu q(0);
    mode1_scene(q);
    q.render();
    EXPECT_EQ(q.screen(), p.screen());
    // Read once: a later change is not seen.
    setenv("VENDREL_LAYER_MASK", "0", 1);
    render_ppu r;
    EXPECT_EQ(ppu_layer_mask(), 0x10);
}
