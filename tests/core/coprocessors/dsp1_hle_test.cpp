// DSP-1 command math against exact integer results and double-precision
// models, and the HLE host protocol through dsp1_write, dsp1_read and
// dsp1_run_to: busy times, RQM, polling, continuing raster lines, halts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "core/coprocessors/dsp1/dsp1.h"

namespace {

struct run_result {
    bool ok;
    std::vector<int16_t> out;
};

run_result compute(dsp1_projection &p, uint8_t command, std::vector<int> in)
{
    std::vector<uint16_t> words(in.begin(), in.end());
    uint16_t out[4] = {};
    int n = 0;
    const bool ok = dsp1_hle_compute(&p, command, words.data(), (int)words.size(), out, 4, &n) != 0;
    return {ok, std::vector<int16_t>(out, out + (ok ? n : 0))};
}

run_result compute(uint8_t command, std::vector<int> in)
{
    dsp1_projection p{};
    return compute(p, command, std::move(in));
}

TEST(Dsp1Math, CommandTable)
{
    struct row {
        int command, params, results;
    } const rows[] = {{0x00, 2, 1}, {0x20, 2, 1}, {0x02, 7, 4}, {0x04, 2, 2}, {0x06, 3, 3}, {0x08, 3, 2},
                      {0x0A, 1, 4}, {0x0C, 3, 2}, {0x10, 2, 2}, {0x18, 4, 1}, {0x28, 3, 1}, {0x80, 0, 0}};
    int known = 0;
    for (int c = 0; c < 256; c++) {
        int np = -1, nr = -1;
        if (!dsp1_hle_command_arity((uint8_t)c, &np, &nr))
            continue;
        known++;
        bool listed = false;
        for (const row &r : rows)
            if (r.command == c) {
                listed = true;
                EXPECT_EQ(np, r.params) << c;
                EXPECT_EQ(nr, r.results) << c;
            }
        EXPECT_TRUE(listed) << c;
    }
    EXPECT_EQ(known, 12);
    // Wrong counts and too little room for the results are refused.
    uint16_t in[2] = {1, 2}, out[1];
    int n;
    dsp1_projection p{};
    EXPECT_FALSE(dsp1_hle_compute(&p, 0x00, in, 1, out, 1, &n));
    EXPECT_FALSE(dsp1_hle_compute(&p, 0x10, in, 2, out, 1, &n));
    EXPECT_FALSE(dsp1_hle_compute(&p, 0x81, in, 0, out, 1, &n));
}

TEST(Dsp1Math, EdgeCases)
{
    EXPECT_EQ(compute(0x20, {2, 32767}).out, std::vector<int16_t>{1}) << "the low bit is already set";
    EXPECT_EQ(compute(0x00, {2, 32767}).out, std::vector<int16_t>{1});
    for (int e : {0, 5, -9, 0x7FFF})
        EXPECT_EQ(compute(0x10, {0, e}).out, (std::vector<int16_t>{0x7FFF, 0x002F})) << e;
    EXPECT_EQ(compute(0x10, {-0x4000, 0}).out, (std::vector<int16_t>{-0x4000, 2}));
    EXPECT_EQ(compute(0x10, {0x4000, 0}).out, (std::vector<int16_t>{0x7FFF, 1}));
    EXPECT_EQ(compute(0x28, {0, 0, 0}).out, std::vector<int16_t>{0});
    EXPECT_EQ(dsp1_hle_sin(-32768), 0);
    EXPECT_EQ(dsp1_hle_cos(-32768), -32768);

    // A zenith of $3801 is refused; Project and Raster need a Parameter.
    dsp1_projection p{};
    EXPECT_FALSE(compute(p, 0x02, {0, 0, 0, 256, 256, 0, 0x3801}).ok);
    EXPECT_FALSE(compute(p, 0x06, {1, 2, 3}).ok);
    EXPECT_FALSE(compute(p, 0x0A, {10}).ok);
    EXPECT_TRUE(compute(p, 0x02, {0, 0, 0, 256, 256, 0, 0x3800}).ok);
    EXPECT_TRUE(compute(p, 0x02, {0, 0, 0, 256, 256, 0, -0x3800}).ok);
    EXPECT_EQ(p.valid, 1);
    EXPECT_FALSE(compute(p, 0x02, {0, 0, 0, 256, 256, 0, -0x3801}).ok);
    EXPECT_EQ(p.valid, 0) << "a refused Parameter leaves no projection";
}

TEST(Dsp1Math, ExactIntegerCommands)
{
    std::mt19937 gen(7);
    for (int i = 0; i < 2000; i++) {
        const int16_t x = (int16_t)gen(), y = (int16_t)gen(), z = (int16_t)gen(), r = (int16_t)gen();
        EXPECT_EQ(compute(0x00, {x, y}).out[0], (int16_t)(((int32_t)x * y) >> 15));
        const int64_t s = (int64_t)x * x + (int64_t)y * y + (int64_t)z * z;
        const auto radius = compute(0x08, {x, y, z}).out;
        EXPECT_EQ((uint16_t)radius[0], (uint16_t)(2 * s));
        EXPECT_EQ((uint16_t)radius[1], (uint16_t)(s >> 15));
        EXPECT_EQ(compute(0x18, {x, y, z, r}).out[0], (int16_t)((s - (int64_t)r * r) >> 15));
        // Rotation by a whole turn's quarters: cos and sin are 32767 or
        // -32768 or 0 there.
        EXPECT_EQ(compute(0x0C, {0, x, y}).out,
                  (std::vector<int16_t>{(int16_t)(((int32_t)x * 32767) >> 15), (int16_t)(((int32_t)y * 32767) >> 15)}));
        EXPECT_EQ(compute(0x0C, {0x4000, x, y}).out,
                  (std::vector<int16_t>{(int16_t)(((int32_t)y * 32767) >> 15), (int16_t)(-(((int32_t)x * 32767) >> 15))}));
        EXPECT_EQ(compute(0x0C, {-32768, x, y}).out,
                  (std::vector<int16_t>{(int16_t)(-(int32_t)x), (int16_t)(-(int32_t)y)}));
    }
    EXPECT_TRUE(compute(0x80, {}).ok);
    EXPECT_TRUE(compute(0x80, {}).out.empty());
}

// Inverse: coefficient x 2^exponent times its inverse is 1 within 2^-14.
TEST(Dsp1Math, InverseAgainstDoubles)
{
    for (int c = -32768; c < 32768; c++) {
        if (c == 0)
            continue;
        for (int e : {0, 3, -4}) {
            const auto r = compute(0x10, {c, e}).out;
            const double v = c / 32768.0 * std::ldexp(1.0, e);
            const double inv = r[0] / 32768.0 * std::ldexp(1.0, r[1]);
            ASSERT_LE(std::fabs(v * inv - 1.0), 1.0 / 16384 + 1e-12) << c << " " << e;
        }
    }
}

// Distance as the chip works it, written apart from the routine: the root
// of the wrapped 32-bit sum of squares from the seed table, a linear step by
// the low nine bits of the normalised sum and, when its bit 9 is set, one
// step back. Returns -1 for a refused command; f is the normalised sum.
int model_distance(int x, int y, int z, int *f_out)
{
    const int32_t s = (int32_t)((uint32_t)(x * x) + (uint32_t)(y * y) + (uint32_t)(z * z));
    *f_out = 0;
    if (s == 0)
        return 0;
    const uint32_t m = (uint32_t)(s < 0 ? ~s : s);
    // The shift that brings the highest bit below bit 30 of m to bit 29.
    int n = 0;
    while (n < 30 && !(m & (1u << (29 - n))))
        n++;
    int32_t f = (int16_t)(uint16_t)((((uint32_t)s << n) >> 15) & 0xFFFF);
    if (n == 4)
        f = (int16_t)(uint16_t)(f - ((((uint32_t)s & 0xFFFF) >> 11) & 0xF));
    if (n & 1)
        f >>= 1;
    *f_out = f;
    const int j = f >> 9;
    if (j < 16 || j > 63)
        return -1;
    auto seed = [](int k) {
        const uint64_t v = (uint64_t)k * 1073676293ull / 64u;
        uint64_t r = (uint64_t)std::sqrt((long double)v);
        while (r * r > v)
            r--;
        while ((r + 1) * (r + 1) <= v)
            r++;
        return (int32_t)(int16_t)(uint16_t)r;
    };
    const int32_t g = seed(j), h = seed(j + 1);
    int32_t w = (((h - g) * (f & 0x1FF)) >> 9) + g;
    if (f & 0x200)
        w += g - h;
    return (int16_t)(uint16_t)(w >> (n >> 1));
}

// Values worked by hand from the chip's steps, then the model on many
// inputs; the true length is a fair check only where no step back is taken.
TEST(Dsp1Math, DistanceAsTheChipWorksIt)
{
    struct row {
        int x, y, z, d;
    } const rows[] = {
        {0, 0, 0, 0},         {1, 0, 0, 0},          {3, 4, 0, 4},          {100, 0, 0, 98},
        {1000, 2000, 3000, 3706}, {17000, 0, 0, 16507}, {0, 0, -17000, 16507}, {32767, 0, 0, 32508},
        {12345, -2345, 345, 12402},
        // The sum wraps past 32 bits.
        {20000, 20000, 20000, 11235},
    };
    for (const row &r : rows) {
        const auto got = compute(0x28, {r.x, r.y, r.z});
        ASSERT_TRUE(got.ok) << r.x << " " << r.y << " " << r.z;
        EXPECT_EQ(got.out[0], r.d) << r.x << " " << r.y << " " << r.z;
    }
    // 2^30 normalises to a coefficient of 0: refused.
    EXPECT_FALSE(compute(0x28, {-32768, 0, 0}).ok);

    std::mt19937 gen(3);
    int stepped_back = 0;
    for (int i = 0; i < 100000; i++) {
        const int scale = i % 3 == 0 ? 200 : 20000;
        const int x = (int)(gen() % scale) - scale / 2, y = (int)(gen() % scale) - scale / 2,
                  z = (int)(gen() % scale) - scale / 2;
        int f = 0;
        const int want = model_distance(x, y, z, &f);
        const auto r = compute(0x28, {x, y, z});
        ASSERT_EQ(r.ok, want >= 0) << x << " " << y << " " << z;
        if (want < 0)
            continue;
        ASSERT_EQ(r.out[0], want) << x << " " << y << " " << z;
        if (f & 0x200) {
            stepped_back++;
            continue;
        }
        const double d = std::sqrt((double)x * x + (double)y * y + (double)z * z);
        ASSERT_LE(std::fabs(r.out[0] - d), std::max(5.0, d * 0.011)) << x << " " << y << " " << z;
    }
    EXPECT_GT(stepped_back, 1000);
}

// Triangle: R sin and R cos within 12 units (2^-11.4 of full scale).
TEST(Dsp1Math, TriangleAgainstDoubles)
{
    for (int a = -32768; a < 32768; a += 3)
        for (int radius : {32767, -32767, 1000, 12345, -77}) {
            const auto r = compute(0x04, {a, radius}).out;
            const double th = a * M_PI / 32768.0;
            ASSERT_LE(std::fabs(r[0] - radius * std::sin(th)), 12.0) << a << " " << radius;
            ASSERT_LE(std::fabs(r[1] - radius * std::cos(th)), 12.0) << a << " " << radius;
        }
}

// A camera above the ground plane: Parameter's screen-centre point and
// horizon, Project's screen position and enlargement (256 = 1), and
// Raster's Mode 7 matrix per line (256 = 1), against the perspective model
// in doubles. Tolerance: 2 units plus 1.5% of the value.
TEST(Dsp1Math, CameraAgainstPerspectiveModel)
{
    struct camera {
        int fx, fy, fz, lfe, les, az, zen;
    } const cameras[] = {{100, 200, 0, 0x200, 0x100, 0x1000, 0x2000},
                         {-300, 50, 0, 0x300, 0x180, -0x3000, 0x2800},
                         {0, 0, 0, 0x400, 0x200, 0x6000, 0x1800}};
    auto near = [](double got, double want) { return std::fabs(got - want) <= 2.0 + 0.015 * std::fabs(want); };
    for (const camera &c : cameras) {
        dsp1_projection p{};
        const auto par = compute(p, 0x02, {c.fx, c.fy, c.fz, c.lfe, c.les, c.az, c.zen});
        ASSERT_TRUE(par.ok);
        const double az = c.az * M_PI / 32768, zen = c.zen * M_PI / 32768;
        const double nx = -std::sin(zen) * std::sin(az), ny = std::sin(zen) * std::cos(az), nz = std::cos(zen);
        const double ex = c.fx + c.lfe * nx, ey = c.fy + c.lfe * ny, ez = c.fz + c.lfe * nz; // the eye
        const double gx = ex - c.les * nx, gy = ey - c.les * ny, gz = ez - c.les * nz;      // screen centre
        const double reach = ez / nz; // eye to the ground along the view axis
        EXPECT_EQ(par.out[0], 0);
        EXPECT_TRUE(near(par.out[1], -c.les * std::cos(zen) / std::sin(zen))) << par.out[1];
        EXPECT_TRUE(near(par.out[2], ex - reach * nx)) << par.out[2];
        EXPECT_TRUE(near(par.out[3], ey - reach * ny)) << par.out[3];

        std::mt19937 gen(c.les);
        for (int i = 0; i < 200; i++) {
            // Points ahead of the camera, near its screen centre's ground point.
            const double ahead = 100 + gen() % 400;
            const int x = (int)(ex - ahead * nx) + (int)(gen() % 200) - 100;
            const int y = (int)(ey - ahead * ny) + (int)(gen() % 200) - 100;
            const int z = (int)(gen() % 60) - 30;
            const auto pr = compute(p, 0x06, {x, y, z});
            ASSERT_TRUE(pr.ok);
            const double dx = x - gx, dy = y - gy, dz = z - gz;
            const double t = c.les - (nx * dx + ny * dy + nz * dz);
            const double h = c.les * (dx * std::cos(az) + dy * std::sin(az)) / t;
            const double v = c.les * (-dx * std::sin(az) * std::cos(zen) + dy * std::cos(az) * std::cos(zen) -
                                      dz * std::sin(zen)) / t;
            EXPECT_TRUE(near(pr.out[0], h)) << x << "," << y << "," << z << " H " << pr.out[0] << " vs " << h;
            EXPECT_TRUE(near(pr.out[1], v)) << x << "," << y << "," << z << " V " << pr.out[1] << " vs " << v;
            EXPECT_TRUE(near(pr.out[2], 256.0 * c.les / t)) << "M " << pr.out[2] << " vs " << 256.0 * c.les / t;
        }
        for (int vs = -80; vs <= 100; vs += 4) {
            const double den = vs * std::sin(zen) + c.les * std::cos(zen);
            if (den < 16)
                continue; // at or above the horizon
            const auto r = compute(p, 0x0A, {vs});
            ASSERT_TRUE(r.ok);
            const double k = 256.0 * ez / den;
            EXPECT_TRUE(near(r.out[0], k * std::cos(az))) << vs << " A " << r.out[0];
            EXPECT_TRUE(near(r.out[1], -k * std::sin(az) / std::cos(zen))) << vs << " B " << r.out[1];
            EXPECT_TRUE(near(r.out[2], k * std::sin(az))) << vs << " C " << r.out[2];
            EXPECT_TRUE(near(r.out[3], k * std::cos(az) / std::cos(zen))) << vs << " D " << r.out[3];
        }
    }
}

// ---- Host protocol ----------------------------------------------------------

class Dsp1Protocol : public ::testing::Test {
protected:
    std::unique_ptr<dsp1_state> d = std::make_unique<dsp1_state>();
    uint64_t now = 0;

    void SetUp() override
    {
        d->hle = 1;
        dsp1_reset(d.get());
    }
    uint8_t sr() { return dsp1_read(d.get(), 1); }
    // The catch-up before every cartridge access, then the access.
    void write_at(uint64_t t, uint8_t v)
    {
        dsp1_run_to(d.get(), now = t);
        dsp1_write(d.get(), 0, v);
    }
    uint8_t read_at(uint64_t t)
    {
        dsp1_run_to(d.get(), now = t);
        return dsp1_read(d.get(), 0);
    }
    // Polls SR as a game does, 100 master clocks apart, until RQM.
    void wait_ready()
    {
        for (int i = 0; i < 1000 && !(sr() & 0x80); i++)
            dsp1_run_to(d.get(), now += 100);
        ASSERT_TRUE(sr() & 0x80);
    }
    void send(uint8_t command, std::vector<uint16_t> words)
    {
        wait_ready();
        write_at(now, command);
        for (uint16_t w : words) {
            wait_ready();
            write_at(now, (uint8_t)w);
            write_at(now, (uint8_t)(w >> 8));
        }
    }
    std::vector<int16_t> receive(int words)
    {
        std::vector<int16_t> out;
        for (int i = 0; i < words; i++) {
            wait_ready();
            const uint8_t lo = read_at(now);
            const uint8_t hi = read_at(now);
            out.push_back((int16_t)(lo | hi << 8));
        }
        return out;
    }
};

TEST_F(Dsp1Protocol, ResetStatusAndBusyTime)
{
    EXPECT_EQ(sr(), 0x84) << "RQM and 8-bit mode";
    write_at(0, 0x10); // Inverse
    EXPECT_EQ(sr(), 0x00) << "taking parameters: busy, 16-bit mode";
    EXPECT_EQ(d->hle_state.busy, 2u);
    // 2 DSP cycles are 5.65 master clocks.
    dsp1_run_to(d.get(), 5);
    EXPECT_EQ(sr() & 0x80, 0);
    dsp1_run_to(d.get(), 6);
    EXPECT_EQ(sr() & 0x80, 0x80);
    write_at(6, 0x00);
    EXPECT_EQ(sr(), 0x90) << "a low byte only sets DRS";
    write_at(7, 0x40);
    EXPECT_EQ(sr() & 0x80, 0);
    EXPECT_EQ(d->hle_state.busy, 2u);
    wait_ready();
    write_at(now, 0x00);
    write_at(now, 0x00);
    EXPECT_EQ(d->hle_state.busy, 40u) << "Inverse's busy time after the last byte";
    EXPECT_EQ(d->hle_state.phase, DSP1_PHASE_RESULTS);
    EXPECT_EQ(receive(2), (std::vector<int16_t>{0x7FFF, 1}));
    EXPECT_EQ(d->hle_state.busy, 3u);
    wait_ready();
    EXPECT_EQ(sr(), 0x84);

    // A run to an earlier time only moves the anchor back.
    dsp1_run_to(d.get(), 500);
    EXPECT_EQ(d->anchor, 500u);
}

TEST_F(Dsp1Protocol, PollingRuleAndStatusReads)
{
    write_at(1000, 0x00); // Multiply, busy 2
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(sr() & 0x80, 0) << "SR reads never wear the countdown down";
    EXPECT_EQ(dsp1_read(d.get(), 0), 0) << "DR outside the result phase reads 0";
    EXPECT_EQ(sr() & 0x80, 0x80) << "a DR access at the same master clock spends 6 cycles";

    // Parameter: its busy time depends on Fx and the azimuth.
    dsp1_reset(d.get());
    send(0x02, {0x0EE0, 0, 0, 0x200, 0x100, 0x8000, 0x2000});
    EXPECT_EQ(d->hle_state.busy, 505u);
    EXPECT_EQ(d->hle_state.parameter_inputs[0], 0x0EE0);
    receive(4);
    send(0x06, {3680, 0x0080, 0}); // Project with stored Fx $0EE0, azimuth $8000
    EXPECT_EQ(d->hle_state.busy, 353u);
}

TEST_F(Dsp1Protocol, MultiplyAndTheNoOperandCommand)
{
    send(0x00, {0x1234, 0x4000});
    EXPECT_EQ(receive(1), std::vector<int16_t>{0x091A});
    // 0x80 takes nothing and gives nothing; the next byte is a command.
    send(0x80, {});
    EXPECT_EQ(d->hle_state.phase, DSP1_PHASE_COMMAND);
    send(0x20, {2, 32767});
    EXPECT_EQ(receive(1), std::vector<int16_t>{1});
}

TEST_F(Dsp1Protocol, ResultsWaitForRqmAndRasterLinesContinue)
{
    send(0x02, {100, 200, 0, 0x200, 0x100, 0x1000, 0x2000});
    receive(4);
    send(0x0A, {10});
    // While busy, DR reads 0 and the output index stays.
    ASSERT_EQ(sr() & 0x80, 0);
    d->hle_state.previous_recorded = 0; // keep the polling rule out of this read
    EXPECT_EQ(dsp1_read(d.get(), 0), 0);
    EXPECT_EQ(d->hle_state.output_index, 0);
    dsp1_projection model = d->hle_state.projection;
    for (int line = 0; line < 3; line++) {
        const auto want = compute(model, 0x0A, {10 + line}).out;
        EXPECT_EQ(receive(4), want) << "line " << line;
        if (line < 2) {
            EXPECT_EQ(d->hle_state.busy, 121u) << "the next line follows without a new command";
            EXPECT_EQ(d->hle_state.phase, DSP1_PHASE_RESULTS);
        }
    }
    // A write during the result phase stops the raster after these results.
    wait_ready();
    write_at(now, 0x00);
    write_at(now, 0x00);
    receive(3);
    EXPECT_EQ(d->hle_state.phase, DSP1_PHASE_COMMAND);
    wait_ready();
    EXPECT_EQ(sr(), 0x84);
}

TEST_F(Dsp1Protocol, HaltDumpsTheAccessRing)
{
    testing::internal::CaptureStderr();
    write_at(1000, 0x00);
    write_at(2000, 0x34);
    write_at(2000, 0x12);
    write_at(3000, 0x00);
    write_at(3000, 0x40);
    EXPECT_EQ(read_at(4000), 0x1A);
    EXPECT_EQ(read_at(4000), 0x09);
    write_at(5000, 0x03);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[dsp1-host] master=1000 W=00 sr=84 phase=0 command=00 input_byte=0 output_byte=0\n"
                   "[dsp1-host] master=2000 W=34 sr=80 phase=1 command=00 input_byte=0 output_byte=0\n"
                   "[dsp1-host] master=2000 W=12 sr=90 phase=1 command=00 input_byte=1 output_byte=0\n"
                   "[dsp1-host] master=3000 W=00 sr=80 phase=1 command=00 input_byte=2 output_byte=0\n"
                   "[dsp1-host] master=3000 W=40 sr=90 phase=1 command=00 input_byte=3 output_byte=0\n"
                   "[dsp1-host] master=4000 R=1a sr=80 phase=2 command=00 input_byte=4 output_byte=0\n"
                   "[dsp1-host] master=4000 R=09 sr=90 phase=2 command=00 input_byte=4 output_byte=1\n"
                   "[dsp1-host] master=5000 W=03 sr=84 phase=0 command=00 input_byte=0 output_byte=0\n"
                   "[dsp1] HLE stopped on unsupported or invalid command 03; rebuild with VENDREL_DSP1_IMPL=LLE "
                   "and provide firmware\n");
    EXPECT_EQ(d->hle_state.phase, DSP1_PHASE_HALTED);
    EXPECT_EQ(d->hle_state.halted_command, 0x03);
    EXPECT_EQ(sr(), 0x04) << "busy for good";
    dsp1_run_to(d.get(), 100000);
    write_at(100000, 0x00);
    EXPECT_EQ(sr(), 0x04);

    // Only the last 32 accesses are kept; a refused zenith halts too.
    dsp1_reset(d.get());
    d->ring_total = 0;
    for (int i = 0; i < 40; i++)
        send(0x80, {});
    testing::internal::CaptureStderr();
    send(0x02, {0, 0, 0, 256, 256, 0, 0x3801});
    const std::string err2 = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err2.begin(), err2.end(), '\n'), 33);
    EXPECT_NE(err2.find("invalid command 02;"), std::string::npos);
}

TEST_F(Dsp1Protocol, DrsReadsZeroInEightBitMode)
{
    d->drs = 1;
    d->drc = 1;
    EXPECT_EQ(sr() & 0x10, 0);
    d->drc = 0;
    EXPECT_EQ(sr() & 0x10, 0x10);
    EXPECT_EQ(dsp1_read(nullptr, 1), 0);
    const uint64_t reads = d->host_reads;
    dsp1_write(d.get(), 1, 0xFF); // SR writes are ignored and not counted
    sr();
    EXPECT_EQ(d->host_reads, reads + 1);
    EXPECT_EQ(d->host_writes, 0u);
}

} // namespace
