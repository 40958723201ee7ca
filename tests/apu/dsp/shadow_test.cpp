// The shadow renderer's check: windows of 65536 samples, verdicts, engaging
// after a run of good ones and dropping back to the canonical output, with
// one report, after three bad ones.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apu/dsp/dsp.h"
#include "apu/dsp/shadow.h"

namespace {

constexpr int kWindow = 64 * 1024;

class Shadow : public ::testing::Test {
protected:
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
    dsp_state *d = nullptr;
    dsp_shadow_state s{};

    void SetUp() override
    {
        d = dsp_new(ram.data());
        dsp_shadow_init(&s, 1);
    }
    void TearDown() override { dsp_delete(d); }

    // One voice holding a flat sample under a slowly swelling envelope;
    // returns what the shadow renders for sample i.
    int swell(int i)
    {
        dsp_voice &v = d->voice[0];
        for (int16_t &x : v.buf)
            x = 8000;
        v.counter = 0;
        v.level = static_cast<uint16_t>(1024 + 900 * std::sin(i * 6.2831853 / 16384));
        v.vol_l = v.vol_r = 64;
        d->g.mvol_l = d->g.mvol_r = 127;
        float l, r;
        dsp_shadow_render(&s, d, &l, &r);
        return static_cast<int>(l);
    }
};

TEST_F(Shadow, SilentPassageGivesNoVerdictAndStartsANewWindow)
{
    float c = -2, r = -2;
    for (int i = 0; i < kWindow; i++)
        EXPECT_FALSE(dsp_shadow_measure(&s, 0.001f, 0.001f, 0.001f, 0.001f, &c, &r)) << i;
    EXPECT_EQ(s.points, 0u);
    EXPECT_EQ(c, -2); // untouched
    // The next window counts from scratch: a loud one is judged only at its end.
    int verdicts = 0, last = 0;
    for (int i = 0; i < kWindow; i++) {
        const float x = 0.3f + 0.2f * std::sin(i * 6.2831853f / 20000);
        last = dsp_shadow_verdict(&s, x, x, x, x);
        verdicts += last != 0;
    }
    EXPECT_EQ(verdicts, 1);
    EXPECT_EQ(last, 1);
    EXPECT_NEAR(s.last_correlation, 1.0f, 1e-4);
}

TEST_F(Shadow, ConstantCanonicalEnvelopeCorrelatesFully)
{
    // Followers already settled, so every stored point is the same.
    for (float &f : s.follow)
        f = 0.5f;
    s.follow[2] = s.follow[3] = 0.45f;
    float c = 0, r = 0;
    bool evaluated = false;
    for (int i = 0; i < kWindow; i++)
        evaluated = dsp_shadow_measure(&s, 0.5f, -0.5f, 0.45f, 0.45f, &c, &r);
    ASSERT_TRUE(evaluated);
    EXPECT_EQ(c, 1.0f);
    EXPECT_NEAR(r, 0.9f, 1e-4);
}

TEST_F(Shadow, LevelsOutOfRangeCalibrateTheGainOnce)
{
    for (float &f : s.follow)
        f = 0.5f;
    // The shadow runs at half the canonical level: three matching ratios set
    // the gain to 2, with no verdict meanwhile; a fourth window is judged.
    float sl = 0.25f;
    s.follow[2] = s.follow[3] = sl;
    int verdict = -1;
    for (int w = 0; w < 3; w++)
        for (int i = 0; i < kWindow; i++)
            verdict = dsp_shadow_verdict(&s, 0.5f, 0.5f, sl, sl);
    EXPECT_EQ(verdict, 0);
    EXPECT_TRUE(s.calibrated);
    EXPECT_NEAR(s.level_gain, 2.0f, 1e-3);
    for (int i = 0; i < kWindow; i++)
        verdict = dsp_shadow_verdict(&s, 0.5f, 0.5f, sl, sl);
    EXPECT_EQ(verdict, 2); // the caller's values are not rescaled by the gain
    EXPECT_FALSE(s.low_correlation);
}

TEST_F(Shadow, ThirdBadVerdictDisengagesWithOneReport)
{
    int out_l = 0, out_r = 0;

    // Without a context, or disabled, the canonical values pass through.
    dsp_shadow_check(nullptr, d, 123, -45, &out_l, &out_r);
    EXPECT_EQ(out_l, 123);
    EXPECT_EQ(out_r, -45);
    s.enabled = 0;
    dsp_shadow_check(&s, d, 1000, 1000, &out_l, &out_r);
    EXPECT_EQ(out_l, 1000);
    s.enabled = 1;

    // A window in which the shadow follows engages it (one good verdict
    // required); from then on its values are heard.
    int i = 0;
    for (; i < kWindow && !s.engaged; i++) {
        const int x = swell(i);
        dsp_shadow_check(&s, d, x, x, &out_l, &out_r);
    }
    ASSERT_TRUE(s.engaged);
    EXPECT_EQ(i, kWindow);
    int x = swell(i++);
    dsp_shadow_check(&s, d, x + 500, x + 500, &out_l, &out_r);
    EXPECT_EQ(out_l, x);

    // Canonical output seven times louder: bad verdicts, no calibration
    // (ratio below 0.2). The third one drops the shadow at once.
    testing::internal::CaptureStderr();
    int dropped_at = -1;
    for (int k = 0; k < 3 * kWindow; k++, i++) {
        x = swell(i);
        dsp_shadow_check(&s, d, 7 * x, 7 * x, &out_l, &out_r);
        if (!s.engaged) {
            dropped_at = k;
            break;
        }
        ASSERT_EQ(out_l, x) << k;
    }
    EXPECT_EQ(out_l, 7 * x);
    EXPECT_EQ(out_r, 7 * x);
    for (int k = 0; k < 10; k++, i++) {
        x = swell(i);
        dsp_shadow_check(&s, d, 7 * x, 7 * x, &out_l, &out_r);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // The sample checked right after engaging opened the next window, so
    // the first bad window closes two samples into the loud run's end of
    // window; two more windows follow.
    EXPECT_EQ(dropped_at, 3 * kWindow - 2);
    const std::string line = "[audio] SNES S-DSP shadow DEGRADED: shadow/canon correlation ";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << "reported twice";
    EXPECT_NE(err.find("(driver variant or unsupported feature)"), std::string::npos);
    EXPECT_EQ(s.degradations, 1u);
    EXPECT_EQ(s.required_good, 2u);
    EXPECT_EQ(s.failure_streak, 0u);
    EXPECT_EQ(s.good_streak, 0u);
    EXPECT_FALSE(s.low_correlation);
}

} // namespace
