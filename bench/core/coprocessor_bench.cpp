// Coprocessor throughput: DSP-1 firmware-core instructions per second,
// S-DD1 decompressed bytes per second, Cx4 instructions per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "core/coprocessors/cx4/cx4.h"
#include "core/coprocessors/dsp1/dsp1.h"
#include "core/coprocessors/sdd1/sdd1.h"
#include "tests/core/coprocessors/support/hg51b_encoder.h"
#include "tests/core/coprocessors/support/sdd1_encoder.h"
#include "tests/core/coprocessors/support/upd77c25_encoder.h"

namespace {

// A loop of the kinds of instructions DSP-1 firmware is made of: ALU work
// on M and RAM, pointer updates, loads and a conditional jump.
void BM_Dsp1FirmwareCore(benchmark::State &state)
{
    using namespace upd77c25;
    auto d = std::make_unique<dsp1_state>();
    op_fields mac;
    mac.alu = ADD;
    mac.p = P_M;
    mac.src = S_RAM;
    mac.dst = D_K;
    mac.dpl = 1;
    op_fields sub;
    sub.alu = SUB;
    sub.acc_b = true;
    sub.p = P_RAM;
    sub.src = S_A;
    sub.dst = D_RAM;
    sub.rp_dec = true;
    op_fields shift;
    shift.alu = SHL1;
    shift.src = S_ROM;
    shift.dst = D_L;
    const uint32_t program[] = {op(mac), op(sub), op(shift), ld(0x1234, D_TR), jp(JNZA, 0), jp(JMP, 0)};
    for (size_t i = 0; i < sizeof program / sizeof program[0]; i++)
        d->program_rom[i] = program[i];
    for (int i = 0; i < 1024; i++)
        d->data_rom[i] = (uint16_t)(i * 37);
    d->firmware_present = 1;
    dsp1_reset(d.get());
    uint64_t t = 0;
    for (auto _ : state) {
        t += 1364; // one scan line
        dsp1_run_to(d.get(), t);
    }
    benchmark::DoNotOptimize(d->a);
    state.counters["instructions/s"] = benchmark::Counter((double)d->executed, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Dsp1FirmwareCore);

// 64 KiB of 4-bit-plane tile data through the decompressor. Argument 0:
// busy tiles whose rows change every few bytes (near the worst case);
// argument 1: sprites on a clear background, mostly colour 0 with runs.
void BM_Sdd1Decompress(benchmark::State &state)
{
    std::mt19937 gen(1);
    std::vector<uint8_t> data(65536);
    uint8_t run = 0;
    for (size_t i = 0; i < data.size(); i++) {
        if (state.range(0) == 0) {
            if (gen() % 6 == 0)
                run = (uint8_t)gen();
            data[i] = (i & 15) < 8 ? run : (uint8_t)(run & 0x0F);
        } else {
            if (gen() % 24 == 0)
                run = (gen() % 3 == 0) ? (uint8_t)(0xFF >> (gen() % 8)) : 0;
            data[i] = run;
        }
    }
    const std::vector<uint8_t> stream = sdd1_test::encoder(0x80, 0x00).compress(data);
    std::vector<uint8_t> rom(0x100000, 0);
    std::copy(stream.begin(), stream.end(), rom.begin());
    sdd1_state chip;
    sdd1_init(&chip, rom.data(), (uint32_t)rom.size());
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0);
        sdd1_decompressor dec;
        sdd1_decompress_init(&dec, &chip, 0xC00000);
        sdd1_decompress(&dec, out.data(), (uint32_t)out.size());
        benchmark::DoNotOptimize(out.data());
    }
    if (out != data)
        state.SkipWithError("decompressed bytes differ");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)out.size());
    state.counters["compressed_ratio"] = (double)stream.size() / (double)data.size();
}
BENCHMARK(BM_Sdd1Decompress)->Arg(0)->Arg(1);

// A Cx4 loop of arithmetic, multiply, shifts, register moves and a jump.
void BM_Cx4Instructions(benchmark::State &state)
{
    using namespace hg51b;
    std::vector<uint8_t> rom(0x80000, 0);
    put(rom, 0, {ld_a_imm(3), add_imm(5, 1), mul(R(1)), st(R(1)), ld_a(MUL_LO), shl_imm(3), sub_a_imm(7), st(R(2)),
                 cmp_imm(9), jmp(1)});
    auto c = std::make_unique<cx4_state>();
    c->cart_rom = rom.data();
    c->cart_rom_size = (uint32_t)rom.size();
    c->data_rom_loaded = 1;
    cx4_reset(c.get());
    cx4_write(c.get(), 0x7F49, 0x00);
    cx4_write(c.get(), 0x7F4A, 0x80);
    cx4_write(c.get(), 0x7F4F, 0x00);
    uint64_t t = 0;
    for (auto _ : state) {
        t += 1364;
        cx4_run_to(c.get(), t);
    }
    benchmark::DoNotOptimize(c->a);
    state.counters["instructions/s"] = benchmark::Counter((double)c->instructions, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cx4Instructions);

} // namespace
