// Addressing, wrap, cycle rule, bus callbacks, reset and the state block.
#include <cstring>
#include <utility>
#include <vector>

#include "tests/core/cpu/interp_fixture.h"

namespace {

using interp_test::FlatMachine;

// These tests put single instructions into a machine with flat memory, run them one at a time and
// check registers, memory, cycle counts and the log of bus accesses. Calling run with bytes places
// them at the program counter first, while run with an empty list executes what is already there,
// which repeats a block move or starts code written by hand. The log covers the latest run only.
// The instruction and cycle totals belong to the whole process, so they are compared as
// differences.
TEST(InterpCore, ResetState) {
    FlatMachine m;
    m.poke16(INTERP_VECTOR_RESET, 0x8123);
    m.core.a = 0x1234;
    m.core.stopped = 1;
    m.core.report_brk = 1;
    interp_reset(&m.core);
    EXPECT_EQ(m.core.pc, 0x8123);
    EXPECT_EQ(m.core.s, 0x0100);
    EXPECT_EQ(m.core.a, 0);
    EXPECT_EQ(m.core.stopped, 0);
    EXPECT_EQ(m.core.report_brk, 1) << "owner's choice is kept";
    EXPECT_EQ(interp_pack_status(&m.core), 0x34);
    EXPECT_EQ(m.core.flag_e, 1);
}

// Every combination of the eight flags packs to N V M X D I Z C.
TEST(InterpCore, PackStatusPlacesEachFlag) {
    // Emulation is on while M and X take both values, so the packing must use the flags as they
    // stand and not force the two bits to 1.
    interp_core c{};
    c.flag_e = 1;
    for (unsigned p = 0; p < 256; p++) {
        c.flag_n = (p >> 7) & 1;
        c.flag_v = (p >> 6) & 1;
        c.flag_m = (p >> 5) & 1;
        c.flag_x = (p >> 4) & 1;
        c.flag_d = (p >> 3) & 1;
        c.flag_i = (p >> 2) & 1;
        c.flag_z = (p >> 1) & 1;
        c.flag_c = p & 1;
        ASSERT_EQ(interp_pack_status(&c), p);
    }
}

// Cycle rule: the base count plus the listed additions.
TEST(InterpCore, CycleRule) {
    // The additions on top of the base count are listed per case. LDA dp in 16 bits with D = $0001
    // takes 3, plus 1 for the width and 1 for the low byte of D, which makes 5. With a 16-bit
    // index, abs,X pays its extra cycle once, whether or not a page is crossed.
    struct Case {
        const char *what;
        uint16_t d, x;
        bool m8, x8;
        std::initializer_list<uint8_t> code;
        unsigned cycles;
        // Has a default so that only the emulation rows at the end need to name it.
        bool emulation = false;
    } cases[] = {
        {"LDA abs,X same page", 0, 0x20, true, true, {0xBD, 0x00, 0x10}, 4},
        {"LDA abs,X page crossed", 0, 0x20, true, true, {0xBD, 0xF0, 0x10}, 5},
        {"LDA abs,X 16-bit index", 0, 0x20, true, false, {0xBD, 0x00, 0x10}, 5},
        {"LDA abs,X 16-bit index crossed", 0, 0x20, true, false, {0xBD, 0xF0, 0x10}, 5},
        {"STA abs,X crossed pays nothing", 0, 0x20, true, true, {0x9D, 0xF0, 0x10}, 5},
        {"LDA dp, D=$0100", 0x0100, 0, true, true, {0xA5, 0x10}, 3},
        {"LDA dp, D=$0001", 0x0001, 0, true, true, {0xA5, 0x10}, 4},
        {"LDA dp 16-bit, D=$0001", 0x0001, 0, false, true, {0xA5, 0x10}, 5},
        {"PEI, D=$0001", 0x0001, 0, true, true, {0xD4, 0x10}, 7},
        {"ASL abs 16-bit", 0, 0, false, true, {0x0E, 0x00, 0x10}, 8},
        {"ASL A 16-bit", 0, 0, false, true, {0x0A}, 2},
        {"LDX # 16-bit", 0, 0, true, false, {0xA2, 0x00, 0x10}, 3},
        {"PHA 16-bit", 0, 0, false, true, {0x48}, 4},
        {"PHX 16-bit", 0, 0, true, false, {0xDA}, 4},
        {"PLY 16-bit", 0, 0, true, false, {0x7A}, 5},
        {"BIT # 16-bit", 0, 0, false, true, {0x89, 0x00, 0x80}, 3},
        {"BNE taken", 0, 0, true, true, {0xD0, 0x10}, 3},
        {"BEQ not taken", 0, 0, true, true, {0xF0, 0x10}, 2},
        {"BRA", 0, 0, true, true, {0x80, 0x70}, 3},
        {"BRL", 0, 0, true, true, {0x82, 0x00, 0x70}, 4},
        {"MVN", 0, 0, true, true, {0x54, 0x01, 0x02}, 7},
        {"WDM", 0, 0, true, true, {0x42, 0x00}, 2},
        {"JSR (a,X)", 0, 0, true, true, {0xFC, 0x00, 0x10}, 8},
        // Emulation mode pays no page-crossing cost on branches either.
        {"BNE taken across a page, emulation", 0, 0, true, true, {0xD0, 0x80}, 3, true},
        {"BRA across a page, emulation", 0, 0, true, true, {0x80, 0x80}, 3, true},
        {"LDA abs,X page crossed, emulation", 0, 0x20, true, true, {0xBD, 0xF0, 0x10}, 5, true},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        FlatMachine m;
        if (t.emulation) {
            m.emulation();
        } else {
            m.native();
            m.widths(t.m8, t.x8);
        }
        m.core.d = t.d;
        m.core.x = t.x;
        // Decides the branch rows: with Z clear, BNE is taken and BEQ is not.
        m.core.flag_z = 0;
        m.core.db = 0x7E;
        EXPECT_EQ(m.run(t.code), t.cycles);
    }
}

TEST(InterpCore, LongStoreWrapsAt24Bits) {
    FlatMachine m;
    m.native();
    m.widths(false, true);
    m.core.a = 0xBEEF;
    // The count is 5 plus 1 for the 16-bit store. The second byte goes to $FFFFFF + 1, which wraps
    // to $000000 and not to the start of bank $FF.
    EXPECT_EQ(m.run({0x8F, 0xFF, 0xFF, 0xFF}), 6u);
    EXPECT_EQ(m.mem[0xFFFFFF], 0xEF);
    EXPECT_EQ(m.mem[0x000000], 0xBE);
}

TEST(InterpCore, AbsoluteIndexAndHighByteCarryAcrossBanks) {
    FlatMachine m;
    m.native();
    m.widths(false, false);
    m.core.db = 0x12;
    m.core.x = 0x0010;
    // $12:FFF5 plus $10 is $13:0005, so the carry of the index reaches the bank.
    m.poke(0x130005, {0x34, 0x12});
    m.run({0xBD, 0xF5, 0xFF});  // LDA $FFF5,X -> $13:0005
    EXPECT_EQ(m.core.a, 0x1234);
    m.core.pc = 0x8000;
    // The low byte is the last of bank $12 and the high byte the first of bank $13. A wrap inside
    // the bank would fetch the high byte from $12:0000.
    m.poke(0x12FFFF, {0xCD});
    m.poke(0x130000, {0xAB});
    m.run({0xAD, 0xFF, 0xFF});  // LDA $FFFF: high byte in the next bank
    EXPECT_EQ(m.core.a, 0xABCD);
}

TEST(InterpCore, DirectPageWrapsInBankZeroOnly) {
    FlatMachine m;
    m.emulation();
    m.core.d = 0xFF00;
    m.core.x = 0x20;
    // Only this value is right. The $11 at $FF10 would be read if $F0 + $20 wrapped within the
    // page, and the $22 at $01:0010 if the sum carried into bank 1.
    m.poke(0x000010, {0x5A});
    m.poke(0x00FF10, {0x11});
    m.poke(0x010010, {0x22});
    m.run({0xB5, 0xF0});  // LDA $F0,X: D + $110 -> $0000:0010 (bank 0), no page wrap
    EXPECT_EQ(m.core.a & 0xFF, 0x5A);

    // No emulation-mode page wrap: D=$0000, $F0 + X $20 reads $0110, not $0010.
    m.core.d = 0;
    m.core.pc = 0x8000;
    // $0010 still holds $5A from the step before, so a page wrap would show up as that value.
    m.poke(0x000110, {0x77});
    m.run({0xB5, 0xF0});
    EXPECT_EQ(m.core.a & 0xFF, 0x77);

    // 16-bit direct-page high byte wraps to $0000.
    FlatMachine n;
    n.native();
    n.widths(false, true);
    n.core.d = 0xFF00;
    // D + $FF is $FFFF, the last byte of bank 0, so the high byte has to come from $0000 and not
    // from $01:0000.
    n.poke(0x00FFFF, {0x34});
    n.poke(0x000000, {0x12});
    n.run({0xA5, 0xFF});
    EXPECT_EQ(n.core.a, 0x1234);
}

TEST(InterpCore, IndirectModesReadPointersFromBankZero) {
    FlatMachine m;
    m.native(0x05);
    m.widths(true, true);
    m.core.db = 0x7E;
    m.core.d = 0x0200;
    m.core.y = 0x10;
    // The same three bytes serve both pointer sizes: the short modes use the first two with DB,
    // the long modes take the third as the bank.
    m.poke(0x000210, {0x00, 0x30, 0x7F});  // pointer $3000, long pointer $7F:3000
    // Each target holds a different value, so a wrong bank or a forgotten Y is visible in the
    // result.
    m.poke(0x7E3010, {0xA1});
    m.poke(0x7F3000, {0xB2});
    m.poke(0x7F3010, {0xC3});
    m.poke(0x7E3000, {0xD4});
    m.run({0xB1, 0x10});  // LDA ($10),Y
    EXPECT_EQ(m.core.a & 0xFF, 0xA1);
    m.run({0xA7, 0x10});  // LDA [$10]
    EXPECT_EQ(m.core.a & 0xFF, 0xB2);
    m.run({0xB7, 0x10});  // LDA [$10],Y
    EXPECT_EQ(m.core.a & 0xFF, 0xC3);
    m.run({0xB2, 0x10});  // LDA ($10)
    EXPECT_EQ(m.core.a & 0xFF, 0xD4);
    // (sr,S),Y: pointer at S + 3 in bank 0, target DB:pointer + Y over 24 bits.
    m.core.s = 0x01F0;
    // The pointer $FFF8 plus Y = $10 is $10008, which carries from bank $7E to $7F:0008.
    m.poke(0x0001F3, {0xF8, 0xFF});
    m.poke(0x7F0008, {0xE5});
    m.run({0xB3, 0x03});
    EXPECT_EQ(m.core.a & 0xFF, 0xE5);
    // JMP (a,X) reads its pointer in the program bank.
    m.core.x = 0x04;
    // $2000 + X = $2004, read in bank $05. The bank of the program counter stays as it was.
    m.poke(0x052004, {0x78, 0x56});
    m.run({0x7C, 0x00, 0x20});
    EXPECT_EQ(m.core.pc, 0x5678);
    EXPECT_EQ(m.core.pb, 0x05);
    // JML [a] reads its pointer in bank 0.
    m.poke(0x003000, {0x11, 0x22, 0x33});
    m.run({0xDC, 0x00, 0x30});
    EXPECT_EQ(m.core.pb, 0x33);
    EXPECT_EQ(m.core.pc, 0x2211);
}

TEST(InterpCore, EmulationStackStaysInPageOne) {
    FlatMachine m;
    m.emulation();
    m.core.x = 0x80;
    m.run({0x9A});  // TXS keeps all 16 bits
    EXPECT_EQ(m.core.s, 0x0080);
    m.core.a = 0x42;
    m.run({0x48});  // PHA
    // The byte is stored at the full address in S. Only the step down afterwards forces S into
    // page one, so $0080 becomes $017F and not $007F.
    EXPECT_EQ(m.mem[0x000080], 0x42);
    EXPECT_EQ(m.core.s, 0x017F);

    // A 16-bit push from $0100 wraps to $01FF between its bytes.
    m.core.s = 0x0100;
    m.core.d = 0xABCD;
    m.run({0x0B});  // PHD
    // The high byte goes to $0100, S steps to $01FF within the page, and the low byte follows
    // there.
    EXPECT_EQ(m.mem[0x000100], 0xAB);
    EXPECT_EQ(m.mem[0x0001FF], 0xCD);
    EXPECT_EQ(m.core.s, 0x01FE);
    m.run({0x2B});  // PLD pulls them back
    EXPECT_EQ(m.core.d, 0xABCD);
    EXPECT_EQ(m.core.s, 0x0100);

    // TCS keeps all 16 bits too.
    m.core.a = 0x1234;
    m.run({0x1B});
    EXPECT_EQ(m.core.s, 0x1234);
}

// Calls, returns, long branches and the stack-moving instructions: return
// addresses, bank wrap of PC, and in emulation mode S kept in page 1 after
// every byte (JSL, RTL, JSR (a,X), PER and PEI included).
TEST(InterpCore, ControlTransfersAndStackPage) {
    using Bytes = std::vector<std::pair<uint32_t, uint8_t>>;
    // Calls push the address of their own last byte, so JSR at $8000 stores $8002 and RTS adds 1,
    // turning $1234 into $1235. Branch targets wrap in 16 bits: BNE at $0010 goes to $0012 - $80 =
    // $FF92. PER pushes $8003 + $0100 = $8103, high byte first.
    struct Case {
        const char *what;
        bool emulation;
        uint16_t pc, s;
        std::vector<uint8_t> code;
        Bytes before;  // pointers and stack contents
        uint8_t want_pb;
        uint16_t want_pc, want_s;
        Bytes want;  // stack bytes written
    } cases[] = {
        {"JSR abs", false, 0x8000, 0x01FF, {0x20, 0x00, 0x90}, {}, 0x12, 0x9000, 0x01FD,
         {{0x01FF, 0x80}, {0x01FE, 0x02}}},
        {"JSL", false, 0x8000, 0x01FF, {0x22, 0x00, 0x90, 0x34}, {}, 0x34, 0x9000, 0x01FC,
         {{0x01FF, 0x12}, {0x01FE, 0x80}, {0x01FD, 0x03}}},
        {"JSR (a,X) in the program bank", false, 0x8000, 0x01FF, {0xFC, 0x00, 0x10},
         {{0x121004, 0x78}, {0x121005, 0x56}}, 0x12, 0x5678, 0x01FD, {{0x01FF, 0x80}, {0x01FE, 0x02}}},
        {"RTS", false, 0x8000, 0x01FC, {0x60}, {{0x01FD, 0x34}, {0x01FE, 0x12}}, 0x12, 0x1235, 0x01FE, {}},
        {"RTL", false, 0x8000, 0x01FC, {0x6B}, {{0x01FD, 0x34}, {0x01FE, 0x12}, {0x01FF, 0x56}}, 0x56, 0x1235,
         0x01FF, {}},
        {"PER", false, 0x8000, 0x01FF, {0x62, 0x00, 0x01}, {}, 0x12, 0x8003, 0x01FD,
         {{0x01FF, 0x81}, {0x01FE, 0x03}}},
        {"BRL wraps in the bank", false, 0x8000, 0x01FF, {0x82, 0xFD, 0x7F}, {}, 0x12, 0x0000, 0x01FF, {}},
        {"BNE back across $0000", false, 0x0010, 0x01FF, {0xD0, 0x80}, {}, 0x12, 0xFF92, 0x01FF, {}},
        {"JSL emulation", true, 0x8000, 0x0101, {0x22, 0x00, 0x90, 0x34}, {}, 0x34, 0x9000, 0x01FE,
         {{0x0101, 0x00}, {0x0100, 0x80}, {0x01FF, 0x03}}},
        {"RTL emulation", true, 0x8000, 0x01FE, {0x6B}, {{0x01FF, 0x34}, {0x0100, 0x12}, {0x0101, 0x05}}, 0x05,
         0x1235, 0x0101, {}},
        {"JSR (a,X) emulation", true, 0x8000, 0x0100, {0xFC, 0x00, 0x10}, {{0x001004, 0x78}, {0x001005, 0x56}},
         0x00, 0x5678, 0x01FE, {{0x0100, 0x80}, {0x01FF, 0x02}}},
        {"PER emulation", true, 0x8000, 0x0100, {0x62, 0x00, 0x01}, {}, 0x00, 0x8003, 0x01FE,
         {{0x0100, 0x81}, {0x01FF, 0x03}}},
        {"PEI emulation", true, 0x8000, 0x0100, {0xD4, 0x10}, {{0x0010, 0xEF}, {0x0011, 0xBE}}, 0x00, 0x8002,
         0x01FE, {{0x0100, 0xBE}, {0x01FF, 0xEF}}},
        {"PEA emulation", true, 0x8000, 0x0100, {0xF4, 0x34, 0x12}, {}, 0x00, 0x8003, 0x01FE,
         {{0x0100, 0x12}, {0x01FF, 0x34}}},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        FlatMachine m;
        if (t.emulation) {
            m.emulation(t.pc);
        } else {
            m.native(0x12, t.pc);
        }
        // Set after the mode call, so that the value from the table is the one that counts.
        m.core.s = t.s;
        m.core.x = 0x04;
        for (const auto &[addr, v] : t.before) m.mem[addr] = v;
        // The code is stored by hand in the current program bank, with the offset kept to 16 bits,
        // and the empty run below executes it.
        for (size_t i = 0; i < t.code.size(); ++i)
            m.mem[(uint32_t(m.core.pb) << 16) | uint16_t(t.pc + i)] = t.code[i];
        m.run({});
        EXPECT_EQ(m.core.pb, t.want_pb);
        EXPECT_EQ(m.core.pc, t.want_pc);
        EXPECT_EQ(m.core.s, t.want_s);
        for (const auto &[addr, v] : t.want) EXPECT_EQ(m.mem[addr], v) << std::hex << addr;
        // Counting the writes catches a stray one at an address that the table does not list.
        size_t writes = 0;
        for (const auto &a : m.log) writes += a.kind == 'w';
        EXPECT_EQ(writes, t.want.size()) << "only the pushed bytes are written";
    }
}

// The operand $C2AE alone clears Y. The neighbour $C2AF is run first to show that the push itself
// leaves Y as it was, and both values must still reach the stack. The 16-bit index width makes the
// whole of Y visible.
TEST(InterpCore, PeaC2aeClearsY) {
    FlatMachine m;
    m.native();
    m.widths(true, false);
    m.core.y = 0x5555;
    m.run({0xF4, 0xAF, 0xC2});
    EXPECT_EQ(m.core.y, 0x5555);
    EXPECT_EQ(m.peek16(0x01FE), 0xC2AF);
    m.run({0xF4, 0xAE, 0xC2});
    EXPECT_EQ(m.core.y, 0);
    EXPECT_EQ(m.peek16(0x01FC), 0xC2AE);
}

TEST(InterpCore, BlockMoves) {
    FlatMachine m;
    m.native();
    m.widths(true, false);
    // A holds the number of bytes less one, so 0 moves a single byte, and $FFFF afterwards marks
    // the end.
    m.core.a = 0;
    m.core.x = 0x1000;
    m.core.y = 0x2000;
    m.poke(0x011000, {0x99});
    m.run({0x54, 0x02, 0x01});  // MVN dst $02, src $01, A = 0: one byte, falls through
    EXPECT_EQ(m.mem[0x022000], 0x99);
    EXPECT_EQ(m.core.a, 0xFFFF);
    // The move leaves DB at the destination bank.
    EXPECT_EQ(m.core.db, 0x02);
    EXPECT_EQ(m.core.x, 0x1001);
    EXPECT_EQ(m.core.y, 0x2001);
    EXPECT_EQ(m.core.pc, 0x8003);

    // MVP with A = 1 repeats once, moving downwards; 8-bit index wraps to 8 bits.
    FlatMachine n;
    n.native();
    n.core.a = 1;
    n.core.x = 0x00;
    n.core.y = 0x10;
    // With 8-bit indexes X steps from $00 to $FF, so the second byte comes from $0300FF. The zero
    // at $03FFFF would be copied if X wrapped in 16 bits.
    n.poke(0x030000, {0x5A});
    n.poke(0x03FFFF, {0x00});
    n.poke(0x0300FF, {0xA5});
    n.run({0x44, 0x04, 0x03});
    // The program counter stays on the instruction until A has passed zero, so each run moves one
    // byte.
    EXPECT_EQ(n.core.pc, 0x8000) << "runs again";
    EXPECT_EQ(n.core.x, 0xFF);
    EXPECT_EQ(n.core.y, 0x0F);
    n.run({});
    EXPECT_EQ(n.mem[0x040010], 0x5A);
    EXPECT_EQ(n.mem[0x04000F], 0xA5);
    EXPECT_EQ(n.core.a, 0xFFFF);
    EXPECT_EQ(n.core.pc, 0x8003);
}

TEST(InterpCore, WidthSwitchesKeepTheRules) {
    FlatMachine m;
    m.native();
    m.widths(false, false);
    m.core.x = 0x1234;
    m.core.y = 0x5678;
    m.core.a = 0x9ABC;
    m.run({0xE2, 0x30});  // SEP #$30: index high bytes cleared, B kept
    EXPECT_EQ(m.core.x, 0x34);
    EXPECT_EQ(m.core.y, 0x78);
    EXPECT_EQ(m.core.a, 0x9ABC);
    m.run({0xC2, 0x30});
    EXPECT_EQ(m.core.flag_m, 0);
    m.core.s = 0x1FF0;
    // XCE exchanges carry and emulation, so a set carry enters emulation mode and the old native
    // state comes back as a clear carry.
    m.core.flag_c = 1;
    m.run({0xFB});  // XCE into emulation
    EXPECT_EQ(m.core.flag_e, 1);
    EXPECT_EQ(m.core.flag_c, 0);
    EXPECT_EQ(m.core.flag_m, 1);
    EXPECT_EQ(m.core.flag_x, 1);
    // The high byte of S is replaced by $01 and the low byte $F0 is kept.
    EXPECT_EQ(m.core.s, 0x01F0);
    m.run({0xC2, 0x30});  // REP cannot widen in emulation mode
    EXPECT_EQ(m.core.flag_m, 1);
    EXPECT_EQ(m.core.flag_x, 1);
    m.run({0x08});  // PHP pushes M and X as 1
    EXPECT_EQ(m.mem[0x0001F0] & 0x30, 0x30);
}

TEST(InterpCore, SixteenBitCallbacksServeDataAccesses) {
    FlatMachine m;
    m.offer_wide_callbacks();
    m.native();
    m.widths(false, true);
    m.core.db = 0x7E;
    m.poke(0x7E1000, {0x01, 0x80});
    m.run({0x0E, 0x00, 0x10});  // ASL $1000: read16, then write16 flagged read-modify-write
    // $8001 shifted left is $10002: $0002 stays in memory and the top bit goes to carry.
    EXPECT_EQ(m.peek16(0x7E1000), 0x0002);
    EXPECT_EQ(m.core.flag_c, 1);
    ASSERT_EQ(m.log.size(), 5u);  // opcode, two operand bytes, R, W
    EXPECT_EQ(m.log[3].kind, 'R');
    EXPECT_EQ(m.log[4].kind, 'W');
    EXPECT_EQ(m.log[4].rmw, 1);
    // The callback is given the address of the high byte as well, so it need not work out the step
    // to the next byte itself.
    EXPECT_EQ(m.wide_hi[0], 0x7E1001u);

    m.core.a = 0x4321;
    m.run({0x8D, 0x00, 0x10});  // STA: write16 as a store
    EXPECT_EQ(m.log.back().kind, 'W');
    EXPECT_EQ(m.log.back().rmw, 0);

    // BIT # reads its operand byte by byte even with read16 offered.
    m.run({0x89, 0x00, 0x80});  // A = $4321
    // The two operand bytes are fetched as code. $4321 has bit 15 clear, so the AND with $8000 is
    // 0 and sets Z.
    for (const auto &a : m.log) EXPECT_EQ(a.kind, 'r');
    EXPECT_EQ(m.core.flag_z, 1);
}

TEST(InterpCore, ByteFallbackOrder) {
    FlatMachine m;  // no 16-bit callbacks: stores low first, write-backs high first
    m.native();
    m.widths(false, true);
    m.core.db = 0x7E;
    m.core.a = 0x1234;
    m.run({0x8D, 0x00, 0x20});
    ASSERT_EQ(m.log.size(), 5u);
    EXPECT_EQ(m.log[3].addr, 0x7E2000u);
    EXPECT_EQ(m.log[4].addr, 0x7E2001u);
    m.run({0xEE, 0x00, 0x20});  // INC $2000
    // Three fetches, two reads and two writes make 7. The high byte at $7E2001 is written before
    // the low one, the reverse of the STA above.
    ASSERT_EQ(m.log.size(), 7u) << "one read and one write-back, no dummy accesses";
    EXPECT_EQ(m.log[5].kind, 'w');
    EXPECT_EQ(m.log[5].addr, 0x7E2001u);
    EXPECT_EQ(m.log[6].addr, 0x7E2000u);
    EXPECT_EQ(m.peek16(0x7E2000), 0x1235);
}

TEST(InterpCore, TotalsAndLastOpcodeAddress) {
    FlatMachine m;
    m.native(0x03, 0x4000);
    // Other tests in the same process may already have added to the totals, so only the growth is
    // checked.
    const uint64_t insns = interp_total_insns();
    const uint64_t cycles = interp_total_cycles();
    m.run({0xA9, 0x01});
    m.run({0xEA});
    EXPECT_EQ(interp_total_insns() - insns, 2u);
    EXPECT_EQ(interp_total_cycles() - cycles, 4u);
    // The first instruction is two bytes long, so the second opcode stands at $4002 in bank $03.
    EXPECT_EQ(interp_last_opcode_pc, 0x034002u);
}

// A state stream over a small buffer. The ctx pointer of the base leads the callback back to this
// object, pos moves on with each transfer, and loading chooses the direction.
struct MemoryStream {
    state_stream base;
    uint8_t data[64];
    size_t pos = 0;
    bool loading = false;
};

TEST(InterpCore, StateBlockRoundTrip) {
    FlatMachine m;
    interp_core &c = m.core;
    // Every register byte differs from the others, so swapped registers or a wrong byte order
    // change the block.
    c.a = 0x1122;
    c.x = 0x3344;
    c.y = 0x5566;
    c.s = 0x7788;
    c.pc = 0x99AA;
    c.d = 0xBBCC;
    c.pb = 0xDD;
    c.db = 0xEE;
    c.flag_c = 1;
    c.flag_v = 1;
    c.flag_d = 1;
    c.flag_m = 1;
    c.irq_line = 1;
    c.waiting = 1;
    c.report_brk = 1;
    uint8_t block[INTERP_STATE_SIZE];
    interp_state_write(&c, block);
    // Fixes the layout byte by byte: 16-bit registers low byte first, then the two banks, then one
    // byte per flag. Changing the order would make stored states unreadable.
    const uint8_t want[INTERP_STATE_SIZE] = {0x22, 0x11, 0x44, 0x33, 0x66, 0x55, 0x88, 0x77, 0xAA, 0x99,
                                             0xCC, 0xBB, 0xDD, 0xEE, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    EXPECT_EQ(std::memcmp(block, want, sizeof block), 0);

    MemoryStream ms{};
    ms.base.ctx = &ms;
    // A lambda without captures, because transfer is a plain function pointer. The same callback
    // copies out of the buffer when loading and into it when saving.
    ms.base.transfer = [](state_stream *s, void *ptr, size_t len) {
        auto *st = static_cast<MemoryStream *>(s->ctx);
        if (st->loading) {
            std::memcpy(ptr, st->data + st->pos, len);
        } else {
            std::memcpy(st->data + st->pos, ptr, len);
        }
        st->pos += len;
    };
    interp_serialize(&c, &ms.base);
    EXPECT_EQ(ms.pos, INTERP_STATE_SIZE);

    FlatMachine other;
    const auto read8 = other.core.read8;
    // Goes back to the start, so that the load reads what the save wrote.
    ms.pos = 0;
    ms.loading = true;
    interp_serialize(&other.core, &ms.base);
    uint8_t again[INTERP_STATE_SIZE];
    interp_state_write(&other.core, again);
    EXPECT_EQ(std::memcmp(again, want, sizeof again), 0);
    // Loading replaces registers and flags only. The callbacks and ctx belong to the machine that
    // loads, and taking them over would make it work on another machine's memory.
    EXPECT_EQ(other.core.read8, read8) << "callbacks untouched";
    EXPECT_EQ(other.core.ctx, &other);
}

}  // namespace
