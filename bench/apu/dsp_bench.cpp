// S-DSP cost: output samples per second with all eight voices playing
// filtered BRR samples under ADSR and GAIN envelopes, one on noise, echo with
// feedback and the eight-tap FIR. Both forms; the per-clock one runs its 32
// steps per sample.
#include <benchmark/benchmark.h>

#include <vector>

#include "apu/dsp/dsp.h"

namespace {

// A busy S-DSP for the timed loops: the constructor picks the form, lays out samples in ram, then
// sets the registers and starts the voices. The DSP is handed a pointer to ram, so ram must not be
// resized, and it is deleted before the vector goes.
struct rig {
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
    dsp_state *d = nullptr;

    explicit rig(bool per_clock)
    {
        dsp_per_clock_force(per_clock ? 1 : 0);
        // Four sample directory entries from 0x200, each a start and a loop address, low byte
        // first. Entry 1 starts at 0x1100 and loops to 0x1109, its second block.
        for (int n = 0; n < 4; n++) {
            const uint16_t at = static_cast<uint16_t>(0x1000 + n * 0x100);
            ram[0x200 + n * 4] = static_cast<uint8_t>(at), ram[0x201 + n * 4] = static_cast<uint8_t>(at >> 8);
            ram[0x202 + n * 4] = static_cast<uint8_t>(at + 9), ram[0x203 + n * 4] = static_cast<uint8_t>((at + 9) >> 8);
            for (int b = 0; b < 8; b++) {
                uint8_t *blk = &ram[at + b * 9];
                // The header holds the shift in its high half, the filter in bits 2 and 3, and the
                // loop and end flags in bits 1 and 0. The first block uses filter 0, which needs
                // no earlier samples; the last sets both flags, so the voice never runs out.
                blk[0] = static_cast<uint8_t>(((7 + n) << 4) | ((b ? (n + b) & 3 : 0) << 2) | (b == 7 ? 3 : 0));
                for (int k = 1; k < 9; k++)
                    blk[k] = static_cast<uint8_t>(((k * 3 + n + b) & 15) << 4 | ((k * 5 + 1 + b) & 15));
            }
        }
        d = dsp_new(ram.data());
        // Register and value pairs. The echo buffer starts at 0x8000 and a delay of 4 makes it 8
        // KiB, clear of the directory and samples below it.
        const uint8_t init[][2] = {{0x6C, 0x10}, {0x5D, 0x02}, {0x0C, 0x60}, {0x1C, 0x60}, {0x2C, 0x30},
                                   {0x3C, 0x28}, {0x0D, 0x40}, {0x6D, 0x80}, {0x7D, 0x04}, {0x4D, 0xFF},
                                   {0x3D, 0x80}, {0x2D, 0x04}};
        for (auto &r : init)
            dsp_write(d, r[0], r[1]);
        for (int k = 0; k < 8; k++)
            dsp_write(d, static_cast<uint8_t>(k << 4 | 0x0F), static_cast<uint8_t>(0x30 - k * 6));
        for (int v = 0; v < 8; v++) {
            const uint8_t b = static_cast<uint8_t>(v << 4);
            dsp_write(d, b | 0, static_cast<uint8_t>(0x40 - v * 4));
            dsp_write(d, b | 1, static_cast<uint8_t>(0x20 + v * 4));
            dsp_write(d, b | 2, static_cast<uint8_t>(v * 37));
            // The pitch's high byte rises with the voice, from 0x0800 (half speed) for voice 0 to
            // 0x1D03 for voice 7, so the voices step through their samples at different rates.
            dsp_write(d, b | 3, static_cast<uint8_t>(0x08 + v * 3));
            dsp_write(d, b | 4, static_cast<uint8_t>(v & 3));
            // Bit 7 selects ADSR, so even voices use it and odd ones follow GAIN: a fixed level
            // for voices 1 and 5, a linear rise for 3 and 7.
            dsp_write(d, b | 5, v & 1 ? 0x00 : 0x8E);
            dsp_write(d, b | 6, 0xAC);
            dsp_write(d, b | 7, v & 2 ? 0xDC : 0x70);
        }
        // Key-on comes last, once each voice has its sample, pitch and envelope.
        dsp_write(d, 0x4C, 0xFF);
    }
    ~rig()
    {
        dsp_delete(d);
        dsp_per_clock_force(-1);
    }
};

void BM_DspSampleForm(benchmark::State &state)
{
    rig r(false);
    for (auto _ : state) {
        for (int i = 0; i < 1024; i++)
            dsp_sample(r.d);
        // Emptying the ring after each batch keeps output from piling up; its small cost is part
        // of the measured time.
        dsp_ring_consume(r.d, dsp_ring_fill(r.d));
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_DspSampleForm);

// The S-DSP as it stands from reset until a sound driver starts it: voices
// without pitch, soft reset and mute on, echo running.
void BM_DspSampleFormSilent(benchmark::State &state)
{
    dsp_per_clock_force(0);
    std::vector<uint8_t> ram(65536, 0);
    dsp_state *d = dsp_new(ram.data());
    for (auto _ : state) {
        for (int i = 0; i < 1024; i++)
            dsp_sample(d);
        dsp_ring_consume(d, dsp_ring_fill(d));
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    dsp_delete(d);
    dsp_per_clock_force(-1);
}
BENCHMARK(BM_DspSampleFormSilent);

void BM_DspClockForm(benchmark::State &state)
{
    rig r(true);
    for (auto _ : state) {
        // 32 clocks make one sample, so this batch is also 1024 samples and its items per second
        // compare directly with the sample form's.
        for (int i = 0; i < 1024 * 32; i++)
            dsp_clock(r.d);
        dsp_ring_consume(r.d, dsp_ring_fill(r.d));
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_DspClockForm);

} // namespace
