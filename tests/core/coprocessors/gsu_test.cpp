// The GSU on its own: the S-CPU's registers and views, the instruction set
// with its prefixes and delayed branches, the timing model (cache, buffers,
// catch-up), the plotter in every mode, and the save-state block.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/stream/stream.h"
#include "core/coprocessors/gsu/gsu.h"
#include "tests/core/coprocessors/support/gsu_encoder.h"

namespace {

// 1 MiB of ROM makes 32 pages of 32 KiB, and 64 KiB of RAM fills bank $70 alone.
constexpr uint32_t kRomSize = 1u << 20;
constexpr uint32_t kRamSize = 1u << 16;

// The GSU gets raw pointers into rom and ram, so tests may change bytes in place and the chip sees
// them. The vectors must not be resized after SetUp, or those pointers would dangle.
class GsuTest : public ::testing::Test {
protected:
    std::vector<uint8_t> rom = std::vector<uint8_t>(kRomSize);
    std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize);
    gsu_state g{};

    void SetUp() override
    {
        // The page number is added because 5 x $8000 has a zero low byte: without it every 32 KiB
        // page would look alike. Offset 0 holds 0 and offset $8000 holds 1, so a read from the
        // wrong page shows.
        for (uint32_t i = 0; i < kRomSize; ++i)
            rom[i] = (uint8_t)(i * 5 + (i >> 15));
        gsu_init(&g, rom.data(), kRomSize, ram.data(), kRamSize);
    }

    // Code of bank $00 at $8000-$FFFF lies at ROM offset address - $8000.
    void load(const gsu_encoder &a) { std::memcpy(&rom[a.origin() & 0x7FFF], a.bytes.data(), a.bytes.size()); }

    // Writing the high byte of R15 at $301F is what sets GO, so the low byte has to be in place
    // first.
    void start(uint16_t pc)
    {
        gsu_write_reg(&g, 0x301E, (uint8_t)pc);
        gsu_write_reg(&g, 0x301F, (uint8_t)(pc >> 8));
    }

    // Runs a program from its origin until it stops.
    void run(const gsu_encoder &a)
    {
        load(a);
        start(a.origin());
        // The clock limit turns a program that loops forever into a failed assertion. ASSERT
        // leaves this helper and not the calling test, whose later checks still run.
        gsu_run_to(&g, g.anchor + 4000000);
        ASSERT_EQ(g.sfr & GSU_SFR_GO, 0) << "program did not stop";
    }

    uint16_t reg(int n) const { return g.r[n].value; }
    bool flag(uint16_t bit) const { return (g.sfr & bit) != 0; }

    // The same gsu_serialize call saves or loads depending on the driver's last argument: 1 here,
    // 0 in load_block.
    std::vector<uint8_t> save_block()
    {
        std::vector<uint8_t> out(GSU_STATE_SIZE);
        state_stream_memory_driver d;
        state_stream_memory_init(&d, out.data(), out.size(), 0, 1);
        gsu_serialize(&g, &d.stream);
        return out;
    }

    // The block is taken by value, so the caller's copy stays intact for later comparisons. Null
    // means the block was accepted; otherwise the text gives the reason for refusing it.
    const char *load_block(std::vector<uint8_t> block)
    {
        state_stream_memory_driver d;
        state_stream_memory_init(&d, block.data(), block.size(), 0, 0);
        gsu_serialize(&g, &d.stream);
        return gsu_serialize_error();
    }
};

TEST_F(GsuTest, RegistersAsTheCpuSeesThem)
{
    // Register n sits at $3000 + 2n, low byte first, so $3002 and $3003 are the halves of R1.
    gsu_write_reg(&g, 0x3002, 0x34);
    gsu_write_reg(&g, 0x3003, 0x12);
    EXPECT_EQ(reg(1), 0x1234);
    EXPECT_EQ(gsu_read_reg(&g, 0x3002), 0x34);
    EXPECT_EQ(gsu_read_reg(&g, 0x3403), 0x12); // modulo $400
    // Writing all ones shows which bits a register keeps: the low seven at $3034, bits 7 and 5 of
    // CFGR, bit 0 of CLSR and BRAMR, the low six of SCMR.
    gsu_write_reg(&g, 0x3034, 0xFF);
    EXPECT_EQ(gsu_read_reg(&g, 0x3034), 0x7F);
    gsu_write_reg(&g, 0x3037, 0xFF);
    EXPECT_EQ(g.cfgr, 0xA0);
    gsu_write_reg(&g, 0x3039, 0xFF);
    EXPECT_EQ(g.clsr, 1);
    gsu_write_reg(&g, 0x303A, 0xFF);
    EXPECT_EQ(g.scmr, 0x3F);
    gsu_write_reg(&g, 0x3033, 0xFF);
    EXPECT_EQ(g.bramr, 1);
    EXPECT_EQ(gsu_read_reg(&g, 0x303B), 4); // VCR
    EXPECT_EQ(gsu_read_reg(&g, 0x3035), 0);
    // R14 starts a ROM buffer fetch.
    gsu_write_reg(&g, 0x301C, 0x10);
    // Writing just the low byte of R14 is enough to start the fetch. Its countdown is 5 at the
    // fast clock and 6 at the slow one.
    EXPECT_TRUE(flag(GSU_SFR_R));
    EXPECT_EQ(g.rom_countdown, 5u); // CLSR is set
    // The cache window through CBR; the last byte of a line validates it.
    g.cbr = 0x8010;
    gsu_write_reg(&g, 0x3100, 0xAB);
    EXPECT_EQ(g.cache[0x010], 0xAB);
    EXPECT_EQ(gsu_read_reg(&g, 0x3100), 0xAB);
    EXPECT_EQ(g.cache_valid[1], 0);
    gsu_write_reg(&g, 0x310F, 0xCD);
    EXPECT_EQ(g.cache_valid[1], 1);
    // The IRQ flag clears when SFR high is read.
    g.irq_pending = 1;
    g.sfr |= GSU_SFR_IRQ;
    EXPECT_TRUE(gsu_irq_line(&g));
    // IRQ is bit 15 of SFR, so it reads as $80 in the high byte. The read returns the flag as it
    // was before clearing it.
    EXPECT_EQ(gsu_read_reg(&g, 0x3031), 0x80);
    EXPECT_FALSE(gsu_irq_line(&g));
    EXPECT_FALSE(flag(GSU_SFR_IRQ));
}

TEST_F(GsuTest, RomAndRamOwnership)
{
    ram[0x1234] = 0x99;
    rom[0x12344] = 0x77;
    EXPECT_EQ(gsu_read_ram(&g, 0x1234, 0), 0x99);
    EXPECT_EQ(gsu_read_rom(&g, 0x12344), 0x77);
    g.sfr |= GSU_SFR_GO;
    g.scmr = 0x18; // RAN and RON: the GSU owns both
    EXPECT_EQ(gsu_read_ram(&g, 0x1234, 0), 0);
    // While the GSU holds the ROM, the CPU gets a value picked by the low address bits instead of
    // ROM data. On the console these bytes form the interrupt vectors $0104, $0108 and $010C,
    // which lead to handlers in work RAM.
    EXPECT_EQ(gsu_read_rom(&g, 0x12344), 4);
    EXPECT_EQ(gsu_read_rom(&g, 0x1234E), 12);
    EXPECT_EQ(gsu_read_rom(&g, 0x1234A), 8);
    EXPECT_EQ(gsu_read_rom(&g, 0x12341), 1);
    gsu_write_ram(&g, 0x1234, 0x55); // always
    EXPECT_EQ(ram[0x1234], 0x55);
    // Clearing GO from the CPU drops CBR and the cache.
    g.cbr = 0x8000;
    g.cache_valid[3] = 1;
    gsu_write_reg(&g, 0x3030, 0x00);
    EXPECT_EQ(g.cbr, 0);
    EXPECT_EQ(g.cache_valid[3], 0);
}

// A program emits its instructions without a STOP, since the loop in InstructionSet appends it.
// The check then sees the stopped GSU and the start of its RAM.
struct alu_case {
    const char *what;
    std::function<void(gsu_encoder &)> program;
    std::function<void(const gsu_state &, const uint8_t *ram)> check;
};

TEST_F(GsuTest, InstructionSet)
{
    const auto R = [](const gsu_state &s, int n) { return s.r[n].value; };
    const auto F = [](const gsu_state &s, uint16_t bit) { return (s.sfr & bit) != 0; };
    const alu_case cases[] = {
        {"ADD register", [](gsu_encoder &a) { a.iwt(1, 0x1234).iwt(2, 0x0FFF).from(1).to(3).add(2); },
         [&](const gsu_state &s, const uint8_t *) {
             EXPECT_EQ(R(s, 3), 0x2233);
             EXPECT_FALSE(F(s, GSU_SFR_CY));
         }},
        {"ADD #1 overflows", [](gsu_encoder &a) { a.iwt(1, 0x7FFF).from(1).to(3).add_i(1); },
         [&](const gsu_state &s, const uint8_t *) {
             // $7FFF + 1 = $8000: two positive numbers give a negative one, which sets overflow
             // and sign together.
             EXPECT_EQ(R(s, 3), 0x8000);
             EXPECT_TRUE(F(s, GSU_SFR_OV));
             EXPECT_TRUE(F(s, GSU_SFR_S));
         }},
        {"ADC carries", [](gsu_encoder &a) { a.iwt(1, 0xFFFF).iwt(2, 1).from(1).to(3).add(2).from(1).to(4).adc(2); },
         [&](const gsu_state &s, const uint8_t *) {
             EXPECT_EQ(R(s, 3), 0x0000);
             EXPECT_EQ(R(s, 4), 0x0001); // $FFFF + 1 + carry
             EXPECT_TRUE(F(s, GSU_SFR_CY));
         }},
        {"SUB borrows", [](gsu_encoder &a) { a.iwt(1, 5).iwt(2, 7).from(1).to(3).sub(2); },
         [&](const gsu_state &s, const uint8_t *) {
             // 5 - 7 = -2, stored as $FFFE. Carry is an inverted borrow: clear here, and set by
             // the CMP of equal values in the next case.
             EXPECT_EQ(R(s, 3), 0xFFFE);
             EXPECT_FALSE(F(s, GSU_SFR_CY));
             EXPECT_TRUE(F(s, GSU_SFR_S));
         }},
        {"CMP keeps the register", [](gsu_encoder &a) { a.iwt(1, 9).from(1).cmp(1); },
         [&](const gsu_state &s, const uint8_t *) {
             EXPECT_EQ(R(s, 1), 9);
             EXPECT_TRUE(F(s, GSU_SFR_Z));
             EXPECT_TRUE(F(s, GSU_SFR_CY));
         }},
        {"MULT signed, UMULT unsigned", [](gsu_encoder &a) { a.iwt(1, 0x00FD).iwt(2, 5).from(1).to(3).mult(2).from(1).to(4).umult(2); },
         [&](const gsu_state &s, const uint8_t *) {
             EXPECT_EQ(R(s, 3), 0xFFF1); // -3 x 5
             EXPECT_EQ(R(s, 4), 1265);   // 253 x 5
         }},
        {"FMULT and LMULT", [](gsu_encoder &a) { a.iwt(6, 0x4000).iwt(1, 0x4000).from(1).to(3).fmult().iwt(6, 2).iwt(1, 0xFFFF).from(1).to(5).lmult(); },
         [&](const gsu_state &s, const uint8_t *) {
             // FMULT keeps the high word: $4000 x $4000 = $10000000 gives $1000. LMULT computes -1
             // x 2 = $FFFFFFFE, with the high word in the destination R5 and the low word in R4.
             // Carry is bit 15 of the low word.
             EXPECT_EQ(R(s, 3), 0x1000);
             EXPECT_EQ(R(s, 4), 0xFFFE);
             EXPECT_EQ(R(s, 5), 0xFFFF);
             EXPECT_TRUE(F(s, GSU_SFR_CY));
         }},
        {"SWAP, HIB, LOB, SEX, NOT",
         [](gsu_encoder &a) { a.iwt(1, 0x1280).from(1).to(2).swap().from(1).to(3).hib().from(1).to(4).lob().from(1).to(5).sex().from(1).to(6).not_(); },
         [&](const gsu_state &s, const uint8_t *) {
             EXPECT_EQ(R(s, 2), 0x8012);
             EXPECT_EQ(R(s, 3), 0x0012);
             EXPECT_EQ(R(s, 4), 0x0080);
             EXPECT_EQ(R(s, 5), 0xFF80);
             EXPECT_EQ(R(s, 6), 0xED7F);
         }},
        {"shifts and rotates",
         [](gsu_encoder &a) { a.iwt(1, 0x8001).from(1).to(2).lsr().from(1).to(3).ror().from(1).to(4).asr().iwt(5, 0xFFFF).from(5).to(6).div2().iwt(7, 0x4000).from(7).to(8).rol(); },
         [&](const gsu_state &s, const uint8_t *) {
             EXPECT_EQ(R(s, 2), 0x4000);
             EXPECT_EQ(R(s, 3), 0xC000); // carry from the LSR rotates in
             EXPECT_EQ(R(s, 4), 0xC000);
             // DIV2 rounds -1 to 0, where ASR would leave $FFFF. The carry it sets must survive
             // the IWT that follows, because the ROL takes it in.
             EXPECT_EQ(R(s, 6), 0x0000);
             EXPECT_EQ(R(s, 8), 0x8001); // carry from DIV2 of $FFFF
         }},
        {"AND, BIC, OR, XOR, MERGE",
         [](gsu_encoder &a) { a.iwt(1, 0xF0F0).iwt(2, 0x3C3C).from(1).to(3).and_(2).from(1).to(4).bic(2).from(1).to(5).or_(2).from(1).to(6).xor_(2).iwt(7, 0x1234).iwt(8, 0x5678).to(9).merge(); },
         [&](const gsu_state &s, const uint8_t *) {
             EXPECT_EQ(R(s, 3), 0x3030);
             EXPECT_EQ(R(s, 4), 0xC0C0);
             EXPECT_EQ(R(s, 5), 0xFCFC);
             EXPECT_EQ(R(s, 6), 0xCCCC);
             // MERGE joins the high bytes of R7 and R8: $12 from $1234 and $56 from $5678.
             EXPECT_EQ(R(s, 9), 0x1256);
         }},
        {"IBT sign-extends; WITH then TO is MOVE; WITH then FROM is MOVES",
         [](gsu_encoder &a) { a.ibt(1, 0x80).with(1).to(2).iwt(3, 0x0081).with(4).from(3); },
         [&](const gsu_state &s, const uint8_t *) {
             EXPECT_EQ(R(s, 1), 0xFF80);
             EXPECT_EQ(R(s, 2), 0xFF80);
             EXPECT_EQ(R(s, 4), 0x0081);
             // MOVES copies bit 7 of the value into overflow, and $0081 has that bit set. A plain
             // MOVE leaves the flags alone.
             EXPECT_TRUE(F(s, GSU_SFR_OV));
         }},
        {"LOOP counts R12 down to zero",
         [](gsu_encoder &a) { a.iwt(12, 5).iwt(13, a.here() + 3).inc(1).loop().inc(2); },
         [&](const gsu_state &s, const uint8_t *) {
             // R13 holds $8006, the address of INC R1 after two three-byte IWTs. LOOP lowers R12
             // and jumps back while it is not zero, so the body runs five times, and the INC R2
             // behind LOOP also runs on the last pass, when no jump is made.
             EXPECT_EQ(R(s, 1), 5);
             EXPECT_EQ(R(s, 2), 5); // the delay slot runs every time
             EXPECT_EQ(R(s, 12), 0);
         }},
        {"branches run their delay slot",
         [](gsu_encoder &a) { a.ibt(1, 0).bra("skip").inc(1).inc(1).inc(1).label("skip").ibt(2, 1).from(2).sub_i(1).branch(4, "eq").inc(3).inc(3).label("eq").nop(); },
         [&](const gsu_state &s, const uint8_t *) {
             // The INC right after BRA still runs and the next two are jumped over. In the second
             // half 1 - 1 sets the zero flag, so the EQ branch is taken and R3 likewise counts its
             // delay slot alone.
             EXPECT_EQ(R(s, 1), 1);
             EXPECT_EQ(R(s, 3), 1);
         }},
        {"JMP is delayed; LINK gives the return address",
         [](gsu_encoder &a) {
             // LINK is at $8000, IWT at $8001-$8003, JMP at $8004 and its delay slot at $8005.
             // LINK adds 4 to the address after itself: $8001 + 4 = $8005. The jump target lies
             // ahead, so IWT gets a dummy operand that is patched once the label is known.
             a.link(4).iwt(8, 0).jmp(8).nop().inc(5).inc(5).label("end");
             a.bytes[2] = (uint8_t)a.at("end"); // IWT R8 operand
             a.bytes[3] = (uint8_t)(a.at("end") >> 8);
         },
         [&](const gsu_state &s, const uint8_t *) {
             EXPECT_EQ(R(s, 11), 0x8005);
             EXPECT_EQ(R(s, 5), 0);
         }},
        {"stores and loads",
         [](gsu_encoder &a) { a.iwt(1, 0x1234).iwt(2, 0x0100).from(1).stw(2).to(3).ldw(2).from(1).stb(2).iwt(4, 0x00AB).sm(4, 0x0300).lm(5, 0x0300).sms(1, 0x40).lms(6, 0x40).ldb(2).to(7).ldb(2).iwt(9, 0x5555).from(9).sbk(); },
         [&](const gsu_state &s, const uint8_t *m) {
             EXPECT_EQ(R(s, 3), 0x1234);
             EXPECT_EQ(m[0x300], 0xAB);
             EXPECT_EQ(R(s, 5), 0x00AB);
             EXPECT_EQ(R(s, 6), 0x1234);
             // SMS and LMS take a word number, so $40 means address $80, where the low byte of
             // $1234 comes first.
             EXPECT_EQ(m[0x80], 0x34);
             EXPECT_EQ(R(s, 7), 0x0034);
             // The LDBs after the LMS bring the last used address back from $80 to $0100. Without
             // them SBK would store at $80.
             EXPECT_EQ(m[0x100], 0x55); // SBK: the last RAM address loaded
             EXPECT_EQ(m[0x101], 0x55);
         }},
        {"ROM buffer: R14 and GETB family",
         [](gsu_encoder &a) { a.ibt(0, 1).romb().iwt(14, 0x2345).to(1).getb().to(2).getbs().iwt(3, 0x00CD).from(3).to(4).getbh(); },
         [&](const gsu_state &s, const uint8_t *) {
             // $01:2345 is the second half of the ROM's second 32 KiB page.
             const uint32_t at = 0x8000 + 0x2345;
             // This repeats the SetUp formula: 5 x $A345 + 1 = $3305A, so b is $5A. Its bit 7 is
             // clear, so GETBS yields $005A, and GETBH puts it above the $CD of R3 for $5ACD.
             const uint8_t b = (uint8_t)(at * 5 + (at >> 15));
             EXPECT_EQ(s.rombr, 1);
             EXPECT_EQ(R(s, 1), b);
             EXPECT_EQ(R(s, 2), (uint16_t)(int16_t)(int8_t)b);
             EXPECT_EQ(R(s, 4), (uint16_t)(b << 8 | 0xCD));
         }},
    };
    for (const alu_case &c : cases) {
        // The cases count on registers that start at zero, as an INC from 0 shows, so nothing may
        // carry over from the case before. RAM is wiped separately, and each program overwrites
        // the last one at $8000.
        gsu_reset(&g);
        std::memset(ram.data(), 0, ram.size());
        gsu_encoder a;
        c.program(a);
        // The NOP fills the slot behind STOP, since the next byte is already fetched when STOP
        // executes. Otherwise a leftover byte of an earlier, longer program would be fetched
        // there.
        a.stop().nop();
        run(a);
        SCOPED_TRACE(c.what);
        c.check(g, ram.data());
    }
}

TEST_F(GsuTest, StopRaisesTheIrqUnlessMasked)
{
    gsu_encoder a;
    a.nop().stop().nop();
    run(a);
    EXPECT_TRUE(gsu_irq_line(&g));
    // A stopped GSU has no current instruction, marked by -1. The pipeline holds opcode $01, a
    // NOP, for the next job to begin with.
    EXPECT_EQ(g.current_pc, -1);
    EXPECT_EQ(g.pipeline, 1);
    gsu_reset(&g);
    // Bit 7 of CFGR masks the interrupt. It is set after the reset, which also drops the IRQ left
    // by the first run, so the last check concerns the second run alone.
    gsu_write_reg(&g, 0x3037, 0x80);
    run(a);
    EXPECT_FALSE(gsu_irq_line(&g));
}

TEST_F(GsuTest, TimingEdges)
{
    // A cache miss fills its line at 16 accesses, then the byte is a hit.
    for (int clsr : {1, 0}) {
        gsu_reset(&g);
        g.clsr = (uint8_t)clsr;
        g.sfr = GSU_SFR_GO;
        g.cbr = 0x8000;
        // $81F0 is $1F0 bytes into the 512-byte window at $8000, which makes it the start of the
        // last line, 31.
        g.r[15].value = 0x81F0;
        g.budget = 1000;
        gsu_step(&g);
        EXPECT_EQ(g.cache_valid[31], 1);
        // Sixteen ROM accesses cost 5 clocks each at the fast clock or 6 at the slow one; the hit
        // that follows adds 1 or 2. That gives 81 or 98.
        EXPECT_EQ(1000 - g.budget, clsr ? 80 + 1 : 96 + 2) << clsr;
        // Outside the window: read directly, no line touched.
        g.r[15].value = 0x8200;
        // The step before left a ROM pattern byte, $B0, in the pipeline. A NOP takes its place so
        // that the next step is charged for the fetch and nothing else.
        g.pipeline = 0x01;
        g.budget = 1000;
        gsu_step(&g);
        EXPECT_EQ(1000 - g.budget, clsr ? 5 : 6);
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(g.cache_valid[i], i == 31 ? 1 : 0);
    }
    // From bank $70 a pending RAM write is waited for before the fetch.
    gsu_reset(&g);
    g.sfr = GSU_SFR_GO;
    g.pbr = 0x70;
    // $0100 lies outside the window at $8000, so the fetch goes to RAM directly without filling a
    // line. The cost is the 4 clocks left on the write plus one 6-clock access.
    g.cbr = 0x8000;
    g.r[15].value = 0x0100;
    g.ram_countdown = 4;
    g.ram_addr = 0x0100;
    g.ram_value = 0x01; // the NOP it will then fetch
    g.budget = 1000;
    gsu_step(&g);
    EXPECT_EQ(g.ram_countdown, 0u);
    EXPECT_EQ(ram[0x100], 0x01);
    // RAM held $00 here, the STOP opcode, so reading $01 proves that the write landed before the
    // fetch.
    EXPECT_EQ(g.pipeline, 0x01);
    EXPECT_EQ(1000 - g.budget, 4 + 6);
    // A target below the anchor resets the budget and runs nothing.
    gsu_reset(&g);
    gsu_run_to(&g, 5000);
    g.sfr = GSU_SFR_GO;
    g.budget = 100;
    gsu_run_to(&g, 4000);
    EXPECT_EQ(g.anchor, 4000u);
    EXPECT_EQ(g.budget, 0);
    EXPECT_EQ(g.r[15].value, 0);
    // Idle while GO is clear: 6 master clocks a step, the rest kept.
    gsu_reset(&g);
    gsu_run_to(&g, g.anchor + 6 * 1000 + 5);
    EXPECT_EQ(g.budget, 5);
    // A reset does not stop the machine's clock: the GSU owes only the time
    // after it, not everything since power-on.
    gsu_run_to(&g, 30000000);
    gsu_reset(&g);
    EXPECT_EQ(g.anchor, 30000000u);
    gsu_run_to(&g, 30000000 + 6 * 10);
    EXPECT_EQ(g.budget, 0);
}

// A loop running from the cache costs two master clocks per byte at the
// slow clock and one at the fast clock: run N and 2N times, the jobs differ
// by N loop bodies of three bytes.
TEST_F(GsuTest, CachedLoopMasterClocks)
{
    // Runs n passes and returns the length of the job in master clocks, taken from the newest GO
    // log entry.
    auto job = [&](uint16_t n, int clsr) {
        gsu_reset(&g);
        g.clsr = (uint8_t)clsr;
        gsu_encoder a;
        a.iwt(12, n).cache().iwt(13, 0).label("top");
        const uint16_t top = a.at("top");
        // The label is placed after this IWT, so R13 starts with a dummy operand. It is the last
        // thing emitted, which makes it the final two bytes so far; more code before the patch
        // would shift them.
        a.bytes[a.bytes.size() - 2] = (uint8_t)top; // IWT R13 operand
        a.bytes[a.bytes.size() - 1] = (uint8_t)(top >> 8);
        a.inc(1).loop().inc(2).stop().nop();
        run(a);
        gsu_go_log_entry e[1];
        EXPECT_EQ(gsu_copy_go_log(e, 1), 1u);
        EXPECT_EQ(reg(1), n);
        EXPECT_EQ(reg(2), n);
        EXPECT_EQ(reg(12), 0);
        return e[0].stop - e[0].start;
    };
    // Setup, cache line fills and STOP cost the same in both runs, so the subtraction removes
    // them. What is left is 100 passes of INC, LOOP and INC, one byte each: 600 clocks slow, 300
    // fast.
    EXPECT_EQ(job(200, 0) - job(100, 0), 100u * 3 * 2);
    EXPECT_EQ(job(200, 1) - job(100, 1), 100u * 3 * 1);
}

// The plotter against a picture drawn by hand: a run of pixels from (x0, y0)
// in a given mode, then RPIX of the first pixel.
struct plot_case {
    const char *what;
    // SCMR gives the colour depth in bits 0-1 and the screen height in bits 2 and 5. In POR, bit 0
    // lets colour 0 be drawn, bit 1 dithers, bit 3 is freeze-high and bit 4 selects the OBJ
    // layout.
    uint8_t scmr, por, colr;
    uint16_t x0, y0, count;
};

// Depth codes 1 and 2 both mean four planes. A character takes 8 bytes per plane: 16, 32 or 64.
unsigned planes_of(uint8_t scmr) { return (const unsigned[]){2, 4, 4, 8}[scmr & 3]; }

// The byte address of plane k of pixel (x, y), offset into the RAM.
uint32_t char_byte(uint8_t scmr, uint8_t por, uint8_t scbr, unsigned x, unsigned y, unsigned k)
{
    // The two height bits are not adjacent: bit 5 counts 2 and bit 2 counts 1, so $05 is mode 1,
    // $21 mode 2 and $25 mode 3.
    const unsigned height = (scmr & 0x20 ? 2 : 0) + (scmr & 0x04 ? 1 : 0);
    unsigned ch;
    // The OBJ layout has four quadrants of 16 x 16 characters numbered by row: (130, 140) is 512 +
    // 256 + 16 + 0 = 784. The other layouts number down columns of 16, 20 or 24 characters: (40,
    // 50) is 6 + 5 x 20 = 106 in mode 1 and 126 in mode 2.
    if ((por & 0x10) || height == 3)
        ch = (y & 0x80) * 4 + (x & 0x80) * 2 + (y & 0x78) * 2 + (x / 8) % 16;
    else
        ch = y / 8 + (x / 8) * (height == 0 ? 16 : height == 1 ? 20 : 24);
    // SCBR counts KiB. Planes come in pairs sharing 16 bytes, two bytes per row. Plane 3 of (40,
    // 50) in mode 1 with SCBR 2: 2048 + 106 x 32 + 4 + 16 + 1 = 5461.
    return scbr * 1024u + ch * 8 * planes_of(scmr) + (y % 8) * 2 + (k / 2) * 16 + k % 2;
}

TEST_F(GsuTest, PlotAndRpix)
{
    const plot_case cases[] = {
        {"4 bpp full row", 0x01, 0x00, 0x03, 0, 0, 8},
        {"2 bpp across a tile edge", 0x00, 0x00, 0x02, 5, 9, 6},
        {"4 bpp OBJ mode", 0x01, 0x10, 0x0B, 130, 140, 4},
        {"4 bpp dither", 0x01, 0x02, 0x5A, 16, 3, 8},
        {"256 colours", 0x03, 0x00, 0xC3, 3, 0, 3},
        {"height mode 1", 0x05, 0x00, 0x07, 40, 50, 5},
        {"height mode 2", 0x21, 0x00, 0x07, 40, 50, 5},
        {"height mode 3 is the OBJ layout", 0x25, 0x00, 0x09, 200, 201, 9},
        {"colour 0 is not plotted", 0x01, 0x00, 0x00, 8, 8, 4},
        {"low nibble 0 is not plotted", 0x01, 0x00, 0x30, 8, 8, 4},
        {"transparent plotting writes colour 0", 0x01, 0x01, 0x00, 8, 8, 4},
        {"256 colours with freeze-high: the low nibble decides", 0x03, 0x08, 0x30, 0, 0, 2},
    };
    for (const plot_case &c : cases) {
        SCOPED_TRACE(c.what);
        gsu_reset(&g);
        // A patterned background exposes stray writes, because the whole RAM is compared and
        // unplotted neighbours must keep their bits.
        for (uint32_t i = 0; i < kRamSize; ++i)
            ram[i] = (uint8_t)(0xA5 ^ i);
        std::vector<uint8_t> want = ram;
        const uint8_t scbr = 2;
        gsu_write_reg(&g, 0x3038, scbr);
        gsu_write_reg(&g, 0x303A, c.scmr);
        gsu_encoder a;
        // CMODE and COLOR both take their value from R0, so it is loaded once for each.
        a.ibt(0, c.por).cmode().iwt(0, c.colr).color();
        a.iwt(1, c.x0).iwt(2, c.y0).iwt(12, c.count).iwt(13, 0).label("top");
        const uint16_t top = a.at("top");
        a.bytes[a.bytes.size() - 2] = (uint8_t)top;
        a.bytes[a.bytes.size() - 1] = (uint8_t)(top >> 8);
        a.plot().loop().nop();
        // R5 saves where PLOT left R1 before R1 goes back to the first pixel. RPIX also flushes
        // pixels the plotter still holds, so a run ending inside a character reaches RAM before
        // the comparison.
        a.with(1).to(5).iwt(1, c.x0).to(4).rpix().stop().nop();
        run(a);

        // All eight bits count as the colour just in 256-colour mode without freeze-high;
        // elsewhere a zero low nibble is transparent. Colour $30 is therefore skipped at 4 bpp,
        // and at 8 bpp with POR bit 3 set.
        const bool all8 = (c.scmr & 3) == 3 && !(c.por & 0x08);
        const bool transparent = !(c.por & 1) && (all8 ? c.colr == 0 : (c.colr & 0x0F) == 0);
        for (unsigned i = 0; i < c.count; ++i) {
            const unsigned x = c.x0 + i, y = c.y0;
            if (transparent)
                continue;
            unsigned colour = c.colr;
            // Dithering alternates the nibbles like a chessboard. With $5A, (16, 3) has an odd x ^
            // y and gets 5, and (17, 3) gets $A.
            if ((c.por & 0x02) && (c.scmr & 3) != 3)
                colour = (x ^ y) & 1 ? colour >> 4 : colour & 0x0F;
            for (unsigned k = 0; k < planes_of(c.scmr); ++k) {
                uint8_t &b = want[char_byte(c.scmr, c.por, scbr, x, y, k)];
                // The leftmost pixel of a character is bit 7, so x = 5 uses mask $04.
                const uint8_t bit = (uint8_t)(0x80 >> (x % 8));
                b = (uint8_t)((colour >> k & 1) ? b | bit : b & ~bit);
            }
        }
        EXPECT_EQ(ram, want);
        unsigned first = 0;
        // The expected RPIX value is gathered from the reference picture and not from COLR, so it
        // also holds for transparent runs, where the background pixel is read back.
        for (unsigned k = 0; k < planes_of(c.scmr); ++k)
            first |= (want[char_byte(c.scmr, c.por, scbr, c.x0, c.y0, k)] >> (7 - c.x0 % 8) & 1) << k;
        EXPECT_EQ(reg(4), first);
        EXPECT_EQ(reg(5), c.x0 + c.count) << "R1 moves on for every pixel";
    }
}

TEST_F(GsuTest, SaveLoadSaveAndRefusedBlocks)
{
    gsu_encoder a;
    // R13 is $8006, the INC R1. A thousand passes of three bytes need at least 6000 clocks even at
    // cache speed, so the save at 2000 falls inside the job.
    a.iwt(12, 1000).iwt(13, 0x8006).inc(1).loop().nop().stop().nop();
    load(a);
    start(0x8000);
    gsu_run_to(&g, 2000);
    ASSERT_TRUE(g.sfr & GSU_SFR_GO);
    const std::vector<uint8_t> saved = save_block();
    gsu_run_to(&g, 9000);
    EXPECT_EQ(load_block(saved), nullptr);
    EXPECT_EQ(save_block(), saved);
    // R15 is one byte ahead of the opcode waiting in the pipeline, hence the - 1.
    EXPECT_EQ(g.current_pc, (int32_t)(g.pbr << 16 | (uint16_t)(g.r[15].value - 1)));
    // The loaded job runs on to the same end as an unbroken one.
    gsu_run_to(&g, 100000);
    EXPECT_EQ(reg(1), 1000);

    // Offsets count from the start of the block. Registers take four bytes each with the written
    // byte at + 2, so R3's is at 14 and R15's at 62.
    struct row {
        const char *what;
        size_t at;
        uint8_t value;
        bool refused;
    } rows[] = {
        {"R3 written byte 2", 3 * 4 + 2, 2, true},
        {"R15 written byte 1", 15 * 4 + 2, 1, false},
        {"Sreg 16", 84, 16, true},
        {"Dreg 16", 85, 16, true},
        {"Dreg 15", 85, 15, false},
        {"RAMBR 2", 68, 2, true},
        {"BRAMR 2", 76, 2, true},
    };
    for (const row &r : rows) {
        std::vector<uint8_t> b = saved;
        b[r.at] = r.value;
        // The snapshot is taken anew for each row, since an accepted row before it has changed the
        // state. A refused block must leave exactly this state behind.
        const std::vector<uint8_t> before = save_block();
        const char *why = load_block(b);
        if (r.refused) {
            EXPECT_NE(why, nullptr) << r.what;
            EXPECT_EQ(save_block(), before) << r.what;
        } else {
            EXPECT_EQ(why, nullptr) << r.what;
        }
    }
}

// Both countdowns at their longest (6 master clocks at the slow clock) in a
// state saved mid-job: it loads and the job ends as it would have. A longer
// countdown, which the next wait would spend whole (2^32 clocks: the GSU held
// for minutes), is refused and the job goes on.
TEST_F(GsuTest, BufferCountdownsUpToTheLongestAccess)
{
    gsu_encoder a;
    a.iwt(0, 0xA55A).iwt(2, 0x0100).stw(2).nop().stop().nop();
    load(a);
    start(0x8000);
    // STW writes the low byte first and leaves the high byte in the write buffer, which is the
    // state wanted here. The limit of 8 steps keeps a broken store from spinning the test forever.
    for (int i = 0; i < 8 && g.ram_countdown == 0; ++i)
        gsu_step(&g);
    ASSERT_EQ(g.ram_countdown, 6u) << "the high byte's write is pending";
    gsu_write_reg(&g, 0x301C, 0x00); // R14: a ROM buffer fetch starts
    ASSERT_EQ(g.rom_countdown, 6u);
    const std::vector<uint8_t> saved = save_block();
    // Offsets 88 and 96 are the low bytes of the two 32-bit countdowns, which the rows below
    // overwrite.
    EXPECT_EQ(saved[88], 6);
    EXPECT_EQ(saved[96], 6);

    gsu_run_to(&g, g.anchor + 100000);
    ASSERT_EQ(g.sfr & GSU_SFR_GO, 0);
    // The finished job has already put $A5 here. Clearing it means the last check can pass only if
    // the reloaded write is carried out.
    ram[0x101] = 0;
    ASSERT_EQ(load_block(saved), nullptr);
    EXPECT_EQ(save_block(), saved);

    struct row {
        const char *what;
        size_t at;
        uint32_t value;
        const char *reason;
    } const rows[] = {
        {"ROM buffer countdown 7", 88, 7, "ROM buffer countdown"},
        {"ROM buffer countdown 2^32 - 1", 88, 0xFFFFFFFFu, "ROM buffer countdown"},
        {"RAM write countdown 7", 96, 7, "RAM write countdown"},
        {"RAM write countdown 2^32 - 1", 96, 0xFFFFFFFFu, "RAM write countdown"},
    };
    for (const row &r : rows) {
        std::vector<uint8_t> b = saved;
        // The countdown is stored low byte first, so 7 becomes 07 00 00 00.
        for (size_t i = 0; i < 4; ++i)
            b[r.at + i] = (uint8_t)(r.value >> (8 * i));
        const char *why = load_block(b);
        EXPECT_NE(why, nullptr) << r.what;
        // EXPECT_NE does not end the test, so a null reason is replaced by an empty string before
        // std::string is built from it.
        EXPECT_NE(std::string(why ? why : "").find(r.reason), std::string::npos) << r.what;
        EXPECT_EQ(save_block(), saved) << r.what;
    }
    // The refused blocks changed nothing, so this continues from the accepted load, with both
    // countdowns still at 6.
    gsu_run_to(&g, g.anchor + 2000);
    EXPECT_EQ(g.sfr & GSU_SFR_GO, 0) << "the job ran on to its STOP";
    EXPECT_EQ(ram[0x100], 0x5A);
    EXPECT_EQ(ram[0x101], 0xA5) << "the pending write completed after the load";
}

} // namespace
