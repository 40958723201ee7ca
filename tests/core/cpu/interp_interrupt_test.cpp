// Interrupt entries, BRK, COP and RTI in both modes, and the WAI / STP run states.
#include <cstring>
#include <string>

#include "tests/core/cpu/interp_fixture.h"

namespace {

using interp_test::FlatMachine;

// Drives the core one step at a time on a flat bus and checks the registers, stack bytes and cycle
// counts that interrupts, BRK, COP, RTI, WAI and STP leave behind. SetUp gives each vector it
// fills a different target, so the final PC alone tells which one was taken. The tests set mode,
// flags and request fields first, because run then pokes the code at PB:PC, empties the access log
// and performs a single interp_step. Calling run with an empty list pokes nothing and continues
// from where the last step left the core.
class InterpInterrupt : public testing::Test {
protected:
    void SetUp() override {
        m.poke16(INTERP_VECTOR_COP, 0x9100);
        m.poke16(INTERP_VECTOR_BRK, 0x9200);
        m.poke16(INTERP_VECTOR_NMI, 0x9300);
        m.poke16(INTERP_VECTOR_IRQ, 0x9400);
        m.poke16(0xFFF4, 0xA100);  // emulation vectors the core must not use
        m.poke16(0xFFFA, 0xA300);
        m.poke16(INTERP_VECTOR_BRK_EMU, 0xA400);
    }
    // GoogleTest builds a new fixture for each test, so memory and flags start fresh there; loops
    // inside a test reuse this machine and must set again what a step changed.
    FlatMachine m;
};

// One row of the entry table. The nmi field matters only when opcode is -1, and pushes_pb makes
// the frame four bytes instead of three.
struct Entry {
    const char *what;
    bool emulation;
    int opcode;  // -1 = hardware request
    bool nmi;
    uint16_t vector_target;
    bool pushes_pb;
    unsigned cycles;
};

// Frame and vector of every entry: hardware requests and COP are native in
// both modes; BRK alone keeps the emulation-mode frame.
TEST_F(InterpInterrupt, EntrySequencesInBothModes) {
    const Entry entries[] = {
        {"NMI native", false, -1, true, 0x9300, true, 8},   {"NMI emulation", true, -1, true, 0x9300, true, 8},
        {"IRQ native", false, -1, false, 0x9400, true, 8},  {"IRQ emulation", true, -1, false, 0x9400, true, 8},
        {"BRK native", false, 0x00, false, 0x9200, true, 8},
        {"BRK emulation", true, 0x00, false, 0xA400, false, 7},
        {"COP native", false, 0x02, false, 0x9100, true, 8},
        {"COP emulation", true, 0x02, false, 0x9100, true, 8},
    };
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.what);
        FlatMachine &mm = m;
        if (e.emulation) {
            mm.emulation(0x8000);
            // Four pushes from here land at $0101, $0100, $01FF and $01FE, so a core that let S
            // run down into page 0 would fail.
            mm.core.s = 0x0101;  // the frame wraps inside page 1
        } else {
            mm.native(0x12, 0x8000);
            mm.core.s = 0x01FF;
            mm.widths(false, true);
        }
        mm.core.pb = e.emulation ? 0 : 0x12;
        mm.core.flag_i = 0;
        mm.core.flag_d = 1;
        mm.core.flag_c = 1;
        const uint8_t status = interp_pack_status(&mm.core);
        const uint16_t s0 = mm.core.s;
        const uint64_t insns = interp_total_insns();
        unsigned cycles;
        uint16_t return_pc;
        if (e.opcode == 0x00 || e.opcode == 0x02) {
            cycles = mm.run({uint8_t(e.opcode), 0xEE});
            return_pc = 0x8002;  // past the signature byte
        } else {
            (e.nmi ? mm.core.nmi_pending : mm.core.irq_line) = 1;
            // The request is served before the NOP is fetched, so the return address is still
            // $8000.
            cycles = mm.run({0xEA});
            return_pc = 0x8000;
            EXPECT_EQ(interp_total_insns(), insns) << "entries are not instructions";
        }
        EXPECT_EQ(cycles, e.cycles);
        EXPECT_EQ(mm.core.step_cycles, e.cycles);
        EXPECT_EQ(mm.core.pc, e.vector_target);
        EXPECT_EQ(mm.core.pb, 0);
        EXPECT_EQ(mm.core.flag_i, 1);
        EXPECT_EQ(mm.core.flag_d, 0);
        EXPECT_EQ(mm.core.nmi_pending, 0);
        // Taking an IRQ clears irq_line, so here it behaves as a request that is used up, not as a
        // level that stays raised.
        EXPECT_EQ(mm.core.irq_line, 0);
        // The frame, pushed downwards from S: [PB] PCH PCL P.
        auto stack_at = [&](int depth) {
            uint16_t a = uint16_t(s0 - depth);
            if (e.emulation) a = uint16_t(0x100 | (a & 0xFF));
            return mm.mem[a];
        };
        int depth = 0;
        if (e.pushes_pb) {
            EXPECT_EQ(stack_at(depth++), e.emulation ? 0 : 0x12);
        }
        EXPECT_EQ(stack_at(depth++), return_pc >> 8);
        EXPECT_EQ(stack_at(depth++), return_pc & 0xFF);
        // In emulation mode bit 4 of the pushed status is the break flag, which BRK sets.
        const uint8_t want_status = (e.emulation && e.opcode == 0x00) ? uint8_t(status | 0x10) : status;
        EXPECT_EQ(stack_at(depth++), want_status);
        // Here depth is the number of bytes in the frame: four from $01FF leave $01FB, and four
        // from $0101 give $00FD, which wraps to $01FD.
        uint16_t want_s = uint16_t(s0 - depth);
        if (e.emulation) want_s = uint16_t(0x100 | (want_s & 0xFF));
        EXPECT_EQ(mm.core.s, want_s);
    }
}

TEST_F(InterpInterrupt, RtiPullsProgramBankInBothModes) {
    for (bool emulation : {false, true}) {
        SCOPED_TRACE(emulation ? "emulation" : "native");
        if (emulation) {
            m.emulation(0x9000);
        } else {
            m.native(0, 0x9000);
        }
        m.core.s = 0x01F0;
        // Pulling starts at S + 1, so four bytes move S from $01F0 to $01F4. The status $C3 sets
        // N, V, Z and C and has M clear, which emulation mode must override.
        m.poke(0x01F1, {0xC3, 0x34, 0x12, 0x05});  // P, PCL, PCH, PB
        unsigned cycles = m.run({0x40});
        EXPECT_EQ(cycles, 7u);
        EXPECT_EQ(m.core.pc, 0x1234);
        EXPECT_EQ(m.core.pb, 0x05);
        EXPECT_EQ(m.core.s, 0x01F4);
        EXPECT_EQ(m.core.flag_n, 1);
        EXPECT_EQ(m.core.flag_v, 1);
        EXPECT_EQ(m.core.flag_c, 1);
        EXPECT_EQ(m.core.flag_z, 1);
        EXPECT_EQ(m.core.flag_m, emulation ? 1 : 0);
    }
}

TEST_F(InterpInterrupt, IrqWaitsForClearI) {
    m.native();
    m.core.flag_i = 1;
    m.core.irq_line = 1;
    m.run({0xEA});
    EXPECT_EQ(m.core.pc, 0x8001) << "masked IRQ runs the next instruction";
    EXPECT_EQ(m.core.irq_line, 1);
    m.core.flag_i = 0;
    // The byte at $8001 is 0, a BRK, so a core that missed the unmasked IRQ would end at $9200
    // instead.
    m.run({});
    EXPECT_EQ(m.core.pc, 0x9400);
    EXPECT_EQ(m.core.irq_line, 0);
}

TEST_F(InterpInterrupt, NmiWinsOverIrq) {
    m.native();
    m.core.flag_i = 0;
    m.core.irq_line = 1;
    m.core.nmi_pending = 1;
    m.run({0xEA});
    EXPECT_EQ(m.core.pc, 0x9300);
    EXPECT_EQ(m.core.nmi_pending, 0);
    EXPECT_EQ(m.core.irq_line, 1) << "the IRQ stays for a later step";
}

TEST_F(InterpInterrupt, StoppedCoreChangesNothing) {
    m.native();
    EXPECT_EQ(m.run({0xDB}), 3u);
    EXPECT_EQ(m.core.stopped, 1);
    uint8_t before[INTERP_STATE_SIZE], after[INTERP_STATE_SIZE];
    interp_state_write(&m.core, before);
    m.core.nmi_pending = 1;
    m.core.irq_line = 1;
    // Taken after the requests are raised, so raising them cannot count as a change; only the
    // three steps below can make the images differ.
    interp_state_write(&m.core, before);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.run({}), 1u);
        EXPECT_TRUE(m.log.empty());
    }
    interp_state_write(&m.core, after);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
    interp_reset(&m.core);
    EXPECT_EQ(m.core.stopped, 0);
}

TEST_F(InterpInterrupt, WaitingCoreResumes) {
    m.native();
    m.core.flag_i = 1;
    EXPECT_EQ(m.run({0xCB, 0xEA}), 3u);
    EXPECT_EQ(m.core.waiting, 1);
    const uint64_t insns = interp_total_insns();
    EXPECT_EQ(m.run({}), 1u);
    EXPECT_EQ(m.run({}), 1u);
    EXPECT_TRUE(m.log.empty());
    EXPECT_EQ(interp_total_insns(), insns) << "idle steps are not instructions";
    // A masked IRQ ends the wait and the next instruction runs.
    m.core.irq_line = 1;
    EXPECT_EQ(m.run({}), 2u);
    EXPECT_EQ(m.core.waiting, 0);
    EXPECT_EQ(m.core.pc, 0x8002);
    EXPECT_EQ(m.core.irq_line, 1);
    // An NMI ends a wait by being taken.
    m.core.irq_line = 0;
    m.core.pc = 0x8000;
    m.run({0xCB});
    m.core.nmi_pending = 1;
    EXPECT_EQ(m.run({}), 8u);
    EXPECT_EQ(m.core.pc, 0x9300);
    EXPECT_EQ(m.mem[0x01FE], 0x80) << "returns after the WAI";
    EXPECT_EQ(m.mem[0x01FD], 0x01);
}

TEST_F(InterpInterrupt, BrkReportIsOptionalAndBounded) {
    m.native(0x12, 0x8000);
    m.core.report_brk = 0;
    testing::internal::CaptureStderr();
    m.run({0x00, 0x00});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    m.core.report_brk = 1;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 12; ++i) {
        // Each BRK moves PB, PC and S, so all are set again to keep the reported $12:8000 and
        // $01F0 the same in each pass.
        m.native(0x12, 0x8000);
        m.core.s = 0x01F0;
        m.run({0x00, 0x00});
    }
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("[brk] architectural BRK at $12:8000 (m=1 x=1 e=0 sp=$01F0) -- vectoring; a guest that "
                       "reaches BRK is off the rails\n"),
              std::string::npos)
        << out;
    size_t lines = 0;
    for (char ch : out) lines += ch == '\n';
    EXPECT_EQ(lines, 8u) << "at most 8 lines per process";
}

}  // namespace
