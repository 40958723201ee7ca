#include "tools/cpu_vectors/departures.h"

#include <algorithm>
#include <initializer_list>

namespace vendrel::cpu_vectors {

namespace {

bool one_of(uint8_t op, std::initializer_list<uint8_t> ops) {
    return std::find(ops.begin(), ops.end(), op) != ops.end();
}

// Emulation mode with D low byte 0: the chip keeps direct-page addresses
// (and pointer bytes) inside the page; the core never wraps there.
bool dp_wrap_applies(uint8_t op, const uint8_t operand[3], const CpuState &st) {
    if (!st.e) return false;
    const unsigned off = operand[0];
    const unsigned x = st.x & 0xFF, y = st.y & 0xFF;
    const bool indexed_indirect = one_of(op, {0x01, 0x21, 0x41, 0x61, 0x81, 0xA1, 0xC1, 0xE1});
    // With D low byte not 0 the chip still takes the high byte of a (dp,X)
    // pointer from inside the page of its low byte.
    if ((st.d & 0xFF) != 0) return indexed_indirect && ((st.d + off + x) & 0xFF) == 0xFF;
    if (one_of(op, {0x15, 0x16, 0x35, 0x36, 0x55, 0x56, 0x75, 0x76, 0x95, 0xB5, 0xD5, 0xD6, 0xF5, 0xF6, 0x34,
                    0x74, 0x94, 0xB4}))
        return off + x > 0xFF;  // dp,X
    if (one_of(op, {0x96, 0xB6})) return off + y > 0xFF;  // dp,Y
    if (indexed_indirect) return off + x + 1 > 0xFF;  // (dp,X)
    if (one_of(op, {0x12, 0x32, 0x52, 0x72, 0x92, 0xB2, 0xD2, 0xF2, 0x11, 0x31, 0x51, 0x71, 0x91, 0xB1, 0xD1,
                    0xF1}))
        return off + 1 > 0xFF;  // (dp), (dp),Y: pointer high byte
    // [dp], [dp],Y and PEI leave the page on the chip as well.
    return false;
}

// Emulation mode: the core puts S back in page 1 after every byte, also for
// the instructions the chip lets leave the page (PEA, PEI, PER, PHD, PLD,
// PLB, JSL, RTL, JSR (a,X)).
bool stack_page_applies(uint8_t op, const uint8_t *, const CpuState &st) {
    if (!st.e) return false;
    const int low = st.s & 0xFF;
    int pushes = 0, pulls = 0;
    switch (op) {
        case 0xF4: case 0xD4: case 0x62: case 0x0B: case 0xFC: pushes = 2; break;
        case 0x22: pushes = 3; break;
        case 0x2B: pulls = 2; break;
        case 0xAB: pulls = 1; break;
        case 0x6B: pulls = 3; break;
        default: return false;
    }
    return (pushes && low - (pushes - 1) < 0) || (pulls && low + pulls > 0xFF);
}

// TCS and TXS keep all 16 bits in emulation mode; the chip forces S high to $01.
bool transfer_s_applies(uint8_t op, const uint8_t *, const CpuState &st) {
    if (!st.e) return false;
    if (op == 0x1B) return (st.a >> 8) != 0x01;
    if (op == 0x9A) return (st.x >> 8) != 0x01;
    return false;
}

// COP in emulation mode uses the native frame (PB pushed) and $00FFE4.
bool cop_frame_applies(uint8_t op, const uint8_t *, const CpuState &st) { return st.e && op == 0x02; }

// RTI pulls PB in emulation mode too.
bool rti_pb_applies(uint8_t op, const uint8_t *, const CpuState &st) { return st.e && op == 0x40; }

// PEA $C2AE clears Y.
bool pea_c2ae_applies(uint8_t op, const uint8_t operand[3], const CpuState &) {
    return op == 0xF4 && operand[0] == 0xAE && operand[1] == 0xC2;
}

const Departure kDepartures[] = {
    {"dp-no-wrap", "direct page never wraps inside its page in emulation mode", kDiffAll, dp_wrap_applies},
    {"emu-stack-page", "emulation-mode stack stays in page 1 on every push and pull", kDiffAll,
     stack_page_applies},
    {"tcs-txs-16bit", "TCS and TXS keep all 16 bits of S in emulation mode", kDiffS, transfer_s_applies},
    {"native-frames", "interrupt and COP frames and vectors are native whatever E says", kDiffAll,
     cop_frame_applies},
    {"rti-pulls-pb", "RTI pulls PB in emulation mode too", kDiffS | kDiffPb, rti_pb_applies},
    {"pea-c2ae", "PEA $C2AE zeroes Y", kDiffY, pea_c2ae_applies},
};

}  // namespace

const Departure *find_departure(uint8_t opcode, const uint8_t operand[3], const CpuState &before,
                                uint32_t differences) {
    if (!differences) return nullptr;
    for (const Departure &d : kDepartures)
        if ((differences & ~d.allowed) == 0 && d.applies(opcode, operand, before)) return &d;
    return nullptr;
}

const Departure *departures(int &count) {
    count = static_cast<int>(sizeof kDepartures / sizeof kDepartures[0]);
    return kDepartures;
}

}  // namespace vendrel::cpu_vectors
