// MSU-1: streaming the playing track into the audio output.
#include <cstdio>
#include <cstring>

#include "apu/msu1/internal.h"
#include "apu/audio/audio.h"

using msu1_detail::g;

namespace {

// Reads up to n stereo frames; returns how many.
int read_frames(int16_t (*dst)[2], int n)
{
    int got = 0;
    uint8_t buf[4 * 256];
    while (got < n) {
        const int want = n - got < 256 ? n - got : 256;
        const size_t r = std::fread(buf, 4, static_cast<size_t>(want), g.track);
        for (size_t i = 0; i < r; i++) {
            dst[got + i][0] = static_cast<int16_t>(buf[4 * i] | (buf[4 * i + 1] << 8));
            dst[got + i][1] = static_cast<int16_t>(buf[4 * i + 2] | (buf[4 * i + 3] << 8));
        }
        got += static_cast<int>(r);
        if (static_cast<int>(r) < want)
            break;
    }
    return got;
}

bool seek_to_loop()
{
    const long long at = static_cast<long long>(g.audio_start) + static_cast<long long>(g.loop_point) * 4;
    return fseeko(g.track, static_cast<off_t>(at), SEEK_SET) == 0;
}

// One part of a block: needs at most MSU1_SCRATCH_FRAMES track frames.
void mix_part(int16_t *out, int frames, double c)
{
    const int e = static_cast<int>((frames - 1) * c + g.frac) + 2;
    int have = g.carry_count < e ? g.carry_count : e;
    std::memcpy(g.scratch, g.carry, static_cast<size_t>(have) * sizeof *g.scratch);
    have += read_frames(g.scratch + have, e - have);
    // A loop shorter than the block keeps looping until the block is full.
    while (have < e && g.repeat) {
        if (!seek_to_loop())
            break;
        const int got = read_frames(g.scratch + have, e - have);
        if (got == 0)
            break;
        have += got;
    }
    if (have < e) {
        g.playing = 0;
        std::memset(g.scratch + have, 0, static_cast<size_t>(e - have) * sizeof *g.scratch);
    }
    if (g.volume != 0) {
        for (int i = 0; i < frames; i++) {
            const double p = i * c + g.frac;
            int r = static_cast<int>(p);
            const double t = p - r;
            const int r0 = r < e - 1 ? r : e - 1;
            const int r1 = r + 1 < e - 1 ? r + 1 : e - 1;
            for (int ch = 0; ch < 2; ch++) {
                const int s0 = g.scratch[r0][ch], s1 = g.scratch[r1][ch];
                const int v = static_cast<int>(s0 + (s1 - s0) * t);
                int o = out[2 * i + ch] + g.volume * v / 255;
                out[2 * i + ch] = static_cast<int16_t>(o < -32768 ? -32768 : o > 32767 ? 32767 : o);
            }
        }
    }
    const double m = frames * c + g.frac;
    const int consumed = static_cast<int>(m) < e ? static_cast<int>(m) : e;
    int keep = e - consumed;
    if (keep > 8)
        keep = 8;
    std::memcpy(g.carry, g.scratch + consumed, static_cast<size_t>(keep) * sizeof *g.scratch);
    g.carry_count = keep;
    g.frac = m - consumed;
}

} // namespace

extern "C" {

void msu1_mix(int16_t *out, int frames)
{
    if (!g.enabled || !g.base_known || !g.playing || !g.track || frames <= 0)
        return;
    double rate = audio_output_rate();
    if (rate < 1)
        rate = 44100;
    const double c = 44100.0 / rate;
    // Mixing in parts that fit the fixed scratch keeps the audio thread free
    // of allocation whatever the block size.
    while (frames > 0 && g.playing) {
        int n = static_cast<int>((MSU1_SCRATCH_FRAMES - 3 - g.frac) / c) + 1;
        if (n < 1)
            return;
        if (n > frames)
            n = frames;
        mix_part(out, n, c);
        out += 2 * n;
        frames -= n;
    }
}

} // extern "C"
