// An independent reference for the S-DSP: libgme (Game_Music_Emu) plays SPC
// snapshots through its own S-DSP. We build a snapshot of our own (a small
// SPC700 program that keys voices on and off, BRR samples with ADSR and GAIN
// envelopes, pitch modulation, noise and echo), render ten seconds with
// libgme and with our APU in both S-DSP forms, and compare sample by sample.
//
// libgme hands its S-DSP output out through an output stage of its own (about
// 1.3985 times the level, with its own rounding), so equality is measured
// after a least-squares gain and offset per channel: a sample "diverges" when
// it lies more than 32 off that line. The per-clock form has no diverging
// sample; the per-sample form diverges where it is built to differ (a note's
// first audible sample, ADSR transitions, bent GAIN; see forms_agree_test).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "apu/apu.h"
#include "apu/dsp/dsp.h"
#include "apu/spc700.h"

#ifdef VENDREL_HAVE_GME
#include <gme/gme.h>
#endif

namespace {

constexpr int kSeconds = 10;
constexpr int kFrames = 32000 * kSeconds;
constexpr uint16_t kStart = 0x0400;

struct snapshot {
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
    uint8_t dsp[128] = {};
};

// The SPC700 program: key all voices on, then forever: wait, key 0-3 off,
// wait, key them on again.
const uint8_t kProgram[] = {
    0x8F, 0x4C, 0xF2,       // 0400 mov $F2,#$4C
    0x8F, 0xFF, 0xF3,       // 0403 mov $F3,#$FF
    0x3F, 0x30, 0x04,       // 0406 call $0430
    0x8F, 0x5C, 0xF2,       // 0409 mov $F2,#$5C
    0x8F, 0x0F, 0xF3,       // 040C mov $F3,#$0F
    0x3F, 0x30, 0x04,       // 040F call $0430
    0x8F, 0x00, 0xF3,       // 0412 mov $F3,#$00
    0x8F, 0x4C, 0xF2,       // 0415 mov $F2,#$4C
    0x8F, 0x0F, 0xF3,       // 0418 mov $F3,#$0F
    0x5F, 0x06, 0x04,       // 041B jmp $0406
};
// About 0.39 s: 256 x 256 rounds of dec x / bne.
const uint8_t kDelay[] = {
    0x8D, 0x00,             // 0430 mov y,#0
    0xCD, 0x00,             // 0432 mov x,#0
    0x1D,                   // 0434 dec x
    0xD0, 0xFD,             // 0435 bne $0434
    0xDC,                   // 0437 dec y
    0xD0, 0xF8,             // 0438 bne $0432
    0x6F,                   // 043A ret
};

snapshot make_snapshot()
{
    snapshot s;
    std::memcpy(&s.ram[kStart], kProgram, sizeof kProgram);
    std::memcpy(&s.ram[0x0430], kDelay, sizeof kDelay);
    // Four looping BRR samples at $1000.., directory at $0200. The first
    // block of each has filter 0, later ones filters 0-3 and shifts 8-11.
    // (libgme stops decoding a released voice once its envelope is 0, where
    // the chip keeps decoding; a filtered first block after a re-key would
    // then start from different previous samples.)
    for (int n = 0; n < 4; n++) {
        const uint16_t at = static_cast<uint16_t>(0x1000 + n * 0x100);
        s.ram[0x200 + n * 4] = static_cast<uint8_t>(at), s.ram[0x201 + n * 4] = static_cast<uint8_t>(at >> 8);
        s.ram[0x202 + n * 4] = static_cast<uint8_t>(at + 9), s.ram[0x203 + n * 4] = static_cast<uint8_t>((at + 9) >> 8);
        for (int b = 0; b < 4; b++) {
            uint8_t *blk = &s.ram[at + b * 9];
            blk[0] = static_cast<uint8_t>(((8 + n) << 4) | ((b ? n & 3 : 0) << 2) | (b == 3 ? 3 : 0));
            for (int k = 1; k < 9; k++)
                blk[k] = static_cast<uint8_t>(((k * 3 + n) & 15) << 4 | ((k * 5 + 1 + b) & 15));
        }
    }
    uint8_t *r = s.dsp;
    // Voice envelopes: ADSR (0, 3, 4), GAIN direct (1, 6), linear increase
    // (2), bent increase (5), exponential decrease (7); noise on 6, pitch
    // modulation of 2 by 1.
    const uint8_t adsr1[8] = {0x8A, 0x00, 0x00, 0xCF, 0xB5, 0x00, 0x00, 0x00};
    const uint8_t adsr2[8] = {0x6C, 0x00, 0x00, 0xF0, 0x48, 0x00, 0x00, 0x00};
    const uint8_t gain[8] = {0x00, 0x60, 0xCC, 0x00, 0x00, 0xEA, 0x40, 0xA4};
    for (int v = 0; v < 8; v++) {
        uint8_t *x = r + v * 16;
        x[0] = static_cast<uint8_t>(0x50 - v * 6);
        x[1] = static_cast<uint8_t>(0x20 + v * 6);
        x[2] = static_cast<uint8_t>(v * 37 + 11);
        x[3] = static_cast<uint8_t>(0x06 + v * 3);
        x[4] = static_cast<uint8_t>(v & 3);
        x[5] = adsr1[v];
        x[6] = adsr2[v];
        x[7] = gain[v];
    }
    r[0x0C] = 0x60, r[0x1C] = 0x60;
    r[0x2C] = 0x30, r[0x3C] = 0x28;
    r[0x0D] = 0x40; // feedback
    r[0x2D] = 0x04; // voice 2 modulated by voice 1
    r[0x3D] = 0x40; // voice 6 plays noise
    r[0x4D] = 0x2B; // echo on 0, 1, 3, 5
    r[0x5D] = 0x02;
    r[0x6C] = 0x10; // noise rate 16, echo writes on
    r[0x6D] = 0x80;
    r[0x7D] = 0x02;
    r[0x0F] = 0x40, r[0x1F] = 0x20, r[0x2F] = 0x10, r[0x3F] = 0xF8, r[0x7F] = 0x08;
    // $F0-$FF: timers off, IPL ROM off, DSP address 0.
    s.ram[0xF0] = 0x0A;
    s.ram[0xF1] = 0x00;
    return s;
}

// The standard SPC file: header, SPC700 registers, 64 KiB RAM, 128 DSP
// registers, 64 unused bytes, 64 bytes of RAM under the IPL ROM.
std::vector<uint8_t> spc_file(const snapshot &s)
{
    std::vector<uint8_t> f(0x10200, 0);
    const char sig[] = "SNES-SPC700 Sound File Data v0.30";
    std::memcpy(f.data(), sig, 33);
    f[0x21] = 26, f[0x22] = 26;
    f[0x23] = 27; // no ID666 tag
    f[0x24] = 30;
    f[0x25] = static_cast<uint8_t>(kStart), f[0x26] = static_cast<uint8_t>(kStart >> 8);
    f[0x27] = 0, f[0x28] = 0, f[0x29] = 0; // A X Y
    f[0x2A] = 0x00;                         // PSW
    f[0x2B] = 0xEF;                         // SP
    std::memcpy(&f[0x100], s.ram.data(), 65536);
    std::memcpy(&f[0x10100], s.dsp, 128);
    std::memcpy(&f[0x101C0], &s.ram[0xFFC0], 64);
    return f;
}

// Our APU from the snapshot, in the chosen S-DSP form.
std::vector<int16_t> render_ours(const snapshot &s, bool per_clock)
{
    dsp_per_clock_force(per_clock ? 1 : 0);
    apu_state *a = apu_new();
    apu_reset(a);
    std::memcpy(a->ram, s.ram.data(), 65536);
    a->ipl_enabled = 0;
    a->dsp_addr = s.ram[0xF2];
    for (int t = 0; t < 3; t++)
        a->timers[t].enable = 0;
    spc700_state *c = a->spc;
    c->PC = kStart;
    c->A = c->X = c->Y = 0;
    c->SP = 0xEF;
    c->C = c->Z = c->V = c->N = c->I = c->H = c->P = c->B = 0;
    // Voices come out of the power-on soft reset released.
    for (int v = 0; v < 8; v++)
        a->dsp->voice[v].env_mode = DSP_ENV_RELEASE;
    for (int r = 0; r < 128; r++)
        if (r != 0x4C && r != 0x7C)
            dsp_write(a->dsp, static_cast<uint8_t>(r), s.dsp[r]);
    // What the file does not carry, set as libgme does (measured with
    // envelope rates of coprime periods and key-on writes drifting across
    // the sample period): the rate counter's phase, the sample period's
    // phase against the SPC700's cycles and the every-other-sample parity.
    if (per_clock) {
        apu_dsp_use_clock_form(a);
        a->dsp->clk.counter = 2033;
        a->dsp->clk.step = static_cast<uint8_t>((a->dsp->clk.step + 1) & 31);
    } else {
        apu_dsp_use_sample_form(a);
        a->dsp->global_counter = 2033;
        a->dsp->g.toggle ^= 1;
    }
    std::vector<int16_t> out;
    out.reserve(2 * kFrames);
    while (out.size() < 2u * kFrames) {
        for (int i = 0; i < 32 * 1024; i++)
            apu_step(a);
        dsp_state *d = a->dsp;
        for (uint32_t n = dsp_ring_fill(d); n > 0; n--) {
            int16_t l, r;
            dsp_ring_peek(d, 0, &l, &r);
            dsp_ring_consume(d, 1);
            out.push_back(l);
            out.push_back(r);
        }
    }
    out.resize(2 * kFrames);
    apu_delete(a);
    dsp_per_clock_force(-1);
    return out;
}

struct figures {
    int lag = 0;
    double correlation = 0;
    double gain[2] = {0, 0}, offset[2] = {0, 0};
    double max_residual = 0;
    size_t diverging = 0, compared = 0;
    long first_diverging = -1;
};

constexpr double kDiverges = 32;

// Lines the renders up at the lag of best correlation (the two start their
// sample periods at different cycles), fits libgme's output stage per
// channel and measures what the fit leaves.
figures compare(const std::vector<int16_t> &ref, const std::vector<int16_t> &ours)
{
    figures f;
    f.correlation = -2;
    for (int lag = -8; lag <= 8; lag++) {
        double sab = 0, saa = 0, sbb = 0;
        for (long i = 8; i + 8 < kFrames; i++)
            for (int ch = 0; ch < 2; ch++) {
                const double x = ref[2 * i + ch], y = ours[2 * (i + lag) + ch];
                sab += x * y, saa += x * x, sbb += y * y;
            }
        const double c = sab / std::sqrt(saa * sbb + 1e-9);
        if (c > f.correlation)
            f.correlation = c, f.lag = lag;
    }
    // Beyond about 23400 libgme's stage clips; those samples are left out.
    auto usable = [&](long i, int ch) { return std::abs(ours[2 * (i + f.lag) + ch]) < 23000; };
    for (int ch = 0; ch < 2; ch++) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (long i = 8; i + 8 < kFrames; i++) {
            if (!usable(i, ch))
                continue;
            const double x = ours[2 * (i + f.lag) + ch], y = ref[2 * i + ch];
            n++, sx += x, sy += y, sxx += x * x, sxy += x * y;
        }
        f.gain[ch] = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        f.offset[ch] = (sy - f.gain[ch] * sx) / n;
    }
    for (long i = 8; i + 8 < kFrames; i++)
        for (int ch = 0; ch < 2; ch++) {
            if (!usable(i, ch))
                continue;
            const double r =
                std::fabs(ref[2 * i + ch] - (f.gain[ch] * ours[2 * (i + f.lag) + ch] + f.offset[ch]));
            f.compared++;
            f.max_residual = std::max(f.max_residual, r);
            if (r > kDiverges) {
                f.diverging++;
                if (f.first_diverging < 0)
                    f.first_diverging = i;
            }
        }
    return f;
}

void report(const char *form, const figures &f)
{
    std::printf("[gme] %s form: lag %d, correlation %.7f, gain %.5f/%.5f, offset %.2f/%.2f, max residual %.1f, "
                "diverging %zu of %zu (first at frame %ld)\n",
                form, f.lag, f.correlation, f.gain[0], f.gain[1], f.offset[0], f.offset[1], f.max_residual,
                f.diverging, f.compared, f.first_diverging);
}

TEST(GmeReference, OwnSnapshotRendersAlikeTenSeconds)
{
#ifndef VENDREL_HAVE_GME
    GTEST_SKIP() << "libgme not found";
#else
    const snapshot s = make_snapshot();
    const std::vector<uint8_t> file = spc_file(s);
    Music_Emu *emu = nullptr;
    ASSERT_EQ(gme_open_data(file.data(), static_cast<long>(file.size()), &emu, 32000), nullptr);
    gme_ignore_silence(emu, 1);
    ASSERT_EQ(gme_start_track(emu, 0), nullptr);
    std::vector<int16_t> ref(2 * kFrames);
    for (int at = 0; at < kFrames; at += 4096) {
        const int n = std::min(4096, kFrames - at);
        ASSERT_EQ(gme_play(emu, 2 * n, ref.data() + 2 * at), nullptr);
    }
    gme_delete(emu);

    long loud = 0;
    for (int16_t x : ref)
        loud += std::abs(x) > 1000;
    EXPECT_GT(loud, kFrames / 4) << "the reference render is nearly silent";

    const figures clock = compare(ref, render_ours(s, true));
    report("per-clock", clock);
    const figures sample = compare(ref, render_ours(s, false));
    report("per-sample", sample);
    EXPECT_EQ(clock.diverging, 0u);
    EXPECT_LT(clock.max_residual, 16.0);
    EXPECT_NEAR(clock.gain[0], 1.3985, 0.002);
    EXPECT_NEAR(clock.gain[1], 1.3985, 0.002);
    EXPECT_GT(clock.correlation, 0.99999);
    // The per-sample form's differences start at the first note's first
    // audible sample and, through the echo feedback, stay in the mix.
    EXPECT_GT(sample.correlation, 0.999);
#endif
}

} // namespace
