// The machine's validation pass over loaded state images.
#include "core/machine/state.h"
#include "apu/apu.h"
#include "apu/dsp/dsp.h"

#include <gtest/gtest.h>

#include <vector>

TEST(StateStreams, ValidationChecksTheDspClockBlock)
{
    std::vector<uint8_t> block(588, 0);
    state_stream_memory_driver v;
    // The validation stream takes a null target: it checks the bytes it passes over and copies
    // nothing. A block of zeros is valid.
    state_stream_validate_init(&v, block.data(), block.size(), 0);
    v.stream.transfer(&v.stream, nullptr, 588);
    EXPECT_FALSE(state_stream_failed(&v.stream));

    // Values on both sides of each limit: 31 passes and 32 fails at 128, 7 passes and 8 fails at
    // 230. From 255 on, records lie 44 bytes apart; the last row tests the one at 255 + 308 = 563.
    struct row {
        size_t offset;
        uint8_t value;
        bool ok;
    } rows[] = {{128, 31, true}, {128, 32, false}, {230, 7, true}, {230, 8, false},
                {255, 4, true}, {255, 8, true}, {255, 5, false}, {255 + 44 * 7, 9, false}};
    for (const row &r : rows) {
        std::vector<uint8_t> b(588, 0);
        b[r.offset] = r.value;
        // Setting the stream up again also clears the failure of the row before.
        state_stream_validate_init(&v, b.data(), b.size(), 0);
        v.stream.transfer(&v.stream, nullptr, 588);
        EXPECT_EQ(!state_stream_failed(&v.stream), r.ok) << r.offset << "=" << int(r.value);
    }
    // Eleven bytes asked of ten: this fails on length, as every value is a valid zero.
    state_stream_validate_init(&v, block.data(), 10, 0);
    v.stream.transfer(&v.stream, nullptr, 11);
    EXPECT_TRUE(state_stream_failed(&v.stream));
}

// The S-DSP hands its whole version-11 block over in one transfer, with the
// per-clock block at its end: the validation pass must still look into it.
TEST(StateStreams, ValidationChecksTheDspClockBlockInsideTheDspBlock)
{
    std::vector<uint8_t> ram(65536, 0);
    dsp_state *dsp = dsp_new(ram.data());
    ASSERT_NE(dsp, nullptr);
    snes_set_state_version(11);
    std::vector<uint8_t> image(DSP_BLOCK_V11 + 16, 0);
    state_stream_memory_driver w;
    state_stream_memory_init(&w, image.data(), image.size(), 0, 1);
    dsp_serialize(dsp, &w.stream);
    ASSERT_FALSE(state_stream_failed(&w.stream));
    ASSERT_EQ(w.ctx.position, (uint64_t)DSP_BLOCK_V11);

    // The clock block ends the image, so the offsets of the test above apply from here.
    const size_t clock_at = DSP_BLOCK_V11 - DSP_CLOCK_STATE_BYTES;
    struct row {
        size_t offset;
        uint8_t value;
        bool ok;
    } rows[] = {{0, 0, true}, {128, 32, false}, {230, 8, false}, {255, 2, false}, {255 + 44 * 3, 12, false},
                {255 + 44 * 7, 8, true}};
    // Offset 0 marks the row that leaves the saved image unchanged, which must pass.
    for (const row &r : rows) {
        std::vector<uint8_t> b = image;
        if (r.offset)
            b[clock_at + r.offset] = r.value;
        state_stream_memory_driver v;
        state_stream_validate_init(&v, b.data(), b.size(), 0);
        dsp_serialize(dsp, &v.stream);
        EXPECT_EQ(!state_stream_failed(&v.stream), r.ok) << r.offset << "=" << int(r.value);
    }
    dsp_delete(dsp);
}
