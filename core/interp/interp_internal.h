// Bus, stack and flag helpers shared by the interpreter core's source files.
// Everything on the step path is inline so the dispatch switch stays one
// function with no calls besides the owner's callbacks.
#pragma once

#include "core/interp/interp_core.h"

namespace vendrel::interp {

constexpr uint32_t kAddrMask = 0xFFFFFFu;

// An effective address and the wrap of its high byte: bank-0 modes (direct
// page, stack relative) wrap at $FFFF, everything else at $FFFFFF.
struct Ea {
    uint32_t lo;
    uint32_t mask;
    uint32_t hi() const { return (lo + 1) & mask; }
};

inline Ea ea_long(uint32_t a) { return {a & kAddrMask, kAddrMask}; }
inline Ea ea_bank0(uint32_t a) { return {a & 0xFFFFu, 0xFFFFu}; }

inline uint8_t rd8(interp_core &c, uint32_t a) { return c.read8(c.ctx, a); }
inline void wr8(interp_core &c, uint32_t a, uint8_t v) { c.write8(c.ctx, a, v); }

inline uint16_t rd16(interp_core &c, uint32_t lo, uint32_t hi) {
    if (c.read16) {
        uint16_t v;
        if (c.read16(c.ctx, lo, hi, &v)) return v;
    }
    uint16_t v = rd8(c, lo);
    return static_cast<uint16_t>(v | (rd8(c, hi) << 8));
}
inline uint16_t rd16(interp_core &c, Ea e) { return rd16(c, e.lo, e.hi()); }

// Stores write low then high; read-modify-write write-backs high then low.
inline void wr16(interp_core &c, Ea e, uint16_t v, uint8_t rmw) {
    uint32_t hi = e.hi();
    if (c.write16 && c.write16(c.ctx, e.lo, hi, v, rmw)) return;
    if (rmw) {
        wr8(c, hi, static_cast<uint8_t>(v >> 8));
        wr8(c, e.lo, static_cast<uint8_t>(v));
    } else {
        wr8(c, e.lo, static_cast<uint8_t>(v));
        wr8(c, hi, static_cast<uint8_t>(v >> 8));
    }
}

inline uint32_t pc_addr(const interp_core &c) { return (uint32_t(c.pb) << 16) | c.pc; }

inline uint8_t fetch8(interp_core &c) {
    uint8_t v = rd8(c, pc_addr(c));
    c.pc = static_cast<uint16_t>(c.pc + 1);
    return v;
}
inline uint16_t fetch16(interp_core &c) {
    uint16_t lo = fetch8(c);
    return static_cast<uint16_t>(lo | (fetch8(c) << 8));
}
inline uint32_t fetch24(interp_core &c) {
    uint32_t lo = fetch16(c);
    return lo | (uint32_t(fetch8(c)) << 16);
}

// Stack: bank 0; in emulation mode S is put back in page 1 after every
// single-byte move, whichever instruction moves it.
inline void push8(interp_core &c, uint8_t v) {
    wr8(c, c.s, v);
    c.s = static_cast<uint16_t>(c.s - 1);
    if (c.flag_e) c.s = static_cast<uint16_t>(0x100 | (c.s & 0xFF));
}
inline uint8_t pull8(interp_core &c) {
    c.s = static_cast<uint16_t>(c.s + 1);
    if (c.flag_e) c.s = static_cast<uint16_t>(0x100 | (c.s & 0xFF));
    return rd8(c, c.s);
}
inline void push16(interp_core &c, uint16_t v) {
    push8(c, static_cast<uint8_t>(v >> 8));
    push8(c, static_cast<uint8_t>(v));
}
inline uint16_t pull16(interp_core &c) {
    uint16_t lo = pull8(c);
    return static_cast<uint16_t>(lo | (pull8(c) << 8));
}

inline void set_nz8(interp_core &c, uint32_t v) {
    c.flag_n = (v >> 7) & 1;
    c.flag_z = (v & 0xFF) == 0;
}
inline void set_nz16(interp_core &c, uint32_t v) {
    c.flag_n = (v >> 15) & 1;
    c.flag_z = (v & 0xFFFF) == 0;
}

// Interrupt-style entry used by NMI, IRQ, BRK and COP.
void enter_vector(interp_core &c, uint16_t vector, bool push_pb, uint8_t status);

// Decimal-mode arithmetic (D = 1); the binary forms are inline in the step.
uint16_t adc_decimal(interp_core &c, uint16_t acc, uint16_t operand, bool wide);
uint16_t sbc_decimal(interp_core &c, uint16_t acc, uint16_t operand, bool wide);

// BRK and COP including their signature byte; return the extra cycles.
unsigned exec_brk(interp_core &c, uint32_t opcode_addr);
unsigned exec_cop(interp_core &c);
void exec_rti(interp_core &c);

// Process-wide totals, kept beside the dispatch.
extern uint64_t g_total_insns;
extern uint64_t g_total_cycles;

}  // namespace vendrel::interp
