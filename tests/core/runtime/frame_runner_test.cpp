// Frames run through the stand-in game module exactly as a rebuilt game runs them.
#include "core/runtime/runtime.h"
#include "core/runtime/links.h"
#include "tests/stand_in/game_stand_in.h"
#include "base/services.h"
#include "mods/mod_runtime_c.h"
#include "apu/apu.h"
#include "apu/apu_host.h"
#include "core/machine/machine.h"
#include "core/machine/state.h"
#include "tests/support/test_folders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The running test's folder for the files a run writes: the same path in a
// death test's child, which runs the test again from its start.
std::filesystem::path own_folder()
{
    return test_folders::in_build(std::filesystem::path("frame-runner") /
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

class FrameRunner : public ::testing::Test {
protected:
    void SetUp() override
    {
        snes_attach_game_info(&stand_in_game);
        SnesInit(nullptr, 0);
        stand_in_frames_run = 0;
        stand_in_frame_body = nullptr;
        stand_in_game.filter_input = nullptr;
        stand_in_game.after_frame = nullptr;
        snes_runtime_reset();
    }
};

int g_after_frames;
void count_after_frame() { g_after_frames++; }

int refuse_input(uint32_t *) { return 0; }
int rewrite_input(uint32_t *input)
{
    *input = 0x0F0; // Up, Down, Left and Right on controller 1
    return 1;
}

} // namespace

TEST_F(FrameRunner, RunsTheTitleFrameFunctionAndCountsFrames)
{
    stand_in_game.after_frame = count_after_frame;
    g_after_frames = 0;
    for (int i = 0; i < 3; ++i)
        snes_run_frame(0);
    EXPECT_EQ(stand_in_frames_run, 3);
    EXPECT_EQ(snes_frame_counter(), 3u);
    EXPECT_EQ(g_after_frames, 3);
    EXPECT_TRUE(snes_thread_runs_frames());
}

TEST_F(FrameRunner, FilterInputReturningFalseSkipsTheWholeFrame)
{
    stand_in_game.filter_input = refuse_input;
    stand_in_game.after_frame = count_after_frame;
    g_after_frames = 0;
    snes_run_frame(0x123);
    EXPECT_EQ(stand_in_frames_run, 0);
    EXPECT_EQ(snes_frame_counter(), 0u);
    EXPECT_EQ(g_after_frames, 0);

    stand_in_game.filter_input = rewrite_input;
    snes_run_frame(0);
    EXPECT_EQ(stand_in_frames_run, 1);
}

TEST_F(FrameRunner, FrameExitEndsTheFrameEarlyAndTheRunnerCarriesOn)
{
    static int reached_after_exit;
    reached_after_exit = 0;
    stand_in_frame_body = [] {
        snes_frame_exit();
        reached_after_exit = 1;
    };
    stand_in_game.after_frame = count_after_frame;
    g_after_frames = 0;
    snes_run_frame(0);
    EXPECT_EQ(reached_after_exit, 0);
    EXPECT_EQ(snes_frame_counter(), 1u);
    EXPECT_EQ(g_after_frames, 1);
}

TEST_F(FrameRunner, PrologueEmptiesTheCallStackEveryFrame)
{
    stand_in_frame_body = [] { dravik_call_stack_enter("left_behind"); };
    snes_run_frame(0);
    EXPECT_EQ(dravik_call_stack.depth, 1);
    stand_in_frame_body = nullptr;
    snes_run_frame(0);
    EXPECT_EQ(dravik_call_stack.depth, 0);
}

TEST_F(FrameRunner, PrologueClockCountsWallTimeSinceProcessStart)
{
    // Generated code times things with this reading, so it must advance while
    // the process waits (audio back-pressure sleeps), not only while it computes.
    snes_frame_prologue();
    const int32_t before = g_snes_frame_clock_ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    snes_frame_prologue();
    EXPECT_GE(g_snes_frame_clock_ms - before, 100);
    EXPECT_GE(before, 0);
    EXPECT_EQ(g_snes_frame_active, 1u);
}

// Run-ahead's shadow frames are muted: no mod frame tick and no host pump;
// an unmuted frame ticks the mods once, outside the emulation lock.
// The APU reads the machine's clock through a link that the machine's reset
// installs; a frame on a machine set up without it stops the process with
// the reason instead of running the sound chip on clock 0.
TEST_F(FrameRunner, TheMachineResetLinksTheApuAndNoFrameRunsWithoutTheLink)
{
    static snes_machine machine{};
    machine = snes_machine{};
    apu_host_set_machine_link(nullptr);
    stand_in_cpu.master_cycles = 123456;
    EXPECT_EQ(apu_host_master_clock(), 0u) << "unlinked";
    g_snes = &machine;
    snes_reset(1);
    g_snes = nullptr;
    g_snes_latch_machine = nullptr;
    EXPECT_EQ(apu_host_master_clock(), 123456u);
    stand_in_cpu.master_cycles = 0;

    EXPECT_EXIT(
        {
            apu_host_set_machine_link(nullptr);
            snes_run_frame(0);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "Error: snes_run_frame: the APU has no link to the machine");
}

TEST_F(FrameRunner, MutedFramesSkipTheModTickAndThePump)
{
    static int ticks, depth_at_tick, pumps;
    ticks = pumps = 0;
    depth_at_tick = -1;
    snes_mod_runtime_clear_hooks_c();
    snes_set_mod_hooks(snes_mod_runtime_frame_tick_c, snes_mod_runtime_filter_apu_write_c);
    snes_mod_runtime_add_frame_tick_c(
        [](void *) {
            ticks++;
            depth_at_tick = host_lock_depth();
        },
        nullptr);
    snes_set_host_pump_hook([] { pumps++; });

    snes_run_frame(0);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(depth_at_tick, 0);

    snes_set_audio_muted(1);
    EXPECT_EQ(snes_audio_muted(), 1);
    host_set_pump_enabled(1);
    snes_run_frame(0);
    snes_run_frame(0);
    host_lock();
    host_unlock();
    host_set_pump_enabled(0);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(pumps, 0);
    EXPECT_EQ(stand_in_frames_run, 3) << "muted frames still run the guest";
    EXPECT_EQ(snes_frame_counter(), 3u);

    snes_set_audio_muted(0);
    snes_run_frame(0);
    EXPECT_EQ(ticks, 2);
    snes_set_host_pump_hook(nullptr);
    snes_set_mod_hooks(nullptr, nullptr);
    snes_mod_runtime_clear_hooks_c();
}

TEST(OppositeDirections, CancelPerPairAndPerController)
{
    struct row {
        uint16_t in, out;
    } rows[] = {
        {0x0F0, 0x000}, // all four directions
        {0x030, 0x000}, // Up + Down
        {0x0C0, 0x000}, // Left + Right
        {0x070, 0x040}, // Up + Down + Left: Left stays
        {0x0B0, 0x080}, // Up + Down + Right
        {0x0D0, 0x010}, // Up + Left + Right
        {0x050, 0x050}, // Up + Left: no pair
        {0xF0F, 0xF0F}, // buttons only
        {0xFFF, 0xF0F},
    };
    for (const row &r : rows)
        EXPECT_EQ(snes_pad_cancel_opposites(r.in), r.out) << std::hex << r.in;
}

TEST(AudioRate, AcceptsOnlyTheSupportedRange)
{
    snes_set_audio_output_rate(44100);
    struct row {
        double rate, expect;
    } rows[] = {{7999, 44100}, {8000, 8000}, {192001, 8000}, {192000, 192000}, {48000, 48000}, {-1, 48000}};
    for (const row &r : rows) {
        snes_set_audio_output_rate(r.rate);
        EXPECT_EQ(snes_audio_output_rate(), r.expect) << r.rate;
    }
}

TEST(Multitap, ValuesOfTheSwitch)
{
    struct row {
        const char *value;
        int ok, p1, p2;
    } rows[] = {
        {"off", 1, 0, 0}, {"none", 1, 0, 0}, {"0", 1, 0, 0}, {"port1", 1, 1, 0}, {"1", 1, 1, 0},
        {"port2", 1, 0, 1}, {"2", 1, 0, 1}, {"both", 1, 1, 1}, {"8", 1, 1, 1}, {"3", 0, 0, 0},
        {"BOTH", 0, 0, 0}, {"port3", 0, 0, 0},
    };
    for (const row &r : rows) {
        int p1 = -1, p2 = -1;
        EXPECT_EQ(snes_parse_multitap(r.value, &p1, &p2), r.ok) << r.value;
        if (r.ok) {
            EXPECT_EQ(p1, r.p1) << r.value;
            EXPECT_EQ(p2, r.p2) << r.value;
        }
    }
}

// The switch is read once per process, so each case runs in a child: a
// fresh one (the "threadsafe" style starts the program again), since a
// forked child would keep what an earlier test of this program read.
TEST(Multitap, FirstFrameReportsOrRefusesTheSwitch)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto first_frame_with = [](const char *value) {
        setenv("SNES_MULTITAP", value, 1);
        snes_attach_game_info(&stand_in_game);
        SnesInit(nullptr, 0);
        snes_run_frame(0);
        snes_run_frame(0);
        std::exit(0);
    };
    EXPECT_EXIT(first_frame_with("8"), testing::ExitedWithCode(0),
                "vendrel: multitap port1=1 port2=1 \\(8 seats\\)\n");
    EXPECT_EXIT(first_frame_with("port2"), testing::ExitedWithCode(0),
                "vendrel: multitap port1=0 port2=1 \\(5 seats\\)\n");
    EXPECT_EXIT(first_frame_with("three"), testing::ExitedWithCode(0),
                "SNES_MULTITAP=three not understood \\(expected port1, port2, both, or off\\) .* ignoring\n");
}

TEST(FrameBudget, MasterClockApuAdvancesAtLeastOneFrameOfSpcClocks)
{
    snes_attach_game_info(&stand_in_game);
    SnesInit(nullptr, 0);
    snes_runtime_reset();
    EXPECT_EQ(snes_apu_frame_ratio(), 1.0);
    snes_enable_master_clock_apu();
    stand_in_frame_body = nullptr;

    // The stand-in advances 357,368 master clocks per frame.
    snes_run_frame(0);
    EXPECT_EQ(g_snes_apu_anchors.spc_last_frame, 17088u);
    EXPECT_EQ(snes_apu_frame_ratio(), 1.0);

    // A short frame still gets a whole frame of SPC clocks.
    stand_in_frame_body = [] { stand_in_cpu.master_cycles -= 100000; };
    uint64_t before = g_snes_apu_anchors.spc_target;
    snes_run_frame(0);
    EXPECT_EQ(g_snes_apu_anchors.spc_target - before, 17088u);

    // A double-length frame gets twice as many.
    stand_in_frame_body = [] { stand_in_cpu.master_cycles += 357368; };
    before = g_snes_apu_anchors.spc_target;
    snes_run_frame(0);
    EXPECT_EQ(g_snes_apu_anchors.spc_target - before, 34176u);
    EXPECT_EQ(snes_apu_frame_ratio(), 2.0);
    stand_in_frame_body = nullptr;
}

TEST(WramTrace, FirstFrameWritesEveryByteAndLaterFramesOnlyChanges)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, as above
    std::string path = (own_folder() / "wram_trace_test.jsonl").string();
    std::remove(path.c_str());
    auto traced_frames = [](const char *p) {
        setenv("VENDREL_WRAM_TRACE_FILE", p, 1);
        snes_attach_game_info(&stand_in_game);
        SnesInit(nullptr, 0);
        g_ram[5] = 0x42;
        snes_run_frame(0);
        snes_run_frame(0); // no change: nothing written
        g_ram[0x1FFF] = 0x99;
        snes_run_frame(0);
        std::exit(0);
    };
    EXPECT_EXIT(traced_frames(path.c_str()), testing::ExitedWithCode(0), "");
    FILE *f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[256];
    int lines = 0;
    std::string fifth, last;
    while (std::fgets(line, sizeof line, f)) {
        if (lines == 5)
            fifth = line;
        last = line;
        lines++;
    }
    std::fclose(f);
    EXPECT_EQ(lines, 8193);
    EXPECT_EQ(fifth, "{\"f\":1,\"adr\":\"0x00005\",\"old\":\"0x00\",\"val\":\"0x42\"}\n");
    EXPECT_EQ(last, "{\"f\":3,\"adr\":\"0x01fff\",\"old\":\"0x00\",\"val\":\"0x99\"}\n");
}

// The S-DSP capture writes each frame's new stereo frames as little-endian
// 16-bit pairs; a reset re-anchors it at the next frame start, and a span
// larger than the ring ends the process. The switch is read once per
// process, so each case runs in a child.
namespace {

void capture_frames(const char *path, bool overrun)
{
    setenv("VENDREL_DSPOUT", path, 1);
    static snes_machine machine{};
    machine.apu = apu_new();
    apu_host_attach(machine.apu);
    g_snes = &machine;
    snes_attach_game_info(&stand_in_game);
    SnesInit(nullptr, 0);
    stand_in_frame_body = nullptr;
    // Samples come from the frame-boundary sync, after the frame's capture:
    // frame 2 captures what frame 1 produced. The reset re-anchors frame 3
    // at its start, so frame 2's own samples are never captured.
    uint32_t start = dsp_ring_write_counter();
    snes_run_frame(0);
    uint32_t written = dsp_ring_write_counter() - start;
    snes_run_frame(0);
    snes_runtime_reset();
    snes_run_frame(0);
    if (overrun) {
        stand_in_frame_body = [] { dsp_ring_set_write_counter(dsp_ring_write_counter() + 8193); };
        snes_run_frame(0);
        std::exit(3);
    }
    FILE *f = std::fopen(path, "rb");
    if (!f)
        std::exit(4);
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    std::fprintf(stderr, "captured=%ld ring=%u\n", size, written * 4);
    std::exit(written > 0 && size == (long)written * 4 ? 0 : 2);
}

} // namespace

TEST(DspCapture, WritesEveryNewFrameAndSurvivesAReset)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, as above
    std::string path = (own_folder() / "dsp_capture_test.raw").string();
    std::remove(path.c_str());
    EXPECT_EXIT(capture_frames(path.c_str(), false), testing::ExitedWithCode(0), "captured=");
}

TEST(DspCapture, ASpanLargerThanTheRingEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, as above
    std::string path = (own_folder() / "dsp_capture_overrun.raw").string();
    EXPECT_EXIT(capture_frames(path.c_str(), true), testing::ExitedWithCode(1),
                "\\[dsp_capture\\] invalid epoch or overwritten sample span: [0-9]+\n");
}

