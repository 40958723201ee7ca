// audio_pull_dsp: priming, fades, underruns and resampling a tone.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "apu/audio/audio.h"
#include "core/snes.h"

namespace {

class AudioPull : public ::testing::Test {
protected:
    void SetUp() override
    {
        ram.assign(65536, 0);
        d = dsp_new(ram.data());
        audio_output_reset();
        // A fresh reset starts with the fade-out of the held frame pending;
        // let it run out.
        std::vector<int16_t> out(2 * 64);
        audio_pull_dsp(d, out.data(), 64);
        snes_set_audio_output_rate(32040);
    }
    void TearDown() override { dsp_delete(d); }
    void fill(uint32_t n, int16_t v = 1000)
    {
        for (uint32_t i = 0; i < n; i++)
            dsp_ring_put(d, v, -v);
    }
    std::vector<uint8_t> ram;
    dsp_state *d = nullptr;
};

TEST_F(AudioPull, PrimingNeedsTwoThousandOneHundredThirtySixFrames)
{
    fill(2135);
    std::vector<int16_t> out(2 * 256, 7);
    audio_pull_dsp(d, out.data(), 256);
    EXPECT_TRUE(audio_resampler_get()->priming);
    for (int16_t s : out)
        ASSERT_EQ(s, 0);
    EXPECT_EQ(dsp_ring_fill(d), 2135u);

    fill(1);
    audio_pull_dsp(d, out.data(), 256);
    EXPECT_FALSE(audio_resampler_get()->priming);
    // Step 1.0 at 32,040 Hz with the fill at its target: N frames consumed.
    EXPECT_EQ(dsp_ring_fill(d), 2136u - 256u);
    EXPECT_EQ(audio_resampler_get()->frac, 0.0);
    // Fade-in: silent first frame, full level on the 65th.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2 * 32], 1000 * 32 / 64);
    EXPECT_EQ(out[2 * 64], 1000);
    EXPECT_EQ(out[2 * 64 + 1], -1000);
}

TEST_F(AudioPull, RateCorrectionClampsAndUnderrunFadesOut)
{
    fill(8000);
    std::vector<int16_t> out(2 * 100);
    audio_pull_dsp(d, out.data(), 100);
    // Far above the target: 1.005 x nominal, so 100 frames take 100.5.
    EXPECT_EQ(dsp_ring_fill(d), 8000u - 100u);
    EXPECT_NEAR(audio_resampler_get()->frac, 0.5, 1e-9);

    // Drain to one frame: h = 0, the whole block is the fade-out.
    dsp_ring_consume(d, dsp_ring_fill(d) - 1);
    audio_pull_dsp(d, out.data(), 100);
    EXPECT_TRUE(audio_resampler_get()->priming);
    EXPECT_EQ(out[0], 1000 * 63 / 64);
    EXPECT_EQ(out[2 * 63], 0);
    EXPECT_EQ(out[2 * 99], 0);
    // Priming again needs 2,136 frames (one is left) and a finished fade.
    fill(2134);
    audio_pull_dsp(d, out.data(), 100);
    EXPECT_TRUE(audio_resampler_get()->priming);
    fill(1);
    audio_pull_dsp(d, out.data(), 100);
    EXPECT_FALSE(audio_resampler_get()->priming);
}

// A 1 kHz tone at 32,040 Hz resampled to the device rate keeps its pitch
// within the rate correction's half percent and its level.
TEST_F(AudioPull, OneKilohertzToneAtDeviceRates)
{
    for (double rate : {44100.0, 48000.0}) {
        dsp_reset(d);
        audio_output_reset();
        std::vector<int16_t> out(2 * 512);
        audio_pull_dsp(d, out.data(), 64);
        snes_set_audio_output_rate(rate);
        uint64_t t = 0;
        auto produce = [&](uint32_t n) {
            for (uint32_t i = 0; i < n; i++, t++) {
                const int16_t v = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 1000.0 * t / 32040.0)));
                dsp_ring_put(d, v, v);
            }
        };
        produce(2136);
        std::vector<int16_t> heard;
        for (int block = 0; block < 200; block++) {
            audio_pull_dsp(d, out.data(), 512);
            if (block >= 4)
                heard.insert(heard.end(), out.begin(), out.end());
            // Keep the producer at the nominal pace.
            const uint32_t want = static_cast<uint32_t>(512 * 32040.0 / rate + 0.5);
            produce(want);
        }
        int crossings = 0, peak = 0;
        for (size_t i = 2; i < heard.size(); i += 2) {
            if (heard[i - 2] < 0 && heard[i] >= 0)
                crossings++;
            peak = std::max(peak, std::abs(static_cast<int>(heard[i])));
        }
        const double seconds = (heard.size() / 2) / rate;
        const double freq = crossings / seconds;
        EXPECT_NEAR(freq, 1000.0, 1000.0 * 0.006) << rate;
        EXPECT_GT(peak, 15500) << rate;
        EXPECT_LE(peak, 16000) << rate;
    }
    snes_set_audio_output_rate(32040);
}

TEST(AudioVoices, LoopRestartsAtStartAndBadInputLeavesTheBlock)
{
    std::vector<int16_t> data(100);
    for (int i = 0; i < 100; i++)
        data[i] = static_cast<int16_t>(i * 100);
    sample_slots[0] = {data.data(), 100, 32000, 1};
    audio_voices_reset();
    sample_voices[0] = {1, static_cast<uint64_t>(15) << 32, 100, 1024 * 50, 1, 10, 20};
    std::vector<int16_t> out(2, 0);
    audio_mix_voices(out.data(), 1, 32000, 2);
    EXPECT_EQ(out[0], 1500);
    // The step of 50 frames jumps far past the loop end: exactly the start.
    EXPECT_EQ(sample_voices[0].position, static_cast<uint64_t>(10) << 32);

    std::vector<int16_t> keep = {5, 6};
    audio_mix_voices(keep.data(), 1, 7999, 2);
    audio_mix_voices(keep.data(), 1, 32000, 3);
    EXPECT_EQ(keep, (std::vector<int16_t>{5, 6}));
    audio_voices_reset();
}

// A stereo slot into mono output averages its channels; volume scales with
// truncation, the last frame is taken unchanged, the sum clamps, and running
// off the end stops the voice.
TEST(AudioVoices, StereoSlotMonoOutputVolumeAndEnd)
{
    const int16_t data[] = {1001, -3, 2001, 997};
    sample_slots[1] = {data, 2, 32000, 2};
    audio_voices_reset();
    sample_voices[3] = {2, UINT64_C(0x80000000), 50, 0, 0, 0, 0};
    int16_t mono[2] = {10, 0};
    audio_mix_voices(mono, 2, 32000, 1);
    EXPECT_EQ(mono[0], 10 + (497 + 1501) / 2 * 50 / 100);
    EXPECT_EQ(mono[1], (997 + 2001) / 2 * 50 / 100);
    EXPECT_EQ(sample_voices[3].slot, 0);

    sample_voices[3] = {2, 0, 200, 1024, 0, 0, 0};
    int16_t stereo[2] = {32000, -32000};
    audio_mix_voices(stereo, 1, 32000, 2);
    EXPECT_EQ(stereo[0], 32767);
    EXPECT_EQ(stereo[1], -32000 - 6);
    EXPECT_EQ(sample_voices[3].position, UINT64_C(1) << 32);
    audio_voices_reset();
    sample_slots[1] = {};
}

} // namespace
