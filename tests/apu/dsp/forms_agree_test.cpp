// The per-sample and per-clock forms render the same sound program, fed the
// same register writes at the same sample boundaries, and are compared
// sample by sample.
//
// The per-clock form is one sample behind: a voice's data and envelope are
// worked out in one period and mixed into the output of the next. Register
// writes land right after a period's output (step 27), where all eight
// voices of the per-clock form take them for the same sample. With that lag
// the forms are bit-exact, except where they are built to differ:
// - A note's first audible sample: the per-clock form's voice runs its
//   envelope and plays the window on the block's first sample in the last
//   key-on delay sample, which the per-sample form still spends silent (it
//   outputs 0 in the key-on sample and the five after it). With a non-zero
//   envelope at that moment the difference goes on into the echo buffer.
// - ADSR: the per-sample form leaves attack at 2016 and checks decay ->
//   sustain when a step is due; the per-clock form works out the next level
//   every sample ("hidden" envelope), leaves attack when it would pass 2047
//   and goes to sustain when that next level reaches the sustain level.
// - Bent GAIN switches to the slow rise on the per-clock form's hidden level.
// - Modulated pitch: capped at $3FFF per sample vs the position at $7FFF.
// - A noise rate change: the per-sample generator runs two counter ticks
//   ahead of the voices, so across a change it ticks up to twice with the old
//   rate where the per-clock form ticks with the new one.
// - The first block after a key-on filters against the two samples the
//   per-clock form's 12-sample ring holds at that moment, the per-sample form
//   against the last two it decoded (a first block with filter 0, as BRR
//   samples are laid out, makes them agree).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "apu/dsp/dsp.h"

namespace {

// Four looping BRR samples (a rough saw) at $1000.., directory at $0200. The
// first block of each uses filter 0, the later ones filters 0-3.
std::vector<uint8_t> sound_ram()
{
    std::vector<uint8_t> ram(65536, 0);
    for (int s = 0; s < 4; s++) {
        const uint16_t at = static_cast<uint16_t>(0x1000 + s * 0x100);
        ram[0x200 + s * 4] = static_cast<uint8_t>(at), ram[0x201 + s * 4] = static_cast<uint8_t>(at >> 8);
        ram[0x202 + s * 4] = static_cast<uint8_t>(at + 9), ram[0x203 + s * 4] = static_cast<uint8_t>((at + 9) >> 8);
        for (int b = 0; b < 4; b++) {
            uint8_t *blk = &ram[at + b * 9];
            blk[0] = static_cast<uint8_t>(((8 + s) << 4) | ((b ? s & 3 : 0) << 2) | (b == 3 ? 3 : 0));
            for (int k = 1; k < 9; k++)
                blk[k] = static_cast<uint8_t>(((k * 2 + s) & 15) << 4 | ((k * 2 + 1 + b) & 15));
        }
    }
    return ram;
}

using writer = std::function<void(dsp_state *, int n)>;

void w(dsp_state *d, uint8_t r, uint8_t v) { dsp_write(d, r, v); }

void common_setup(dsp_state *d)
{
    const uint8_t init[][2] = {{0x6C, 0x20}, {0x5D, 0x02}, {0x0C, 0x60}, {0x1C, 0x60}, {0x2C, 0x30},
                               {0x3C, 0x28}, {0x0D, 0x40}, {0x6D, 0x80}, {0x7D, 0x02}, {0x0F, 0x40},
                               {0x1F, 0x20}, {0x2F, 0x10}, {0x3F, 0xF8}, {0x7F, 0x08}, {0x4D, 0x0B}};
    for (auto &r : init)
        w(d, r[0], r[1]);
    for (int v = 0; v < 8; v++) {
        const uint8_t b = static_cast<uint8_t>(v << 4);
        w(d, b | 0, static_cast<uint8_t>(0x50 - v * 6));
        w(d, b | 1, static_cast<uint8_t>(0x20 + v * 6));
        w(d, b | 2, static_cast<uint8_t>(v * 37));
        w(d, b | 3, static_cast<uint8_t>(0x08 + v * 3));
        w(d, b | 4, static_cast<uint8_t>(v & 3));
    }
    w(d, 0x3D, 0x80); // voice 7 plays noise
}

// GAIN direct and the linear and exponential GAIN modes, pitch changes, key-
// off, noise at one rate, echo with feedback. Notes start with a GAIN of 0 and
// get their envelopes a few samples later, so no note's first sample differs.
const uint8_t kSettledGain[8] = {0x7F, 0x50, 0xC8, 0x9A, 0xAC, 0x30, 0xDC, 0x60};

void settled_writes(dsp_state *d, int n)
{
    if (n == 0) {
        common_setup(d);
        for (int v = 0; v < 8; v++) {
            w(d, static_cast<uint8_t>(v << 4 | 5), 0x00);
            w(d, static_cast<uint8_t>(v << 4 | 7), 0x00);
        }
        w(d, 0x2D, 0x04); // voice 2 modulated by voice 1
        w(d, 0x6C, 0x10); // noise rate 16, echo writes on
    }
    if (n == 1)
        w(d, 0x4C, 0xFF);
    if (n == 12 || n == 40012)
        for (int v = 0; v < 8; v++)
            w(d, static_cast<uint8_t>(v << 4 | 7), kSettledGain[v]);
    if (n % 1500 == 700)
        w(d, 0x12, static_cast<uint8_t>(n / 7));
    if (n == 20000)
        w(d, 0x5C, 0x12);
    if (n == 30000)
        w(d, 0x5C, 0x00);
    if (n == 40000)
        for (int v = 0; v < 4; v++)
            w(d, static_cast<uint8_t>(v << 4 | 7), 0x00);
    if (n == 40002)
        w(d, 0x4C, 0x0F);
}

// Everything: ADSR and bent GAIN, repeated key-on and key-off while voices
// play, a noise rate with a counter phase.
void full_writes(dsp_state *d, int n)
{
    if (n == 0) {
        common_setup(d);
        for (int v = 0; v < 8; v++) {
            const uint8_t b = static_cast<uint8_t>(v << 4);
            w(d, b | 5, v < 5 ? static_cast<uint8_t>(0x80 | (v * 3) | ((v & 7) << 4)) : 0x00);
            w(d, b | 6, static_cast<uint8_t>(0x20 * (v & 7) | 0x0C));
            w(d, b | 7, v == 5 ? 0x50 : v == 6 ? 0xDC : 0xA8);
        }
        w(d, 0x6C, 0x3A);
    }
    if (n % 3000 == 10)
        w(d, 0x4C, static_cast<uint8_t>(0xFF >> (n / 3000 % 4)));
    if (n % 3000 == 2000)
        w(d, 0x5C, 0x55);
    if (n % 3000 == 2100)
        w(d, 0x5C, 0x00);
    if (n % 1500 == 700)
        w(d, 0x12, static_cast<uint8_t>(n / 7));
}

std::vector<int16_t> render(bool per_clock, int samples, const writer &program,
                            std::vector<uint8_t> ram = sound_ram())
{
    dsp_per_clock_force(per_clock ? 1 : 0);
    dsp_state *d = dsp_new(ram.data());
    std::vector<int16_t> out;
    out.reserve(2 * static_cast<size_t>(samples));
    if (per_clock) {
        // Writes land after a period's output (step 27), where every voice
        // of the per-clock form takes them for the same sample, as the
        // per-sample form does between samples.
        for (int c = 0; c < 28; c++)
            dsp_clock(d);
        dsp_ring_consume(d, 1);
    }
    for (int n = 0; n < samples; n++) {
        program(d, n);
        if (per_clock) {
            for (int c = 0; c < 32; c++)
                dsp_clock(d);
        } else {
            dsp_sample(d);
        }
        int16_t l, r;
        dsp_ring_peek(d, 0, &l, &r);
        dsp_ring_consume(d, 1);
        out.push_back(l);
        out.push_back(r);
    }
    dsp_delete(d);
    dsp_per_clock_force(-1);
    return out;
}

struct comparison {
    size_t total = 0, equal = 0, near = 0;
    int max_diff = 0;
    long first_diff = -1;
    double correlation = 0;
};

constexpr int kLag = 1;

comparison compare(const std::vector<int16_t> &a, const std::vector<int16_t> &b)
{
    comparison c;
    double sab = 0, saa = 0, sbb = 0;
    const size_t frames = a.size() / 2 - kLag;
    for (size_t i = 0; i < frames; i++)
        for (int ch = 0; ch < 2; ch++) {
            const int x = a[2 * i + ch], y = b[2 * (i + kLag) + ch];
            const int diff = std::abs(x - y);
            c.total++;
            c.equal += diff == 0;
            c.near += diff <= 16;
            if (diff && c.first_diff < 0)
                c.first_diff = static_cast<long>(i);
            c.max_diff = std::max(c.max_diff, diff);
            sab += static_cast<double>(x) * y, saa += static_cast<double>(x) * x, sbb += static_cast<double>(y) * y;
        }
    c.correlation = sab / std::sqrt(saa * sbb + 1e-9);
    return c;
}

void report(const char *name, const comparison &c)
{
    std::printf("[forms] %s: lag %d, correlation %.6f, equal %.2f%%, within 16 %.2f%%, max diff %d, first diff %ld\n",
                name, kLag, c.correlation, 100.0 * c.equal / c.total, 100.0 * c.near / c.total, c.max_diff,
                c.first_diff);
}

TEST(DspForms, SettledEnvelopesAreBitExact)
{
    const int samples = 32040 * 2;
    const std::vector<int16_t> a = render(false, samples, settled_writes);
    const std::vector<int16_t> b = render(true, samples, settled_writes);
    const comparison c = compare(a, b);
    report("settled", c);
    long loud = 0;
    for (int16_t s : a)
        loud += std::abs(s) > 1000;
    EXPECT_GT(loud, samples / 4); // the program is not silent
    EXPECT_EQ(c.equal, c.total);
    EXPECT_EQ(c.first_diff, -1);
}

TEST(DspForms, FullProgramDiffersOnlyWhereBuiltTo)
{
    const int samples = 32040 * 4;
    const std::vector<int16_t> a = render(false, samples, full_writes);
    const std::vector<int16_t> b = render(true, samples, full_writes);
    const comparison c = compare(a, b);
    report("full", c);
    // Envelope timing and note starts differ by a step here and there; the
    // waveforms stay in place.
    EXPECT_GT(c.correlation, 0.9995);
    EXPECT_GT(static_cast<double>(c.near) / c.total, 0.995);
    EXPECT_GT(static_cast<double>(c.equal) / c.total, 0.4);
}

// The final mix at the volumes' ends. Four voices at volume $7F on a
// constant BRR sample hold the main sum at -32768 or +32767; the echo buffer
// holds one frame that is never written, and C0 = C7 = $7F turn it into an
// echo input of -32768 or +32766. A volume of $80 takes -32768 to +32768,
// past 16 bits: the sum is clamped whole. The per-sample form clamps the
// main product on its own before the echo is added, so where that product
// is +32768 and the echo pulls the other way the forms end one apart.
TEST(DspForms, FinalMixAtTheVolumesEnds)
{
    struct row {
        const char *what;
        bool main_negative;
        uint8_t mvol;
        uint16_t echo_word;
        uint8_t evol;
        int per_sample, per_clock;
    } const rows[] = {
        {"MVOL $80 on -32768, no echo", true, 0x80, 0x0000, 0x00, 32767, 32767},
        {"EVOL $80 on -32768, no main", true, 0x00, 0x8000, 0x80, 32767, 32767},
        {"both $80 on -32768", true, 0x80, 0x8000, 0x80, 32767, 32767},
        {"both $80 on the largest", false, 0x80, 0x7FFF, 0x80, -32768, -32768},
        {"both $7F on -32768", true, 0x7F, 0x8000, 0x7F, -32768, -32768},
        {"both $7F on the largest", false, 0x7F, 0x7FFF, 0x7F, 32767, 32767},
        {"MVOL $7F on -32768, EVOL $80 on -32768", true, 0x7F, 0x8000, 0x80, 256, 256},
        {"MVOL $80 on -32768, EVOL $7F on -32768", true, 0x80, 0x8000, 0x7F, 255, 256},
        {"MVOL $80 on -32768, EVOL $80 on the largest", true, 0x80, 0x7FFF, 0x80, 1, 2},
    };
    for (const row &r : rows) {
        std::vector<uint8_t> ram(65536, 0);
        // Directory at $0200: one looping block at $1000 of nibbles 8 (-8) or
        // 7, shift 11 (shift 12 would wrap in the interpolation), filter 0.
        ram[0x201] = ram[0x203] = 0x10;
        ram[0x1000] = 0xB3;
        for (int k = 1; k < 9; k++)
            ram[0x1000 + k] = r.main_negative ? 0x88 : 0x77;
        for (int k = 0; k < 4; k += 2)
            ram[0x8000 + k] = static_cast<uint8_t>(r.echo_word), ram[0x8001 + k] = static_cast<uint8_t>(r.echo_word >> 8);
        const writer program = [&r](dsp_state *d, int n) {
            if (n == 0) {
                const uint8_t init[][2] = {{0x6C, 0x20}, {0x5D, 0x02}, {0x0C, r.mvol}, {0x1C, r.mvol},
                                           {0x2C, r.evol}, {0x3C, r.evol}, {0x6D, 0x80}, {0x7D, 0x00},
                                           {0x0F, 0x7F}, {0x7F, 0x7F}};
                for (auto &i : init)
                    w(d, i[0], i[1]);
                for (int v = 0; v < 4; v++) {
                    const uint8_t b = static_cast<uint8_t>(v << 4);
                    w(d, b | 0, 0x7F);
                    w(d, b | 1, 0x7F);
                    w(d, b | 3, 0x10);
                    w(d, b | 5, 0x00); // GAIN, still 0
                    w(d, b | 7, 0x00);
                }
            }
            if (n == 1)
                w(d, 0x4C, 0x0F);
            if (n == 12)
                for (int v = 0; v < 4; v++)
                    w(d, static_cast<uint8_t>(v << 4 | 7), 0x7F);
        };
        const int samples = 300;
        const std::vector<int16_t> a = render(false, samples, program, ram);
        const std::vector<int16_t> b = render(true, samples, program, ram);
        // Every sample of both sides, once the notes have settled.
        std::set<int> per_sample, per_clock;
        for (int i = 100; i + kLag < samples; i++)
            for (int ch = 0; ch < 2; ch++) {
                per_sample.insert(a[2 * i + ch]);
                per_clock.insert(b[2 * (i + kLag) + ch]);
            }
        EXPECT_EQ(per_sample, std::set<int>{r.per_sample}) << r.what << ": per-sample form";
        EXPECT_EQ(per_clock, std::set<int>{r.per_clock}) << r.what << ": per-clock form";
    }
}

} // namespace
