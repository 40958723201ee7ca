// Where the interpreter core deliberately behaves unlike the real W65C816S.
// A vector case that falls inside one of these and differs only in the
// fields the departure can touch is reported as a departure, not a failure.
// Keep in step with tests/core/cpu/DEPARTURES.md.
#pragma once

#include <cstdint>

namespace vendrel::cpu_vectors {

// Fields of a case that can differ.
enum DiffField : uint32_t {
    kDiffPc = 1u << 0,
    kDiffS = 1u << 1,
    kDiffA = 1u << 2,
    kDiffX = 1u << 3,
    kDiffY = 1u << 4,
    kDiffD = 1u << 5,
    kDiffP = 1u << 6,
    kDiffPb = 1u << 7,
    kDiffDb = 1u << 8,
    kDiffE = 1u << 9,
    kDiffMemory = 1u << 10,  // a listed byte holds another value
    kDiffStray = 1u << 11,   // a write to a byte the vector does not list
    kDiffAll = (1u << 12) - 1,
};

struct CpuState {
    uint16_t pc, s, a, x, y, d;
    uint8_t p, pb, db, e;
};

struct Departure {
    const char *id;
    const char *summary;
    uint32_t allowed;  // DiffField bits the departure can explain
    // Whether the case lies where the departure acts: the opcode, its three
    // operand bytes and the state before the instruction.
    bool (*applies)(uint8_t opcode, const uint8_t operand[3], const CpuState &before);
};

// The departure explaining a case with these differences, or null.
const Departure *find_departure(uint8_t opcode, const uint8_t operand[3], const CpuState &before,
                                uint32_t differences);

// All listed departures, for reports.
const Departure *departures(int &count);

}  // namespace vendrel::cpu_vectors
