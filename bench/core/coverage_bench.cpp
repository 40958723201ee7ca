// Coverage capture: one checkpoint with a full cost table (every one of the
// 131,072 slots used), and the cost recorder that runs once per
// interpreted instruction.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/coverage/coverage.h"

namespace {

std::string g_dir;

void fill_cost_table()
{
    // Consecutive addresses land on slots 34,383 apart (mod 131,072): every
    // slot is used once each key is recorded.
    for (uint32_t a = 0; a < COVERAGE_COST_SLOTS; a++)
        coverage_record_cpu_cost(a, 0, 0, 3);
    for (uint32_t i = 0; i < 4096; i++)
        coverage_record_fallback_site(0x808000 + i, 0x7E2000 + i, 0, 3, 0);
}

void set_up()
{
    if (!g_dir.empty())
        return;
    char tmpl[] = "/tmp/vendrel_cov_bench_XXXXXX";
    if (!mkdtemp(tmpl))
        std::abort();
    g_dir = tmpl;
    std::atexit([] { std::system(("rm -rf '" + g_dir + "'").c_str()); });
    setenv("VENDREL_TIER2_MANIFEST", (g_dir + "/m.json").c_str(), 1);
    setenv("VENDREL_TIER2_JOURNAL", (g_dir + "/j.jsonl").c_str(), 1);
    coverage_configure(0, -1, 1);
    coverage_set_identity("00", nullptr, nullptr, nullptr, nullptr);
    coverage_paths_init("bench");
    fill_cost_table();
}

void BM_CheckpointFullCostTable(benchmark::State &state)
{
    set_up();
    const std::string path = g_dir + "/m.json";
    for (auto _ : state)
        benchmark::DoNotOptimize(coverage_write_checkpoint(path.c_str(), "bench"));
    state.counters["dropped"] = (double)coverage_get_counters().dropped_cost_samples;
}
BENCHMARK(BM_CheckpointFullCostTable)->Unit(benchmark::kMillisecond);

void BM_RecordCost(benchmark::State &state)
{
    set_up();
    uint32_t pc = 0x808000;
    for (auto _ : state) {
        coverage_record_cpu_cost(pc, 3, 0, 3);
        pc = pc == 0x808100 ? 0x808000 : pc + 2;
    }
}
BENCHMARK(BM_RecordCost);

} // namespace
