// Cx4: programs assembled by the test, loaded through the cache registers
// and started with $7F4F; the register window and status byte; DMA, its
// ROM-to-ROM lock and the release; bus waits; the vector override; the
// IRQ the S-CPU sees; the HG51B's flags, shifts, multiplier and stack.
#include <memory>

#include "../machine_fixture.h"
#include "core/coprocessors/cx4/cx4.h"
#include "core/floor/floor.h"
#include "support/hg51b_encoder.h"

namespace {

using namespace hg51b;

struct hook_call {
    int32_t tag;
    uint32_t offset, index, value;
};

class Cx4Test : public MachineTest {
protected:
    std::unique_ptr<cx4_state> chip = std::make_unique<cx4_state>();
    uint64_t now = 0;
    std::vector<hook_call> hooks;

    void SetUp() override
    {
        MachineTest::SetUp();
        load_cart(SNES_CART_CX4, 0x100000);
        std::fill(rom.begin(), rom.end(), 0);
        chip->cart_rom = rom.data();
        chip->cart_rom_size = (uint32_t)rom.size();
        chip->mapping = 0;
        chip->data_rom_loaded = 1;
        cx4_reset(chip.get());
        cart.cx4 = chip.get();
        cart.clock = &cpu.master_cycles;
    }

    void reg(uint16_t addr, uint8_t v) { cx4_write(chip.get(), addr, v); }
    uint32_t gpr_read(int n)
    {
        const uint16_t at = (uint16_t)(0x7F80 + 3 * n);
        return cx4_read(chip.get(), at) | cx4_read(chip.get(), at + 1) << 8 | cx4_read(chip.get(), at + 2) << 16;
    }
    // Cache base $008000 is ROM offset 0 in LoROM mapping; PB selects a
    // 512-byte page from there.
    void start(uint8_t pb, uint8_t pc)
    {
        reg(0x7F49, 0x00);
        reg(0x7F4A, 0x80);
        reg(0x7F4B, 0x00);
        reg(0x7F4D, pb);
        reg(0x7F4E, 0x00);
        reg(0x7F4F, pc);
    }
    void run(uint64_t clocks) { cx4_run_to(chip.get(), now += clocks); }
    void run_until_halt()
    {
        for (int i = 0; i < 1000 && !chip->halt; i++)
            run(200);
        ASSERT_TRUE(chip->halt);
    }
};

TEST_F(Cx4Test, MultiplyProgramHaltsAndRaisesTheIrq)
{
    put(rom, 0, {ld_a_imm(200), shl_imm(16), mul_imm(100), ld_a(MUL_LO), st(R(0)), ld_a(MUL_HI), st(R(1)), halt()});
    EXPECT_EQ(cx4_read(chip.get(), 0x7F5E), 0x00) << "halted after reset, nothing pending";
    start(0, 0);
    EXPECT_FALSE(chip->halt);
    EXPECT_EQ(cx4_read(chip.get(), 0x7F5E), 0x40) << "running";
    run_until_halt();
    const int64_t product = (int64_t)(200 * 65536 - 0x1000000) * 100;
    EXPECT_EQ(gpr_read(0), (uint32_t)(product & 0xFFFFFF));
    EXPECT_EQ(gpr_read(1), (uint32_t)((product >> 24) & 0xFFFFFF));
    EXPECT_EQ(chip->irq_line, 1);
    EXPECT_EQ(cx4_read(chip.get(), 0x7F5E), 0x02) << "halted with I";
    EXPECT_TRUE(snes_cpu_irq_line()) << "the S-CPU sees the Cx4's IRQ";
    EXPECT_EQ(chip->start_count, 1u);
    EXPECT_EQ(chip->start_log[0].cache_base, 0x008000u);
    // $7F5E clears I but not the line; $7F51 bit 0 clears both.
    reg(0x7F5E, 0);
    EXPECT_EQ(chip->i, 0);
    EXPECT_EQ(chip->irq_line, 1);
    reg(0x7F51, 1);
    EXPECT_EQ(chip->irq_line, 0);
    EXPECT_FALSE(snes_cpu_irq_line());
    // With the IRQ disabled a halt raises nothing.
    start(0, 0);
    run_until_halt();
    EXPECT_EQ(chip->irq_line, 0);
}

// A console reset late in play: the machine's clock runs on, so a program
// started after it runs for the time since the reset, not since power-on.
TEST_F(Cx4Test, ResetAtALateClockOwesOnlyTheTimeSinceIt)
{
    put(rom, 0, {jmp(0)});
    run(21477272); // one second, halted
    cx4_reset(chip.get());
    EXPECT_EQ(chip->anchor, now);
    start(0, 0);
    const uint64_t before = chip->instructions;
    run(1364); // one line later
    EXPECT_GT(chip->instructions, before);
    EXPECT_LE(chip->instructions - before, 1364ull * 20000000 / 21477272);
}

TEST_F(Cx4Test, WrramCallsTheHookWithTheInstructionAddress)
{
    chip->hook = [](void *ctx, int32_t tag, uint32_t off, uint32_t index, uint32_t value) {
        static_cast<std::vector<hook_call> *>(ctx)->push_back({tag, off, index, value});
    };
    chip->hook_context = &hooks;
    // RAM = $563412 through A, then its bytes 0 and 2 to data RAM $40, $41.
    put(rom, 0, {ld_a_imm(0x56), shl_imm(8), add_imm(0x34), shl_imm(8), add_imm(0x12), st(RAM), ld_a_imm(0x40),
                 wrram(0), ld_a_imm(0x41), wrram(2), halt()});
    start(0, 0);
    run_until_halt();
    EXPECT_EQ(chip->ram[0x40], 0x12);
    EXPECT_EQ(chip->ram[0x41], 0x56);
    ASSERT_EQ(hooks.size(), 2u);
    EXPECT_EQ(hooks[0].tag, 0x008000 + 2 * 7);
    EXPECT_EQ(hooks[0].offset, 0x40u);
    EXPECT_EQ(hooks[0].index, 0u);
    EXPECT_EQ(hooks[0].value, 0x563412u);
    EXPECT_EQ(hooks[1].tag, 0x008000 + 2 * 9);
    EXPECT_EQ(hooks[1].index, 2u);
    // S-CPU writes pass tag -1.
    hooks.clear();
    cx4_write(chip.get(), 0x6005, 0x99);
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].tag, -1);
    EXPECT_EQ(hooks[0].offset, 5u);
    EXPECT_EQ(hooks[0].value, 0x99u);
    EXPECT_EQ(*cx4_ram_pointer(chip.get(), 0x7005), 0x99);
    EXPECT_EQ(cx4_ram_pointer(chip.get(), 0x6C00), nullptr);
}

TEST_F(Cx4Test, BusReadIsSpentByWait)
{
    rom[0x0123] = 0xAB;
    // MAR = $008123 (ROM offset $0123); reading selector $2E starts the read.
    put(rom, 0, {ld_a_imm(0x81), shl_imm(8), add_imm(0x23), st(MAR), ld_a(BUS_ROM), st(R(3)), wait(), ld_mdr(MDR),
                 ld_a(MDR), st(R(4)), halt()});
    start(0, 0);
    run_until_halt();
    EXPECT_EQ(gpr_read(3), 0u) << "selector $2E reads 0";
    EXPECT_EQ(gpr_read(4), 0xABu) << "the byte arrives in MDR after the wait";

    // Without the wait the byte is not there yet one instruction later.
    cx4_reset(chip.get());
    chip->mar = 0x008123;
    cx4_read_register(chip.get(), BUS_ROM);
    EXPECT_TRUE(cx4_busy(chip.get()));
    EXPECT_EQ(chip->bus_pending, 4) << "ROM wait 3 + 1";
    cx4_step(chip.get(), 1);
    EXPECT_EQ(chip->mdr, 0u);
    cx4_execute(chip.get(), wait());
    EXPECT_EQ(chip->mdr, 0xABu);
    EXPECT_FALSE(cx4_busy(chip.get()));
}

TEST_F(Cx4Test, EightDeepCallsAndReturns)
{
    // Nine nested calls: the first return address is lost.
    chip->pb = 3;
    for (int i = 0; i < 9; i++) {
        chip->pc = (uint8_t)(0x10 + i);
        cx4_execute(chip.get(), call((uint8_t)(0x80 + i)));
    }
    EXPECT_EQ(chip->pc, 0x88);
    EXPECT_EQ(chip->stack[0], 0x0318u);
    EXPECT_EQ(chip->stack[7], 0x0311u) << "the oldest (0x10) was dropped";
    for (int i = 8; i >= 1; i--) {
        cx4_execute(chip.get(), ret());
        EXPECT_EQ(chip->pc, 0x10 + i);
        EXPECT_EQ(chip->pb, 3);
    }
    EXPECT_EQ(chip->stack[0], 0u);
    // The same through a program: eight calls deep, then back.
    std::vector<uint16_t> prog(256, nop());
    prog[0] = ld_a_imm(0);
    for (int i = 0; i < 8; i++) {
        prog[(size_t)(1 + i)] = call((uint8_t)(0x20 + i * 4));
        prog[(size_t)(0x20 + i * 4)] = add_imm(1);
        prog[(size_t)(0x21 + i * 4)] = i < 7 ? call((uint8_t)(0x20 + (i + 1) * 4)) : nop();
        prog[(size_t)(0x22 + i * 4)] = ret();
    }
    prog[1] = call(0x20);
    prog[2] = st(R(5));
    prog[3] = halt();
    put(rom, 0, prog);
    cx4_reset(chip.get());
    start(0, 0);
    run_until_halt();
    EXPECT_EQ(gpr_read(5), 8u);
}

TEST_F(Cx4Test, PcWrapsToPageOneOrHalts)
{
    std::vector<uint16_t> page0(256, nop()), page1(256, nop());
    page0[0] = ld_p_imm(1);
    page1[0] = ld_a_imm(0x77);
    page1[1] = st(R(2));
    page1[2] = halt();
    put(rom, 0, page0);
    put(rom, 0x200, page1);
    // A cache load while halted fills the page other than the one named
    // in $7F48: here page 0.
    reg(0x7F49, 0x00);
    reg(0x7F4A, 0x80);
    reg(0x7F48, 0x01);
    EXPECT_TRUE(cx4_busy(chip.get()));
    run(2000);
    EXPECT_FALSE(cx4_busy(chip.get()));
    EXPECT_EQ(chip->cache_page, 0);
    EXPECT_EQ(chip->cache[0][0], page0[0]);
    start(0, 0);
    run_until_halt();
    EXPECT_EQ(gpr_read(2), 0x77u);
    EXPECT_EQ(chip->cache_page, 1);
    EXPECT_EQ(chip->pb, 1);
    EXPECT_EQ(chip->cache_address[1], 0x008200u);

    // Running off the end of page 1 halts with the IRQ. (A program whose
    // first fetch loads its page lands in page 1.)
    std::vector<uint16_t> nops(256, nop());
    put(rom, 0x200, nops);
    cx4_reset(chip.get());
    start(0, 0);
    run(100);
    EXPECT_EQ(chip->cache_page, 1);
    run_until_halt();
    EXPECT_EQ(chip->irq_line, 1);
    EXPECT_EQ(chip->pc, 0);

    // Page 1 locked: the first fetch takes page 0, and the wrap halts.
    cx4_reset(chip.get());
    reg(0x7F4C, 0x02);
    EXPECT_EQ(cx4_read(chip.get(), 0x7F4C), 0x02);
    start(0, 0);
    run_until_halt();
    EXPECT_EQ(chip->cache_page, 0);
    EXPECT_EQ(chip->pc, 0);
    EXPECT_EQ(chip->irq_line, 1);
}

// A wrap off page 0 whose next page (PB = P) page 0 already holds goes on
// from the cache: no load, and the chip keeps running on page 0 through as
// many wraps as the program makes.
TEST_F(Cx4Test, PcWrapOntoThePageAlreadyCachedKeepsRunning)
{
    // Counts its passes in r3 and halts at the third.
    std::vector<uint16_t> page0(256, nop());
    page0[0] = ld_a(R(3));
    page0[1] = add_imm(1);
    page0[2] = st(R(3));
    page0[3] = cmp_a_imm(3);
    page0[4] = jz(6);
    page0[5] = jmp(7);
    page0[6] = halt();
    put(rom, 0, page0);
    reg(0x7F49, 0x00);
    reg(0x7F4A, 0x80);
    reg(0x7F48, 0x01); // loads page 0
    run(2000);
    ASSERT_EQ(chip->cache_address[0], 0x008000u);
    start(0, 0); // P is 0: every wrap wants $008000 again
    run_until_halt();
    EXPECT_EQ(gpr_read(3), 3u);
    EXPECT_EQ(chip->cache_page, 0);
    EXPECT_EQ(chip->pc, 7) << "halted by the program, not by a wrap";
    EXPECT_EQ(chip->cache_address[1], 0u) << "page 1 never loaded";
}

TEST_F(Cx4Test, BothPagesLockedAndNeitherHoldsThePage)
{
    put(rom, 0x400, {halt()});
    chip->cache_address[0] = 0x111111;
    chip->cache_address[1] = 0x222222;
    reg(0x7F4C, 0x03);
    start(2, 0); // needs $008400
    run(100);
    EXPECT_TRUE(chip->halt);
    EXPECT_EQ(chip->irq_line, 1);
    EXPECT_EQ(chip->instructions, 0u);
}

TEST_F(Cx4Test, RegisterWindowEdges)
{
    // $7F4F while running only stores the cache PC.
    put(rom, 0, {jmp(0)});
    start(0, 0);
    run(100);
    reg(0x7F4F, 0x55);
    EXPECT_EQ(cx4_read(chip.get(), 0x7F4F), 0x55);
    EXPECT_EQ(chip->start_count, 1u);
    EXPECT_FALSE(chip->halt);
    // Status everywhere in $7F53-$7F5F except $7F58 and $7F5A.
    for (uint16_t a = 0x7F53; a <= 0x7F5F; a++)
        EXPECT_EQ(cx4_read(chip.get(), a), (a == 0x7F58 || a == 0x7F5A) ? 0 : 0x40) << std::hex << a;
    reg(0x7F57, 0);
    EXPECT_EQ(chip->suspend_duration, 0x40);
    EXPECT_EQ(cx4_read(chip.get(), 0x7F53), 0x41) << "suspend enable in bit 0";
    reg(0x7F5D, 0);
    reg(0x7F53, 0); // stop
    EXPECT_TRUE(chip->halt);
    reg(0x7F50, 0x75);
    EXPECT_EQ(cx4_read(chip.get(), 0x7F50), 0x75);
    EXPECT_EQ(chip->rom_wait, 7);
    EXPECT_EQ(chip->ram_wait, 5);
    // General registers through both windows.
    reg(0x7FC3, 0x12);
    EXPECT_EQ(cx4_read(chip.get(), 0x7F83), 0x12);
    EXPECT_EQ(chip->gpr[1], 0x12u);
    EXPECT_EQ(cx4_read(chip.get(), 0x7FB5), 0) << "between the windows";
    EXPECT_EQ(cx4_read(nullptr, 0x7F50), 0);
    // A run to an earlier master clock moves the anchor back, runs nothing.
    const uint64_t count = chip->instructions;
    cx4_run_to(chip.get(), 10);
    EXPECT_EQ(chip->anchor, 10u);
    EXPECT_EQ(chip->instructions, count);
}

TEST_F(Cx4Test, DmaFromRomToDataRamAndTheVectorOverride)
{
    for (int i = 0; i < 64; i++)
        rom[0x1000 + i] = (uint8_t)(i * 3 + 1);
    rom[0x7FEA] = 0x11;
    chip->vectors[10] = 0x99;
    // Source $009000 (ROM $1000), target $006100 (data RAM), 64 bytes.
    reg(0x7F40, 0x00);
    reg(0x7F41, 0x90);
    reg(0x7F42, 0x00);
    reg(0x7F43, 64);
    reg(0x7F44, 0);
    reg(0x7F45, 0x00);
    reg(0x7F46, 0x61);
    EXPECT_FALSE(cx4_busy(chip.get()));
    reg(0x7F47, 0x00);
    EXPECT_TRUE(cx4_busy(chip.get()));
    EXPECT_EQ(cx4_read(chip.get(), 0x7F5E), 0xC0) << "busy";
    EXPECT_EQ(cart_read(&cart, 0x00, 0xFFEA), 0x99) << "vectors from $7F60-$7F7F while busy";
    cpu.master_cycles = 1000;
    cart_read(&cart, 0x00, 0x0000); // the catch-up runs the DMA
    EXPECT_FALSE(cx4_busy(chip.get()));
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(chip->ram[0x100 + i], (uint8_t)(i * 3 + 1)) << i;
    EXPECT_EQ(cart_read(&cart, 0x00, 0xFFEA), 0x11) << "the ROM vector again";
}

TEST_F(Cx4Test, RomToRomDmaLocksUntilStopped)
{
    reg(0x7F40, 0x00);
    reg(0x7F41, 0x80);
    reg(0x7F43, 16);
    reg(0x7F45, 0x00);
    reg(0x7F46, 0x81);
    reg(0x7F47, 0x00);
    run(1000);
    EXPECT_EQ(chip->lock, 1);
    EXPECT_TRUE(cx4_busy(chip.get()));
    run(100000);
    EXPECT_EQ(chip->lock, 1) << "locked while the request stands";
    reg(0x7F53, 0);
    EXPECT_EQ(chip->lock, 0);
    EXPECT_FALSE(cx4_busy(chip.get())) << "the stop also ends the request";
    run(100000);
    EXPECT_EQ(chip->lock, 0);
    EXPECT_EQ(chip->owed, 0) << "idle: owed cycles are dropped";
}

TEST_F(Cx4Test, InstructionEdges)
{
    cx4_state &c = *chip;
    // Shifts by 25-31 leave A but set N and Z.
    c.a = 0x800001;
    c.gpr[0] = 27;
    cx4_execute(&c, shr(R(0)));
    EXPECT_EQ(c.a, 0x800001u);
    EXPECT_EQ(c.n, 1);
    EXPECT_EQ(c.z, 0);
    // $1A and $3A with byte 3 do nothing.
    c.ram_reg = 0xABCDEF;
    c.a = 0x10;
    cx4_execute(&c, rdram(3));
    cx4_execute(&c, wrram(3));
    EXPECT_EQ(c.ram_reg, 0xABCDEFu);
    EXPECT_EQ(c.ram[0x10], 0);
    // Compare: C = 1 when the first operand is greater or equal.
    c.a = 5;
    cx4_execute(&c, cmp_a_imm(5));
    EXPECT_EQ(c.c, 1);
    EXPECT_EQ(c.z, 1);
    cx4_execute(&c, cmp_a_imm(6));
    EXPECT_EQ(c.c, 0);
    EXPECT_EQ(c.n, 1);
    cx4_execute(&c, cmp_imm(4));
    EXPECT_EQ(c.c, 0) << "4 - 5";
    // Addition: carry out of 24 bits, and overflow.
    c.a = 0xFFFFFF;
    cx4_execute(&c, add_imm(1));
    EXPECT_EQ(c.a, 0u);
    EXPECT_EQ(c.c, 1);
    EXPECT_EQ(c.z, 1);
    c.a = 0x7FFFFF;
    cx4_execute(&c, add_imm(1));
    EXPECT_EQ(c.v, 1);
    EXPECT_EQ(c.n, 1);
    // Constants and the sign extension of $16.
    EXPECT_EQ(cx4_read_register(&c, 0x56), 0x800000u);
    EXPECT_EQ(cx4_read_register(&c, 0x5F), 0x00FEFFu);
    EXPECT_EQ(cx4_read_register(&c, 0x40), 0u);
    c.a = 0x000080;
    cx4_execute(&c, word(0x16, 1, 0));
    EXPECT_EQ(c.a, 0xFFFF80u);
    // Data RAM addresses at 3072 and above fold back by 1024.
    c.ram_reg = 0x5A;
    c.a = 3072 + 4;
    cx4_execute(&c, wrram(0));
    EXPECT_EQ(c.ram[2048 + 4], 0x5A);
}

TEST_F(Cx4Test, RdromWithoutDataRomWarnsOnce)
{
    chip->data_rom_loaded = 0;
    chip->data_rom[5] = 0x123456;
    testing::internal::CaptureStderr();
    cx4_execute(chip.get(), rdrom_imm(5));
    cx4_execute(chip.get(), rdrom_imm(6));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xE2\x80\x94\n"
                   "[cx4] every result derived from it will be wrong (reading zeros).\n"
                   "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
    EXPECT_EQ(chip->rom, 0u);
    EXPECT_EQ(chip->rdrom_count, 2u);
    EXPECT_EQ(chip->rdrom_lowest, 5);
    EXPECT_EQ(chip->rdrom_highest, 6);
}

} // namespace
