// One frame of beam stepping with nothing else to do.
#include <benchmark/benchmark.h>

#include "core/machine/machine.h"

namespace {

void BM_BeamFrame(benchmark::State &state)
{
    snes_machine m{};
    m.htime = m.vtime = 0x1FF;
    m.hdma_by_caller = (uint8_t)state.range(0);
    for (auto _ : state) {
        uint32_t n = SNES_FRAME_CLOCKS;
        while (n)
            n -= snes_step_clocks(&m, n);
        benchmark::DoNotOptimize(m.v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BeamFrame)->Arg(0)->Arg(1);

} // namespace
