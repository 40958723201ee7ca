// Pulling the S-DSP ring into output blocks: resampling with a small
// fill-driven rate correction, priming, fade-in and the underrun fade-out.
#include <cstring>

#include "apu/audio/audio.h"
#include "apu/msu1/msu1.h"
#include "apu/port_log.h"
#include "base/services.h"

namespace {

// audio_mix takes the host lock, has audio_pull_dsp fill the block from the S-DSP ring, then lays
// the MSU-1 track and the sample voices over the same buffer. The resampler state here carries the
// fractional read position, smoothed fill, fades and last output frame from block to block. While
// priming, blocks come from audio_fill_underflow; once the ring is full enough and the fade-out is
// spent, ring frames flow until a block runs short, which starts priming again.
audio_resampler g_rs = {1, -1.0, 0.0, 1, 0, 0, {0, 0}};
double g_output_rate = 32040.0;

inline double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

} // namespace

extern "C" {

const audio_resampler *audio_resampler_get(void) { return &g_rs; }

void audio_set_output_rate(double rate)
{
    if (rate >= 8000.0 && rate <= 192000.0)
        g_output_rate = rate;
}

double audio_output_rate(void) { return g_output_rate; }

void audio_output_reset(void)
{
    g_rs.frac = 0;
    g_rs.smoothed_fill = -1;
    g_rs.priming = 1;
    g_rs.fade_in = 1;
    g_rs.fade_in_count = 0;
    g_rs.fade_out = AUDIO_FADE_FRAMES;
}

void audio_fill_underflow(int16_t *out, int frames)
{
    for (int i = 0; i < frames; i++) {
        if (g_rs.fade_out > 0) {
            // Counted down before use, so a full fade starts at 63/64 of the held frame and its
            // 64th frame is exactly 0.
            g_rs.fade_out--;
            out[2 * i] = static_cast<int16_t>(g_rs.held[0] * g_rs.fade_out / AUDIO_FADE_FRAMES);
            out[2 * i + 1] = static_cast<int16_t>(g_rs.held[1] * g_rs.fade_out / AUDIO_FADE_FRAMES);
        } else {
            out[2 * i] = out[2 * i + 1] = 0;
        }
    }
    // A fade can span several blocks, so the held frame is cleared only when the fade has ended.
    if (g_rs.fade_out == 0)
        g_rs.held[0] = g_rs.held[1] = 0;
}

void audio_pull_dsp(dsp_state *ring, int16_t *out, int frames)
{
    if (frames < 1)
        return;
    const uint32_t c = ring ? dsp_ring_fill(ring) : 0;
    if (g_rs.priming) {
        if (c < AUDIO_PRIME_FRAMES || g_rs.fade_out != 0) {
            audio_fill_underflow(out, frames);
            audio_stats_priming(c);
            return;
        }
        g_rs.priming = 0;
        g_rs.fade_in = 1;
        g_rs.fade_in_count = 0;
        g_rs.smoothed_fill = c;
    }
    double &s = g_rs.smoothed_fill;
    s = s < 0 ? c : s + (c - s) * 0.05;
    // A smoothed fill of 2136 gives a factor of 1; about 214 frames more or less (10%) already
    // reaches the 0.5% limit. The second factor converts rates: at 48,000 Hz one output frame
    // advances 0.6675 ring frames.
    const double g = clampd(1.0 + (s - AUDIO_PRIME_FRAMES) / AUDIO_PRIME_FRAMES * 0.05, 0.995, 1.005) *
                     (32040.0 / g_output_rate);
    const double frac = g_rs.frac;
    int h;
    // Interpolation reads frames m and m + 1, so the last output frame needs its whole position
    // plus 2 in the ring.
    if (static_cast<double>(c) >= static_cast<int>((frames - 1) * g + frac) + 2)
        h = frames;
    else if (c < 2 || c - 2 - frac <= 0)
        h = 0;
    else {
        // With c = 10, frac = 0 and g = 1 this gives 9, whose last frame reads ring frames 8 and
        // 9.
        h = static_cast<int>((c - 2 - frac) / g) + 1;
        if (h > frames)
            h = frames;
    }
    for (int i = 0; i < h; i++) {
        const double p = i * g + frac;
        const int m = static_cast<int>(p);
        const double t = p - m;
        int16_t l0, r0, l1, r1;
        dsp_ring_peek(ring, static_cast<uint32_t>(m), &l0, &r0);
        dsp_ring_peek(ring, static_cast<uint32_t>(m + 1), &l1, &r1);
        int l = static_cast<int>(l0 + (l1 - l0) * t);
        int r = static_cast<int>(r0 + (r1 - r0) * t);
        if (g_rs.fade_in) {
            const int k = g_rs.fade_in_count < AUDIO_FADE_FRAMES ? g_rs.fade_in_count : AUDIO_FADE_FRAMES;
            l = l * k / AUDIO_FADE_FRAMES;
            r = r * k / AUDIO_FADE_FRAMES;
            if (++g_rs.fade_in_count >= AUDIO_FADE_FRAMES)
                g_rs.fade_in = 0;
        }
        out[2 * i] = static_cast<int16_t>(l);
        out[2 * i + 1] = static_cast<int16_t>(r);
    }
    if (h > 0) {
        g_rs.held[0] = out[2 * (h - 1)];
        g_rs.held[1] = out[2 * (h - 1) + 1];
        const double used = h * g + frac;
        const int whole = static_cast<int>(used);
        // Only whole frames leave the ring; the remainder stays in frac so the next block
        // continues at the same phase.
        dsp_ring_consume(ring, static_cast<uint32_t>(whole));
        g_rs.frac = used - whole;
    }
    if (h < frames) {
        g_rs.frac = 0;
        g_rs.fade_in = 1;
        g_rs.fade_in_count = 0;
        g_rs.priming = 1;
        g_rs.fade_out = AUDIO_FADE_FRAMES;
        audio_stats_underflow(c, static_cast<uint32_t>(frames - h));
        // Runs after held was updated, so the tail fades from the last good frame.
        audio_fill_underflow(out + 2 * h, frames - h);
    }
}

void audio_mix(int16_t *out, int frames, int channels)
{
    host_lock();
    audio_pull_dsp(dsp_machine(), out, frames);
    msu1_mix(out, frames);
    audio_mix_voices(out, frames, static_cast<int>(g_output_rate + 0.5), channels);
    host_unlock();
}

} // extern "C"
