// The shadow renderer and the check that decides whether to trust it.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "apu/dsp/shadow.h"

namespace {

constexpr int kLags = 29;     // 0, 2, ..., 56 points
// The first point equals the largest lag, so kFirst - j goes down to index 0 and no further.
constexpr int kFirst = 56;    // canonical points 56..1023
constexpr int kSpan = 1024 - kFirst;

// Both series are one channel of interleaved pairs, hence the index 2 * i. A series with almost no
// variance would divide by nearly zero: it returns 0 with counted false, and the caller leaves
// that channel out. n must be above zero.
float pearson(const float *a, const float *b, int stride_a_ch, int n, bool *counted)
{
    (void)stride_a_ch;
    double ma = 0, mb = 0;
    for (int i = 0; i < n; i++) {
        ma += a[2 * i];
        mb += b[2 * i];
    }
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (int i = 0; i < n; i++) {
        const double x = a[2 * i] - ma, y = b[2 * i] - mb;
        sab += x * y;
        saa += x * x;
        sbb += y * y;
    }
    *counted = saa > 1e-12 && sbb > 1e-12;
    return *counted ? static_cast<float>(sab / std::sqrt(saa * sbb)) : 0.0f;
}

inline bool in(float v, float lo, float hi) { return v >= lo && v <= hi; }

} // namespace

extern "C" {

void dsp_shadow_init(dsp_shadow_state *s, uint32_t required_good)
{
    std::memset(s, 0, sizeof *s);
    s->level_gain = 1.0f;
    // Zero would mean no good verdict is needed; one is the least accepted.
    s->required_good = required_good ? required_good : 1;
    s->enabled = 1;
}

// Reads the voices as dsp_voice_step left them, so it has to follow the steps of the same sample.
// The result is on the 16-bit scale but not limited to it.
void dsp_shadow_render(const dsp_shadow_state *s, const dsp_state *d, float *left, float *right)
{
    float sl = 0, sr = 0;
    for (int vi = 0; vi < 8; vi++) {
        const dsp_voice &v = d->voice[vi];
        float x;
        if (v.non) {
            x = d->g.noise;
        } else {
            const int i = v.counter >> 12;
            const float t = ((v.counter >> 4) & 0xFF) / 256.0f;
            const float a = v.buf[i + 1], b = v.buf[i + 2], c = v.buf[i + 3];
            // A cubic through b and c whose fourth point repeats c. At t = 0 it gives b / 2 and
            // towards t = 1 it nears c / 2, the same halving that gauss_sample ends with.
            x = 0.25f * ((2 * a - 5 * b + 4 * c - c) * t * t + (c - a) * t + 2 * b + (3 * b - a - 3 * c + c) * t * t * t);
        }
        x *= v.level / 2048.0f;
        sl += x * v.vol_l / 64.0f;
        sr += x * v.vol_r / 64.0f;
    }
    *left = d->g.mvol_l / 128.0f * s->level_gain * sl;
    *right = d->g.mvol_r / 128.0f * s->level_gain * sr;
}

// Returns true at most once per 65,536 calls, when 1,024 points of 64 samples each are full. On
// false the two results are not to be used.
bool dsp_shadow_measure(dsp_shadow_state *s, float cl, float cr, float sl, float sr, float *correlation,
                        float *level_ratio)
{
    const float in_v[4] = {cl, cr, sl, sr};
    // Each follower moves 0.75 percent of the way to the rectified sample, so what gets compared
    // is the course of the loudness, not the waveform.
    for (int i = 0; i < 4; i++)
        s->follow[i] += (std::fabs(in_v[i]) - s->follow[i]) * 0.0075f;
    if (++s->samples < 64)
        return false;
    s->samples = 0;
    const uint32_t p = s->points++;
    s->hist[0][p][0] = s->follow[0];
    s->hist[0][p][1] = s->follow[1];
    s->hist[1][p][0] = s->follow[2];
    s->hist[1][p][1] = s->follow[3];
    if (s->points < DSP_SHADOW_POINTS)
        return false;
    // The next window starts empty, while the followers carry on from where they are.
    s->points = 0;

    double mc[2] = {0, 0}, ms[2] = {0, 0};
    for (uint32_t i = 0; i < DSP_SHADOW_POINTS; i++)
        for (int ch = 0; ch < 2; ch++) {
            mc[ch] += s->hist[0][i][ch];
            ms[ch] += s->hist[1][i][ch];
        }
    for (int ch = 0; ch < 2; ch++) {
        mc[ch] /= DSP_SHADOW_POINTS;
        ms[ch] /= DSP_SHADOW_POINTS;
    }
    const double m = (mc[0] + mc[1]) / 2;
    // Near silence gives no verdict; the ratio below would divide by almost nothing.
    if (m < 0.002)
        return false;
    *level_ratio = static_cast<float>((ms[0] + ms[1]) / 2 / m);

    double dev = 0;
    for (uint32_t i = 0; i < DSP_SHADOW_POINTS; i++)
        for (int ch = 0; ch < 2; ch++) {
            const double x = s->hist[0][i][ch] - mc[ch];
            dev += x * x;
        }
    // A steady level has no course to correlate, so the correlation counts as perfect and the
    // level ratio alone decides.
    if (dev / DSP_SHADOW_POINTS <= 1e-10) {
        *correlation = 1.0f;
        return true;
    }
    bool have = false;
    float best = 0;
    for (int lag = 0; lag < kLags; lag++) {
        const int j = 2 * lag;
        float sum = 0;
        int counted = 0;
        for (int ch = 0; ch < 2; ch++) {
            bool ok = false;
            // Pairs each canonical point with the shadow point j earlier, so a canonical output
            // that trails by up to 56 points can still match. The best lag counts.
            const float r = pearson(&s->hist[0][kFirst][ch], &s->hist[1][kFirst - j][ch], 0, kSpan, &ok);
            if (ok) {
                sum += r;
                counted++;
            }
        }
        if (!counted)
            continue;
        // Averages over the channels that varied, so one flat channel does not pull the value
        // down.
        const float value = sum / counted;
        if (!have || value > best)
            best = value;
        have = true;
    }
    *correlation = have ? best : 0.0f;
    return true;
}

// Returns 0 for no verdict or a calibration window, 1 for good and 2 for bad.
int dsp_shadow_verdict(dsp_shadow_state *s, float cl, float cr, float sl, float sr)
{
    float c = 0, r = 0;
    if (!dsp_shadow_measure(s, cl, cr, sl, sr, &c, &r))
        return 0;
    s->last_correlation = c;
    s->last_ratio = r;
    // The shape fits but the loudness is off, so the window goes to calibration and touches
    // neither streak. At most six windows are spent this way.
    if (!s->calibrated && s->cal_count < 6 && c >= 0.7f && !in(r, 0.85f, 1.15f) && in(r, 0.2f, 5.0f)) {
        s->cal_ratios[s->cal_count % 3] = r;
        s->cal_count++;
        if (s->cal_count >= 3) {
            const float mean = (s->cal_ratios[0] + s->cal_ratios[1] + s->cal_ratios[2]) / 3;
            bool close = true;
            for (float x : s->cal_ratios)
                close = close && std::fabs(x - mean) <= 0.1f * mean;
            // Three ratios within a tenth of their mean settle the gain: 1.9, 2.0 and 2.1 have the
            // mean 2.0, so a gain of 1 becomes 0.5.
            if (close) {
                float gain = s->level_gain / mean;
                s->level_gain = gain < 0.25f ? 0.25f : gain > 4.0f ? 4.0f : gain;
                s->calibrated = 1;
                s->failure_streak = 0;
            }
        }
        return 0;
    }
    const bool good = c >= 0.5f && in(r, 0.55f, 1.6f);
    if (s->engaged) {
        // A good window takes back one bad one instead of clearing the streak, so the shadow is
        // dropped once bad windows outnumber good ones by three.
        if (good) {
            if (s->failure_streak)
                s->failure_streak--;
        } else if (++s->failure_streak >= 3) {
            std::snprintf(s->report, sizeof s->report,
                          "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                          c, r);
            s->engaged = 0;
            s->good_streak = 0;
            s->failure_streak = 0;
            s->degradations++;
            // Each drop doubles the good windows needed to engage again, up to 16, which keeps the
            // output from switching back and forth.
            s->required_good = s->required_good * 2 > 16 ? 16 : s->required_good * 2;
        }
    } else if (good) {
        if (++s->good_streak >= s->required_good) {
            s->engaged = 1;
            s->failure_streak = 0;
        }
    } else {
        s->good_streak = 0;
    }
    // Marks a bad window whose level was acceptable, so the shape alone failed.
    s->low_correlation = !good && c < 0.5f && in(r, 0.55f, 1.6f);
    return good ? 1 : 2;
}

void dsp_shadow_check(dsp_shadow_state *s, const dsp_state *d, int left, int right, int *out_left, int *out_right)
{
    *out_left = left;
    *out_right = right;
    if (!s || !s->enabled)
        return;
    float sl, sr;
    dsp_shadow_render(s, d, &sl, &sr);
    // The verdict comes before the test of engaged, so a shadow dropped on this sample is already
    // not used for it.
    dsp_shadow_verdict(s, left / 32768.0f, right / 32768.0f, sl / 32768.0f, sr / 32768.0f);
    if (s->report[0]) {
        std::fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", s->report);
        s->report[0] = 0;
    }
    if (s->engaged) {
        auto conv = [](float v) {
            // The limits are applied while the value is still a float, since converting one
            // outside the range of int is undefined.
            const float t = std::trunc(v);
            return t < -32768.0f ? -32768 : t > 32767.0f ? 32767 : static_cast<int>(t);
        };
        *out_left = conv(sl);
        *out_right = conv(sr);
    }
}

} // extern "C"
