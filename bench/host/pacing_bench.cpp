// 600 paced frames on the real clock with the loop's sleep rule and no
// work between them: the rate reached and how late each frame starts.
#include "base/services.h"
#include "host/run/run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

void BM_PacedFrames(benchmark::State &state)
{
    std::vector<double> starts(600), late(600);
    for (auto _ : state) {
        frame_pacer p;
        frame_pacer_init(&p, host_seconds(), HOST_DEFAULT_FRAME_RATE, 60.0);
        for (size_t i = 0; i < starts.size(); ++i) {
            host_sleep_until(p.game_deadline, nullptr);
            const double now = host_seconds();
            starts[i] = now;
            late[i] = now - p.game_deadline;
            frame_pacer_frame_done(&p, now, 0, 1.0);
        }
    }
    const double rate = (double)(starts.size() - 1) / (starts.back() - starts.front());
    std::sort(late.begin(), late.end());
    state.counters["fps"] = rate;
    state.counters["rate_error_pct"] = (rate / HOST_DEFAULT_FRAME_RATE - 1.0) * 100.0;
    state.counters["p99_late_ms"] = late[late.size() * 99 / 100] * 1000.0;
    state.counters["worst_late_ms"] = late.back() * 1000.0;
}
BENCHMARK(BM_PacedFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
