// The interpreter floor's frame rate: gilyon's cputest-basic from power-on,
// run frame by frame on the floor as floor_run does without --ppm (the draw
// hook runs, no picture is written). Skipped when the test material is absent
// (VENDREL_TESTDATA, else the build's default path).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/floor_run/floor_game.h"

namespace {

constexpr uint32_t kFramesPerRun = 300;

std::string rom_file()
{
    const char *env = std::getenv("VENDREL_TESTDATA");
    const std::string dir = env && *env ? env : VENDREL_TESTDATA_DEFAULT;
    return dir + "/roms/gilyon/cputest-basic.sfc";
}

bool read_whole(const std::string &path, std::vector<uint8_t> &out)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return !out.empty();
}

// One iteration: power-on, then kFramesPerRun frames (the test itself takes
// about 120 of them, the rest is its result screen), so every iteration does
// the same work.
void BM_FloorCputestBasic(benchmark::State &state)
{
    std::vector<uint8_t> rom;
    if (!read_whole(rom_file(), rom)) {
        state.SkipWithError(("test ROM not found: " + rom_file()).c_str());
        return;
    }
    snes_attach_game_info(&floor_game_info);
    for (auto _ : state) {
        state.PauseTiming();
        if (!SnesInit(rom.data(), rom.size())) {
            state.SkipWithError(floor_game_error());
            break;
        }
        state.ResumeTiming();
        floor_game_run(kFramesPerRun, 0);
    }
    state.counters["frames/s"] =
        benchmark::Counter((double)state.iterations() * kFramesPerRun, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FloorCputestBasic)->Unit(benchmark::kMillisecond);

} // namespace
