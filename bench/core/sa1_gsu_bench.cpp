// The coprocessors' own speed: GSU instructions per second in a loop that
// runs from the code cache, and one frame's worth of master clocks (357,368)
// of an SA-1 that is busy and of one held in reset.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/coprocessors/gsu/gsu.h"
#include "core/coprocessors/sa1/sa1.h"

namespace {

constexpr uint64_t kFrameClocks = 357368;

// CACHE, then top: INC R1 / BRA top / NOP (delay slot): three instructions
// an iteration, all from the cache.
void BM_GsuCachedLoop(benchmark::State &state)
{
    std::vector<uint8_t> rom(1 << 20), ram(1 << 16);
    const uint8_t code[] = {0x02, 0xD1, 0x05, 0xFD, 0x01};
    std::copy(std::begin(code), std::end(code), rom.begin());
    gsu_state g{};
    gsu_init(&g, rom.data(), (uint32_t)rom.size(), ram.data(), (uint32_t)ram.size());
    gsu_write_reg(&g, 0x301E, 0x00);
    gsu_write_reg(&g, 0x301F, 0x80);
    uint64_t instructions = 0;
    for (auto _ : state) {
        const uint16_t before = g.r[1].value;
        gsu_run_to(&g, g.anchor + kFrameClocks);
        instructions += 3u * (uint16_t)(g.r[1].value - before);
    }
    state.counters["insns/s"] = benchmark::Counter((double)instructions, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GsuCachedLoop)->Unit(benchmark::kMicrosecond);

// Native mode, 16-bit registers, CIWP open; then a loop of I-RAM counting,
// arithmetic-unit use and register reads.
const uint8_t kBusySa1[] = {
    0x18, 0xFB, 0xC2, 0x30, 0xA9, 0xFF, 0xFF, 0x8D, 0x2A, 0x22, // CLC XCE REP #$30 LDA #$FFFF STA $222A
    0xEE, 0x10, 0x00,                                           // loop: INC $0010
    0xAD, 0x10, 0x00,                                           // LDA $0010
    0x69, 0x03, 0x00,                                           // ADC #$0003
    0x8D, 0x12, 0x00,                                           // STA $0012
    0x8D, 0x51, 0x22,                                           // STA $2251 (MA)
    0x8D, 0x53, 0x22,                                           // STA $2253 (MB: multiply)
    0xAD, 0x06, 0x23,                                           // LDA $2306
    0x80, 0xE9,                                                 // BRA loop
};

void sa1_frames(benchmark::State &state, bool held)
{
    std::vector<uint8_t> rom(1 << 20), bwram(1 << 15);
    std::copy(std::begin(kBusySa1), std::end(kBusySa1), rom.begin());
    static sa1_state s;
    static interp_core core;
    sa1_init(&s, &core, rom.data(), (uint32_t)rom.size(), bwram.data(), (uint32_t)bwram.size());
    sa1_write(&s, 0x00, 0x2203, 0x00);
    sa1_write(&s, 0x00, 0x2204, 0x80);
    if (!held)
        sa1_write(&s, 0x00, 0x2200, 0x00);
    for (auto _ : state)
        sa1_run_to(&s, s.clock + kFrameClocks);
    state.counters["SA-1 steps/frame"] = benchmark::Counter((double)s.steps / (double)state.iterations());
}

void BM_Sa1BusyFrame(benchmark::State &state) { sa1_frames(state, false); }
void BM_Sa1HeldFrame(benchmark::State &state) { sa1_frames(state, true); }
BENCHMARK(BM_Sa1BusyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sa1HeldFrame)->Unit(benchmark::kMicrosecond);

} // namespace
