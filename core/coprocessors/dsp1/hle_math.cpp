// The DSP-1's commands as built-in math: 16-bit signed fixed point (1.15
// fractions with separate exponents) in integer arithmetic, except the
// coarse sine, which comes from the library's double-precision sine.
#include <cmath>
#include <cstring>

#include "core/coprocessors/dsp1/dsp1.h"

namespace {

// Every result wraps to 16 bits unless a step says otherwise.
inline int16_t w16(int64_t v) { return (int16_t)(uint16_t)(uint64_t)v; }
// A product of two 16-bit values, arithmetic >> 15, wrapped.
inline int16_t mul15(int32_t a, int32_t b) { return w16((a * b) >> 15); }

// Counts are in 16-bit words. A command absent from the table is refused by the arity lookup.
struct command_row {
    uint8_t command, params, results;
};
constexpr command_row kCommands[] = {
    {0x00, 2, 1}, {0x20, 2, 1}, {0x02, 7, 4}, {0x04, 2, 2}, {0x06, 3, 3}, {0x08, 3, 2},
    {0x0A, 1, 4}, {0x0C, 3, 2}, {0x10, 2, 2}, {0x18, 4, 1}, {0x28, 3, 1}, {0x80, 0, 0},
};

// The shift 0-14 that brings bit 14 - n of v (of NOT v when negative) to
// bit 14, else 15.
int norm_shift(int16_t v)
{
    // NOT is used instead of negation because it fits for every input: -32768 becomes 32767 and
    // needs no shift, while 0 and -1 have no bit to find and give 15.
    const uint16_t m = (uint16_t)(v < 0 ? ~v : v);
    for (int n = 0; n < 15; n++)
        if (m & (1u << (14 - n)))
            return n;
    return 15;
}

inline int16_t shl16(int16_t v, int n) { return w16((int32_t)((uint32_t)(uint16_t)v << n)); }

// Applies an exponent to a coefficient. A positive exponent saturates to 32767 or -32767 whatever
// its size, and a negative one shifts right: 0x4000 with e = -2 gives 0x1000.
int16_t truncate(int16_t v, int e)
{
    if (e > 0)
        return v > 0 ? 32767 : v < 0 ? -32767 : 0;
    if (e < 0)
        return -e < 16 ? (int16_t)(v >> -e) : 0;
    return v;
}

// Scans bits 29 down to 0 for the leading bit and returns the 16 bits that start above it. For d =
// 0x8000 the shift is 14 and the coefficient 0x4000. Zero gives coefficient 0 and shift 30.
void wide_normalize(int32_t d, int16_t *coefficient, int *shift)
{
    const uint32_t m = (uint32_t)(d < 0 ? ~d : d);
    int n = 30;
    for (int i = 0; i < 30; i++)
        if (m & (1u << (29 - i))) {
            n = i;
            break;
        }
    int16_t c = w16(((uint32_t)d << n) >> 15);
    // At this shift the low four bits of c are bits 11 to 14 of d, so the subtraction clears
    // exactly those. d = 0x02007800 gives 0x400F, then 0x4000.
    if (n == 4)
        c = w16(c - ((((uint32_t)d & 0xFFFF) >> 11) & 0xF));
    *coefficient = c;
    *shift = n;
}

// Stands for c / 32768 * 2^e.
struct pair {
    int16_t c, e;
};
pair inverse(int16_t c, int16_t e)
{
    pair r;
    dsp1_hle_inverse(c, e, &r.c, &r.e);
    return r;
}

// Sets up the projection that project and raster read later. The valid flag drops first and rises
// last, so a rejected call leaves both of them refusing to run.
bool parameter(dsp1_projection &p, const uint16_t *in, uint16_t *out)
{
    const int16_t fx = (int16_t)in[0], fy = (int16_t)in[1], fz = (int16_t)in[2];
    const int16_t lfe = (int16_t)in[3], les = (int16_t)in[4];
    const int16_t az = (int16_t)in[5], zen = (int16_t)in[6];
    p.valid = 0;
    // One unsigned compare accepts -0x3800 to 0x3800. -0x3800 wraps to 0 and passes, while 0x3801
    // gives 0x7001 and fails.
    if ((uint16_t)(in[6] + 0x3800) > 0x7000)
        return false;
    const int16_t sa = dsp1_hle_sin(az), ca = dsp1_hle_cos(az);
    const int16_t sz = dsp1_hle_sin(zen), cz = dsp1_hle_cos(zen);
    p.sin_az = sa;
    p.cos_az = ca;
    p.sin_zen = sz;
    p.cos_zen = cz;
    // Multiplying by 0x7FFF is not quite a no-op: 0x4000 becomes 0x3FFF. Dropping it would change
    // low bits of the results.
    p.normal_z = mul15(cz, 0x7FFF);
    p.normal_y = mul15(ca, sz);
    p.normal_x = mul15(sz, -sa);

    // Moves from the given point along the normal by lfe. The ground values then step back from
    // there by les.
    int16_t cx = w16(fx + mul15(lfe, p.normal_x));
    int16_t cy = w16(fy + mul15(lfe, p.normal_y));
    const int16_t cz0 = w16(fz + mul15(lfe, p.normal_z));
    p.ground_x = w16(cx - mul15(les, p.normal_x));
    p.ground_y = w16(cy - mul15(les, p.normal_y));
    p.ground_z = w16(cz0 - mul15(les, p.normal_z));

    p.screen_distance = les;
    // Must start at 0, because the normalize call subtracts its shift from the exponent it is
    // given.
    int16_t se = 0;
    dsp1_hle_normalize(les, &p.screen_coef, &se);
    p.screen_exp = se;

    const int h = norm_shift(cz0);
    p.plane_coef = shl16(cz0, h);
    p.plane_exp = (int16_t)-h;

    pair inv = inverse(cz, 0);
    // t becomes cz0 / cos(zen). Multiplied by sin(zen), it is the sideways distance to where the
    // view axis meets height zero, which is added to cx and cy.
    int16_t t = mul15(inv.c, p.plane_coef);
    const int r = norm_shift(t);
    t = truncate(shl16(t, r), inv.e - h - r);

    const int16_t v = mul15(sz, t);
    cx = w16(cx + mul15(sa, v));
    cy = w16(cy - mul15(ca, v));

    p.vertical_offset = mul15(les, cz);

    inv = inverse(sz, 0);
    const int vs = norm_shift(p.vertical_offset);
    const int16_t w = mul15(shl16(p.vertical_offset, vs), inv.c);
    const int a = norm_shift(w);
    // This is -(les * cos / sin) of the zenith. At zenith 0 the inverse has a huge exponent, so
    // les = 0x4000 saturates to -32767.
    const int16_t vva = truncate(w16(-(int32_t)shl16(w, a)), inv.e - vs - a);

    out[0] = 0;
    out[1] = (uint16_t)vva;
    out[2] = (uint16_t)cx;
    out[3] = (uint16_t)cy;

    inv = inverse(cz, 0);
    p.secant_coef = inv.c;
    p.secant_exp = inv.e;
    p.valid = 1;
    return true;
}

// Projects a point with the state left by parameter and returns false if there is none.
bool project(const dsp1_projection &p, const uint16_t *in, uint16_t *out)
{
    if (!p.valid)
        return false;
    const int16_t ground[3] = {p.ground_x, p.ground_y, p.ground_z};
    int16_t coef[3];
    int exp[3];
    for (int i = 0; i < 3; i++) {
        int n;
        wide_normalize((int32_t)(int16_t)in[i] - ground[i], &coef[i], &n);
        exp[i] = n - 1;
        // Halving leaves headroom for the sum of three products, and exp is one less to match.
        coef[i] = (int16_t)(coef[i] >> 1);
    }
    // The smallest exponent belongs to the largest difference. The other coordinates are shifted
    // down to its scale so that they can be added.
    int ref = exp[0];
    for (int i = 1; i < 3; i++)
        if (exp[i] < ref)
            ref = exp[i];
    int16_t q3[3];
    for (int i = 0; i < 3; i++) {
        const int shift = exp[i] - ref;
        if (shift <= 0)
            q3[i] = mul15(coef[i], 0x7FFF);
        else if (shift >= 16)
            q3[i] = 0;
        else
            q3[i] = (int16_t)(coef[i] >> shift);
    }
    const int16_t px = q3[0], py = q3[1], pz = q3[2];
    const int16_t s = w16(-(mul15(p.normal_z, pz) + mul15(p.normal_y, py) + mul15(p.normal_x, px)));

    // Undoing the coordinate scale takes 15 - ref. The extra 1 is removed from a by the halving
    // below, and in the screen results it covers the exponent that inverse gives for a normalized
    // positive depth.
    const int k = 16 - ref;
    int64_t a = k >= 0 ? (int64_t)s * ((int64_t)1 << k) : (int64_t)s >> -k;
    // Shifting -1 right would leave -1, so it is made 0 first.
    if (a == -1)
        a = 0;
    a >>= 1;
    const int32_t t = (int32_t)(uint32_t)(uint64_t)((int64_t)(uint16_t)p.screen_distance + a);

    int16_t c10;
    int n10;
    wide_normalize(t, &c10, &n10);
    const int e2 = 15 - n10;
    const pair inv = inverse(c10, 0);
    const int16_t scale = mul15(inv.c, p.screen_coef);

    const int16_t ca = p.cos_az, sa = p.sin_az, cz = p.cos_zen, sz = p.sin_zen;
    // The horizontal screen axis is (cos, sin) of the azimuth. The vertical one further down also
    // tilts by the zenith.
    int16_t q = w16(mul15(px, mul15(ca, 0x7FFF)) + mul15(py, mul15(sa, 0x7FFF)));
    q = mul15(q, scale);
    int n = norm_shift(q);
    const int16_t hh = truncate(shl16(q, n), k + p.screen_exp - e2 - n);

    q = w16(mul15(py, mul15(ca, cz)) + mul15(pz, mul15(-sz, 0x7FFF)) + mul15(px, mul15(-sa, cz)));
    q = mul15(q, scale);
    n = norm_shift(q);
    const int16_t vv = truncate(shl16(q, n), k + p.screen_exp - e2 - n);

    n = norm_shift(scale);
    // The -7 leaves eight fraction bits: a point whose depth equals a screen distance of 0x4000
    // gives 255, just under 1.0.
    const int16_t mm = truncate(shl16(scale, n), inv.e - n + p.screen_exp - e2 - 7);

    out[0] = (uint16_t)hh;
    out[1] = (uint16_t)vv;
    out[2] = (uint16_t)mm;
    return true;
}

// Computes the four matrix values for one screen line; the host side reruns it with the line
// number raised by one.
bool raster(const dsp1_projection &p, const uint16_t *in, uint16_t *out)
{
    if (!p.valid)
        return false;
    const int16_t vs = (int16_t)in[0];
    // The starting exponent of 7 makes the later quotients come out multiplied by 256, so they
    // carry eight fraction bits.
    const pair inv = inverse(w16(mul15(p.sin_zen, vs) + p.vertical_offset), 7);
    const int e1 = inv.e + p.plane_exp;
    const int e2 = e1 + p.secant_exp;
    const int16_t c1 = mul15(p.plane_coef, inv.c);

    int n = norm_shift(c1);
    const int16_t q = truncate(shl16(c1, n), e1 - n);
    const int16_t d = mul15(p.secant_coef, c1);
    n = norm_shift(d);
    const int16_t r = truncate(shl16(d, n), e2 - n);

    out[0] = (uint16_t)mul15(p.cos_az, q);
    out[1] = (uint16_t)mul15(-p.sin_az, r);
    out[2] = (uint16_t)mul15(p.sin_az, q);
    out[3] = (uint16_t)mul15(p.cos_az, r);
    return true;
}

// Takes a square root by normalizing the sum of squares and interpolating between seeds. x = 16
// alone gives s = 256, n = 21, f = 8192 after halving, j = 16, w = 16383 and a result of 15.
bool distance(const uint16_t *in, uint16_t *out)
{
    const int32_t x = (int16_t)in[0], y = (int16_t)in[1], z = (int16_t)in[2];
    const int32_t s = (int32_t)((uint32_t)(x * x) + (uint32_t)(y * y) + (uint32_t)(z * z));
    if (s == 0) {
        out[0] = 0;
        return true;
    }
    int16_t f;
    int n;
    wide_normalize(s, &f, &n);
    // The root halves the shift, so an odd shift must first be made even by halving f.
    if (n & 1)
        f = (int16_t)(f >> 1);
    const int j = f >> 9;
    // A properly normalized f gives j from 32 to 63, or 16 to 31 after halving.
    if (j < 16 || j > 63)
        return false;
    const int32_t g = dsp1_hle_sqrt_seed(j), h = dsp1_hle_sqrt_seed(j + 1);
    // A linear step between the two roots by the low nine bits of f; the
    // chip steps back by one root difference when bit 9 is set.
    int32_t w = (((h - g) * (f & 0x1FF)) >> 9) + g;
    if (f & 0x200)
        w += g - h;
    out[0] = (uint16_t)w16(w >> (n >> 1));
    return true;
}

} // namespace

extern "C" {

// Either output pointer may be null. For an unknown command both are left untouched.
int dsp1_hle_command_arity(uint8_t command, int *params, int *results)
{
    for (const command_row &r : kCommands)
        if (r.command == command) {
            if (params)
                *params = r.params;
            if (results)
                *results = r.results;
            return 1;
        }
    return 0;
}

// Drops the low byte, leaving 256 steps per turn, where 0x4000 is a quarter turn. That angle would
// give 32768, so it is clamped to 32767.
int16_t dsp1_hle_sin_coarse(int16_t angle)
{
    const int16_t s = (int16_t)(uint16_t)((uint16_t)angle & 0xFF00);
    const double x = 32768.0 * std::sin(s * M_PI / 32768.0);
    if (x >= 32767.0)
        return 32767;
    if (x <= -32768.0)
        return -32768;
    return (int16_t)x;
}

int16_t dsp1_hle_sin(int16_t a)
{
    // -32768 has no positive 16-bit counterpart, so the negation below could not handle it.
    if (a == -32768)
        return 0;
    if (a < 0)
        return w16(-(int32_t)dsp1_hle_sin((int16_t)-a));
    // The low byte times pi (102944 / 32768), as a 1.15 angle in radians. It weights the coarse
    // cosine as a first-order correction: a = 0x80 gives fine = 402 and a sine of 401.
    const int32_t fine = ((a & 0xFF) * 102944) >> 15;
    const int32_t c = dsp1_hle_sin_coarse(a) + ((dsp1_hle_sin_coarse(w16(a + 0x4000)) * fine) >> 15);
    return w16(c > 32767 ? 32767 : c);
}

int16_t dsp1_hle_cos(int16_t a)
{
    if (a == -32768)
        return -32768;
    if (a < 0)
        a = (int16_t)-a;
    // Same correction as in the sine, but subtracted, since the slope of the cosine is minus the
    // sine.
    const int32_t fine = ((a & 0xFF) * 102944) >> 15;
    const int32_t c = dsp1_hle_sin_coarse(w16(a + 0x4000)) - ((dsp1_hle_sin_coarse(a) * fine) >> 15);
    return c < -32768 ? -32767 : w16(c);
}

void dsp1_hle_normalize(int16_t v, int16_t *coefficient, int16_t *exponent)
{
    const int n = norm_shift(v);
    if (coefficient)
        *coefficient = shl16(v, n);
    // Adjusts the caller's exponent in place, so it must hold a value before the call.
    if (exponent)
        *exponent = w16(*exponent - n);
}

// Returns a reciprocal as coefficient and exponent. Zero gives the largest coefficient with
// exponent 0x2F, which makes a later truncate saturate instead of dividing by zero.
void dsp1_hle_inverse(int16_t coefficient, int16_t exponent, int16_t *out_c, int16_t *out_e)
{
    int32_t c = coefficient, e = exponent;
    int16_t rc;
    if (c == 0) {
        *out_c = 0x7FFF;
        *out_e = 0x002F;
        return;
    }
    int sign = 1;
    if (c < 0) {
        sign = -1;
        c = c == -32768 ? 32767 : -c;
    }
    while (c < 0x4000) {
        c *= 2;
        e -= 1;
    }
    // The reciprocal of one half needs a coefficient of 1.0, which does not fit. The positive case
    // uses 0x7FFF; the negative one is exact as -0x4000 with the exponent one higher.
    if (c == 0x4000) {
        if (sign > 0) {
            rc = 0x7FFF;
        } else {
            rc = -0x4000;
            e -= 1;
        }
    } else {
        const uint32_t m = (uint32_t)c & ~0x7Fu;
        // Seed of 2^29 / m, rounded. c = 0x6000 gives 21845, which with exponent 1 is about
        // 1.3333. For c just above 0x4000 the quotient is 32768, hence the clamp.
        uint32_t i0 = (m / 2 + (1u << 29)) / m;
        int32_t i = i0 > 0x7FFF ? 0x7FFF : (int32_t)i0;
        // Two Newton steps recover the precision lost by dropping the low seven bits of c.
        for (int k = 0; k < 2; k++)
            i = w16(2 * (i + ((-(i * ((c * i) >> 15))) >> 15)));
        rc = w16(sign * i);
    }
    *out_c = rc;
    *out_e = w16(1 - e);
}

// Returns about 32767 * sqrt(n / 64), rounded down, by a bit-by-bit integer root. n must not be
// negative; 64 gives 32767.
int16_t dsp1_hle_sqrt_seed(int32_t n)
{
    const uint64_t x = (uint64_t)(int64_t)n * 1073676293ull / 64u;
    uint64_t root = 0, bit = 1ull << 62;
    uint64_t rest = x;
    while (bit > rest)
        bit >>= 2;
    while (bit) {
        if (rest >= root + bit) {
            rest -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return w16((int64_t)root);
}

// A cleared projection is not valid, so project and raster fail until parameter has succeeded.
void dsp1_hle_projection_clear(dsp1_projection *p)
{
    if (p)
        std::memset(p, 0, sizeof *p);
}

// Checks counts and pointers before computing anything. Returns 0 on refusal or failure, leaving
// result_count unset.
int dsp1_hle_compute(dsp1_projection *p, uint8_t command, const uint16_t *in, int param_count, uint16_t *out,
                     int capacity, int *result_count)
{
    int np = 0, nr = 0;
    if (!p || !dsp1_hle_command_arity(command, &np, &nr) || param_count != np || capacity < nr)
        return 0;
    if (np && !in)
        return 0;
    if (nr && !out)
        return 0;
    const int32_t a = np > 0 ? (int16_t)in[0] : 0, b = np > 1 ? (int16_t)in[1] : 0;
    const int32_t c = np > 2 ? (int16_t)in[2] : 0;
    bool ok = true;
    switch (command) {
    case 0x00: out[0] = (uint16_t)w16((a * b) >> 15); break;
    case 0x20: out[0] = (uint16_t)(w16((a * b) >> 15) | 1); break;
    case 0x02: ok = parameter(*p, in, out); break;
    case 0x04: {
        const int16_t angle = (int16_t)a;
        out[0] = (uint16_t)mul15(b, dsp1_hle_sin(angle));
        out[1] = (uint16_t)mul15(b, dsp1_hle_cos(angle));
        break;
    }
    case 0x06: ok = project(*p, in, out); break;
    case 0x08: {
        // Unsigned, because three squares of up to 2^30 exceed a signed 32-bit value. The two
        // outputs are the low and high words of 2 * s.
        const uint32_t s = (uint32_t)(a * a) + (uint32_t)(b * b) + (uint32_t)(c * c);
        out[0] = (uint16_t)(2u * s);
        out[1] = (uint16_t)(s >> 15);
        break;
    }
    case 0x0A: ok = raster(*p, in, out); break;
    case 0x0C: {
        const int16_t angle = (int16_t)a, cs = dsp1_hle_cos(angle), sn = dsp1_hle_sin(angle);
        out[0] = (uint16_t)w16(mul15(b, cs) + mul15(c, sn));
        out[1] = (uint16_t)w16(mul15(c, cs) - mul15(b, sn));
        break;
    }
    case 0x10: {
        int16_t rc, re;
        dsp1_hle_inverse((int16_t)a, (int16_t)b, &rc, &re);
        out[0] = (uint16_t)rc;
        out[1] = (uint16_t)re;
        break;
    }
    case 0x18: {
        const int64_t r = (int16_t)in[3];
        // Done in 64 bits because the squares can pass the 32-bit signed range.
        const int64_t s = (int64_t)a * a + (int64_t)b * b + (int64_t)c * c - r * r;
        out[0] = (uint16_t)(s >> 15);
        break;
    }
    case 0x28: ok = distance(in, out); break;
    default: break; /* 0x80 */
    }
    if (!ok)
        return 0;
    if (result_count)
        *result_count = nr;
    return 1;
}

} // extern "C"
