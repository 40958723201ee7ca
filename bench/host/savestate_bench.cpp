// Save states and snapshots of a machine running the demo ROM: the image
// written into a reused buffer, the checked load of it, and a run-ahead
// style snapshot save plus restore. One core, no allocation in the loop.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "host/savestate/savestate.h"
#include "tests/savestate/demo_rom.h"
#include "tools/floor_run/floor_game.h"

namespace {

void start()
{
    static bool started = false;
    if (started)
        return;
    static const std::vector<uint8_t> rom = demo_rom();
    snes_attach_game_info(&floor_game_info);
    if (!SnesInit(rom.data(), rom.size()))
        std::abort();
    floor_game_run(60, 0);
    started = true;
}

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
