// VENDREL_LAYER_MASK, read once at the first output call of the process.
#include <cstdlib>

#include "tests/ppu/render/png_writer.h"
#include "tests/ppu/render/scenes.h"

namespace {

// Earlier tests of the program have made output calls, and later ones draw
// every layer: the switch is read anew for this test and forgotten after.
class PpuLayerMask : public ::testing::Test {
protected:
    void SetUp() override { ppu_layer_mask_reload_for_test(); }
    void TearDown() override
    {
        unsetenv("VENDREL_LAYER_MASK");
        ppu_layer_mask_reload_for_test();
    }
};

} // namespace

TEST_F(PpuLayerMask, SpritesAndBackdropOnly)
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
