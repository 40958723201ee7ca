// The machine's render-skip flag: a frame run with it set draws no picture
// (the one before stays), and the machine goes on exactly as it does with
// the flag clear: work RAM with what the guest read back from the PPU,
// registers, the PPU's latches and flags, sound. Checked on a full screen of
// layers, sprites past both limits, HDMA, mosaic and Mode 7, with both
// renderers, against the same frames run with the flag clear.
#include "tests/savestate/state_support.h"

#include "base/hash/hash.h"
#include "core/floor/floor.h"
#include "core/machine/machine.h"
#include "ppu/ppu.h"
#include "tests/savestate/layers_rom.h"

namespace {

struct frame_seen {
    uint32_t machine; // CRC-32 of the whole snapshot: state image and runtime block
    uint32_t picture;
    uint32_t samples; // the S-DSP output ring's write index
};

class RenderSkip : public ::testing::TestWithParam<uint32_t> {
protected:
    // The title's draw as floor_play and this title have it: the floor's
    // routine into the output the host set up.
    game_info info = floor_game_info;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(256 * 240, 0);
    std::vector<uint8_t> snap;

    void SetUp() override
    {
        info.draw = interp_floor_render_frame;
        start_game(&info, layers_rom(), 0);
        ppu_set_output(g_ppu, pixels.data(), 256 * 4, GetParam());
    }
    void TearDown() override
    {
        g_snes->render_skip = 0;
        ppu_set_output(g_ppu, nullptr, 0, 0);
        snes_attach_game_info(&floor_game_info);
    }

    uint32_t machine_crc()
    {
        snap.resize(snapshot_size());
        const uint64_t n = snapshot_save(snap.data(), snap.size());
        EXPECT_GT(n, 0u);
        return crc32_buffer(snap.data(), (size_t)n);
    }

    // Frames as the host runs them: the guest's frame, then the draw with
    // the flag as skip(i) says.
    template <typename Skip> std::vector<frame_seen> run(int frames, Skip skip)
    {
        std::vector<frame_seen> seen;
        for (int i = 0; i < frames; i++) {
            snes_run_frame(0);
            g_snes->render_skip = skip(i) ? 1 : 0;
            info.draw();
            seen.push_back({machine_crc(), crc32_buffer(pixels.data(), 256u * 224u * 4u), snes_dsp_sample_index_get()});
        }
        g_snes->render_skip = 0;
        return seen;
    }
};

TEST_P(RenderSkip, ASkippedFrameLeavesThePictureAndTheMachineGoesOnAsWithoutTheFlag)
{
    run(10, [](int) { return false; }); // the start-up and its first pictures
    std::vector<uint8_t> start(snapshot_size());
    const uint64_t length = snapshot_save(start.data(), start.size());
    ASSERT_GT(length, 0u);
    const std::vector<uint32_t> picture_at_start = pixels;
    const uint32_t samples_at_start = snes_dsp_sample_index_get();
    // 140 frames: Mode 1, then Mode 7 from the count's 64th frame on, and
    // back to Mode 1.
    const int frames = 140;
    const std::vector<frame_seen> drawn = run(frames, [](int) { return false; });
    // The guest saw the sprites go past both limits, and its frames were not
    // all one picture.
    int overflowing = 0;
    for (int n = 0; n < 256; n++)
        overflowing += (g_ram[0x0100 + n] & 0xC0) == 0xC0;
    EXPECT_GT(overflowing, 100) << "STAT77 with range and time over, as the NMI logged it";
    EXPECT_NE(drawn.front().picture, drawn.back().picture);
    const std::vector<uint8_t> ram_drawn(g_ram, g_ram + SNES_WRAM_SIZE);

    // Back to the start, the sound ring's write position too (a snapshot
    // leaves it to its taker, as run-ahead does).
    ASSERT_EQ(snapshot_load(start.data(), length), 1) << savestate_last_error();
    snes_dsp_sample_index_set(samples_at_start);
    pixels = picture_at_start;
    // Turbo's pattern (one drawn in sixteen), then run-ahead's (two hidden,
    // one drawn), then long runs of either.
    auto skip = [](int i) { return i < 48 ? i % 16 != 15 : i < 96 ? i % 3 != 2 : (i / 11) % 2 == 0; };
    uint32_t shown = crc32_buffer(pixels.data(), 256u * 224u * 4u);
    const std::vector<frame_seen> skipped = run(frames, skip);
    for (int i = 0; i < frames; i++) {
        SCOPED_TRACE("frame " + std::to_string(i) + (skip(i) ? " skipped" : " drawn"));
        EXPECT_EQ(skipped[i].machine, drawn[i].machine);
        EXPECT_EQ(skipped[i].samples, drawn[i].samples);
        if (skip(i)) {
            EXPECT_EQ(skipped[i].picture, shown) << "the picture stays as it was";
        } else {
            EXPECT_EQ(skipped[i].picture, drawn[i].picture);
            shown = skipped[i].picture;
        }
        if (skipped[i].machine != drawn[i].machine)
            break;
    }
    EXPECT_TRUE(std::equal(ram_drawn.begin(), ram_drawn.end(), g_ram));
}

INSTANTIATE_TEST_SUITE_P(Renderers, RenderSkip, ::testing::Values(0u, PPU_RENDER_NEW_RENDERER),
                         [](const ::testing::TestParamInfo<uint32_t> &p) {
                             return p.param ? std::string("LayerRenderer") : std::string("PixelRenderer");
                         });

} // namespace
