// The title's own descriptor runs its game on the interpreter floor: the
// console's reset (what the Reset hotkey and the script's reset call) starts
// that game again from its reset vector, and its picture comes back.
#include "tests/roms/rom_support.h"

#include <algorithm>

#include "core/machine/state.h"
#include "host/host.h"
#include "ppu/ppu.h"

namespace {

TEST(TitleReset, AConsoleResetStartsTheTitlesGameAgain)
{
    std::vector<uint8_t> rom;
    if (!read_whole(rom_path("peterlemon/HelloWorld/HelloWorld.sfc"), rom))
        GTEST_SKIP() << "test ROM not found: HelloWorld";
    const game_info *title = vendrel_title_descriptor.game_info;
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(title->run_frame && title->draw);
    snes_attach_game_info(title);
    ASSERT_NE(SnesInit(rom.data(), rom.size()), 0u) << floor_game_error();
    // The title's draw renders into whatever output the host set up.
    std::vector<uint32_t> pixels(256 * 240, 0);
    ppu_set_output(g_ppu, pixels.data(), 256 * 4, 0);
    auto run = [&](int frames) {
        for (int i = 0; i < frames; i++) {
            snes_run_frame(0);
            title->draw();
        }
    };
    run(60);
    const std::vector<uint32_t> before = pixels;
    EXPECT_NE(std::count(before.begin(), before.begin() + 256 * 224, before[0]), 256 * 224)
        << "HelloWorld's text is on the screen";

    snes_reset(1);
    EXPECT_EQ(snes_frame_counter(), 0u);
    run(60);
    EXPECT_TRUE(pixels == before) << "the picture before the reset comes back after it";

    ppu_set_output(g_ppu, nullptr, 0, 0);
    snes_attach_game_info(&floor_game_info);
}

} // namespace
