// Seats, multitap routing, the serial ports and the automatic read.
#include "core/joypad/joypad.h"

#include <cstddef>
#include <cstring>

#include "core/machine/machine.h"

// The block goes through the state stream as raw bytes, so these sizes and offsets are the save
// format itself; moving a field breaks existing states.
static_assert(sizeof(joypad_state) == JOYPAD_STATE_SIZE, "joypad block is 58 bytes");
static_assert(offsetof(joypad_state, latched) == 28 && offsetof(joypad_state, serial_bit) == 44 &&
                  offsetof(joypad_state, auto_words) == 48 && offsetof(joypad_state, auto_valid) == 56,
              "joypad block layout");

extern "C" {
joypad_state g_joypad;
}

namespace {

// Stands for a data line with nothing behind it. It must be tested before indexing, since -1 would
// reach outside the seat arrays.
constexpr int kNoSeat = -1;

struct seat_pair {
    int data1;
    int data2;
};

bool any_multitap() { return g_joypad.multitap[0] || g_joypad.multitap[1]; }

// Which seats a port's two data lines present, by the multitaps fitted and
// the port's IOBIT line.
seat_pair route(int port)
{
    // Seats are numbered through port 1 first. With a multitap on port 1 alone, IOBIT 1 gives it
    // seats 0 and 1, IOBIT 0 seats 2 and 3, and port 2 becomes seat 4. With one on port 2 alone,
    // port 1 keeps seat 0 and port 2 shows 1 and 2 or 3 and 4.
    const bool tap1 = g_joypad.multitap[0] != 0;
    const bool tap2 = g_joypad.multitap[1] != 0;
    const bool io = g_joypad.iobit[port] != 0;
    if (port == 0) {
        if (!tap1)
            return {0, kNoSeat};
        return io ? seat_pair{0, 1} : seat_pair{2, 3};
    }
    if (!tap2)
        return {tap1 ? 4 : 1, kNoSeat};
    if (!tap1)
        return io ? seat_pair{1, 2} : seat_pair{3, 4};
    return io ? seat_pair{4, 5} : seat_pair{6, 7};
}

// A multitap port whose IOBIT is 0 counts on its second-pair counter.
int active_counter(int port)
{
    // Port 2 with a multitap and IOBIT 0 counts at index 1 * 2 + 1 = 3. Separate counters let
    // software switch pairs partway without losing its place in either.
    const int base = port * 2;
    if (g_joypad.multitap[port] && !g_joypad.iobit[port])
        return base + 1;
    return base;
}

void mark_present_seats()
{
    // Marks are added here and not taken away: going from five seats to two leaves seats 2-4
    // marked until a reset.
    const int count = joypad_seat_count();
    for (int seat = 0; seat < count; seat++)
        g_joypad.seat_present[seat] = 1;
}

void capture(snes_machine *m)
{
    // Without a multitap the machine's port words are the source and replace whatever
    // joypad_set_pad stored for seats 0 and 1.
    if (!any_multitap() && m) {
        g_joypad.pads[0] = (uint16_t)(m->port_word[0] & 0xFFF);
        g_joypad.pads[1] = (uint16_t)(m->port_word[1] & 0xFFF);
    }
    // Serial reads shift from this copy, so a pad changing halfway through a read cannot mix two
    // states. All four counters restart with it.
    std::memcpy(g_joypad.latched, g_joypad.pads, sizeof g_joypad.pads);
    std::memset(g_joypad.serial_bit, 0, sizeof g_joypad.serial_bit);
    if (m) {
        m->serial_word[0] = g_joypad.pads[0];
        m->serial_word[1] = g_joypad.pads[1];
        m->serial_count[0] = m->serial_count[1] = 0;
    }
}

} // namespace

extern "C" {

uint16_t joypad_reverse16(uint16_t word)
{
    // For example 0x0001 becomes 0x8000 and 0x0800 becomes 0x0010; a 12-bit word therefore leaves
    // the low four bits 0.
    uint16_t out = 0;
    for (int bit = 0; bit < 16; bit++)
        if (word & (1u << bit))
            out = (uint16_t)(out | (0x8000u >> bit));
    return out;
}

void joypad_set_pad(int seat, uint16_t word)
{
    if (seat < 0 || seat > 7)
        return;
    g_joypad.pads[seat] = (uint16_t)(word & 0xFFF);
}

void joypad_set_multitap(int port, int on)
{
    if (port < 0 || port > 1)
        return;
    // Reduced to 0 or 1 first, so that any nonzero value compares equal to a multitap already
    // fitted.
    const uint8_t value = on ? 1 : 0;
    if (g_joypad.multitap[port] == value)
        return;
    g_joypad.multitap[port] = value;
    mark_present_seats();
}

int joypad_multitap_enabled(int port)
{
    if (port < 0 || port > 1)
        return 0;
    return g_joypad.multitap[port] ? 1 : 0;
}

int joypad_seat_count(void)
{
    if (g_joypad.multitap[0] && g_joypad.multitap[1])
        return 8;
    return any_multitap() ? 5 : 2;
}

int snes_joypad_seat_count(void) { return joypad_seat_count(); }

void joypad_set_wrio(snes_machine *, uint8_t value)
{
    g_joypad.iobit[0] = (value >> 6) & 1;
    g_joypad.iobit[1] = (value >> 7) & 1;
}

uint8_t joypad_rdio_bits(void)
{
    return (uint8_t)((g_joypad.iobit[0] ? 0x40 : 0) | (g_joypad.iobit[1] ? 0x80 : 0));
}

void joypad_write_latch(snes_machine *m, uint8_t value)
{
    const uint8_t bit = value & 1;
    const uint8_t held = m ? m->serial_latch : 0;
    // Captures on each write of 1 and on the change from 1 to 0, which freezes the pads as they
    // stand when shifting begins. Writing 0 over 0 leaves the counters alone.
    if (bit || bit != held)
        capture(m);
    if (m)
        m->serial_latch = bit;
}

void joypad_auto_read(snes_machine *m)
{
    capture(m);
    for (int port = 0; port < 2; port++) {
        const seat_pair seats = route(port);
        // Port 1 fills words 0 and 2, port 2 fills words 1 and 3, the second of each pair coming
        // from the second data line.
        g_joypad.auto_words[port] = joypad_reverse16(g_joypad.latched[seats.data1]);
        g_joypad.auto_words[port + 2] =
            seats.data2 == kNoSeat ? 0 : joypad_reverse16(g_joypad.latched[seats.data2]);
        // The automatic read has used up the 16 button bits, so the next manual read on this pair
        // continues with the 17th.
        g_joypad.serial_bit[active_counter(port)] = 16;
    }
    if (m)
        m->serial_count[0] = m->serial_count[1] = 16;
    g_joypad.auto_valid = 1;
}

uint8_t joypad_read_auto_regs(snes_machine *m, uint16_t addr)
{
    if (addr < 0x4218 || addr > 0x421F)
        return 0;
    // $421B gives index 1 with the high byte, $421C index 2 with the low byte.
    const int index = (addr - 0x4218) >> 1;
    const bool high = (addr & 1) != 0;
    uint16_t word = 0;
    // Without a multitap the current port words are returned, not the captured ones, and words 2
    // and 3 read 0. With one, the registers read 0 until the first automatic read.
    if (!any_multitap()) {
        if (index < 2 && m)
            word = joypad_reverse16((uint16_t)(m->port_word[index] & 0xFFF));
    } else if (g_joypad.auto_valid) {
        word = g_joypad.auto_words[index];
    }
    return (uint8_t)(high ? word >> 8 : word);
}

uint8_t joypad_read_serial(snes_machine *m, int port)
{
    if (port < 0 || port > 1 || !m)
        return 1;
    const bool tap = g_joypad.multitap[port] != 0;
    const int counter = active_counter(port);
    const unsigned n = g_joypad.serial_bit[counter];
    const seat_pair seats = route(port);
    const int lines[2] = {seats.data1, seats.data2};
    uint8_t result = 0;
    for (int line = 0; line < 2; line++) {
        const int seat = lines[line];
        if (seat == kNoSeat)
            continue;
        unsigned bit;
        // While the latch is high nothing shifts. A multitap port answers 0 on the first line and
        // 1 on the second, so the result is 2; a plain port keeps showing bit 0 of the current
        // word.
        if (m->serial_latch) {
            if (tap)
                bit = line == 0 ? 0 : 1;
            else if (!any_multitap())
                bit = m->port_word[seat] & 1;
            else
                bit = g_joypad.pads[seat] & 1;
        } else if (n < 16) {
            bit = (g_joypad.latched[seat] >> n) & 1;
        } else if (n == 16 && tap) {
            // The 17th bit tells whether the seat is present; after it, and from the 17th on
            // without a multitap, lines read 1.
            bit = g_joypad.seat_present[seat] ? 1 : 0;
        } else {
            bit = 1;
        }
        result = (uint8_t)(result | (bit << line));
    }
    if (!m->serial_latch) {
        // Stops at 255 rather than wrapping to 0, which would present the buttons a second time.
        if (g_joypad.serial_bit[counter] < 255)
            g_joypad.serial_bit[counter]++;
        if (!tap && m->serial_count[port] < 16)
            m->serial_count[port]++;
    }
    return result;
}

void joypad_reset(void)
{
    // The multitaps are fitted hardware and survive the reset; the seat marks are then rebuilt
    // from them.
    const uint8_t tap1 = g_joypad.multitap[0], tap2 = g_joypad.multitap[1];
    std::memset(&g_joypad, 0, sizeof g_joypad);
    g_joypad.multitap[0] = tap1;
    g_joypad.multitap[1] = tap2;
    mark_present_seats();
}

void joypad_serialize(state_stream *stream)
{
    if (stream && stream->transfer)
        stream->transfer(stream, &g_joypad, JOYPAD_STATE_SIZE);
}

} // extern "C"
