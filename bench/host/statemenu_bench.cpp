// The browser's share of every game frame on a machine running the demo
// ROM: the pending thumbnail taken from its picture (128 x 112 nearest
// neighbour); and the browser's picture redrawn while open. Neither
// allocates; the buffers are the browser's own.
#include <benchmark/benchmark.h>

#include "bench/host/demo_machine.h"
#include "host/statemenu/statemenu.h"

namespace {

void BM_StatemenuThumbnail(benchmark::State &state)
{
    bench_start_demo_machine();
    const uint32_t *pixels = floor_game_pixels();
    statemenu_reset();
    for (auto _ : state) {
        statemenu_capture_thumbnail(pixels, FLOOR_GAME_WIDTH, FLOOR_GAME_HEIGHT);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StatemenuThumbnail)->Unit(benchmark::kMicrosecond);

void BM_StatemenuPicture(benchmark::State &state)
{
    statemenu_reset();
    statemenu_check_open(STATEMENU_CHORD);
    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    for (auto _ : state) {
        statemenu_move(1); // marks it dirty: a full redraw each time
        benchmark::DoNotOptimize(statemenu_picture(&px, &w, &h));
    }
    statemenu_reset();
}
BENCHMARK(BM_StatemenuPicture)->Unit(benchmark::kMicrosecond);

} // namespace
