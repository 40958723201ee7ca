// Lookups in a recompiled-function table of 50,000 rows, as indirect jumps do.
#include "core/snes.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {
// Times address lookups in one shared, lazily built table whose rows sit 7 bytes apart from
// 0x808000, closed by a sentinel that the installed count of 50000 leaves out. Each benchmark
// installs the table itself, so it can run alone.
int body(snes_cpu_regs *) { return 1; }

const std::vector<aot_entry> &table()
{
    static std::vector<aot_entry> rows = [] {
        std::vector<aot_entry> r;
        for (uint32_t i = 0; i < 50000; ++i)
            r.push_back({0x808000u + i * 7, {body, body, body, body}, 0});
        r.push_back({AOT_SENTINEL_PC, {nullptr, nullptr, nullptr, nullptr}, 0});
        return r;
    }();
    return rows;
}
} // namespace

static void BM_TableFindHit(benchmark::State &state)
{
    aot_install_table(table().data(), 50000);
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(aot_table_find(0x808000u + (i % 50000) * 7));
        // 7919 shares no factor with 50000, so the lookups jump about yet reach each row before
        // repeating: rows 0, 7919, 15838 and so on.
        i += 7919;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TableFindHit);

static void BM_TableFindMiss(benchmark::State &state)
{
    aot_install_table(table().data(), 50000);
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(aot_table_find(0x808001u + (i % 50000) * 7));
        i += 7919;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TableFindMiss);

static void BM_HasBodyWithMirror(benchmark::State &state)
{
    aot_install_table(table().data(), 50000);
    snes_cpu_regs cpu{};
    uint32_t i = 0;
    // The 4000 targets end at 0x00ED59, still inside bank $00.
    for (auto _ : state) {
        // Bank $00 targets miss first and find the bank-$80 twin.
        benchmark::DoNotOptimize(aot_has_body(&cpu, 0x008000u + (i % 4000) * 7));
        i += 7919;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HasBodyWithMirror);
