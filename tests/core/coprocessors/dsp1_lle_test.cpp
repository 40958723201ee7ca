// The DSP-1 firmware core on microprograms assembled by the test: the
// host handshake in 16- and 8-bit mode around a K x L multiply, sources and
// destinations, flags, jumps and calls, DP and RP updates, and the run
// loop's missing-firmware message.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/coprocessors/dsp1/dsp1.h"
#include "support/upd77c25_encoder.h"

namespace {

using namespace upd77c25;

class Dsp1Lle : public ::testing::Test {
protected:
    std::unique_ptr<dsp1_state> d = std::make_unique<dsp1_state>();
    uint64_t now = 0;

    void load(const std::vector<uint32_t> &program)
    {
        for (size_t i = 0; i < program.size(); i++)
            d->program_rom[i] = program[i];
        d->firmware_present = 1;
        d->hle = 0;
        dsp1_reset(d.get());
    }
    void run(uint64_t clocks) { dsp1_run_to(d.get(), now += clocks); }
    void wait_rqm()
    {
        for (int i = 0; i < 200 && !(dsp1_read(d.get(), 1) & 0x80); i++)
            run(20);
        ASSERT_TRUE(dsp1_read(d.get(), 1) & 0x80);
    }
    // One instruction at a time, without the clock.
    void step(int n = 1)
    {
        for (int i = 0; i < n; i++)
            dsp1_lle_step(d.get());
    }
};

TEST_F(Dsp1Lle, MultiplyThroughDrInSixteenBitMode)
{
    op_fields add_m;
    add_m.alu = ADD;
    add_m.p = P_M;
    load({
        ld(0, D_A),              // 0
        mov(S_DR_RQM, D_NONE),   // 1: ask for a word
        jp(JRQM1, 2),            // 2: until the host wrote it
        mov(S_DR, D_K),          // 3
        mov(S_DR_RQM, D_NONE),   // 4
        jp(JRQM1, 5),            // 5
        mov(S_DR, D_L),          // 6
        op(add_m),               // 7: A = 0 + M
        mov(S_A, D_DR),          // 8: answer, RQM
        jp(JRQM1, 9),            // 9: until the host read it
        jp(JMP, 0),              // 10
    });
    const std::pair<int16_t, int16_t> cases[] = {{0x4000, 0x3000}, {-0x8000, 0x2000}, {0x7FFF, 0x7FFF}, {-5, 12345}};
    for (const auto &c : cases) {
        for (int16_t w : {c.first, c.second}) {
            wait_rqm();
            dsp1_write(d.get(), 0, (uint8_t)w);
            EXPECT_EQ(dsp1_read(d.get(), 1) & 0x90, 0x90) << "low byte: RQM still up, DRS set";
            dsp1_write(d.get(), 0, (uint8_t)((uint16_t)w >> 8));
            EXPECT_EQ(dsp1_read(d.get(), 1) & 0x80, 0);
        }
        wait_rqm();
        const uint8_t lo = dsp1_read(d.get(), 0);
        const uint8_t hi = dsp1_read(d.get(), 0);
        EXPECT_EQ((int16_t)(lo | hi << 8), (int16_t)(((int32_t)c.first * c.second) >> 15))
            << c.first << " x " << c.second;
    }
    EXPECT_GT(d->executed, 20u);
    EXPECT_EQ(d->command_counts[0x00], 0u) << "16-bit writes are not commands";
}

TEST_F(Dsp1Lle, MultiplyThroughDrInEightBitMode)
{
    op_fields xchg;
    xchg.alu = XCHG;
    op_fields add_m;
    add_m.alu = ADD;
    add_m.p = P_M;
    load({
        ld(0x0400, D_SR),        // 0: 8-bit transfers
        ld(0, D_DR),             // 1: ask for a byte (DR high byte 0)
        jp(JRQM1, 2),            // 2
        mov(S_DR, D_A),          // 3
        op(xchg),                // 4: the byte becomes K's high byte
        mov(S_A, D_K),           // 5
        ld(0, D_DR),             // 6
        jp(JRQM1, 7),            // 7
        mov(S_DR, D_A),          // 8
        op(xchg),                // 9
        mov(S_A, D_L),           // 10
        ld(0, D_A),              // 11
        op(add_m),               // 12: A = M
        mov(S_A, D_DR),          // 13: low byte out
        jp(JRQM1, 14),           // 14
        op(xchg),                // 15
        mov(S_A, D_DR),          // 16: high byte out
        jp(JRQM1, 17),           // 17
        jp(JMP, 1),              // 18
    });
    const std::pair<uint8_t, uint8_t> cases[] = {{0x40, 0x30}, {0x80, 0x7F}, {0x7F, 0x7F}, {0xFF, 0x01}};
    for (const auto &c : cases) {
        for (uint8_t b : {c.first, c.second}) {
            wait_rqm();
            EXPECT_EQ(dsp1_read(d.get(), 1) & 0x04, 0x04) << "8-bit mode";
            dsp1_write(d.get(), 0, b);
            EXPECT_EQ(dsp1_read(d.get(), 1) & 0x80, 0);
        }
        wait_rqm();
        const uint8_t lo = dsp1_read(d.get(), 0);
        wait_rqm();
        const uint8_t hi = dsp1_read(d.get(), 0);
        const int32_t k = (int16_t)(c.first << 8), l = (int16_t)(c.second << 8);
        EXPECT_EQ((int16_t)(lo | hi << 8), (int16_t)((k * l) >> 15)) << (int)c.first << " x " << (int)c.second;
    }
    EXPECT_EQ(d->command_counts[0x40], 1u) << "bytes written with RQM in 8-bit mode count as commands";
}

TEST_F(Dsp1Lle, EdgeCases)
{
    load({});
    // A call at $7FF pushes $000; RT with SP 0 pops entry 15.
    d->program_rom[0x7FF] = jp(CALL, 0x123);
    d->pc = 0x7FF;
    step();
    EXPECT_EQ(d->pc, 0x123);
    EXPECT_EQ(d->stack[0], 0x000);
    EXPECT_EQ(d->sp, 1);
    d->sp = 0;
    d->stack[15] = 0x456;
    d->program_rom[0x123] = rt(op_fields{});
    step();
    EXPECT_EQ(d->pc, 0x456);
    EXPECT_EQ(d->sp, 15);

    // KLM with DP $85 loads K from RAM[$C5].
    d->ram[0xC5] = 0x1357;
    d->dp = 0x85;
    d->program_rom[0x456] = ld(0x2468, D_KLM);
    step();
    EXPECT_EQ(d->k, 0x1357);
    EXPECT_EQ(d->l, 0x2468);
    EXPECT_EQ(d->m, (uint16_t)((0x1357 * 0x2468) >> 15)) << "M and N follow every instruction";
    EXPECT_EQ(d->n, (uint16_t)((0x1357 * 0x2468) << 1));

    // ADD $7FFF + 1 with OV1 0, then overflows that clear and keep OV1.
    op_fields inc;
    inc.alu = INC;
    op_fields add;
    add.alu = ADD;
    add.p = P_IDB;
    add.src = S_TR;
    d->pc = 0;
    d->program_rom[0] = op(inc);
    d->program_rom[1] = op(add);
    d->program_rom[2] = op(inc);
    d->a = 0x7FFF;
    d->tr = 0x8000;
    step();
    EXPECT_EQ(d->a, 0x8000);
    EXPECT_EQ(d->flag_a.ov0, 1);
    EXPECT_EQ(d->flag_a.ov1, 1);
    EXPECT_EQ(d->flag_a.s0, 1);
    EXPECT_EQ(d->flag_a.s1, 1);
    EXPECT_EQ(d->flag_a.c, 0);
    step(); // $8000 + $8000: overflow to 0, S0 0 differs from S1 1
    EXPECT_EQ(d->a, 0x0000);
    EXPECT_EQ(d->flag_a.ov0, 1);
    EXPECT_EQ(d->flag_a.ov1, 0);
    EXPECT_EQ(d->flag_a.c, 1);
    EXPECT_EQ(d->flag_a.z, 1);
    d->a = 0x7FFF;
    d->flag_a.ov1 = 1;
    d->flag_a.s1 = 1;
    step(); // overflow whose S0 equals S1: OV1 stays
    EXPECT_EQ(d->flag_a.ov1, 1);
    EXPECT_EQ(d->flag_b.ov0, 0) << "flag set B untouched";

    // DR as source 8 raises RQM, as source 9 does not.
    d->pc = 0;
    d->rqm = 0;
    d->program_rom[0] = mov(S_DR, D_A);
    d->program_rom[1] = mov(S_DR_RQM, D_A);
    step();
    EXPECT_EQ(d->rqm, 0);
    step();
    EXPECT_EQ(d->rqm, 1);
}

TEST_F(Dsp1Lle, SourcesDestinationsAndPointers)
{
    load({});
    for (int i = 0; i < 1024; i++)
        d->data_rom[i] = (uint16_t)(0xA000 + i);
    op_fields f;
    f.src = S_ROM;
    f.dst = D_TR;
    f.rp_dec = true;
    f.dpl = 1;
    f.dph = 0x3;
    d->rp = 0;
    d->dp = 0x0F;
    d->program_rom[0] = op(f); // TR = ROM[RP]; RP - 1; DP low nibble up; DP high ^ 3
    step();
    EXPECT_EQ(d->tr, 0xA000);
    EXPECT_EQ(d->rp, 0x3FF) << "RP wraps in 10 bits";
    EXPECT_EQ(d->dp, 0x30) << "low nibble wraps within itself; mask XORed into the high nibble";

    // A destination of DP or RP suppresses the pointer updates.
    f.src = S_TR;
    f.dst = D_DP;
    d->program_rom[1] = op(f);
    step();
    EXPECT_EQ(d->dp, 0x00);
    EXPECT_EQ(d->rp, 0x3FF);
    f.dst = D_RP;
    d->program_rom[2] = op(f);
    step();
    EXPECT_EQ(d->rp, 0x000) << "TR $A000 in 10 bits";
    EXPECT_EQ(d->dp, 0x31);

    // SGN follows S1 of flag set A; the destination overrides the ALU.
    d->pc = 0;
    d->flag_a.s1 = 1;
    op_fields g;
    g.alu = OR;
    g.src = S_SGN;
    g.dst = D_A;
    g.p = P_IDB;
    d->a = 0x0001;
    d->program_rom[0] = op(g);
    step();
    EXPECT_EQ(d->a, 0x7FFF);

    // SR writes keep RQM and take the masked bits.
    d->pc = 0;
    d->rqm = 1;
    d->program_rom[0] = ld(0xFFFF, D_SR);
    step();
    EXPECT_EQ(dsp1_status_word(d.get()), 0xEF83) << "DRS 0 from the assembled SR in 8-bit mode";
    d->program_rom[1] = ld(0x0000, D_SR);
    step();
    EXPECT_EQ(dsp1_status_word(d.get()), 0x8000);

    // Conditional jumps on DP's low nibble and the carry; JP $000 goes to SO.
    d->pc = 0;
    d->dp = 0x20;
    d->so = 0x1234;
    d->program_rom[0] = jp(JDPL0, 0x40);
    d->program_rom[0x40] = jp(JCA, 0x50);
    d->program_rom[0x41] = jp(JSO, 0);
    step();
    EXPECT_EQ(d->pc, 0x40);
    d->flag_a.c = 0;
    step();
    EXPECT_EQ(d->pc, 0x41) << "carry clear: no jump";
    step();
    EXPECT_EQ(d->pc, 0x234);
    d->program_rom[0x234] = jp(0x1FF, 0x10); // not a condition: never
    step();
    EXPECT_EQ(d->pc, 0x235);
}

TEST_F(Dsp1Lle, MissingFirmwareWarnsOnceAndNeverRuns)
{
    d->hle = 0;
    d->firmware_present = 0;
    dsp1_reset(d.get());
    testing::internal::CaptureStderr();
    run(100000);
    run(100000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[dsp1] firmware missing; DSP-1 will not execute. Set VENDREL_DSP1_ROM or place "
                   "dsp1b.rom/dsp1.rom nearby.\n");
    EXPECT_EQ(d->executed, 0u);
    EXPECT_EQ(d->owed, 0);
    EXPECT_EQ(d->rqm, 0) << "RQM keeps its reset value";
}

TEST_F(Dsp1Lle, ClockConversionCarriesTheRemainder)
{
    load({jp(JMP, 0)});
    // 21,477,272 master clocks are 7,600,000 DSP cycles however they are cut.
    for (int i = 0; i < 1000; i++)
        run(21477);
    run(21477272ull - 1000ull * 21477);
    EXPECT_EQ(d->executed, 7600000u);
    EXPECT_EQ(d->remainder, 0u);
    EXPECT_EQ(d->owed, 0);
}

} // namespace

// A console reset late in play: the machine's clock runs on, so the first
// access after it owes the chip the time since the reset, not all the time
// since power-on.
TEST_F(Dsp1Lle, ResetAtALateClockOwesOnlyTheTimeSinceIt)
{
    load({jp(JMP, 0)});
    const uint64_t late = 21477272; // one second in
    d->anchor = now = late;          // the chip has been run up to it
    dsp1_reset(d.get());
    EXPECT_EQ(d->anchor, late);
    run(1364); // one line later
    EXPECT_EQ(d->executed, 1364ull * 7600000 / 21477272);
    EXPECT_EQ(d->owed, 0);
}
