// Compiled-code bus throughput: WRAM, ROM and I/O reads per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/bus/bus.h"
#include "core/cart/cart.h"
#include "core/machine/machine.h"

namespace {

// Measures bus reads by address region, in batches of 1024 per iteration, with the values summed
// so that the reads are kept. Each benchmark builds its own machine around a 1 MiB LoROM image
// filled with 0x42. The constructor points the globals g_snes and g_cpu at this object's members,
// so it must stay in place and alive while reads run.
struct bench_machine {
    snes_machine m{};
    snes_cart cart{};
    snes_cpu_regs cpu{};
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x100000, 0x42);

    bench_machine()
    {
        cart.kind = SNES_CART_LOROM;
        cart.rom = rom.data();
        cart.rom_size = (uint32_t)rom.size();
        m.cart = &cart;
        m.wram = g_ram;
        m.htime = m.vtime = 0x1FF;
        cpu.ram = g_ram;
        g_snes = &m;
        g_cpu = &cpu;
    }
};

void BM_WramRead8(benchmark::State &state)
{
    bench_machine b;
    uint16_t addr = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        // The 16-bit address wraps from 0xFFFF to 0, so 64 batches cover bank $7E once.
        for (int i = 0; i < 1024; i++)
            sum += snes_cpu_read8(&b.cpu, 0x7E, addr++);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_WramRead8);

void BM_LowMirrorRead16(benchmark::State &state)
{
    bench_machine b;
    uint16_t addr = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; i++) {
            sum += snes_cpu_read16(&b.cpu, 0x00, addr);
            // Keeps the address even and below 0x2000: after 0x1FFE the sum 0x2000 masks back to
            // 0.
            addr = (uint16_t)((addr + 2) & 0x1FFE);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_LowMirrorRead16);

void BM_RomRead8(benchmark::State &state)
{
    bench_machine b;
    uint16_t addr = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        // Setting bit 15 keeps reads in 0x8000-0xFFFF, so the window is walked twice per wrap of
        // addr.
        for (int i = 0; i < 1024; i++)
            sum += snes_cpu_read8(&b.cpu, 0x80, (uint16_t)(0x8000 | addr++));
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_RomRead8);

void BM_IoRead8(benchmark::State &state)
{
    bench_machine b;
    uint32_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; i++)
            sum += snes_cpu_read8(&b.cpu, 0x00, (uint16_t)(0x4214 + (i & 3))); // RDDIV/RDMPY
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_IoRead8);

} // namespace
