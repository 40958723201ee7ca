// The rewind ring on a machine running the demo ROM: one frame's share of
// the work the game loop hands it (the thumbnail and the capture call), at
// the default interval of 6 and at interval 1, where every frame is a
// capture frame (the worst one). The ring's memory is reported as a
// counter. One core; the slot buffers are allocated before the timing.
#include <benchmark/benchmark.h>

#include "bench/host/demo_machine.h"
#include "host/rewind/rewind.h"

namespace {

void BM_RewindFrame(benchmark::State &state)
{
    const int interval = (int)state.range(0);
    bench_start_demo_machine();
    snes_rewind_free();
    snes_rewind_configure(1, REWIND_DEFAULT_DEPTH, interval);
    snes_rewind_init();
    for (int i = 0; i < REWIND_DEFAULT_DEPTH * interval; ++i) // one lap allocates every slot
        snes_rewind_capture();
    const uint32_t *pixels = floor_game_pixels();
    for (auto _ : state) {
        snes_rewind_capture_thumbnail(pixels, FLOOR_GAME_WIDTH, FLOOR_GAME_HEIGHT);
        snes_rewind_capture();
    }
    rewind_status s;
    snes_rewind_status(&s);
    state.counters["ring_MiB"] = (double)s.depth * (double)s.slot_capacity / 1048576.0;
    state.counters["slot_bytes"] = (double)s.slot_capacity;
}
BENCHMARK(BM_RewindFrame)->Arg(REWIND_DEFAULT_INTERVAL)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
