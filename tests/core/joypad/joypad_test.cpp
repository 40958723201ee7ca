// Seats, multitap routing, serial reads and the automatic read.
#include "tests/core/machine_fixture.h"

namespace {

// Puts pad words into seats and checks which bits come back through the serial ports and the
// automatic-read registers. The multitap setup decides which seat sits on which port, and on a
// multitap port $4201 picks the pair of seats that the two data lines show. A serial read is
// prepared by writing 1 and then 0 to $4016; the bits then come lowest first, while the
// automatic-read words hold the same bits reversed. The helpers turn a run of serial reads back
// into a pad word, directly or through the CPU bus.
class JoypadTest : public MachineTest {
protected:
    // The first read lands in bit 0, so a pad word comes back unreversed; count can be 32 at most.
    // A read moves the port on for both data lines, so looking at the other line needs a new
    // strobe.
    uint32_t read_serial_bits(int port, int line, int count)
    {
        uint32_t bits = 0;
        for (int i = 0; i < count; i++)
            bits |= (uint32_t)((joypad_read_serial(&m, port) >> line) & 1) << i;
        return bits;
    }

    // Sixteen reads of $4017 through the bus: both data lines.
    void read_port2_words(uint32_t &d1, uint32_t &d2)
    {
        d1 = d2 = 0;
        for (int i = 0; i < 16; i++) {
            // One bus read carries both lines, data 1 in bit 0 and data 2 in bit 1, so one pass of
            // sixteen gathers two seats.
            const uint8_t v = snes_cpu_read8(&cpu, 0x00, 0x4017);
            d1 |= (uint32_t)(v & 1) << i;
            d2 |= (uint32_t)(v >> 1 & 1) << i;
        }
    }
};

TEST_F(JoypadTest, SeatCountsAndPadStores)
{
    EXPECT_EQ(snes_joypad_seat_count(), 2);
    joypad_set_multitap(1, 1);
    // The multitap turns the one seat of port 2 into four: 1 + 4 = 5, seats 0 to 4.
    EXPECT_EQ(joypad_seat_count(), 5);
    EXPECT_EQ(g_joypad.seat_present[4], 1);
    EXPECT_EQ(g_joypad.seat_present[5], 0);
    joypad_set_multitap(0, 1);
    EXPECT_EQ(joypad_seat_count(), 8);
    joypad_set_pad(3, 0xFFFF);
    // Only the low twelve bits of a pad word are kept.
    EXPECT_EQ(g_joypad.pads[3], 0xFFF);
    const joypad_state before = g_joypad;
    // Seats run from 0 to 7; a store outside them must leave the whole state as it was.
    joypad_set_pad(8, 0x123);
    joypad_set_pad(-1, 0x123);
    EXPECT_EQ(std::memcmp(&before, &g_joypad, sizeof g_joypad), 0);
    joypad_reset();
    EXPECT_EQ(joypad_multitap_enabled(0), 1) << "reset keeps the multitaps";
    EXPECT_EQ(g_joypad.seat_present[7], 1);
}

TEST_F(JoypadTest, IobitChoosesTheMultitapPairs)
{
    joypad_set_multitap(0, 1);
    joypad_set_multitap(1, 1);
    for (int seat = 0; seat < 8; seat++)
        joypad_set_pad(seat, (uint16_t)(0x100 + seat));
    // Bit 6 serves port 1 and bit 7 port 2: with $40, port 1 shows its first pair, 0 and 1, and
    // port 2 its second, 6 and 7.
    struct row {
        uint8_t wrio;
        int seats[4]; // port 1 data 1, data 2, port 2 data 1, data 2
    } rows[] = {{0x00, {2, 3, 6, 7}}, {0xC0, {0, 1, 4, 5}}, {0x40, {0, 1, 6, 7}}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.wrio);
        snes_write_reg(&m, 0x4201, r.wrio);
        joypad_auto_read(&m);
        for (int i = 0; i < 4; i++) {
            const int port = i / 2, line = i % 2;
            // Seat 2 holds $102, bits 1 and 8, which reverse to bits 14 and 7: $4080.
            const uint16_t expect = joypad_reverse16((uint16_t)(0x100 + r.seats[i]));
            EXPECT_EQ(g_joypad.auto_words[port + 2 * line], expect);
            // The automatic read has already used up the sixteen bits, and so has the pass over
            // the other line, so each line gets its own strobe.
            snes_write_reg(&m, 0x4016, 1);
            snes_write_reg(&m, 0x4016, 0);
            EXPECT_EQ(read_serial_bits(port, line, 16), 0x100u + r.seats[i]);
        }
    }
}

TEST_F(JoypadTest, SeventeenthSerialBit)
{
    joypad_set_multitap(0, 1);
    joypad_set_pad(2, 0x0A5);
    snes_write_reg(&m, 0x4201, 0x00);
    snes_write_reg(&m, 0x4016, 1);
    snes_write_reg(&m, 0x4016, 0);
    EXPECT_EQ(read_serial_bits(0, 0, 17), 0x0A5u | 1u << 16) << "seat present";
    // A plain pad on port 2 answers 1 from the 17th read on.
    joypad_set_pad(4, 0x003);
    snes_write_reg(&m, 0x4016, 1);
    snes_write_reg(&m, 0x4016, 0);
    EXPECT_EQ(read_serial_bits(1, 0, 20), 0x003u | 0xFu << 16);
    // Twenty reads leave the count at 16, where it stops.
    EXPECT_EQ(m.serial_count[1], 16);
    EXPECT_EQ(read_serial_bits(1, 1, 1), 0u) << "no data 2 without a multitap";
}

TEST_F(JoypadTest, HeldLatchReadsTheLiveBButton)
{
    snes_write_reg(&m, 0x4016, 1);
    m.port_word[0] = 0x001;
    EXPECT_EQ(joypad_read_serial(&m, 0) & 1, 1);
    m.port_word[0] = 0x000;
    EXPECT_EQ(joypad_read_serial(&m, 0) & 1, 0);
    EXPECT_EQ(g_joypad.serial_bit[0], 0) << "the counter stands while the latch is high";
    // The ports are 0 and 1; the number 2 is answered with a plain 1.
    EXPECT_EQ(joypad_read_serial(&m, 2), 1);
    // On a multitap port the held latch shows data 1 low, data 2 high.
    joypad_set_multitap(0, 1);
    EXPECT_EQ(joypad_read_serial(&m, 0), 0x02);
}

TEST_F(JoypadTest, AutoReadRegisters)
{
    m.port_word[0] = 0x801; // R and B
    m.port_word[1] = 0x100; // A
    // $801 has bits 0 and 11, which reverse to bits 15 and 4: $8010, low byte at $4218.
    EXPECT_EQ(snes_read_reg(&m, 0x4218), 0x10);
    EXPECT_EQ(snes_read_reg(&m, 0x4219), 0x80);
    EXPECT_EQ(snes_read_reg(&m, 0x421A), 0x80);
    EXPECT_EQ(snes_read_reg(&m, 0x421B), 0x00);
    EXPECT_EQ(snes_read_reg(&m, 0x421C), 0x00);
    joypad_set_multitap(1, 1);
    joypad_set_pad(0, 0x801);
    EXPECT_EQ(snes_read_reg(&m, 0x4218), 0x00) << "multitap: nothing before the first auto-read";
    joypad_auto_read(&m);
    EXPECT_EQ(snes_read_reg(&m, 0x4218), 0x10);
    EXPECT_EQ(snes_read_reg(&m, 0x4219), 0x80);
    EXPECT_EQ(g_joypad.serial_bit[0], 16);
    EXPECT_EQ(m.serial_count[0], 16);
}

TEST_F(JoypadTest, MultitapReadSequenceThroughTheBus)
{
    // The usual game sequence: strobe, read the first pair with IOBIT high,
    // drop IOBIT, read the second pair.
    joypad_set_multitap(1, 1);
    for (int seat = 1; seat <= 4; seat++)
        joypad_set_pad(seat, (uint16_t)(1u << seat));
    snes_cpu_write8(&cpu, 0x00, 0x4201, 0x80);
    snes_cpu_write8(&cpu, 0x00, 0x4016, 1);
    snes_cpu_write8(&cpu, 0x00, 0x4016, 0);
    uint32_t d1 = 0, d2 = 0;
    read_port2_words(d1, d2);
    EXPECT_EQ(d1, 1u << 1);
    EXPECT_EQ(d2, 1u << 2);
    snes_cpu_write8(&cpu, 0x00, 0x4201, 0x00);
    // No new strobe: the second pair starts at its first bit although the first pair has been read
    // to its end.
    read_port2_words(d1, d2);
    EXPECT_EQ(d1, 1u << 3);
    EXPECT_EQ(d2, 1u << 4);
    EXPECT_EQ(snes_cpu_read8(&cpu, 0x00, 0x4213), 0x00);
}

TEST_F(JoypadTest, AfterAResetAMultitapPresentsItsFirstPair)
{
    // A game that never writes $4201 reads players 2 and 3 through a
    // multitap on port 2, as WRIO is $FF after a reset.
    joypad_set_multitap(1, 1);
    // A value other than the reset one goes in first, so the $4213 check below proves that the
    // reset put it back.
    snes_cpu_write8(&cpu, 0x00, 0x4201, 0x00);
    snes_machine_reset(&m, 0);
    for (int seat = 1; seat <= 4; seat++)
        joypad_set_pad(seat, (uint16_t)(1u << seat));
    EXPECT_EQ(snes_cpu_read8(&cpu, 0x00, 0x4213), 0xC0);
    snes_cpu_write8(&cpu, 0x00, 0x4016, 1);
    snes_cpu_write8(&cpu, 0x00, 0x4016, 0);
    uint32_t d1 = 0, d2 = 0;
    read_port2_words(d1, d2);
    EXPECT_EQ(d1, 1u << 1);
    EXPECT_EQ(d2, 1u << 2);
}

} // namespace
