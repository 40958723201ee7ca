// SPC700 and APU stepping cost per emulated second (1,025,280 SPC700
// cycles), with the stand-in S-DSP, which does no sound work.
#include <benchmark/benchmark.h>

#include "apu/apu.h"
#include "apu/apu_host.h"
#include "apu/dsp/dsp.h"

namespace {

constexpr int kSecond = static_cast<int>(APU_CLOCK_HZ / 2);

// A sound-driver-like loop: indirect loads, ALU, 16-bit increments, a timer
// poll through the I/O registers, MUL and a branch back.
apu_state *make_apu()
{
    dsp_per_clock_force(0);
    apu_state *a = apu_new();
    const uint8_t code[] = {0xE8, 0x00, 0x8D, 0x10, 0xF7, 0x20, 0x84, 0x30, 0xC4, 0x30, 0x3A,
                            0x32, 0xEB, 0xFD, 0xCF, 0xDC, 0x10, 0xF2, 0x2F, 0xEC};
    for (unsigned i = 0; i < sizeof code; i++)
        a->ram[0x0200 + i] = code[i];
    a->ram[0x20] = 0x00;
    a->ram[0x21] = 0x40;
    a->spc->PC = 0x0200;
    a->cycles_left = 0;
    a->timers[0].enable = 1;
    a->timers[0].target = 4;
    return a;
}

// A second in batches of one frame's cycles each; the APU is deleted after.
void run_second_in_frame_batches(benchmark::State &state, apu_state *a)
{
    for (auto _ : state) {
        for (int done = 0; done < kSecond; done += 17088)
            apu_run_cycles(a, 17088);
        benchmark::DoNotOptimize(a->spc->A);
        benchmark::DoNotOptimize(a->spc->PC);
    }
    apu_delete(a);
}

void BM_SecondInFrameBatches(benchmark::State &state) { run_second_in_frame_batches(state, make_apu()); }
BENCHMARK(BM_SecondInFrameBatches)->Unit(benchmark::kMillisecond);

// A second of the SPC700 waiting in the IPL ROM for the CPU's first word,
// as it does from reset until a game uploads its sound program.
void BM_SecondWaitingInTheIpl(benchmark::State &state)
{
    dsp_per_clock_force(0);
    run_second_in_frame_batches(state, apu_new());
}
BENCHMARK(BM_SecondWaitingInTheIpl)->Unit(benchmark::kMillisecond);

// The same second in port-read syncs of 500 cycles each (the dry run runs
// near every target).
void BM_SecondInPortSyncs(benchmark::State &state)
{
    apu_state *a = make_apu();
    for (auto _ : state) {
        const uint64_t end = a->spc_clock + kSecond;
        while (a->spc_clock < end)
            apu_sync_to(a, a->spc_clock + 500, 4194304);
        benchmark::DoNotOptimize(a->spc->A);
    }
    apu_delete(a);
}
BENCHMARK(BM_SecondInPortSyncs)->Unit(benchmark::kMillisecond);

void BM_SecondCycleByCycle(benchmark::State &state)
{
    apu_state *a = make_apu();
    for (auto _ : state) {
        for (int i = 0; i < kSecond; i++)
            apu_step(a);
        benchmark::DoNotOptimize(a->spc->A);
    }
    apu_delete(a);
}
BENCHMARK(BM_SecondCycleByCycle)->Unit(benchmark::kMillisecond);

} // namespace
