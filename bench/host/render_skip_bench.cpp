// Frames the player is not shown: turbo (one frame in sixteen drawn) and a
// run-ahead tick of 1 and 3 frames, as the game loop runs them, on a full
// screen of layers and sprites (the render-skip test's ROM: three tiled
// layers with colour math, HDMA, mosaic, 128 sprites past both limits,
// Mode 7 half the time). The title's draw renders into the host's picture
// as floor_play and this title do, with the default layer renderer.
// Measured on one core: run it under taskset.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "core/floor/floor.h"
#include "core/machine/machine.h"
#include "host/savestate/runahead.h"
#include "ppu/ppu.h"
#include "tests/savestate/layers_rom.h"
#include "tools/floor_run/floor_game.h"

namespace {

game_info g_info;
std::vector<uint32_t> g_picture(256 * 240);
uint32_t g_frames;

void start_machine()
{
    static bool started = false;
    if (started)
        return;
    static const std::vector<uint8_t> rom = layers_rom();
    g_info = floor_game_info;
    g_info.draw = interp_floor_render_frame;
    snes_attach_game_info(&g_info);
    if (!SnesInit(rom.data(), rom.size()))
        std::abort();
    ppu_set_output(g_ppu, g_picture.data(), 256 * 4, PPU_RENDER_NEW_RENDERER);
    for (int i = 0; i < 30; i++) {
        snes_run_frame(0);
        g_info.draw();
    }
    started = true;
}

// The game loop's turbo: every frame runs, and the host sets the flag after
// each one whose count is not a multiple of 16 before its end-of-frame draw.
void BM_TurboFrames(benchmark::State &state)
{
    start_machine();
    for (auto _ : state) {
        snes_run_frame(0);
        g_snes->render_skip = ++g_frames % 16 != 0;
        g_info.draw();
    }
    g_snes->render_skip = 0;
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TurboFrames)->Unit(benchmark::kMicrosecond);

// The desktop's frame hook: the real frame, hidden behind the look-ahead,
// drawn before the snapshot (run-ahead sets the render-skip flag for it);
// the last look-ahead frame drawn to be shown.
void frame_hook(void *, int) { g_info.draw(); }

// One game-loop iteration with run-ahead: the real frame, the snapshot,
// the look-ahead frames and the rollback.
void BM_RunaheadTick(benchmark::State &state)
{
    start_machine();
    runahead_set_frame_hook(frame_hook, nullptr);
    runahead_set_frames((int)state.range(0));
    for (auto _ : state) {
        if (!runahead_run_frame(0)) {
            state.SkipWithError("run-ahead declined the frame");
            break;
        }
    }
    runahead_set_frames(0);
    runahead_set_frame_hook(nullptr, nullptr);
    state.counters["ticks/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunaheadTick)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

} // namespace
