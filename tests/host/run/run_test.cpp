// The game run's rules without a window: pacing, the sleep rule, audio
// block sizes, volume and back-pressure, geometry, the hit test, the
// renderer list, the state trace line and picture files.
#include "host/run/run.h"
#include "base/services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {
// Expected deadlines are written as fractions of this rate, so they follow the macro. The on-time
// case still needs a period longer than 0.01 s, since it asks at 0.01 and expects no frame to be
// due yet.
constexpr double kRate = HOST_DEFAULT_FRAME_RATE;
}

TEST(FramePacer, InitFallsBackToTheDefaultRates)
{
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0,
                          -1.0};
    // The same bad value goes in for both rates, because each has its own fallback: kRate for the
    // game and 60 for the display.
    for (double r : bad) {
        frame_pacer p;
        frame_pacer_init(&p, 5.0, r, r);
        EXPECT_EQ(p.game_rate, kRate) << r;
        EXPECT_EQ(p.display_rate, 60.0) << r;
        EXPECT_EQ(p.game_deadline, 5.0);
        EXPECT_EQ(p.display_deadline, 5.0);
        // The counters are unsigned, so one sum of zero stands for three separate checks.
        EXPECT_EQ(p.game_frames + p.presents + p.skipped_display_periods, 0u);
    }
}

TEST(FramePacer, ALateFrameLeavesNoBacklogUnlessCatchingUp)
{
    frame_pacer p;
    frame_pacer_init(&p, 0.0, kRate, 60.0);
    // Finished half a second late, not catching up: one period from now.
    EXPECT_DOUBLE_EQ(frame_pacer_frame_done(&p, 0.5, 0, 1.0), 0.5 + 1.0 / kRate);
    // Catching up: the deadline only moves by the periods run.
    frame_pacer_init(&p, 0.0, kRate, 60.0);
    // The clock reads 0.5 in both calls and is ignored: the deadline goes from 0 to 1/kRate, then
    // by two more periods to 3/kRate.
    frame_pacer_frame_done(&p, 0.5, 1, 1.0);
    EXPECT_DOUBLE_EQ(frame_pacer_frame_done(&p, 0.5, 1, 2.0), 3.0 / kRate);
    // This counts calls, not periods: two calls covered three periods. The frame done before the
    // second init is gone, so init also clears the counters.
    EXPECT_EQ(p.game_frames, 2u);
    // On time: plain advance; due and not due around it.
    frame_pacer_init(&p, 0.0, kRate, 60.0);
    EXPECT_DOUBLE_EQ(frame_pacer_frame_done(&p, 0.001, 0, 1.0), 1.0 / kRate);
    EXPECT_FALSE(frame_pacer_frame_due(&p, 0.01));
    // The deadline itself counts as due; the comparison is inclusive.
    EXPECT_TRUE(frame_pacer_frame_due(&p, 1.0 / kRate));
    // A NaN clock restarts from "now" too.
    frame_pacer_frame_done(&p, std::numeric_limits<double>::quiet_NaN(), 0, 1.0);
    // Now plus one period is NaN when now is NaN, so the deadline becomes NaN as well. The other
    // pacer functions must therefore cope with such a deadline.
    EXPECT_TRUE(std::isnan(p.game_deadline));
}

TEST(FramePacer, LatePresentsCountSkippedPeriods)
{
    frame_pacer p;
    frame_pacer_init(&p, 0.0, kRate, 60.0);
    const double period = 1.0 / 60.0;
    // The display deadline starts at 0. A present at 2.5 periods serves that one, has missed those
    // at 1 and 2, and is given the next one still ahead, at 3.
    const double next = frame_pacer_present_done(&p, 2.5 * period);
    EXPECT_EQ(p.skipped_display_periods, 2u);
    EXPECT_NEAR(next, 3 * period, 1e-12);
    EXPECT_GT(next, 2.5 * period);
    // Early presents count nothing.
    frame_pacer_present_done(&p, 0.0);
    // The deadline stands at 3 periods, so a present at time 0 is early: it raises the present
    // count but not the skipped count.
    EXPECT_EQ(p.skipped_display_periods, 2u);
    EXPECT_EQ(p.presents, 2u);
}

TEST(FramePacer, NextDeadlineAndBlend)
{
    frame_pacer p;
    frame_pacer_init(&p, 0.0, kRate, 60.0);
    p.game_deadline = 2.0;
    p.display_deadline = 1.0;
    EXPECT_EQ(frame_pacer_next_deadline(&p), 1.0);
    // Comparisons with NaN are false, so a plain minimum would depend on the order of its
    // operands. NaN is tried on both sides, and the finite deadline must win each time.
    p.display_deadline = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(frame_pacer_next_deadline(&p), 2.0);
    p.display_deadline = 1.5;
    p.game_deadline = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(frame_pacer_next_deadline(&p), 1.5);
    EXPECT_EQ(frame_pacer_blend(&p, 1.0), 1.0); // NaN
    p.game_deadline = 1.0 + 1.0 / kRate;
    // The blend is the share of the current game period that has passed: 0 one full period before
    // the deadline, 0.5 halfway and 1 at the deadline. Times outside that span are held to 0 and
    // 1, and a NaN deadline gives 1.
    EXPECT_NEAR(frame_pacer_blend(&p, 1.0), 0.0, 1e-9); // one period ahead
    EXPECT_EQ(frame_pacer_blend(&p, p.game_deadline), 1.0);
    EXPECT_EQ(frame_pacer_blend(&p, p.game_deadline + 1.0), 1.0);
    EXPECT_EQ(frame_pacer_blend(&p, 0.0), 0.0);
    EXPECT_NEAR(frame_pacer_blend(&p, 1.0 + 0.5 / kRate), 0.5, 1e-9);
}

namespace {
// The fake clock is shared by both callbacks and outlives a test, so a test has to set it and
// clear the list before use.
double g_fake_now;
std::vector<uint32_t> g_sleeps;
double fake_now() { return g_fake_now; }
// Moving the clock here is what lets a wait end: with a fixed fake_now the deadline would never be
// reached.
void fake_sleep(uint32_t ms)
{
    g_sleeps.push_back(ms);
    // A sleep lasts what it asked for; a yield a tenth of a millisecond.
    g_fake_now += ms ? ms / 1000.0 : 0.0001;
}
} // namespace

TEST(SleepRule, SleepsShortThenYieldsTheLastMillisecondAndAHalf)
{
    g_fake_now = 0.0;
    g_sleeps.clear();
    const host_clock clock = {fake_now, fake_sleep};
    host_sleep_until(0.010, &clock);
    ASSERT_FALSE(g_sleeps.empty());
    EXPECT_EQ(g_sleeps[0], 9u); // 10 - 0.5, truncated
    // After the 9 ms sleep 1 ms is left, which is spent in yields of 0.1 ms. The overshoot is at
    // most about one yield, and the upper bound leaves room for rounding.
    EXPECT_GE(g_fake_now, 0.010);
    EXPECT_LT(g_fake_now, 0.0102);
    for (size_t i = 1; i < g_sleeps.size(); ++i)
        EXPECT_EQ(g_sleeps[i], 0u);
    g_sleeps.clear();
    host_sleep_until(0.0, &clock); // already past: no sleep at all
    EXPECT_TRUE(g_sleeps.empty());
}

TEST(Vsync, ModeFromTheSettings)
{
    // With the first two arguments zero the setting decides: 0 is off, 2 gives -1, and the unknown
    // 7 is treated like 1. A set second argument or a nonzero first one gives 0 despite the
    // setting beside it.
    EXPECT_EQ(host_vsync_mode_for(0, 0, 1), 1);
    EXPECT_EQ(host_vsync_mode_for(0, 0, 0), 0);
    EXPECT_EQ(host_vsync_mode_for(0, 0, 2), -1);
    EXPECT_EQ(host_vsync_mode_for(0, 0, 7), 1);
    EXPECT_EQ(host_vsync_mode_for(0, 1, 2), 0);
    EXPECT_EQ(host_vsync_mode_for(59.94, 0, 1), 0);
    EXPECT_GE(host_cpu_seconds(), 0.0);
}

TEST(Audio, BlocksAndVolume)
{
    // A block is a sixtieth of a second: 48000 / 60 = 800. 11025 / 60 is 183.75 and must give 184,
    // so a truncated quotient would fail.
    const int rates[][2] = {{48000, 800}, {44100, 735}, {32040, 534}, {11025, 184}};
    for (const auto &r : rates)
        EXPECT_EQ(host_audio_frames_per_block(r[0]), r[1]) << r[0];
    // Percent is scaled to 0..128 and rounded: 99 * 128 / 100 = 126.72 gives 127. Values outside
    // 0..100 are held to the ends.
    const int volumes[][2] = {{100, 128}, {50, 64}, {0, 0}, {99, 127}, {150, 128}, {-5, 0}};
    for (const auto &v : volumes)
        EXPECT_EQ(host_mixer_volume_for(v[0]), v[1]) << v[0];
    // One step is 5 percent, and the result stays within 0..100: 98 + 5 stops at 100 and 3 - 5
    // stops at 0.
    EXPECT_EQ(host_volume_after_step(98, 1), 100);
    EXPECT_EQ(host_volume_after_step(3, -1), 0);
    EXPECT_EQ(host_volume_after_step(50, -1), 45);
}

namespace {
uint32_t g_fill, g_write, g_ms;
int g_slept;
uint32_t t_fill() { return g_fill; }
uint32_t t_write() { return g_write; }
uint32_t t_ticks() { return g_ms; }
// Advancing the millisecond clock lets the time limit run out without real waiting. g_slept counts
// calls, not milliseconds, so the 250 expected below also means sleeps of 1 ms each.
void t_sleep(uint32_t ms)
{
    g_ms += ms;
    ++g_slept;
}

// The throttle keeps its source, its stall state and the pump flag outside the fixture. Setup
// therefore puts all three in a known state, and teardown removes the fake source and clears the
// flag so later tests don't inherit them.
struct throttle_fixture : ::testing::Test {
    void SetUp() override
    {
        const host_throttle_source s = {t_fill, t_write, t_ticks, t_sleep};
        host_audio_throttle_set_source(&s);
        // A stall remembered from an earlier test would suppress the first wait here.
        host_audio_throttle_forget();
        g_fill = 0;
        g_write = 100;
        g_ms = 1000;
        g_slept = 0;
        host_set_pump_enabled(1);
    }
    void TearDown() override
    {
        host_set_pump_enabled(0);
        host_audio_throttle_set_source(nullptr);
    }
};
} // namespace

TEST_F(throttle_fixture, WaitsWhileTooMuchIsQueuedAndGivesUpOnceAfter250ms)
{
    g_fill = 4096; // at most 4096 frames: no wait
    host_audio_throttle();
    EXPECT_EQ(g_slept, 0);
    // A stalled device: one wait of 250 ms, then none while the ring's
    // write position stays where the wait gave up.
    g_fill = 5000;
    // Nothing drains g_fill during the wait, so the time limit is what ends it.
    host_audio_throttle();
    EXPECT_EQ(g_slept, 250);
    EXPECT_TRUE(host_audio_throttle_stalled());
    host_audio_throttle();
    host_audio_throttle();
    EXPECT_EQ(g_slept, 250);
    // The producer moved: it waits again.
    g_write = 101;
    // The new write position allows one more full wait of 250 ms, which brings the running total
    // to 500.
    host_audio_throttle();
    EXPECT_EQ(g_slept, 500);
    // Drained below the mark: the stall is forgotten.
    g_fill = 10;
    host_audio_throttle();
    EXPECT_FALSE(host_audio_throttle_stalled());
}

TEST_F(throttle_fixture, DoesNothingWithoutThePumpFlag)
{
    host_set_pump_enabled(0);
    // This fill is above the 4096 mark and would cause a wait if the flag were set, as SetUp
    // leaves it.
    g_fill = 8000;
    host_audio_throttle();
    EXPECT_EQ(g_slept, 0);
}

// A size out of range goes back to its default, 256 wide or 224 high, and not to the nearest
// limit: 900 in widescreen becomes 256, not the widest size allowed. Width and height are judged
// separately, so 0x240 keeps its height.
TEST(Geometry, PictureClamps)
{
    const struct {
        int w, h, widescreen, want_w, want_h;
    } rows[] = {
        {900, 224, 1, 256, 224}, {900, 224, 0, 900, 224}, {2049, 224, 0, 256, 224}, {400, 0, 1, 400, 224},
        {256, 241, 0, 256, 224}, {0, 240, 0, 256, 240},   {800, 1, 1, 800, 1},
    };
    for (const auto &r : rows) {
        // The clamp writes through its pointers, so it gets copies; the original sizes are still
        // needed for the failure messages.
        int w = r.w, h = r.h;
        host_picture_clamp(&w, &h, r.widescreen);
        EXPECT_EQ(w, r.want_w) << r.w << "x" << r.h;
        EXPECT_EQ(h, r.want_h) << r.w << "x" << r.h;
    }
}

TEST(Geometry, WindowScaleLimitAndPlacement)
{
    // 1920x1040 usable, borders 31/1/1/1, base 256: w1 320, h1 240 -> 4.
    EXPECT_EQ(host_window_scale_limit(1920, 1040, 31, 1, 1, 1, 320, 240), 4);
    EXPECT_EQ(host_window_scale_limit(3840, 2160, 31, 1, 1, 1, 320, 240), 9);
    // An exact fit counts: 2 * 320 = 640 and 2 * 240 = 480.
    EXPECT_EQ(host_window_scale_limit(640, 480, 0, 0, 0, 0, 320, 240), 2);
    int x = 0, y = 0;
    // Centred on the pointer, kept inside the area.
    host_window_place(0, 0, 1920, 1040, 31, 1, 1, 1, 1280, 960, 960, 520, &x, &y);
    // Half the window is taken from the pointer: 960 - 640 = 320 and 520 - 480 = 40.
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 40);
    host_window_place(0, 0, 1920, 1040, 31, 1, 1, 1, 1280, 960, 1900, 1000, &x, &y);
    // Centring would give 1260 and 520. The upper bounds take both borders of the axis off the
    // free space, which leaves 638 and 48.
    EXPECT_EQ(x, 1920 - 1280 - 2);
    EXPECT_EQ(y, 1040 - 960 - 32);
    host_window_place(0, 0, 1920, 1040, 31, 1, 1, 1, 1280, 960, 0, 0, &x, &y);
    // Centring would give -640 and -480. The lower bound is the area's origin plus the left and
    // top borders.
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 31);
    // An area too small: the lower bound wins.
    host_window_place(100, 50, 300, 200, 31, 1, 1, 1, 1280, 960, 0, 0, &x, &y);
    EXPECT_EQ(x, 101);
    EXPECT_EQ(y, 81);
}

TEST(Geometry, HitTest)
{
    // The right and bottom bands start 20 pixels from the far edge: in a 640x480 window 619,459 is
    // inside and 620,460 is the corner. Fullscreen overrides both the bands and ctrl.
    const struct {
        int x, y, fullscreen, ctrl, want;
    } rows[] = {
        {5, 5, 0, 0, HOST_HIT_TOPLEFT},       {300, 5, 0, 0, HOST_HIT_TOP},
        {630, 5, 0, 0, HOST_HIT_TOPRIGHT},    {5, 200, 0, 0, HOST_HIT_LEFT},
        {300, 200, 0, 0, HOST_HIT_NORMAL},    {630, 200, 0, 0, HOST_HIT_RIGHT},
        {5, 470, 0, 0, HOST_HIT_BOTTOMLEFT},  {300, 470, 0, 0, HOST_HIT_BOTTOM},
        {630, 470, 0, 0, HOST_HIT_BOTTOMRIGHT}, {300, 200, 0, 1, HOST_HIT_DRAGGABLE},
        {5, 5, 1, 1, HOST_HIT_NORMAL},        {20, 20, 0, 0, HOST_HIT_NORMAL},
        {619, 459, 0, 0, HOST_HIT_NORMAL},    {620, 460, 0, 0, HOST_HIT_BOTTOMRIGHT},
    };
    for (const auto &r : rows)
        EXPECT_EQ(host_hit_test_at(r.x, r.y, 640, 480, r.fullscreen, r.ctrl), r.want) << r.x << "," << r.y;
}

TEST(Renderers, ListLabelsAndLookups)
{
    // Fourteen names plus the leading "auto" row, less the two opengles entries that are left out,
    // make thirteen, one more than the list holds. The last name, "c", is therefore dropped.
    const char *drivers[] = {"opengl", "opengles2", "direct3d11", "vulkan", "software", "gpu", "metal",
                             "direct3d", "direct3d12", "opengles", "wayland-thing", "a", "b", "c"};
    host_renderer_row rows[HOST_RENDERER_ROWS];
    const int n = host_renderer_list_build(rows, drivers, (int)(sizeof drivers / sizeof *drivers));
    // This must stop the test on a mismatch, since the loop below uses n to index the twelve
    // entries of want.
    ASSERT_EQ(n, 12);
    const char *want[][2] = {{"auto", "Auto"},         {"opengl", "OpenGL"},     {"direct3d11", "Direct3D 11"},
                             {"vulkan", "Vulkan"},     {"software", "Software"}, {"gpu", "SDL3_GPU"},
                             {"metal", "Metal"},       {"direct3d", "Direct3D 9"}, {"direct3d12", "Direct3D 12"},
                             {"wayland-thing", "wayland-thing"}, {"a", "a"},     {"b", "b"}};
    for (int i = 0; i < n; ++i) {
        EXPECT_STREQ(rows[i].id, want[i][0]);
        // A driver without a known label shows its own id.
        EXPECT_STREQ(rows[i].label, want[i][1]);
    }
    EXPECT_EQ(host_renderer_row_of(rows, n, "software"), 4);
    // A name that isn't listed falls back to row 0, "auto", and so does a null name.
    EXPECT_EQ(host_renderer_row_of(rows, n, "c"), 0); // cut at twelve rows
    EXPECT_EQ(host_renderer_row_of(rows, n, nullptr), 0);
}

TEST(Traces, StateTraceLineAndPictureDigest)
{
    std::vector<uint8_t> wram(131072, 0);
    char line[96];
    // The frame number is printed in decimal and the rest in zero-padded hex. The second column is
    // the one value not passed in: it is computed from the wram bytes. No length goes with that
    // pointer, so the buffer has to be full size.
    host_state_trace_line(line, sizeof line, 7, wram.data(), 0x1234, 0xF, 0, 0x1FFF, 0x2100, 0x7E, 0x80, 0x34);
    EXPECT_STREQ(line, "7,7ee8cdcd,1234,000f,0000,1fff,2100,7e,80,34\n");
    const uint32_t px[4] = {0x00030303, 0x00000000, 0x00FFFFFF, 0x00000000};
    uint32_t crc = 0;
    double luma = 0;
    host_picture_digest(px, 8, 2, 2, &crc, &luma);
    // Luma is the mean over all colour channels: 3 * 3 from the first pixel and 3 * 255 from the
    // third, divided by 4 pixels * 3 channels, gives 64.5.
    EXPECT_NEAR(luma, (9.0 + 765.0) / 12.0, 1e-9);
    EXPECT_NE(crc, 0u);
}

TEST(Pictures, PpmIsWrittenWholeOrNotAtAll)
{
    fs::path dir = test_folders::in_build("run-ppm");
    // Rows of 3 pixels with one pixel of padding.
    const uint32_t px[8] = {0x00112233, 0x00445566, 0x00778899, 0xDEADBEEF,
                            0x00AABBCC, 0x00DDEEFF, 0x00010203, 0xDEADBEEF};
    const std::string path = (dir / "a.ppm").string();
    ASSERT_EQ(host_write_ppm(path.c_str(), px, 16, 3, 2, 5, 1), 1);
    // Binary mode keeps the bytes untouched on platforms that translate line ends in text mode.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string want = std::string("P6\n3 2\n255\n") +
                             "\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF\x01\x02\x03";
    // Each pixel is written as red, green, blue from the high byte down, with the top byte
    // dropped: 0x00112233 becomes 11 22 33.
    EXPECT_EQ(ss.str(), want);
    // The temporary name must not be left behind after a successful write.
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_EQ(host_write_ppm((dir / "missing" / "b.ppm").string().c_str(), px, 16, 3, 2, 5, 1), 0);
    // The prefix picks the base: 0x is hex and a leading 0 is octal, so "010" is 8. Trailing
    // characters or a null string give the fallback passed as the second argument.
    EXPECT_EQ(host_parse_number("0x10", -1), 16);
    EXPECT_EQ(host_parse_number("010", -1), 8);
    EXPECT_EQ(host_parse_number("12", -1), 12);
    EXPECT_EQ(host_parse_number("12a", -1), -1);
    EXPECT_EQ(host_parse_number(nullptr, 3), 3);
}

TEST(Profile, StagesAndTheTimingFile)
{
    host_profile_stage s = {};
    host_profile_add(&s, 0.002, 4);
    host_profile_add(&s, 0.001, 5);
    host_profile_add(&s, 0.003, 6);
    EXPECT_EQ(s.count, 3u);
    EXPECT_NEAR(s.total, 0.006, 1e-12);
    // This holds the frame number of the longest sample, 0.003 s at frame 6, not its duration.
    EXPECT_EQ(s.longest_frame, 6u);
    fs::path dir = test_folders::in_build("run-timing");
    // Zeroing the row matters, because the stages not set below are expected to print as 0.000000.
    host_timing_row row = {};
    row.frame = 3;
    row.present_time = 10.5;
    row.guest_periods = 1.0;
    row.stage[HOST_STAGE_GUEST] = 0.0015;
    const std::string path = (dir / "t.csv").string();
    ASSERT_EQ(host_write_frame_timing(path.c_str(), &row, 1, 10.0), 1);
    std::ifstream in(path);
    std::string header, line;
    std::getline(in, header);
    std::getline(in, line);
    // The present time is written relative to the start time passed in, 10.5 - 10.0 = 0.5, and
    // stage times go from seconds to milliseconds, 0.0015 to 1.500000.
    EXPECT_EQ(line, "3,0.500000000,1.000000,1.500000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
                    "0.000000,0.000000");
    // The folder "no" doesn't exist, so the file can't be opened and the failure is reported as 0.
    EXPECT_EQ(host_write_frame_timing((dir / "no" / "t.csv").string().c_str(), &row, 1, 0.0), 0);
}
