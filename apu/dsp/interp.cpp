// The per-sample form's selectable interpolation: the chip's Gaussian kernel,
// or a cubic or windowed-sinc alternative for listening.
#include <cmath>
#include <cstring>

#include "apu/dsp/dsp.h"
#include "apu/dsp/internal.h"

namespace dsp_detail {
// Computes one sample of a voice by a four-point cubic or an eight-tap windowed sinc, chosen by a
// mode that all S-DSP instances share. dsp_interpolation_set builds the sinc table before it
// stores mode 2, so dsp_interpolate_alt reads the table without checking. In mode 0
// dsp_interpolate_alt returns 0, as it holds no Gaussian kernel.
interp_state g_interp;
}

using namespace dsp_detail;

namespace {

// Row c holds the weights for a fraction of c/256; x is 0 only at c = 0, k = 3, where the quotient
// would be 0/0.
void build_sinc()
{
    const double pi = 3.14159265358979323846;
    for (int c = 0; c < 256; c++) {
        double row[8], sum = 0;
        for (int k = 0; k < 8; k++) {
            const double x = k - 3 - c / 256.0;
            double v = 1.0;
            if (x != 0.0)
                v = (std::sin(pi * x) / (pi * x)) * (std::sin(pi * x / 4) / (pi * x / 4));
            row[k] = v;
            sum += v;
        }
        // Dividing by the sum makes each row add up to 1, so a steady signal keeps its level at
        // every fraction.
        for (int k = 0; k < 8; k++)
            g_interp.sinc[c][k] = static_cast<float>(row[k] / sum);
    }
    g_interp.sinc_built = true;
    g_interp.sinc_builds++;
}

inline int round_clamp(float y)
{
    long r = std::lround(y); // halves away from zero
    return r < -16384 ? -16384 : r > 16383 ? 16383 : static_cast<int>(r);
}

} // namespace

extern "C" {

int dsp_interpolate_alt(const dsp_state *d, int vi)
{
    const dsp_voice &v = d->voice[vi];
    const int i = v.counter >> 12;
    const int phase = (v.counter >> 4) & 0xFF;
    if (g_interp.mode == 1) {
        const float t = phase / 256.0f;
        const float e = v.buf[i], f = v.buf[i + 1], g = v.buf[i + 2], h = v.buf[i + 3];
        const float y = 0.5f * ((2 * e - 5 * f + 4 * g - h) * t * t + (g - e) * t + 2 * f +
                                (3 * (f - g) + h - e) * t * t * t);
        return round_clamp(y);
    }
    if (g_interp.mode == 2) {
        const float *tap = g_interp.sinc[phase];
        float y = 0;
        for (int k = 0; k < 8; k++) {
            // With i from 0 to 15, j runs from -4 to 18, the last element of buf. Negative j falls
            // back on history: j = -1 reads element 15, just before the three samples buf carries
            // over.
            const int j = i - 4 + k;
            const int s = j >= 0 ? v.buf[j] : g_interp.history[vi][16 + j];
            y += tap[k] * static_cast<float>(s);
        }
        return round_clamp(y);
    }
    return 0;
}

void dsp_interpolation_set(int mode)
{
    if (mode < 0 || mode > 2)
        mode = 0;
    if (mode == 2 && !g_interp.sinc_built)
        build_sinc();
    if (mode != g_interp.mode)
        std::memset(g_interp.history, 0, sizeof g_interp.history);
    g_interp.mode = mode;
}

int dsp_interpolation_get(void) { return g_interp.mode; }

const char *dsp_interpolation_name(int mode)
{
    switch (mode) {
    case 0: return "Gaussian (hardware)";
    case 1: return "Cubic";
    case 2: return "Sinc (Lanczos)";
    default: return "?";
    }
}

int dsp_sinc_builds(void) { return g_interp.sinc_builds; }

} // extern "C"
