// CPU time of the HD Mode 7 capture over one 224-line Mode 7 frame: the
// records, the visibility masks, one VRAM snapshot and the finishing pass,
// on a frame the renderer has already drawn (the capture reads the
// registers as the last line left them).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ppu/hdm7/hdm7.h"

namespace {

void BM_Hdm7CaptureFrame(benchmark::State &state)
{
    std::unique_ptr<ppu_state> p(new ppu_state());
    std::memset(static_cast<void *>(p.get()), 0, sizeof(ppu_state));
    ppu_reset(p.get());
    std::vector<uint32_t> frame(800 * 240);
    ppu_set_output(p.get(), frame.data(), 800 * 4, PPU_RENDER_NEW_RENDERER);
    auto w = [&](unsigned a, uint8_t v) { ppu_write(p.get(), static_cast<uint8_t>(a & 0xFF), v); };
    w(0x2100, 0x0F);
    w(0x2105, 0x07);
    w(0x212C, 0x11);
    w(0x2115, 0x00);
    w(0x2116, 0);
    w(0x2117, 0);
    for (int i = 0; i < 16384; ++i)
        w(0x2118, static_cast<uint8_t>(i * 7));
    for (int line = 0; line <= 224; ++line) {
        // A perspective floor: M7A and M7D shrink with the line.
        int scale = 0x4000 / (16 + line);
        w(0x211B, static_cast<uint8_t>(scale));
        w(0x211B, static_cast<uint8_t>(scale >> 8));
        w(0x211E, static_cast<uint8_t>(scale));
        w(0x211E, static_cast<uint8_t>(scale >> 8));
        ppu_render_line(p.get(), line);
    }
    hdm7_plan *plan = hdm7_plan_create();
    hdm7_attach(plan, p.get(), 224);
    for (auto _ : state) {
        for (int line = 1; line <= 224; ++line)
            hdm7_capture_line(plan, p.get(), line);
        benchmark::DoNotOptimize(hdm7_completed_capture(plan));
    }
    if (!hdm7_completed_capture(plan))
        state.SkipWithError("no capture was published");
    hdm7_plan_destroy(plan);
}
BENCHMARK(BM_Hdm7CaptureFrame)->Unit(benchmark::kMillisecond);

} // namespace
