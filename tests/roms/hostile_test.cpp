// Byte-edited ROMs that keep starting 64 KiB general DMAs. Each DMA's time
// holds the CPU back, so a frame holds only the DMAs that fit into it (when
// the beam alone took the time, about 390 ran per frame and the floor managed
// a few frames per second).
#include <algorithm>

#include "apu/apu.h"
#include "apu/dsp/dsp.h"
#include "apu/apu_host.h"
#include "base/services.h"
#include "core/machine/machine.h"
#include "core/runtime/runtime.h"
#include "host/run/run.h"
#include "tests/roms/rom_support.h"
#include "tests/support/endless_dma_rom.h"

namespace {

constexpr uint64_t kFrameClocks = 357368;

void expect_dma_time_fits_the_frames(const char *name)
{
    std::vector<uint8_t> rom;
    if (!read_whole(testdata_dir() + "/hostile/" + name, rom))
        GTEST_SKIP() << "test ROM not found: " << testdata_dir() << "/hostile/" << name;
    snes_attach_game_info(&floor_game_info);
    ASSERT_NE(SnesInit(rom.data(), rom.size()), 0u) << floor_game_error();
    const uint64_t before = snes_dma_charged_clocks;
    const uint32_t frames = 20;
    floor_game_run(frames, 0);
    const uint64_t charged = snes_dma_charged_clocks - before;
    EXPECT_GT(charged, 10 * 524288u) << "the ROM does start long DMAs";
    // One DMA may run past the last frame's end.
    EXPECT_LE(charged, frames * kFrameClocks + 8 * 524296u);
}

} // namespace

TEST(HostileRoms, SlowDmaTimeHoldsTheCpuBack) { expect_dma_time_fits_the_frames("slow-dma.sfc"); }

TEST(HostileRoms, SlowerDmaTimeHoldsTheCpuBack) { expect_dma_time_fits_the_frames("slower-dma.sfc"); }

// Frames end on time while a long DMA runs, with or without HDMA on its
// channels: every frame ends at the start of vertical blank and the beam
// moves exactly one frame per frame (before, a frame ran on through the
// whole transfer, up to twelve frames' worth). The transfer's time that runs
// past a frame's end holds the CPU into the next frames.
TEST(HostileRoms, FramesEndOnTimeDuringLongDmas)
{
    const uint8_t budget = g_snes_master_clock_apu;
    g_snes_master_clock_apu = 1;
    const struct {
        const char *name;
        uint8_t mask;
        bool hdma;
    } cases[] = {{"one channel", 0x01, false}, {"one channel with HDMA", 0x01, true},
                 {"eight channels", 0xFF, false}, {"eight channels with HDMA", 0xFF, true}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<uint8_t> rom = endless_dma_rom(k.mask, k.hdma);
        snes_attach_game_info(&floor_game_info);
        ASSERT_NE(SnesInit(rom.data(), rom.size()), 0u) << floor_game_error();
        floor_game_run(1, 0);
        const uint64_t beam = g_snes->clock, spc = g_snes_apu_anchors.spc_target, dma = snes_dma_charged_clocks;
        const uint32_t frames = 30;
        for (uint32_t f = 0; f < frames; f++) {
            floor_game_run(1, 0);
            ASSERT_EQ(g_snes->v, 225) << "frame " << f << " ends at the start of vertical blank";
            ASSERT_EQ(g_snes->h, 0) << "frame " << f;
        }
        EXPECT_EQ(g_snes->clock - beam, frames * kFrameClocks);
        EXPECT_GT(snes_dma_charged_clocks - dma, frames * kFrameClocks / 2) << "the DMAs ran on";
        EXPECT_GE(g_snes_apu_anchors.spc_target - spc, frames * 17088u);
    }
    g_snes_master_clock_apu = budget;
}

namespace {

// The clock of the paced runs below, in seconds, moved only by the test: the
// loop "sleeps" to the pacer's deadline and the audio throttle's waits move
// it on. The audio device takes the S-DSP's samples from the ring at the
// APU's own rate (32,040 a second) from the moment the run starts.
double g_now;
double g_started;
uint64_t g_taken;

uint32_t device_fill()
{
    dsp_state *d = dsp_machine();
    const uint64_t due = (uint64_t)((g_now - g_started) * (double)APU_CLOCK_HZ / 64.0);
    if (due > g_taken) {
        dsp_ring_consume(d, (uint32_t)(due - g_taken));
        g_taken = due;
    }
    return dsp_ring_fill(d);
}
uint32_t device_ring_write() { return dsp_ring_write_counter(); }
uint32_t fake_ticks() { return (uint32_t)(g_now * 1000.0); }
void fake_sleep(uint32_t ms) { g_now += ms / 1000.0; }

struct paced_run {
    double shown_rate = 0;   // frames per second of the test's clock
    double most_periods = 0; // the longest frame the pacer was told of
    uint64_t most_apu = 0;   // the most SPC clocks the APU ran in one frame
    uint64_t apu = 0, cpu = 0, beam = 0; // clocks each advanced by over the run
};

// Runs `frames` frames as the game loop does with pacing on: each frame
// starts when the pacer says it is due and is then counted as the machine's
// APU frame ratio in frame periods. With `audio` the throttle runs as the
// host's pump, as it does while a guest frame runs with audio.
paced_run run_paced(uint32_t frames, bool audio)
{
    frame_pacer pacer;
    g_now = g_started = 0;
    g_taken = 0;
    dsp_ring_consume(dsp_machine(), dsp_ring_fill(dsp_machine()));
    frame_pacer_init(&pacer, g_now, HOST_DEFAULT_FRAME_RATE, HOST_DEFAULT_FRAME_RATE);
    const host_throttle_source source = {device_fill, device_ring_write, fake_ticks, fake_sleep};
    if (audio) {
        host_audio_throttle_set_source(&source);
        host_audio_throttle_forget();
        snes_set_host_pump_hook(host_audio_throttle);
        host_set_pump_enabled(1);
    }
    const uint64_t apu0 = g_snes->apu->spc_clock, cpu0 = g_cpu->master_cycles, beam0 = g_snes->clock;
    paced_run r;
    double first = 0, last = 0;
    for (uint32_t f = 0; f < frames; f++) {
        if (g_now < pacer.game_deadline)
            g_now = pacer.game_deadline;
        (f == 0 ? first : last) = g_now;
        device_fill();
        const uint64_t spc = g_snes->apu->spc_clock;
        floor_game_run(1, 0);
        r.most_apu = std::max(r.most_apu, g_snes->apu->spc_clock - spc);
        r.most_periods = std::max(r.most_periods, snes_apu_frame_ratio());
        frame_pacer_frame_done(&pacer, g_now, 0, snes_apu_frame_ratio());
    }
    if (audio) {
        host_set_pump_enabled(0);
        snes_set_host_pump_hook(nullptr);
        host_audio_throttle_set_source(nullptr);
    }
    r.shown_rate = (frames - 1) / (last - first);
    r.apu = g_snes->apu->spc_clock - apu0;
    r.cpu = g_cpu->master_cycles - cpu0;
    r.beam = g_snes->clock - beam0;
    return r;
}

} // namespace

// Continuous long DMAs under the pacer: each frame the transfer holds takes
// about one frame of the transfer's time, so the title's rate is shown and
// the APU keeps pace with the CPU (before, the frame that started a transfer
// gave the APU all of its time and every frame it held added a frame more:
// 31 to 45 frames per second, the APU at about 1.8 times real time). A ROM
// without DMAs shows the same, as the rule it keeps.
TEST(HostileRoms, LongDmasKeepTheTitlesRateAndTheApuInStepUnderThePacer)
{
    const uint8_t budget = g_snes_master_clock_apu;
    g_snes_master_clock_apu = 1;
    constexpr uint64_t kTransfer = 65536 * 8 + 8; // one channel's 64 KiB
    const struct {
        const char *name;
        const char *file; // a hostile ROM, or null for our own
        uint8_t mask;
        bool hdma;
    } roms[] = {{"no DMA", nullptr, 0x00, false},
                {"one channel", nullptr, 0x01, false},
                {"one channel with HDMA", nullptr, 0x01, true},
                {"eight channels", nullptr, 0xFF, false},
                {"eight channels with HDMA", nullptr, 0xFF, true},
                {"slow-dma.sfc", "slow-dma.sfc", 0xFF, false},
                {"slower-dma.sfc", "slower-dma.sfc", 0xFF, false}};
    const uint32_t frames = 180;
    for (const auto &k : roms) {
        for (const bool audio : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (audio ? ", with audio" : ", without audio"));
            std::vector<uint8_t> rom;
            if (k.file) {
                if (!read_whole(testdata_dir() + "/hostile/" + k.file, rom)) {
                    std::printf("skipped: test ROM not found: %s/hostile/%s\n", testdata_dir().c_str(), k.file);
                    continue;
                }
            } else {
                rom = endless_dma_rom(k.mask, k.hdma);
            }
            snes_attach_game_info(&floor_game_info);
            ASSERT_NE(SnesInit(rom.data(), rom.size()), 0u) << floor_game_error();
            floor_game_run(2, 0);
            const paced_run r = run_paced(frames, audio);
            EXPECT_NEAR(r.shown_rate, HOST_DEFAULT_FRAME_RATE, HOST_DEFAULT_FRAME_RATE * 0.01);
            EXPECT_LE(r.most_periods, 1.01);
            // The APU runs one frame of SPC clocks per frame of the beam, in
            // each frame (not a transfer's worth at once)...
            EXPECT_LE(r.most_apu, APU_FRAME_SPC + 64);
            EXPECT_NEAR((double)r.beam, (double)frames * kFrameClocks, (double)kFrameClocks);
            EXPECT_NEAR((double)r.apu, (double)r.beam * APU_FRAME_SPC / APU_FRAME_MASTER, (double)APU_FRAME_SPC);
            // ...and keeps pace with the CPU, which may end the run ahead by
            // what is left of the last transfer.
            const double apu_in_master = (double)r.apu * APU_FRAME_MASTER / APU_FRAME_SPC;
            const double ahead = (double)__builtin_popcount(k.mask) * kTransfer + 2.0 * kFrameClocks;
            EXPECT_NEAR(apu_in_master, (double)r.cpu, ahead);
        }
    }
    g_snes_master_clock_apu = budget;
}
