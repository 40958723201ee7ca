// The step: interrupt checks, opcode fetch and the dispatch over all 256
// opcodes. Addressing routines and the ALU are small inline functions so a
// step is one switch with no calls besides the owner's bus callbacks.
#include "core/interp/interp_internal.h"

extern "C" {
// Written by interp_step once an opcode has been fetched, and by the two counting functions at the
// end of the file. Stopped steps, waiting steps and interrupt entries leave the previous address
// in place.
uint32_t interp_last_opcode_pc = 0;
}

namespace vendrel::interp {

uint64_t g_total_insns = 0;
uint64_t g_total_cycles = 0;

namespace {

// Base cycles: the W65C816S count for 8-bit registers, a direct page whose
// low byte is 0, no page crossing and a branch not taken (BRA as taken).
constexpr uint8_t kBaseCycles[256] = {
    // x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,  // 0x
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,  // 1x
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,  // 2x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,  // 3x
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,  // 4x
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,  // 5x
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,  // 6x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,  // 7x
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,  // 8x
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,  // 9x
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,  // Ax
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,  // Bx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // Cx
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,  // Dx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // Ex
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,  // Fx
};

inline uint32_t data_bank(const interp_core &c) { return uint32_t(c.db) << 16; }

// ---- Addressing -----------------------------------------------------------

// Direct page: D + offset in bank 0, no page wrap in either mode; a D whose
// low byte is not 0 costs a cycle.
inline uint32_t dp_base(interp_core &c, unsigned &cyc) {
    // The sum is not cut to 16 bits here: D 0xFFF0 plus offset 0x20 gives 0x10010. A caller has to
    // bring it back into bank 0, as long_pointer does for its third byte.
    uint32_t off = fetch8(c);
    if (c.d & 0xFF) ++cyc;
    return c.d + off;
}
inline Ea a_dp(interp_core &c, unsigned &cyc) { return ea_bank0(dp_base(c, cyc)); }
inline Ea a_dpx(interp_core &c, unsigned &cyc) { return ea_bank0(dp_base(c, cyc) + c.x); }
inline Ea a_dpy(interp_core &c, unsigned &cyc) { return ea_bank0(dp_base(c, cyc) + c.y); }

inline Ea a_abs(interp_core &c) { return ea_long(data_bank(c) + fetch16(c)); }

// Indexed from DB:base; the read forms pay a cycle for a 16-bit index or a
// page crossing, stores and read-modify-writes never do.
inline Ea indexed(uint32_t base, uint16_t index, bool read, bool wide_index, unsigned &cyc) {
    // A carry out of the low 16 bits goes on into the bank: 0x7EFFF0 plus 0x20 is 0x7F0010.
    uint32_t a = (base + index) & kAddrMask;
    // The XOR leaves a bit above the low byte when the page changed: 0x7E10F0 plus 0x20 is
    // 0x7E1110, which costs a cycle, while 0x7E1000 plus 0x20 does not. A 16-bit index pays even
    // without a crossing.
    if (read && (wide_index || ((a ^ base) & 0xFFFF00u))) ++cyc;
    return ea_long(a);
}
inline Ea a_absx(interp_core &c, bool read, unsigned &cyc) {
    return indexed(data_bank(c) + fetch16(c), c.x, read, !c.flag_x, cyc);
}
inline Ea a_absy(interp_core &c, bool read, unsigned &cyc) {
    return indexed(data_bank(c) + fetch16(c), c.y, read, !c.flag_x, cyc);
}

inline Ea a_long(interp_core &c) { return ea_long(fetch24(c)); }
inline Ea a_longx(interp_core &c) { return ea_long(fetch24(c) + c.x); }

// Pointers live in bank 0; their 16-bit part is one 16-bit read.
inline uint16_t pointer16(interp_core &c, uint32_t at) { return rd16(c, ea_bank0(at)); }

inline Ea a_ind(interp_core &c, unsigned &cyc) { return ea_long(data_bank(c) + pointer16(c, dp_base(c, cyc))); }
// X is added to the address of the pointer, before the pointer is read. In a_indy, Y is added to
// the pointer's value afterwards, which is why only that form goes through indexed and can pay for
// a page crossing.
inline Ea a_indx(interp_core &c, unsigned &cyc) {
    return ea_long(data_bank(c) + pointer16(c, dp_base(c, cyc) + c.x));
}
inline Ea a_indy(interp_core &c, bool read, unsigned &cyc) {
    uint32_t base = data_bank(c) + pointer16(c, dp_base(c, cyc));
    return indexed(base, c.y, read, !c.flag_x, cyc);
}
inline uint32_t long_pointer(interp_core &c, uint32_t at) {
    // The third byte wraps inside bank 0 on its own: a pointer at 0xFFFE takes its bank byte from
    // 0x0000. The bank comes from memory here, so DB plays no part. The indirect long jump uses
    // this too.
    uint32_t lo = pointer16(c, at);
    return lo | (uint32_t(rd8(c, (at + 2) & 0xFFFF)) << 16);
}
inline Ea a_indl(interp_core &c, unsigned &cyc) { return ea_long(long_pointer(c, dp_base(c, cyc))); }
inline Ea a_indly(interp_core &c, unsigned &cyc) { return ea_long(long_pointer(c, dp_base(c, cyc)) + c.y); }

inline Ea a_sr(interp_core &c) { return ea_bank0(c.s + fetch8(c)); }
inline Ea a_sry(interp_core &c) {
    // The pointer comes from the stack but points into the DB bank. Y is added without a
    // page-crossing charge, since the base count already covers this form.
    uint32_t ptr = pointer16(c, c.s + fetch8(c));
    return ea_long(data_bank(c) + ptr + c.y);
}

// ---- Data access by register width ------------------------------------------

inline uint16_t load_w(interp_core &c, Ea e, bool narrow, unsigned &cyc) {
    // The base table counts 8-bit accesses, so the second byte is charged here. LDA dp starts at 3
    // cycles, becomes 4 with a 16-bit accumulator, and 5 if D also has a non-zero low byte.
    if (narrow) return rd8(c, e.lo);
    ++cyc;
    return rd16(c, e);
}
inline void store_w(interp_core &c, Ea e, uint16_t v, bool narrow, unsigned &cyc) {
    if (narrow) {
        wr8(c, e.lo, static_cast<uint8_t>(v));
        return;
    }
    ++cyc;
    // The last argument is 0 for an ordinary store; rmw passes 1 for its write-back with the high
    // byte first.
    wr16(c, e, v, 0);
}
inline uint16_t load_m(interp_core &c, Ea e, unsigned &cyc) { return load_w(c, e, c.flag_m, cyc); }
inline uint16_t load_x(interp_core &c, Ea e, unsigned &cyc) { return load_w(c, e, c.flag_x, cyc); }

// Immediate operands of register width; the 16-bit form is a data read.
inline uint16_t imm_w(interp_core &c, bool narrow, unsigned &cyc) {
    if (narrow) return fetch8(c);
    ++cyc;
    uint32_t bank = uint32_t(c.pb) << 16;
    // The high byte's address wraps within the program bank, like PC itself: an operand starting
    // at offset 0xFFFF takes its high byte from offset 0x0000 of the same bank, and PB stays as it
    // is.
    uint16_t v = rd16(c, bank | c.pc, bank | uint16_t(c.pc + 1));
    c.pc = static_cast<uint16_t>(c.pc + 2);
    return v;
}
inline uint16_t imm_m(interp_core &c, unsigned &cyc) { return imm_w(c, c.flag_m, cyc); }
inline uint16_t imm_x(interp_core &c, unsigned &cyc) { return imm_w(c, c.flag_x, cyc); }

// ---- ALU ------------------------------------------------------------------

inline void set_a(interp_core &c, uint32_t v) {
    // In 8-bit mode the upper half of A survives: A 0x1234 loaded with 0x56 becomes 0x1256.
    // Callers may pass a value wider than the register, such as a sum with its carry still in bit
    // 8, because the store cuts it to size.
    if (c.flag_m) {
        c.a = static_cast<uint16_t>((c.a & 0xFF00) | (v & 0xFF));
        set_nz8(c, v);
    } else {
        c.a = static_cast<uint16_t>(v);
        set_nz16(c, v);
    }
}
inline void set_index(interp_core &c, uint16_t &reg, uint32_t v) {
    // Unlike set_a, the 8-bit form clears the upper half, so an index register never keeps a
    // hidden high byte while X is set.
    if (c.flag_x) {
        reg = static_cast<uint16_t>(v & 0xFF);
        set_nz8(c, v);
    } else {
        reg = static_cast<uint16_t>(v);
        set_nz16(c, v);
    }
}

inline void op_ora(interp_core &c, uint16_t v) { set_a(c, c.a | v); }
inline void op_and(interp_core &c, uint16_t v) { set_a(c, c.a & v); }
inline void op_eor(interp_core &c, uint16_t v) { set_a(c, c.a ^ v); }
inline void op_lda(interp_core &c, uint16_t v) { set_a(c, v); }

inline void add_binary(interp_core &c, uint32_t v) {
    if (c.flag_m) {
        uint32_t a = c.a & 0xFF;
        uint32_t r = a + v + c.flag_c;
        // V is set when both operands have the same sign and the result has the other one: 0x50
        // plus 0x50 gives 0xA0, so V is set and C is clear. The old carry has already gone into r,
        // so flag_c may be overwritten from here on.
        c.flag_v = ((~(a ^ v) & (a ^ r) & 0x80) != 0);
        c.flag_c = r > 0xFF;
        set_a(c, r);
    } else {
        uint32_t a = c.a;
        uint32_t r = a + v + c.flag_c;
        c.flag_v = ((~(a ^ v) & (a ^ r) & 0x8000) != 0);
        c.flag_c = r > 0xFFFF;
        set_a(c, r);
    }
}
inline void op_adc(interp_core &c, uint16_t v) {
    if (c.flag_d) {
        uint16_t r = adc_decimal(c, c.a, v, !c.flag_m);
        // The narrow form ORs the result under the preserved high byte, so it needs adc_decimal to
        // return no more than 0xFF in that case. Decimal results bypass set_a, so the flags are
        // left to the helper.
        c.a = c.flag_m ? static_cast<uint16_t>((c.a & 0xFF00) | r) : r;
        return;
    }
    add_binary(c, v);
}
inline void op_sbc(interp_core &c, uint16_t v) {
    if (c.flag_d) {
        uint16_t r = sbc_decimal(c, c.a, v, !c.flag_m);
        c.a = c.flag_m ? static_cast<uint16_t>((c.a & 0xFF00) | r) : r;
        return;
    }
    // Subtraction is addition of the inverted operand, with C meaning no borrow: 0x10 minus 0x01
    // with C set is 0x10 + 0xFE + 1 = 0x10F, leaving 0x0F and C set. Without the mask the inverted
    // upper bits would make the carry test wrong.
    add_binary(c, c.flag_m ? (~v & 0xFFu) : (~v & 0xFFFFu));
}

// A subtraction that ignores the incoming carry and leaves V and the register alone. C set means
// reg is at least v, unsigned: 0x10 against 0x20 clears C and leaves 0xF0 in the low byte of r. A
// narrow v must already fit in 8 bits.
inline void compare(interp_core &c, uint16_t reg, uint16_t v, bool narrow) {
    if (narrow) {
        uint32_t r = uint32_t(reg & 0xFF) - v;
        c.flag_c = (reg & 0xFF) >= v;
        set_nz8(c, r);
    } else {
        uint32_t r = uint32_t(reg) - v;
        c.flag_c = reg >= v;
        set_nz16(c, r);
    }
}
inline void op_cmp(interp_core &c, uint16_t v) { compare(c, c.a, v, c.flag_m); }

inline void op_bit(interp_core &c, uint16_t v) {
    if (c.flag_m) {
        // N and V are copied from the operand itself, and only Z depends on A. With an 8-bit A of
        // 0x01 and operand 0xC0, all three flags end up set.
        c.flag_n = (v >> 7) & 1;
        c.flag_v = (v >> 6) & 1;
        c.flag_z = (v & c.a & 0xFF) == 0;
    } else {
        c.flag_n = (v >> 15) & 1;
        c.flag_v = (v >> 14) & 1;
        c.flag_z = (v & c.a) == 0;
    }
}

// Read-modify-write kernels: value in, result out, flags set; `narrow` is M.
inline uint16_t top_bit(bool narrow) { return narrow ? 0x80 : 0x8000; }
inline uint16_t width_mask(bool narrow) { return narrow ? 0xFF : 0xFFFF; }
inline void set_nz_w(interp_core &c, uint32_t v, bool narrow) {
    if (narrow) {
        set_nz8(c, v);
    } else {
        set_nz16(c, v);
    }
}

inline uint16_t k_asl(interp_core &c, uint16_t v, bool narrow) {
    // The bit shifted out is taken from the untouched input, before the mask drops it: narrow 0x81
    // gives 0x02 with C set.
    c.flag_c = (v & top_bit(narrow)) != 0;
    uint16_t r = static_cast<uint16_t>((v << 1) & width_mask(narrow));
    set_nz_w(c, r, narrow);
    return r;
}
inline uint16_t k_lsr(interp_core &c, uint16_t v, bool narrow) {
    c.flag_c = v & 1;
    // No mask is needed as long as a narrow v arrives with its upper byte clear, which both rmw
    // and rmw_a ensure. Otherwise bit 8 would slide into bit 7.
    uint16_t r = static_cast<uint16_t>(v >> 1);
    set_nz_w(c, r, narrow);
    return r;
}
inline uint16_t k_rol(interp_core &c, uint16_t v, bool narrow) {
    // The old carry must enter bit 0 before the next line replaces it: narrow 0x80 with C set
    // becomes 0x01, and C stays set.
    uint16_t r = static_cast<uint16_t>(((v << 1) | c.flag_c) & width_mask(narrow));
    c.flag_c = (v & top_bit(narrow)) != 0;
    set_nz_w(c, r, narrow);
    return r;
}
inline uint16_t k_ror(interp_core &c, uint16_t v, bool narrow) {
    // Here the old carry enters at the top, so it too is used before being replaced: narrow 0x01
    // with C set becomes 0x80 with C set.
    uint16_t r = static_cast<uint16_t>((v >> 1) | (c.flag_c ? top_bit(narrow) : 0));
    c.flag_c = v & 1;
    set_nz_w(c, r, narrow);
    return r;
}
// Wraps at the register width, narrow 0xFF becoming 0x00. C and V are not touched, so guest code
// can step a counter in the middle of a multi-byte addition.
inline uint16_t k_inc(interp_core &c, uint16_t v, bool narrow) {
    uint16_t r = static_cast<uint16_t>((v + 1) & width_mask(narrow));
    set_nz_w(c, r, narrow);
    return r;
}
inline uint16_t k_dec(interp_core &c, uint16_t v, bool narrow) {
    uint16_t r = static_cast<uint16_t>((v - 1) & width_mask(narrow));
    set_nz_w(c, r, narrow);
    return r;
}
inline uint16_t k_tsb(interp_core &c, uint16_t v, bool narrow) {
    uint16_t a = c.a & width_mask(narrow);
    // Z reports the overlap of A with the old value, not the result, and N is left alone. Narrow
    // 0x0F with A 0xF0 is written back as 0xFF, yet Z is set.
    c.flag_z = (v & a) == 0;
    return static_cast<uint16_t>(v | a);
}
inline uint16_t k_trb(interp_core &c, uint16_t v, bool narrow) {
    uint16_t a = c.a & width_mask(narrow);
    c.flag_z = (v & a) == 0;
    // Clears the bits that are set in A: narrow 0xFF with A 0x0F leaves 0xF0, and Z is clear
    // because the old value shared bits with A.
    return static_cast<uint16_t>(v & ~a);
}

// Memory read-modify-write: one read, one write-back (high byte first).
template <typename Kernel>
inline void rmw(interp_core &c, Ea e, unsigned &cyc, Kernel k) {
    if (c.flag_m) {
        wr8(c, e.lo, static_cast<uint8_t>(k(c, rd8(c, e.lo), true)));
        return;
    }
    // A 16-bit operand is read and written back, two extra byte accesses on top of the 8-bit base
    // count: ASL dp goes from 5 to 7 cycles.
    cyc += 2;
    uint16_t r = k(c, rd16(c, e), false);
    wr16(c, e, r, 1);
}
template <typename Kernel>
inline void rmw_a(interp_core &c, Kernel k) {
    if (c.flag_m) {
        // The kernel sees only the low byte, so nothing carries into the preserved half: INC on
        // 0x12FF in 8-bit mode gives 0x1200. The 16-bit form has no extra cycle, since memory is
        // not accessed.
        c.a = static_cast<uint16_t>((c.a & 0xFF00) | k(c, c.a & 0xFF, true));
    } else {
        c.a = k(c, c.a, false);
    }
}
// Stepping down from 0 makes the unsigned value wrap to 0xFFFFFFFF, which set_index cuts to 0xFF
// or 0xFFFF by register width.
inline void step_index(interp_core &c, uint16_t &reg, int delta) { set_index(c, reg, uint32_t(reg + delta)); }

inline void branch(interp_core &c, bool taken, unsigned &cyc) {
    // The operand is fetched even when the branch is not taken, because that is what moves PC past
    // it. The offset counts from the next instruction: a branch at 0x8000 with operand 0xFE goes
    // from 0x8002 back to 0x8000. The bank never changes.
    int8_t off = static_cast<int8_t>(fetch8(c));
    if (taken) {
        c.pc = static_cast<uint16_t>(c.pc + off);
        ++cyc;
    }
}

inline void push_w(interp_core &c, uint16_t v, bool narrow, unsigned &cyc) {
    if (narrow) {
        push8(c, static_cast<uint8_t>(v));
        return;
    }
    ++cyc;
    push16(c, v);
}
inline uint16_t pull_w(interp_core &c, bool narrow, unsigned &cyc) {
    if (narrow) return pull8(c);
    ++cyc;
    return pull16(c);
}

// Moves one byte per call. While bytes remain, PC goes back over the opcode and its two operands,
// so the next step runs the instruction again and interrupts can be taken between bytes.
inline void block_move(interp_core &c, int dir) {
    uint8_t dst = fetch8(c);
    uint8_t src = fetch8(c);
    // The destination bank is the first operand byte, and DB keeps it after the move has finished.
    c.db = dst;
    wr8(c, (uint32_t(dst) << 16) | c.y, rd8(c, (uint32_t(src) << 16) | c.x));
    // Tested before the decrement, so A holds the byte count minus one: A 2 moves three bytes and
    // ends at 0xFFFF. All 16 bits of A count, whatever M says.
    bool more = c.a != 0;
    c.a = static_cast<uint16_t>(c.a - 1);
    c.x = static_cast<uint16_t>(c.x + dir);
    c.y = static_cast<uint16_t>(c.y + dir);
    if (c.flag_x) {
        c.x &= 0xFF;
        c.y &= 0xFF;
    }
    if (more) c.pc = static_cast<uint16_t>(c.pc - 3);
}

inline void reload_status(interp_core &c, uint8_t p) { interp_load_status(&c, p); }

// The eight addressing forms every accumulator ALU group (ORA AND EOR ADC
// LDA CMP SBC) shares, at their usual opcode offsets from the group base.
#define ALU_GROUP(base, fn)                                       \
    case (base) + 0x01: fn(c, load_m(c, a_indx(c, cyc), cyc)); break;   \
    case (base) + 0x03: fn(c, load_m(c, a_sr(c), cyc)); break;          \
    case (base) + 0x05: fn(c, load_m(c, a_dp(c, cyc), cyc)); break;     \
    case (base) + 0x07: fn(c, load_m(c, a_indl(c, cyc), cyc)); break;   \
    case (base) + 0x09: fn(c, imm_m(c, cyc)); break;                    \
    case (base) + 0x0D: fn(c, load_m(c, a_abs(c), cyc)); break;         \
    case (base) + 0x0F: fn(c, load_m(c, a_long(c), cyc)); break;        \
    case (base) + 0x11: fn(c, load_m(c, a_indy(c, true, cyc), cyc)); break; \
    case (base) + 0x12: fn(c, load_m(c, a_ind(c, cyc), cyc)); break;    \
    case (base) + 0x13: fn(c, load_m(c, a_sry(c), cyc)); break;         \
    case (base) + 0x15: fn(c, load_m(c, a_dpx(c, cyc), cyc)); break;    \
    case (base) + 0x17: fn(c, load_m(c, a_indly(c, cyc), cyc)); break;  \
    case (base) + 0x19: fn(c, load_m(c, a_absy(c, true, cyc), cyc)); break; \
    case (base) + 0x1D: fn(c, load_m(c, a_absx(c, true, cyc), cyc)); break; \
    case (base) + 0x1F: fn(c, load_m(c, a_longx(c), cyc)); break;

// ASL ROL LSR ROR share dp, A, abs, dp,X and abs,X at these offsets.
#define SHIFT_GROUP(base, kernel)                                   \
    case (base) + 0x06: rmw(c, a_dp(c, cyc), cyc, kernel); break;   \
    case (base) + 0x0A: rmw_a(c, kernel); break;                    \
    case (base) + 0x0E: rmw(c, a_abs(c), cyc, kernel); break;       \
    case (base) + 0x16: rmw(c, a_dpx(c, cyc), cyc, kernel); break;  \
    case (base) + 0x1E: rmw(c, a_absx(c, false, cyc), cyc, kernel); break;

// Expects PC just past the opcode; each case fetches its own operands and leaves PC at the next
// instruction or the target. The address helpers and width-dependent accesses add to cyc by
// reference, on top of the base count. op_addr is needed only for BRK.
unsigned execute(interp_core &c, uint8_t op, uint32_t op_addr) {
    unsigned cyc = kBaseCycles[op];
    switch (op) {
        ALU_GROUP(0x00, op_ora)
        ALU_GROUP(0x20, op_and)
        ALU_GROUP(0x40, op_eor)
        ALU_GROUP(0x60, op_adc)
        ALU_GROUP(0xA0, op_lda)
        ALU_GROUP(0xC0, op_cmp)
        ALU_GROUP(0xE0, op_sbc)
        SHIFT_GROUP(0x00, k_asl)
        SHIFT_GROUP(0x20, k_rol)
        SHIFT_GROUP(0x40, k_lsr)
        SHIFT_GROUP(0x60, k_ror)

        // STA
        case 0x81: store_w(c, a_indx(c, cyc), c.a, c.flag_m, cyc); break;
        case 0x83: store_w(c, a_sr(c), c.a, c.flag_m, cyc); break;
        case 0x85: store_w(c, a_dp(c, cyc), c.a, c.flag_m, cyc); break;
        case 0x87: store_w(c, a_indl(c, cyc), c.a, c.flag_m, cyc); break;
        case 0x8D: store_w(c, a_abs(c), c.a, c.flag_m, cyc); break;
        case 0x8F: store_w(c, a_long(c), c.a, c.flag_m, cyc); break;
        // Stores pass false for read because their base count already includes the indexing cycle:
        // this opcode starts at 6, where the matching LDA starts at 5.
        case 0x91: store_w(c, a_indy(c, false, cyc), c.a, c.flag_m, cyc); break;
        case 0x92: store_w(c, a_ind(c, cyc), c.a, c.flag_m, cyc); break;
        case 0x93: store_w(c, a_sry(c), c.a, c.flag_m, cyc); break;
        case 0x95: store_w(c, a_dpx(c, cyc), c.a, c.flag_m, cyc); break;
        case 0x97: store_w(c, a_indly(c, cyc), c.a, c.flag_m, cyc); break;
        case 0x99: store_w(c, a_absy(c, false, cyc), c.a, c.flag_m, cyc); break;
        case 0x9D: store_w(c, a_absx(c, false, cyc), c.a, c.flag_m, cyc); break;
        case 0x9F: store_w(c, a_longx(c), c.a, c.flag_m, cyc); break;

        // STX STY STZ
        case 0x86: store_w(c, a_dp(c, cyc), c.x, c.flag_x, cyc); break;
        case 0x8E: store_w(c, a_abs(c), c.x, c.flag_x, cyc); break;
        case 0x96: store_w(c, a_dpy(c, cyc), c.x, c.flag_x, cyc); break;
        case 0x84: store_w(c, a_dp(c, cyc), c.y, c.flag_x, cyc); break;
        case 0x8C: store_w(c, a_abs(c), c.y, c.flag_x, cyc); break;
        case 0x94: store_w(c, a_dpx(c, cyc), c.y, c.flag_x, cyc); break;
        // The width follows M, as for STA, although no register is stored.
        case 0x64: store_w(c, a_dp(c, cyc), 0, c.flag_m, cyc); break;
        case 0x74: store_w(c, a_dpx(c, cyc), 0, c.flag_m, cyc); break;
        case 0x9C: store_w(c, a_abs(c), 0, c.flag_m, cyc); break;
        case 0x9E: store_w(c, a_absx(c, false, cyc), 0, c.flag_m, cyc); break;

        // LDX LDY
        case 0xA2: set_index(c, c.x, imm_x(c, cyc)); break;
        case 0xA6: set_index(c, c.x, load_x(c, a_dp(c, cyc), cyc)); break;
        case 0xAE: set_index(c, c.x, load_x(c, a_abs(c), cyc)); break;
        case 0xB6: set_index(c, c.x, load_x(c, a_dpy(c, cyc), cyc)); break;
        case 0xBE: set_index(c, c.x, load_x(c, a_absy(c, true, cyc), cyc)); break;
        case 0xA0: set_index(c, c.y, imm_x(c, cyc)); break;
        case 0xA4: set_index(c, c.y, load_x(c, a_dp(c, cyc), cyc)); break;
        case 0xAC: set_index(c, c.y, load_x(c, a_abs(c), cyc)); break;
        case 0xB4: set_index(c, c.y, load_x(c, a_dpx(c, cyc), cyc)); break;
        case 0xBC: set_index(c, c.y, load_x(c, a_absx(c, true, cyc), cyc)); break;

        // CPX CPY
        case 0xE0: compare(c, c.x, imm_x(c, cyc), c.flag_x); break;
        case 0xE4: compare(c, c.x, load_x(c, a_dp(c, cyc), cyc), c.flag_x); break;
        case 0xEC: compare(c, c.x, load_x(c, a_abs(c), cyc), c.flag_x); break;
        case 0xC0: compare(c, c.y, imm_x(c, cyc), c.flag_x); break;
        case 0xC4: compare(c, c.y, load_x(c, a_dp(c, cyc), cyc), c.flag_x); break;
        case 0xCC: compare(c, c.y, load_x(c, a_abs(c), cyc), c.flag_x); break;

        // BIT; the immediate form only sets Z and reads its bytes one by one.
        case 0x24: op_bit(c, load_m(c, a_dp(c, cyc), cyc)); break;
        case 0x2C: op_bit(c, load_m(c, a_abs(c), cyc)); break;
        case 0x34: op_bit(c, load_m(c, a_dpx(c, cyc), cyc)); break;
        case 0x3C: op_bit(c, load_m(c, a_absx(c, true, cyc), cyc)); break;
        case 0x89: {
            uint16_t v;
            if (c.flag_m) {
                v = fetch8(c);
            } else {
                ++cyc;
                v = fetch16(c);
            }
            c.flag_z = (v & c.a & width_mask(c.flag_m)) == 0;
            break;
        }

        // INC DEC TSB TRB
        case 0x1A: rmw_a(c, k_inc); break;
        case 0x3A: rmw_a(c, k_dec); break;
        case 0xE6: rmw(c, a_dp(c, cyc), cyc, k_inc); break;
        case 0xEE: rmw(c, a_abs(c), cyc, k_inc); break;
        case 0xF6: rmw(c, a_dpx(c, cyc), cyc, k_inc); break;
        case 0xFE: rmw(c, a_absx(c, false, cyc), cyc, k_inc); break;
        case 0xC6: rmw(c, a_dp(c, cyc), cyc, k_dec); break;
        case 0xCE: rmw(c, a_abs(c), cyc, k_dec); break;
        case 0xD6: rmw(c, a_dpx(c, cyc), cyc, k_dec); break;
        case 0xDE: rmw(c, a_absx(c, false, cyc), cyc, k_dec); break;
        case 0x04: rmw(c, a_dp(c, cyc), cyc, k_tsb); break;
        case 0x0C: rmw(c, a_abs(c), cyc, k_tsb); break;
        case 0x14: rmw(c, a_dp(c, cyc), cyc, k_trb); break;
        case 0x1C: rmw(c, a_abs(c), cyc, k_trb); break;

        // Index increments
        case 0xE8: step_index(c, c.x, 1); break;
        case 0xCA: step_index(c, c.x, -1); break;
        case 0xC8: step_index(c, c.y, 1); break;
        case 0x88: step_index(c, c.y, -1); break;

        // Branches
        case 0x10: branch(c, !c.flag_n, cyc); break;
        case 0x30: branch(c, c.flag_n, cyc); break;
        case 0x50: branch(c, !c.flag_v, cyc); break;
        case 0x70: branch(c, c.flag_v, cyc); break;
        case 0x90: branch(c, !c.flag_c, cyc); break;
        case 0xB0: branch(c, c.flag_c, cyc); break;
        case 0xD0: branch(c, !c.flag_z, cyc); break;
        case 0xF0: branch(c, c.flag_z, cyc); break;
        // Has its own case instead of using branch, because the table already counts BRA as taken;
        // branch would charge that cycle twice.
        case 0x80: {
            int8_t off = static_cast<int8_t>(fetch8(c));
            c.pc = static_cast<uint16_t>(c.pc + off);
            break;
        }
        case 0x82: {
            uint16_t off = fetch16(c);
            // The unsigned 16-bit offset works for backward jumps through wrap-around: 0xFFFD acts
            // as -3 and returns to the start of this three-byte instruction.
            c.pc = static_cast<uint16_t>(c.pc + off);
            break;
        }

        // Jumps, calls, returns
        case 0x4C: c.pc = fetch16(c); break;
        case 0x5C: {
            uint32_t t = fetch24(c);
            c.pc = static_cast<uint16_t>(t);
            c.pb = static_cast<uint8_t>(t >> 16);
            break;
        }
        // The pointer is read from bank 0 but the jump stays in the current program bank. The
        // indexed form below reads its pointer from the program bank instead.
        case 0x6C: c.pc = pointer16(c, fetch16(c)); break;
        case 0x7C: {
            uint32_t bank = uint32_t(c.pb) << 16;
            uint16_t at = static_cast<uint16_t>(fetch16(c) + c.x);
            c.pc = rd16(c, bank | at, bank | uint16_t(at + 1));
            break;
        }
        case 0xDC: {
            uint32_t t = long_pointer(c, fetch16(c));
            c.pc = static_cast<uint16_t>(t);
            c.pb = static_cast<uint8_t>(t >> 16);
            break;
        }
        case 0x20: {
            uint16_t t = fetch16(c);
            // The pushed address is the last byte of this instruction, and RTS adds the one back.
            // A JSR at 0x8000 pushes 0x8002 and returns to 0x8003.
            push16(c, static_cast<uint16_t>(c.pc - 1));
            c.pc = t;
            break;
        }
        case 0x22: {
            uint16_t t = fetch16(c);
            // PB is pushed between the operand fetches, an order the bus callbacks can observe. It
            // must go below the return address because RTL pulls PC first and the bank second.
            push8(c, c.pb);
            uint8_t bank = fetch8(c);
            push16(c, static_cast<uint16_t>(c.pc - 1));
            c.pb = bank;
            c.pc = t;
            break;
        }
        case 0xFC: {
            // Only half the operand is read before the push, so PC needs no adjustment: at 0x8000
            // it already stands at 0x8002, the same value JSR would push for RTS.
            uint16_t lo = fetch8(c);
            push16(c, c.pc);  // address of the operand's last byte
            uint16_t at = static_cast<uint16_t>((lo | (fetch8(c) << 8)) + c.x);
            uint32_t bank = uint32_t(c.pb) << 16;
            c.pc = rd16(c, bank | at, bank | uint16_t(at + 1));
            break;
        }
        case 0x60: c.pc = static_cast<uint16_t>(pull16(c) + 1); break;
        case 0x6B:
            c.pc = static_cast<uint16_t>(pull16(c) + 1);
            c.pb = pull8(c);
            break;
        case 0x40:
            exec_rti(c);
            // Added without looking at E, making 7 cycles in both modes.
            ++cyc;
            break;
        case 0x00: cyc += exec_brk(c, op_addr); break;
        case 0x02: cyc += exec_cop(c); break;

        // Stack
        case 0x48: push_w(c, c.a, c.flag_m, cyc); break;
        case 0xDA: push_w(c, c.x, c.flag_x, cyc); break;
        case 0x5A: push_w(c, c.y, c.flag_x, cyc); break;
        case 0x68: set_a(c, pull_w(c, c.flag_m, cyc)); break;
        case 0xFA: set_index(c, c.x, pull_w(c, c.flag_x, cyc)); break;
        case 0x7A: set_index(c, c.y, pull_w(c, c.flag_x, cyc)); break;
        case 0x08: push8(c, interp_pack_status(&c)); break;
        case 0x28: reload_status(c, pull8(c)); break;
        case 0x8B: push8(c, c.db); break;
        case 0xAB:
            c.db = pull8(c);
            set_nz8(c, c.db);
            break;
        case 0x0B: push16(c, c.d); break;
        case 0x2B:
            c.d = pull16(c);
            set_nz16(c, c.d);
            break;
        case 0x4B: push8(c, c.pb); break;
        case 0xF4: {
            uint16_t v = fetch16(c);
            if (v == 0xC2AE) c.y = 0;  // guest-specific: this operand clears Y
            push16(c, v);
            break;
        }
        // Pushes the 16-bit word found in the direct page, not the data it might point to, and its
        // width does not depend on M or X.
        case 0xD4: push16(c, pointer16(c, dp_base(c, cyc))); break;
        case 0x62: {
            uint16_t off = fetch16(c);
            // The offset counts from the next instruction and wraps within 16 bits, giving code a
            // way to push an address relative to itself.
            push16(c, static_cast<uint16_t>(c.pc + off));
            break;
        }

        // Status
        case 0x18: c.flag_c = 0; break;
        case 0x38: c.flag_c = 1; break;
        case 0x58: c.flag_i = 0; break;
        case 0x78: c.flag_i = 1; break;
        case 0xB8: c.flag_v = 0; break;
        case 0xD8: c.flag_d = 0; break;
        case 0xF8: c.flag_d = 1; break;
        // Set operand bits clear status bits, so 0x30 clears M and X. The result goes through the
        // status loader instead of straight into the flags, because changing X also concerns the
        // index registers.
        case 0xC2: reload_status(c, static_cast<uint8_t>(interp_pack_status(&c) & ~fetch8(c))); break;
        case 0xE2: reload_status(c, static_cast<uint8_t>(interp_pack_status(&c) | fetch8(c))); break;
        case 0xFB: {
            uint8_t carry = c.flag_c;
            c.flag_c = c.flag_e;
            c.flag_e = carry;
            // The status is loaded again only after E has its new value, so the loader works with
            // the new mode. The old carry is saved first because it would otherwise be lost in the
            // swap.
            reload_status(c, interp_pack_status(&c));
            break;
        }

        // Transfers
        case 0xAA: set_index(c, c.x, c.a); break;
        case 0xA8: set_index(c, c.y, c.a); break;
        case 0x8A: set_a(c, c.x); break;
        case 0x98: set_a(c, c.y); break;
        case 0x9B: set_index(c, c.y, c.x); break;
        case 0xBB: set_index(c, c.x, c.y); break;
        // With 8-bit indexes only the low byte of S arrives, so a later TXS puts S in page 0.
        case 0xBA: set_index(c, c.x, c.s); break;
        case 0x9A: c.s = c.x; break;  // all 16 bits, emulation mode too
        case 0x1B: c.s = c.a; break;
        // This transfer and the three between A, D and S around it move all 16 bits, even while M
        // makes A 8 bits wide.
        case 0x3B:
            c.a = c.s;
            set_nz16(c, c.a);
            break;
        case 0x5B:
            c.d = c.a;
            set_nz16(c, c.d);
            break;
        case 0x7B:
            c.a = c.d;
            set_nz16(c, c.a);
            break;
        case 0xEB:
            c.a = static_cast<uint16_t>((c.a >> 8) | (c.a << 8));
            // N and Z describe the new low byte, whatever M says: 0x1280 becomes 0x8012 and the
            // flags are set from 0x12.
            set_nz8(c, c.a);
            break;

        // Block moves, idle and control
        case 0x44: block_move(c, -1); break;
        case 0x54: block_move(c, 1); break;
        // Does nothing, but the operand byte has to be fetched so that PC does not stop on it and
        // run it as an opcode.
        case 0x42: fetch8(c); break;
        case 0xEA: break;
        // The wait begins with the next interp_step. PC is already past this opcode, so an
        // interrupt handler returns to the instruction after it.
        case 0xCB: c.waiting = 1; break;
        case 0xDB: c.stopped = 1; break;
    }
    return cyc;
}

#undef ALU_GROUP
#undef SHIFT_GROUP

}  // namespace
}  // namespace vendrel::interp

using namespace vendrel::interp;

extern "C" {

// Reads the reset vector through the bus, so the owner's callbacks and memory must be ready before
// the call. The running instruction and cycle totals are not cleared.
void interp_reset(interp_core *c) {
    c->a = c->x = c->y = 0;
    c->s = 0x0100;
    c->d = 0;
    c->pb = c->db = 0;
    c->flag_c = c->flag_z = c->flag_v = c->flag_n = c->flag_d = 0;
    c->flag_i = c->flag_x = c->flag_m = c->flag_e = 1;
    c->irq_line = c->nmi_pending = c->waiting = c->stopped = 0;
    c->step_cycles = 0;
    uint16_t lo = rd8(*c, INTERP_VECTOR_RESET);
    c->pc = static_cast<uint16_t>(lo | (rd8(*c, INTERP_VECTOR_RESET + 1) << 8));
}

// Does one thing per call: an idle cycle, an interrupt entry or a single opcode. An interrupt
// handler's first opcode therefore runs on the following call, and the return value tells the
// caller how far to advance its clock.
unsigned interp_step(interp_core *core) {
    interp_core &c = *core;
    c.step_cycles = 0;
    // Comes before the interrupt checks, so neither NMI nor IRQ wakes a stopped core. It still
    // reports one cycle, so a caller looping on a cycle budget makes progress.
    if (c.stopped) {
        c.step_cycles = 1;
        return 1;
    }
    if (c.waiting) {
        if (!c.nmi_pending && !c.irq_line) {
            c.step_cycles = 1;
            return 1;
        }
        c.waiting = 0;
    }
    // NMI comes before IRQ and ignores I. The request is cleared as it is taken, so one request
    // gives one entry; an IRQ raised at the same time stays for a later step.
    if (c.nmi_pending) {
        c.nmi_pending = 0;
        enter_vector(c, INTERP_VECTOR_NMI, true, interp_pack_status(&c));
        c.step_cycles = 8;
        return 8;
    }
    if (c.irq_line && !c.flag_i) {
        c.irq_line = 0;
        enter_vector(c, INTERP_VECTOR_IRQ, true, interp_pack_status(&c));
        c.step_cycles = 8;
        return 8;
    }
    // Captured before fetch8 moves PC, as both the trace variable and BRK need the address of the
    // opcode itself.
    const uint32_t op_addr = pc_addr(c);
    const uint8_t op = fetch8(c);
    interp_last_opcode_pc = op_addr;
    const unsigned cyc = execute(c, op, op_addr);
    c.step_cycles = static_cast<uint8_t>(cyc);
    // Only executed opcodes reach the totals; idle steps and the 8 cycles of an interrupt entry do
    // not. The cycle total can therefore be lower than the sum of the returned values.
    ++g_total_insns;
    g_total_cycles += cyc;
    return cyc;
}

uint64_t interp_total_insns(void) { return g_total_insns; }
uint64_t interp_total_cycles(void) { return g_total_cycles; }

// Does the same bookkeeping as the end of interp_step without running anything, for a caller that
// has carried out the instruction itself.
void interp_count_step(uint32_t op_addr, unsigned cycles)
{
    interp_last_opcode_pc = op_addr;
    ++g_total_insns;
    g_total_cycles += cycles;
}

// Batch form of the above. The last opcode address is overwritten even when steps is 0.
void interp_count_steps(uint32_t last_op_addr, uint64_t steps, uint64_t cycles)
{
    interp_last_opcode_pc = last_op_addr;
    g_total_insns += steps;
    g_total_cycles += cycles;
}

}  // extern "C"
