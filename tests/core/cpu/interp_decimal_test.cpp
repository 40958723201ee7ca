// Decimal-mode ADC and SBC, 8 and 16 bits, valid and invalid BCD digits.
#include "tests/core/cpu/interp_fixture.h"

namespace {

using interp_test::FlatMachine;

struct DecimalCase {
    bool subtract;
    bool wide;
    uint16_t a, operand;
    uint8_t carry_in;
    uint16_t result;
    uint8_t c, v, n, z;
};

// Worked digit by digit: a digit above 9 gets +6 (ADC), a digit without a
// carry gets -6 (SBC), the top digit is corrected after V is taken.
const DecimalCase kCases[] = {
    // ADC, 8 bit
    {false, false, 0x0099, 0x01, 0, 0x00, 1, 0, 0, 1},
    {false, false, 0x0012, 0x34, 0, 0x46, 0, 0, 0, 0},
    {false, false, 0x0058, 0x46, 1, 0x05, 1, 1, 0, 0},  // V from the uncorrected $A5
    {false, false, 0x0049, 0x49, 0, 0x98, 0, 1, 1, 0},
    {false, false, 0x000F, 0x01, 0, 0x16, 0, 0, 0, 0},  // invalid low digit
    {false, false, 0x00AA, 0x00, 0, 0x10, 1, 0, 0, 0},  // invalid digits both
    {false, false, 0x00FF, 0xFF, 1, 0x55, 1, 0, 0, 0},
    // ADC, 16 bit
    {false, true, 0x9999, 0x0001, 0, 0x0000, 1, 0, 0, 1},
    {false, true, 0x1234, 0x4321, 0, 0x5555, 0, 0, 0, 0},
    {false, true, 0x4999, 0x4000, 1, 0x9000, 0, 1, 1, 0},
    {false, true, 0x0FFF, 0x0001, 0, 0x1666, 0, 0, 0, 0},  // invalid digits carried upward
    {false, true, 0xFFFF, 0x0000, 1, 0x6666, 1, 0, 0, 0},
    // SBC, 8 bit
    {true, false, 0x0046, 0x12, 1, 0x34, 1, 0, 0, 0},
    {true, false, 0x0050, 0x01, 1, 0x49, 1, 0, 0, 0},
    {true, false, 0x0000, 0x01, 1, 0x99, 0, 0, 1, 0},
    {true, false, 0x0000, 0x00, 0, 0x99, 0, 0, 1, 0},
    {true, false, 0x000A, 0x00, 1, 0x0A, 1, 0, 0, 0},  // invalid low digit passes through
    {true, false, 0x0080, 0x01, 1, 0x79, 1, 1, 0, 0},
    // SBC, 16 bit
    {true, true, 0x0000, 0x0001, 1, 0x9999, 0, 0, 1, 0},
    {true, true, 0x1000, 0x0001, 1, 0x0999, 1, 0, 0, 0},
    {true, true, 0x5000, 0x0000, 0, 0x4999, 1, 0, 0, 0},
    {true, true, 0x8000, 0x0001, 1, 0x7999, 1, 1, 0, 0},
    {true, true, 0x00A0, 0x0000, 1, 0x00A0, 1, 0, 0, 0},  // invalid second digit passes through
};

TEST(InterpDecimal, AdcAndSbcTable) {
    for (const DecimalCase &t : kCases) {
        FlatMachine m;
        m.native();
        m.widths(!t.wide, true);
        m.core.flag_d = 1;
        m.core.flag_c = t.carry_in;
        m.core.a = t.wide ? t.a : uint16_t(0xAB00 | t.a);
        const uint8_t op = t.subtract ? 0xE9 : 0x69;
        unsigned cycles = t.wide ? m.run({op, uint8_t(t.operand), uint8_t(t.operand >> 8)})
                                 : m.run({op, uint8_t(t.operand)});
        SCOPED_TRACE(testing::Message() << (t.subtract ? "SBC " : "ADC ") << (t.wide ? "16 " : "8 ") << std::hex
                                        << t.a << " " << t.operand << " c" << int(t.carry_in));
        EXPECT_EQ(m.core.a, t.wide ? t.result : uint16_t(0xAB00 | t.result));
        EXPECT_EQ(m.core.flag_c, t.c);
        EXPECT_EQ(m.core.flag_v, t.v);
        EXPECT_EQ(m.core.flag_n, t.n);
        EXPECT_EQ(m.core.flag_z, t.z);
        EXPECT_EQ(cycles, t.wide ? 3u : 2u);
    }
}

TEST(InterpDecimal, BinaryModeIgnoresDigits) {
    FlatMachine m;
    m.native();
    m.core.flag_d = 0;
    m.core.a = 0x0099;
    m.run({0x69, 0x01});
    EXPECT_EQ(m.core.a, 0x009A);
    EXPECT_EQ(m.core.flag_c, 0);
}

}  // namespace
