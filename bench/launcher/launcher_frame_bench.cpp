// The launcher window's cost: whole launcher runs of a few frames and of
// many more at the default 1100 x 880 window, on the main thread's CPU clock
// (the frame loop's input wait costs none; a software GL's raster threads
// are not counted). The difference of the two runs, divided by the extra
// frames, is one frame's CPU time; the start-up (to the first swap) is
// reported by ZOV_BOOT_TIMING=1.
#include "launcher/window/window.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

void launcher_run(benchmark::State &state)
{
    std::string frames = std::to_string(state.range(0));
    setenv("ZOV_SMOKE_FRAMES", frames.c_str(), 1);
    if (!std::getenv("ZOV_FORCE_USABLE_BOUNDS"))
        setenv("ZOV_FORCE_USABLE_BOUNDS", "2560x1600", 1);
    for (auto _ : state) {
        static launcher_settings settings;
        static launcher_host_config host;
        host.console_label = "SUPER NINTENDO";
        host.console_family = "snes";
        char rom[16];
        int action = run_window("Benchmark", &settings, &host, nullptr, rom, sizeof rom);
        benchmark::DoNotOptimize(action);
    }
    state.counters["frames"] = (double)state.range(0);
}

BENCHMARK(launcher_run)->Arg(2)->Arg(122)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
