// Save states and snapshots of a machine running the demo ROM: the image
// written into a reused buffer, the checked load of it, and a run-ahead
// style snapshot save plus restore. One core, no allocation in the loop.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/host/demo_machine.h"
#include "host/savestate/savestate.h"

namespace {

void start() { bench_start_demo_machine(); }

void BM_SavestateSerialize(benchmark::State &state)
{
    start();
    std::vector<uint8_t> buf(savestate_serialize(nullptr, 0));
    for (auto _ : state)
        benchmark::DoNotOptimize(savestate_serialize(buf.data(), buf.size()));
    state.SetBytesProcessed((int64_t)(state.iterations() * buf.size()));
}
BENCHMARK(BM_SavestateSerialize)->Unit(benchmark::kMicrosecond);

void BM_SavestateLoadBuffer(benchmark::State &state)
{
    start();
    std::vector<uint8_t> buf(savestate_serialize(nullptr, 0));
    savestate_serialize(buf.data(), buf.size());
    for (auto _ : state) {
        if (!savestate_load_buffer(buf.data(), buf.size()))
            state.SkipWithError("load refused");
    }
}
BENCHMARK(BM_SavestateLoadBuffer)->Unit(benchmark::kMicrosecond);

void BM_SnapshotSaveAndLoad(benchmark::State &state)
{
    start();
    std::vector<uint8_t> buf(snapshot_size());
    for (auto _ : state) {
        const uint64_t n = snapshot_save(buf.data(), buf.size());
        if (!n || !snapshot_load(buf.data(), n))
            state.SkipWithError("snapshot failed");
    }
}
BENCHMARK(BM_SnapshotSaveAndLoad)->Unit(benchmark::kMicrosecond);

} // namespace
