// The finishing pass over a frame's lines: runs of one continuous plane,
// their perspective fits (1 / coefficient linear in the line number), the
// per-fraction sampling the GPU renderer draws from, and the summary.
#include "ppu/hdm7/hdm7.h"

#include <algorithm>
#include <cmath>

namespace {

// Groups the lines of a filled capture into runs of one plane and fits each run so that a matrix
// coefficient can be computed at any fraction of a line. hdm7_capture_finish finds the runs with
// hdm7_lines_continuous, fits them with hdm7_fit_run and copies the result into each line of the
// run. Only then is the capture marked complete, which the summary and hdm7_line_sample require.
// Sampling uses the fit where there is one and otherwise blends with a continuous neighbour.
double half_larger(double a, double b) { return std::max(std::fabs(a), std::fabs(b)) / 2; }

} // namespace

// The order of the arguments matters: b must be the line directly after a.
extern "C" int hdm7_lines_continuous(const hdm7_line *a, const hdm7_line *b)
{
    if (!a || !b || a->kind != HDM7_KIND_MODE7 || b->kind != HDM7_KIND_MODE7)
        return 0;
    // A to D may change by 64 or by half the larger magnitude, whichever is more. 1000 to 1400
    // passes (400 against 700); 100 to 30 fails (70 against 64).
    for (int k = 0; k < 4; ++k)
        if (std::fabs(a->matrix[k] - b->matrix[k]) > std::max(64.0, half_larger(a->matrix[k], b->matrix[k])))
            return 0;
    if (a->plane_id != b->plane_id || a->m7sel != b->m7sel || a->colour_modes != b->colour_modes)
        return 0;
    if (b->line_number != a->line_number + 1)
        return 0;
    // Centre and scroll must match exactly, because the fit covers only A to D.
    for (int k = 4; k < 8; ++k)
        if (a->matrix[k] != b->matrix[k])
            return 0;
    return 1;
}

// Bit k of the result means coefficient k was fitted. Zero means either a refusal, with out
// untouched, or that all four coefficients are constant.
extern "C" int hdm7_fit_run(const hdm7_capture *c, int first, int end, int mode, double out[8])
{
    if (!c || !out || first < 0 || end > (int)c->line_count || end <= first)
        return 0;
    const hdm7_line *L = c->lines;
    int t = (end - first) / 8;
    int lo = first + t, hi = end - t - 1; // the fitted range, inclusive
    if (hi - lo + 1 < 4)
        return 0;
    int bits = 0;
    double intercept[4] = {}, slope[4] = {};
    for (int k = 0; k < 4; ++k) {
        double mn = L[lo].matrix[k], mx = mn;
        for (int i = lo; i <= hi; ++i) {
            mn = std::min(mn, L[i].matrix[k]);
            mx = std::max(mx, L[i].matrix[k]);
        }
        // A constant coefficient is stored as itself, not as a reciprocal, and its bit stays clear
        // so that sampling takes the line's own value.
        if (mn == mx) {
            intercept[k] = mn;
            continue;
        }
        // The reciprocal has no usable curve through zero, so one such coefficient refuses the
        // whole run.
        if (mn <= 0 && 0 <= mx)
            return 0;
        if (mode == 0) {
            double n0 = L[lo].line_number, n1 = L[hi].line_number;
            slope[k] = (1 / L[hi].matrix[k] - 1 / L[lo].matrix[k]) / (n1 - n0);
            intercept[k] = 1 / L[lo].matrix[k] - slope[k] * n0;
        } else {
            // Measuring from the middle line makes the distances sum to zero in a run of
            // consecutive lines, so slope and mean can be computed separately.
            double m = (L[lo].line_number + L[hi].line_number) / 2.0;
            double num = 0, den = 0, mean = 0;
            for (int i = lo; i <= hi; ++i) {
                double d = L[i].line_number - m;
                num += (1 / L[i].matrix[k]) * d;
                den += d * d;
                mean += 1 / L[i].matrix[k];
            }
            mean /= (hi - lo + 1);
            slope[k] = num / den;
            intercept[k] = mean - slope[k] * m;
        }
        // The trimmed ends are checked too. The reciprocal must keep the value's sign half a line
        // either way, as far as sampling reaches, and stay large enough there to divide by.
        for (int i = first; i < end; ++i) {
            double n = L[i].line_number, v = L[i].matrix[k];
            double r = intercept[k] + slope[k] * n;
            double r0 = r - slope[k] / 2, r1 = r + slope[k] / 2;
            if (!std::isfinite(r) || r * v <= 0 || r0 * v <= 0 || r1 * v <= 0 || std::fabs(r0) < 1.0 / 65536 ||
                std::fabs(r1) < 1.0 / 65536)
                return 0;
            // Accuracy counts only inside the fitted range: 1000 may be off by 25, 40 by 2.
            if (i >= lo && i <= hi && std::fabs(1 / r - v) > std::max(2.0, 0.025 * std::fabs(v)))
                return 0;
        }
        bits |= 1 << k;
    }
    for (int k = 0; k < 4; ++k) {
        out[k] = intercept[k];
        out[4 + k] = slope[k];
    }
    return bits;
}

extern "C" int hdm7_capture_finish(hdm7_capture *c)
{
    if (!c || c->complete || c->failed)
        return 0;
    // A single unrecorded line refuses the capture before anything in it is changed.
    for (uint32_t i = 0; i < c->line_count; ++i)
        if (c->lines[i].kind == HDM7_KIND_NONE)
            return 0;
    for (uint32_t i = 0; i < c->line_count; ++i)
        c->lines[i].fit_flags = 0;
    uint32_t first = 0;
    while (first < c->line_count) {
        uint32_t end = first + 1;
        while (end < c->line_count && hdm7_lines_continuous(&c->lines[end - 1], &c->lines[end]))
            ++end;
        double fit[8];
        int bits = hdm7_fit_run(c, (int)first, (int)end, 0, fit);
        // Least squares is tried only when the two-point fit yields no bits.
        if (!bits)
            bits = hdm7_fit_run(c, (int)first, (int)end, 1, fit);
        if (bits) {
            for (uint32_t i = first; i < end; ++i) {
                std::copy(fit, fit + 8, c->lines[i].fit);
                c->lines[i].fit_flags = (uint8_t)bits;
            }
        }
        first = end;
    }
    c->complete = 1;
    return 1;
}

extern "C" int hdm7_capture_summarize(const hdm7_capture *c, hdm7_capture_summary *out)
{
    if (!c || !out || !c->complete || c->failed)
        return 0;
    out->span_width = c->span_width;
    out->line_count = c->line_count;
    out->vram_snapshot_count = c->vram_snapshot_count;
    out->lines = c->lines;
    out->vram_snapshots = c->vram_snapshots;
    // Counts the snapshots in use, not buffers merely kept for reuse.
    out->total_bytes = sizeof(hdm7_capture) + (uint64_t)c->line_count * sizeof(hdm7_line) +
                       (uint64_t)c->vram_snapshot_count * sizeof(struct hdm7_vram_snapshot) +
                       (uint64_t)c->tilemap_snapshot_count * sizeof(hdm7_tilemap_snapshot);
    out->tilemap_snapshot_count = c->tilemap_snapshot_count;
    out->tilemap_snapshots = c->tilemap_snapshots;
    out->supersample = c->supersample;
    return 1;
}

namespace {

// wrap10 on the integer part, the fraction kept.
double wrap10_keep_fraction(double d)
{
    // Floor keeps the fraction positive: -3.25 splits into -4 and 0.75.
    double whole = std::floor(d);
    return hdm7_wrap10((int)whole) + (d - whole);
}

} // namespace

extern "C" int hdm7_line_sample(const hdm7_capture *c, int i, double f, double out[4])
{
    if (!c || !c->complete || i < 0 || (uint32_t)i >= c->line_count || !out || !std::isfinite(f) || f < 0 ||
        f >= 1)
        return 0;
    const hdm7_line &line = c->lines[i];
    if (line.kind == HDM7_KIND_AFFINE) {
        for (int k = 0; k < 4; ++k)
            out[k] = line.affine[k] + f * line.affine[4 + k];
        return 1;
    }
    if (line.kind != HDM7_KIND_MODE7)
        return 0;
    double d = line.line_number + f - 0.5;
    double coef[4];
    if (line.fit_flags) {
        for (int k = 0; k < 4; ++k)
            coef[k] = (line.fit_flags >> k & 1) ? 1 / (d * line.fit[4 + k] + line.fit[k]) : line.matrix[k];
    } else {
        // The blend weight is the distance from the line's middle: a fraction of 0.25 moves a
        // quarter of the way to the previous line. Without a continuous neighbour the line is
        // blended with itself and stays constant.
        double u = f - 0.5;
        const hdm7_line *neighbour = &line;
        if (u < 0 && i > 0 && hdm7_lines_continuous(&c->lines[i - 1], &line))
            neighbour = &c->lines[i - 1];
        else if (u >= 0 && (uint32_t)i + 1 < c->line_count && hdm7_lines_continuous(&line, &c->lines[i + 1]))
            neighbour = &c->lines[i + 1];
        for (int k = 0; k < 4; ++k)
            coef[k] = line.matrix[k] + std::fabs(u) * (neighbour->matrix[k] - line.matrix[k]);
    }
    const double A = coef[0], B = coef[1], C = coef[2], D = coef[3];
    const double X = line.matrix[4], Y = line.matrix[5];
    double h = wrap10_keep_fraction(line.matrix[6] - X);
    double v = wrap10_keep_fraction(line.matrix[7] - Y);
    v += (line.m7sel & 2) ? 255 - d : d;
    double sx = h * A + 256 * X + v * B;
    double sy = h * C + 256 * Y + v * D;
    double stepx = A, stepy = C;
    // Horizontal flip: start at column 255 and step backwards.
    if (line.m7sel & 1) {
        sx += 255 * A;
        sy += 255 * C;
        stepx = -A;
        stepy = -C;
    }
    out[0] = sx - 0.5 * stepx;
    out[1] = sy - 0.5 * stepy;
    out[2] = stepx;
    out[3] = stepy;
    return 1;
}
