// Interpreter core speed on a flat 16 MiB bus: instructions per second over
// a loop that mixes indexed loads and stores, direct-page arithmetic, a
// subroutine with stack traffic and an indirect load, branches and width
// switches.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/interp/interp_core.h"

namespace {

struct FlatBus {
    std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 24, 0);
};

uint8_t flat_read8(void *ctx, uint32_t a) { return static_cast<FlatBus *>(ctx)->mem[a]; }
void flat_write8(void *ctx, uint32_t a, uint8_t v) { static_cast<FlatBus *>(ctx)->mem[a] = v; }
bool flat_read16(void *ctx, uint32_t lo, uint32_t hi, uint16_t *out) {
    auto &m = static_cast<FlatBus *>(ctx)->mem;
    *out = static_cast<uint16_t>(m[lo] | (m[hi] << 8));
    return true;
}
bool flat_write16(void *ctx, uint32_t lo, uint32_t hi, uint16_t v, uint8_t) {
    auto &m = static_cast<FlatBus *>(ctx)->mem;
    m[lo] = static_cast<uint8_t>(v);
    m[hi] = static_cast<uint8_t>(v >> 8);
    return true;
}

// The loop at $00:8000, 8-bit A and 16-bit index.
const uint8_t kProgram[] = {
    0xA2, 0x00, 0x00,  // 8000 LDX #$0000
    0xBD, 0x00, 0x20,  // 8003 LDA $2000,X
    0x18,              // 8006 CLC
    0x69, 0x05,        // 8007 ADC #$05
    0x9D, 0x00, 0x30,  // 8009 STA $3000,X
    0xA5, 0x10,        // 800C LDA $10
    0x65, 0x12,        // 800E ADC $12
    0x85, 0x14,        // 8010 STA $14
    0x20, 0x40, 0x80,  // 8012 JSR $8040
    0xE8,              // 8015 INX
    0xE0, 0x00, 0x01,  // 8016 CPX #$0100
    0xD0, 0xE8,        // 8019 BNE $8003
    0xC2, 0x20,        // 801B REP #$20
    0xAD, 0x00, 0x20,  // 801D LDA $2000
    0x0A,              // 8020 ASL A
    0x8D, 0x02, 0x20,  // 8021 STA $2002
    0xE2, 0x20,        // 8024 SEP #$20
    0x80, 0xD8,        // 8026 BRA $8000
};
const uint8_t kSubroutine[] = {
    0x48,        // 8040 PHA
    0xB1, 0x20,  // 8041 LDA ($20),Y
    0x29, 0x0F,  // 8043 AND #$0F
    0xF0, 0x02,  // 8045 BEQ $8049
    0xE6, 0x16,  // 8047 INC $16
    0x68,        // 8049 PLA
    0x60,        // 804A RTS
};

void setup(FlatBus &bus, interp_core &core, bool wide_callbacks) {
    for (size_t i = 0; i < sizeof kProgram; ++i) bus.mem[0x8000 + i] = kProgram[i];
    for (size_t i = 0; i < sizeof kSubroutine; ++i) bus.mem[0x8040 + i] = kSubroutine[i];
    for (uint32_t i = 0; i < 0x200; ++i) bus.mem[0x2000 + i] = static_cast<uint8_t>(i * 7);
    bus.mem[0x20] = 0x00;
    bus.mem[0x21] = 0x21;
    bus.mem[0xFFFC] = 0x00;
    bus.mem[0xFFFD] = 0x80;
    core = interp_core{};
    core.ctx = &bus;
    core.read8 = flat_read8;
    core.write8 = flat_write8;
    if (wide_callbacks) {
        core.read16 = flat_read16;
        core.write16 = flat_write16;
    }
    interp_reset(&core);
    core.flag_e = 0;
    interp_load_status(&core, 0x24);  // native, 8-bit A, 16-bit index
    core.s = 0x01FF;
}

void run_mix(benchmark::State &state, bool wide_callbacks) {
    FlatBus bus;
    interp_core core;
    setup(bus, core, wide_callbacks);
    constexpr int kBatch = 4096;
    uint64_t cycles = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) cycles += interp_step(&core);
        benchmark::DoNotOptimize(core.a);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["guest_cycles_per_insn"] =
        static_cast<double>(cycles) / static_cast<double>(state.iterations() * kBatch);
}

void BM_InterpMixedLoop(benchmark::State &state) { run_mix(state, false); }
void BM_InterpMixedLoopWideCallbacks(benchmark::State &state) { run_mix(state, true); }

BENCHMARK(BM_InterpMixedLoop);
BENCHMARK(BM_InterpMixedLoopWideCallbacks);

}  // namespace
