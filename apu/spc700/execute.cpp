// The SPC700 instruction set. Each instruction performs its bus accesses in
// the hardware's order (operand fetches, data reads, the dummy read of a
// store's target, writes); idle cycles make no access.
#include "apu/spc700/bus.h"

namespace {

using spc::read;
using spc::write;

// Each operand byte goes through read(), so it counts as an access; PC wraps at 16 bits.
inline uint8_t fetch(spc700_state *s) { return read(s, s->PC++); }

// Low byte first. The separate statement fixes the order of the two fetches.
inline uint16_t fetch16(spc700_state *s)
{
    uint8_t lo = fetch(s);
    return static_cast<uint16_t>(lo | (fetch(s) << 8));
}

// P selects page 0 or 1, and the offset wraps inside that page: 0xFF + 1 gives offset 0x00, not
// the next page.
inline uint16_t dp(const spc700_state *s, unsigned offset)
{
    return static_cast<uint16_t>((s->P ? 0x100 : 0) | (offset & 0xFF));
}

inline void nz(spc700_state *s, uint8_t v)
{
    s->N = v >> 7;
    s->Z = v == 0;
}

inline void nz16(spc700_state *s, uint16_t v)
{
    s->N = v >> 15;
    s->Z = v == 0;
}

// V is set when both inputs have the same sign and the result has the other; H is the carry out of
// bit 3. For example 0x7F + 0x01 gives 0x80 with V and H set and C clear. C must be 0 or 1 on
// entry.
inline uint8_t adc(spc700_state *s, uint8_t a, uint8_t b)
{
    unsigned r = a + b + s->C;
    s->V = ((~(a ^ b) & (a ^ r)) >> 7) & 1;
    s->H = ((a ^ b ^ r) >> 4) & 1;
    s->C = r > 0xFF;
    uint8_t out = static_cast<uint8_t>(r);
    nz(s, out);
    return out;
}

// Subtracts by adding the complement, so C set means no borrow: 5 - 3 with C set is 5 + 0xFC + 1 =
// 0x102, giving 2 with C still set.
inline uint8_t sbc(spc700_state *s, uint8_t a, uint8_t b) { return adc(s, a, static_cast<uint8_t>(~b)); }

// Unlike sbc(), it takes no carry in and leaves V and H alone. C is set when a >= b.
inline void cmp(spc700_state *s, uint8_t a, uint8_t b)
{
    int r = a - b;
    s->C = r >= 0;
    nz(s, static_cast<uint8_t>(r));
}

// ALU group index: 0 OR, 1 AND, 2 EOR, 3 CMP, 4 ADC, 5 SBC.
inline uint8_t alu(spc700_state *s, int op, uint8_t a, uint8_t b)
{
    switch (op) {
    case 0: a |= b; nz(s, a); return a;
    case 1: a &= b; nz(s, a); return a;
    case 2: a ^= b; nz(s, a); return a;
    // Hands back the left operand unchanged, so callers can assign the result to A for a compare
    // too.
    case 3: cmp(s, a, b); return a;
    case 4: return adc(s, a, b);
    default: return sbc(s, a, b);
    }
}

// Read-modify-write group: 0 ASL, 1 ROL, 2 LSR, 3 ROR, 4 DEC, 5 INC.
inline uint8_t rmw(spc700_state *s, int op, uint8_t v)
{
    uint8_t c;
    switch (op) {
    case 0: s->C = v >> 7; v = static_cast<uint8_t>(v << 1); break;
    // The old carry is kept aside first, because C is overwritten before the rotated value is
    // built.
    case 1: c = s->C; s->C = v >> 7; v = static_cast<uint8_t>((v << 1) | c); break;
    case 2: s->C = v & 1; v >>= 1; break;
    case 3: c = s->C; s->C = v & 1; v = static_cast<uint8_t>((v >> 1) | (c << 7)); break;
    // DEC and INC change N and Z but not C, which lets a loop count while carrying.
    case 4: v--; break;
    default: v++; break;
    }
    nz(s, v);
    return v;
}

// The stack lives in page 1 whatever P says. SP points at the next free byte, and being 8 bits
// wide it wraps inside the page.
inline void push(spc700_state *s, uint8_t v)
{
    write(s, static_cast<uint16_t>(0x100 | s->SP), v);
    s->SP--;
}

inline uint8_t pop(spc700_state *s)
{
    s->SP++;
    return read(s, static_cast<uint16_t>(0x100 | s->SP));
}

// High byte first, so that the returns pop the low byte first.
inline void push_pc(spc700_state *s)
{
    push(s, static_cast<uint8_t>(s->PC >> 8));
    push(s, static_cast<uint8_t>(s->PC));
}

// Takes both addresses, because the high byte's address may wrap differently: within the direct
// page or across the full 64 KB.
inline uint16_t read16_at(spc700_state *s, uint16_t lo_addr, uint16_t hi_addr)
{
    uint8_t lo = read(s, lo_addr);
    return static_cast<uint16_t>(lo | (read(s, hi_addr) << 8));
}

// The displacement is signed and counts from the PC after the operands, so all of them must be
// fetched first. In a two-byte branch, 0xFE leads back to the branch itself.
inline void branch(spc700_state *s, bool taken, uint8_t rel)
{
    if (taken) {
        s->PC = static_cast<uint16_t>(s->PC + static_cast<int8_t>(rel));
        s->instr_cycles += 2;
    }
}

// Effective address of the ALU-into-A addressing columns 4-7 and 14-17.
inline uint16_t addr_dp(spc700_state *s) { return dp(s, fetch(s)); }
// The index is added before dp() cuts to 8 bits, so 0xF0 with X = 0x20 gives offset 0x10 in the
// same page.
inline uint16_t addr_dpx(spc700_state *s) { return dp(s, fetch(s) + s->X); }
inline uint16_t addr_dpy(spc700_state *s) { return dp(s, fetch(s) + s->Y); }
inline uint16_t addr_abs(spc700_state *s) { return fetch16(s); }
// The sum wraps at 16 bits, past $FFFF to $0000.
inline uint16_t addr_absx(spc700_state *s) { return static_cast<uint16_t>(fetch16(s) + s->X); }
inline uint16_t addr_absy(spc700_state *s) { return static_cast<uint16_t>(fetch16(s) + s->Y); }

// X is added to the pointer's offset, before the pointer is read; both pointer bytes stay in the
// direct page.
inline uint16_t addr_idx_ind(spc700_state *s) // [d+X]
{
    uint8_t d = static_cast<uint8_t>(fetch(s) + s->X);
    return read16_at(s, dp(s, d), dp(s, d + 1u));
}

// Y is added to the pointer after it is read, so the result can lie anywhere in the 64 KB.
inline uint16_t addr_ind_idx(spc700_state *s) // [d]+Y
{
    uint8_t d = fetch(s);
    return static_cast<uint16_t>(read16_at(s, dp(s, d), dp(s, d + 1u)) + s->Y);
}

// The value read is dropped, but the read must stay: it takes an access index, and at $F0-$FF it
// reaches the I/O handler like any other read.
inline void store(spc700_state *s, uint16_t addr, uint8_t v)
{
    read(s, addr);
    write(s, addr, v);
}

inline void mem_rmw(spc700_state *s, int op, uint16_t addr)
{
    uint8_t v = read(s, addr);
    write(s, addr, rmw(s, op, v));
}

// Operand of the bit instructions: 13-bit address, bit number in the top 3.
inline uint16_t bit_operand(spc700_state *s, uint8_t *bit)
{
    // An operand of 0xA123 means bit 5 of address $0123.
    uint16_t w = fetch16(s);
    *bit = static_cast<uint8_t>(w >> 13);
    return static_cast<uint16_t>(w & 0x1FFF);
}

// Divides YA by X, with the quotient in A and the remainder in Y. V is set when the quotient does
// not fit in 8 bits; H compares only the low nibbles of Y and X.
void div_ya(spc700_state *s)
{
    unsigned ya = (s->Y << 8) | s->A;
    unsigned x = s->X;
    s->V = s->Y >= x;
    s->H = (s->Y & 15) >= (x & 15);
    // True only for a non-zero X, so the division below cannot be by zero. The quotient is below
    // 512 here, and its ninth bit is lost from A but shows in V.
    if (s->Y < (x << 1)) {
        s->A = static_cast<uint8_t>(ya / x);
        s->Y = static_cast<uint8_t>(ya % x);
    } else {
        // Past that range the result is no longer a true quotient. YA = 0x0300 with X = 1 leaves
        // rest 256, so A = 254 and Y = 2. With X = 0, A becomes 255 - Y and Y the old A.
        unsigned rest = ya - (x << 9);
        s->A = static_cast<uint8_t>(255 - rest / (256 - x));
        s->Y = static_cast<uint8_t>(x + rest % (256 - x));
    }
    nz(s, s->A);
}

} // namespace

// The flags are shifted without masking, so each must hold 0 or 1; the code that sets them keeps
// to that.
extern "C" uint8_t spc_get_psw(const spc700_state *s)
{
    return static_cast<uint8_t>((s->N << 7) | (s->V << 6) | (s->P << 5) | (s->B << 4) | (s->H << 3) |
                                (s->I << 2) | (s->Z << 1) | s->C);
}

extern "C" void spc_set_psw(spc700_state *s, uint8_t psw)
{
    s->N = (psw >> 7) & 1;
    s->V = (psw >> 6) & 1;
    s->P = (psw >> 5) & 1;
    s->B = (psw >> 4) & 1;
    s->H = (psw >> 3) & 1;
    s->I = (psw >> 2) & 1;
    s->Z = (psw >> 1) & 1;
    s->C = psw & 1;
}

// Expects the opcode fetched, PC on the first operand byte, and instr_cycles set to the base
// count. The regular columns are decoded by arithmetic and return early; the switch below gets the
// rest.
extern "C" void spc_execute(spc700_state *s, uint8_t op)
{
    const int hi = op >> 4;
    const int lo = op & 15;

    // The regular ALU block: OR, AND, EOR, CMP, ADC, SBC in rows 0,2,4,6,8,A
    // (and the odd rows after them), columns 4-9.
    if (hi <= 0xB && lo >= 4 && lo <= 9) {
        // Two rows share an operation: opcodes 0x84 and 0x94 both give group 4, ADC.
        const int group = hi >> 1;
        if (!(hi & 1)) {
            switch (lo) {
            case 4: s->A = alu(s, group, s->A, read(s, addr_dp(s))); return;
            case 5: s->A = alu(s, group, s->A, read(s, addr_abs(s))); return;
            case 6: s->A = alu(s, group, s->A, read(s, dp(s, s->X))); return;
            case 7: s->A = alu(s, group, s->A, read(s, addr_idx_ind(s))); return;
            case 8: s->A = alu(s, group, s->A, fetch(s)); return;
            case 9: { // dd, ds
                // Both offsets are fetched first here, but read_index() swaps the numbers: the
                // source data counts as access 2 and the destination offset as access 3.
                uint8_t src = fetch(s);
                uint8_t dst = fetch(s);
                uint8_t b = read(s, dp(s, src));
                uint8_t a = read(s, dp(s, dst));
                uint8_t r = alu(s, group, a, b);
                // CMP only sets flags, so the target is not written; the other groups store their
                // result.
                if (group != 3) write(s, dp(s, dst), r);
                return;
            }
            }
        } else {
            switch (lo) {
            case 4: s->A = alu(s, group, s->A, read(s, addr_dpx(s))); return;
            case 5: s->A = alu(s, group, s->A, read(s, addr_absx(s))); return;
            case 6: s->A = alu(s, group, s->A, read(s, addr_absy(s))); return;
            case 7: s->A = alu(s, group, s->A, read(s, addr_ind_idx(s))); return;
            case 8: { // d, #imm
                // The immediate precedes the address in the code, so it must be fetched first.
                uint8_t imm = fetch(s);
                uint16_t addr = addr_dp(s);
                uint8_t r = alu(s, group, read(s, addr), imm);
                if (group != 3) write(s, addr, r);
                return;
            }
            case 9: { // (X), (Y)
                // The (Y) operand is read before (X), which is also the target.
                uint8_t b = read(s, dp(s, s->Y));
                uint16_t addr = dp(s, s->X);
                uint8_t r = alu(s, group, read(s, addr), b);
                if (group != 3) write(s, addr, r);
                return;
            }
            }
        }
    }

    // Column 1: TCALL n; columns 2 and 3: SET1/CLR1 and BBS/BBC on bit hi>>1.
    if (lo == 1) {
        // The return address goes on the stack before the vector is read. The vectors run
        // downwards: TCALL 0 uses $FFDE and TCALL 15 uses $FFC0, so they come from the IPL ROM
        // while it is enabled.
        push_pc(s);
        uint16_t vec = static_cast<uint16_t>(0xFFDE - 2 * hi);
        s->PC = read16_at(s, vec, static_cast<uint16_t>(vec + 1));
        return;
    }
    if (lo == 2) {
        uint16_t addr = addr_dp(s);
        uint8_t v = read(s, addr);
        // Even rows set and odd rows clear: opcode 0x32 has hi = 3, so it clears bit 1. No flags
        // change.
        uint8_t mask = static_cast<uint8_t>(1u << (hi >> 1));
        write(s, addr, (hi & 1) ? (v & ~mask) : (v | mask));
        return;
    }
    if (lo == 3) {
        uint8_t v = read(s, addr_dp(s));
        // Fetched whether or not the branch is taken, since PC has to move past it either way.
        uint8_t rel = fetch(s);
        bool set = (v >> (hi >> 1)) & 1;
        branch(s, (hi & 1) ? !set : set, rel);
        return;
    }

    switch (op) {
    // ---- Conditional branches and jumps ----
    case 0x10: branch(s, !s->N, fetch(s)); return;
    case 0x30: branch(s, s->N, fetch(s)); return;
    case 0x50: branch(s, !s->V, fetch(s)); return;
    case 0x70: branch(s, s->V, fetch(s)); return;
    case 0x90: branch(s, !s->C, fetch(s)); return;
    case 0xB0: branch(s, s->C, fetch(s)); return;
    case 0xD0: branch(s, !s->Z, fetch(s)); return;
    case 0xF0: branch(s, s->Z, fetch(s)); return;
    // Does not use branch(), which would add the 2 cycles meant for taken conditional branches.
    case 0x2F: { uint8_t rel = fetch(s); s->PC = static_cast<uint16_t>(s->PC + static_cast<int8_t>(rel)); return; }
    case 0x2E: { // CBNE d, rel
        // The comparison is made here and not with cmp(), so the flags stay as they were.
        uint8_t v = read(s, addr_dp(s));
        uint8_t rel = fetch(s);
        branch(s, s->A != v, rel);
        return;
    }
    case 0xDE: { // CBNE d+X, rel
        uint8_t v = read(s, addr_dpx(s));
        uint8_t rel = fetch(s);
        branch(s, s->A != v, rel);
        return;
    }
    case 0x6E: { // DBNZ d, rel
        uint16_t addr = addr_dp(s);
        // A count of 0 wraps to 255 and branches, giving 256 rounds. The flags are not touched.
        uint8_t v = static_cast<uint8_t>(read(s, addr) - 1);
        write(s, addr, v);
        uint8_t rel = fetch(s);
        branch(s, v != 0, rel);
        return;
    }
    case 0xFE: { // DBNZ Y, rel
        s->Y--;
        uint8_t rel = fetch(s);
        branch(s, s->Y != 0, rel);
        return;
    }
    case 0x5F: s->PC = fetch16(s); return;
    case 0x1F: { // JMP [!abs+X]
        // X is added to the pointer's address, not to the target read from it.
        uint16_t addr = addr_absx(s);
        s->PC = read16_at(s, addr, static_cast<uint16_t>(addr + 1));
        return;
    }
    // The target is fetched before the push, so the saved PC is the instruction after the call.
    case 0x3F: { uint16_t t = fetch16(s); push_pc(s); s->PC = t; return; }
    case 0x4F: { uint8_t u = fetch(s); push_pc(s); s->PC = static_cast<uint16_t>(0xFF00 | u); return; }
    case 0x0F: // BRK
        push_pc(s);
        push(s, spc_get_psw(s));
        s->B = 1;
        s->I = 0;
        s->PC = read16_at(s, 0xFFDE, 0xFFDF);
        return;
    case 0x6F: { uint8_t l = pop(s); uint8_t h = pop(s); s->PC = static_cast<uint16_t>(l | (h << 8)); return; }
    case 0x7F: {
        // Undoes BRK's pushes in reverse: the PSW first, then the return address.
        spc_set_psw(s, pop(s));
        uint8_t l = pop(s);
        uint8_t h = pop(s);
        s->PC = static_cast<uint16_t>(l | (h << 8));
        return;
    }

    // ---- Read-modify-write ----
    case 0x0B: mem_rmw(s, 0, addr_dp(s)); return;
    case 0x0C: mem_rmw(s, 0, addr_abs(s)); return;
    case 0x1B: mem_rmw(s, 0, addr_dpx(s)); return;
    // The forms on A work on the register alone and make no bus access of their own.
    case 0x1C: s->A = rmw(s, 0, s->A); return;
    case 0x2B: mem_rmw(s, 1, addr_dp(s)); return;
    case 0x2C: mem_rmw(s, 1, addr_abs(s)); return;
    case 0x3B: mem_rmw(s, 1, addr_dpx(s)); return;
    case 0x3C: s->A = rmw(s, 1, s->A); return;
    case 0x4B: mem_rmw(s, 2, addr_dp(s)); return;
    case 0x4C: mem_rmw(s, 2, addr_abs(s)); return;
    case 0x5B: mem_rmw(s, 2, addr_dpx(s)); return;
    case 0x5C: s->A = rmw(s, 2, s->A); return;
    case 0x6B: mem_rmw(s, 3, addr_dp(s)); return;
    case 0x6C: mem_rmw(s, 3, addr_abs(s)); return;
    case 0x7B: mem_rmw(s, 3, addr_dpx(s)); return;
    case 0x7C: s->A = rmw(s, 3, s->A); return;
    case 0x8B: mem_rmw(s, 4, addr_dp(s)); return;
    case 0x8C: mem_rmw(s, 4, addr_abs(s)); return;
    case 0x9B: mem_rmw(s, 4, addr_dpx(s)); return;
    case 0x9C: s->A = rmw(s, 4, s->A); return;
    case 0xAB: mem_rmw(s, 5, addr_dp(s)); return;
    case 0xAC: mem_rmw(s, 5, addr_abs(s)); return;
    case 0xBB: mem_rmw(s, 5, addr_dpx(s)); return;
    case 0xBC: s->A = rmw(s, 5, s->A); return;
    case 0x1D: s->X = rmw(s, 4, s->X); return;
    case 0x3D: s->X = rmw(s, 5, s->X); return;
    case 0xDC: s->Y = rmw(s, 4, s->Y); return;
    case 0xFC: s->Y = rmw(s, 5, s->Y); return;

    // ---- Compares of X and Y ----
    case 0x1E: cmp(s, s->X, read(s, addr_abs(s))); return;
    case 0x3E: cmp(s, s->X, read(s, addr_dp(s))); return;
    case 0x5E: cmp(s, s->Y, read(s, addr_abs(s))); return;
    case 0x7E: cmp(s, s->Y, read(s, addr_dp(s))); return;
    case 0xAD: cmp(s, s->Y, fetch(s)); return;
    case 0xC8: cmp(s, s->X, fetch(s)); return;

    // ---- Bit operations on m.b ----
    case 0x0A: case 0x2A: case 0x4A: case 0x6A: case 0x8A: case 0xAA: {
        uint8_t bit;
        uint16_t addr = bit_operand(s, &bit);
        // Reduced to 0 or 1, so !m below is the inverted bit. These six change C and leave memory
        // as it is.
        uint8_t m = (read(s, addr) >> bit) & 1;
        switch (op) {
        case 0x0A: s->C |= m; break;
        case 0x2A: s->C |= !m; break;
        case 0x4A: s->C &= m; break;
        case 0x6A: s->C &= !m; break;
        case 0x8A: s->C ^= m; break;
        default: s->C = m; break;
        }
        return;
    }
    case 0xCA: case 0xEA: {
        uint8_t bit;
        uint16_t addr = bit_operand(s, &bit);
        uint8_t v = read(s, addr);
        uint8_t mask = static_cast<uint8_t>(1u << bit);
        // 0xCA copies C into the bit; 0xEA flips the bit. Either way the whole byte is written
        // back.
        if (op == 0xCA)
            v = s->C ? (v | mask) : (v & ~mask);
        else
            v ^= mask;
        write(s, addr, v);
        return;
    }
    case 0x0E: case 0x4E: { // TSET1 / TCLR1 !abs
        uint16_t addr = addr_abs(s);
        uint8_t v = read(s, addr);
        // N and Z come from A minus the old memory value, as in a compare, but C is left alone.
        nz(s, static_cast<uint8_t>(s->A - v));
        write(s, addr, op == 0x0E ? (v | s->A) : (v & ~s->A));
        return;
    }

    // ---- 16-bit ----
    case 0x1A: case 0x3A: { // DECW / INCW d
        uint8_t d = fetch(s);
        uint16_t lo_addr = dp(s, d), hi_addr = dp(s, d + 1u);
        uint8_t l = read(s, lo_addr);
        // Only the low byte of w counts at this point; it is written before the high byte is read.
        uint16_t w = static_cast<uint16_t>(l + (op == 0x3A ? 1 : -1));
        write(s, lo_addr, static_cast<uint8_t>(w));
        uint8_t h = read(s, hi_addr);
        // Worked out again from the original low byte, so the carry or borrow reaches the high
        // byte: INCW of 0x00FF writes 0x00, then 0x01.
        w = static_cast<uint16_t>(((h << 8) | l) + (op == 0x3A ? 1 : -1));
        write(s, hi_addr, static_cast<uint8_t>(w >> 8));
        nz16(s, w);
        return;
    }
    case 0x5A: case 0x7A: case 0x9A: case 0xBA: {
        uint8_t d = fetch(s);
        // For these four opcodes read_index() counts the high byte's read as access 4 instead of
        // 3, one cycle after the low byte's.
        uint16_t w = read16_at(s, dp(s, d), dp(s, d + 1u));
        uint16_t ya = static_cast<uint16_t>((s->Y << 8) | s->A);
        if (op == 0x5A) {
            // CMPW sets N, Z and C only; YA, V and H stay as they are.
            int r = ya - w;
            s->C = r >= 0;
            nz16(s, static_cast<uint16_t>(r));
        } else if (op == 0xBA) {
            s->A = static_cast<uint8_t>(w);
            s->Y = static_cast<uint8_t>(w >> 8);
            nz16(s, w);
        } else {
            // The first half must start without a carry for ADDW and without a borrow for SUBW,
            // which is C set.
            s->C = op == 0x9A;
            uint8_t (*f)(spc700_state *, uint8_t, uint8_t) = op == 0x7A ? adc : sbc;
            uint8_t a = f(s, s->A, static_cast<uint8_t>(w));
            // Takes the carry left by the low half, so the order matters: 0x00FF + 1 gives A = 0
            // with C set, then Y = 1. N, V, H and C end up describing the high byte.
            uint8_t y = f(s, s->Y, static_cast<uint8_t>(w >> 8));
            s->A = a;
            s->Y = y;
            // The second call set Z from the high byte alone; Z has to cover all 16 bits.
            s->Z = (a | y) == 0;
        }
        return;
    }
    case 0xDA: { // MOVW d, YA
        uint8_t d = fetch(s);
        // Just the low address gets the dummy read; the high byte is written straight away.
        read(s, dp(s, d));
        write(s, dp(s, d), s->A);
        write(s, dp(s, d + 1u), s->Y);
        return;
    }
    case 0xCF: {
        unsigned r = s->Y * s->A;
        s->A = static_cast<uint8_t>(r);
        s->Y = static_cast<uint8_t>(r >> 8);
        // The flags look at the high byte only: 3 * 5 = 15 leaves Y = 0 and sets Z though the
        // product is not zero.
        nz(s, s->Y);
        return;
    }
    case 0x9E: div_ya(s); return;

    // ---- Flags and decimal adjust ----
    case 0x20: s->P = 0; return;
    case 0x40: s->P = 1; return;
    case 0x60: s->C = 0; return;
    case 0x80: s->C = 1; return;
    case 0xA0: s->I = 1; return;
    case 0xC0: s->I = 0; return;
    // Clears H along with V.
    case 0xE0: s->V = 0; s->H = 0; return;
    case 0xED: s->C ^= 1; return;
    case 0xDF:
        // The high digit is corrected first, while A still holds the raw sum. 0x45 + 0x55 leaves
        // 0x9A: adding 0x60 and then 6 gives 0x00 with C set, decimal 100.
        if (s->C || s->A > 0x99) { s->A = static_cast<uint8_t>(s->A + 0x60); s->C = 1; }
        if (s->H || (s->A & 15) > 9) s->A = static_cast<uint8_t>(s->A + 6);
        nz(s, s->A);
        return;
    case 0xBE:
        // The mirror case after a subtraction, where a clear C or H means a borrow. 0x42 - 0x13
        // leaves 0x2F with H clear, and taking 6 away gives 0x29.
        if (!s->C || s->A > 0x99) { s->A = static_cast<uint8_t>(s->A - 0x60); s->C = 0; }
        if (!s->H || (s->A & 15) > 9) s->A = static_cast<uint8_t>(s->A - 6);
        nz(s, s->A);
        return;
    case 0x9F: s->A = static_cast<uint8_t>((s->A >> 4) | (s->A << 4)); nz(s, s->A); return;

    // ---- Stack ----
    case 0x0D: push(s, spc_get_psw(s)); return;
    case 0x2D: push(s, s->A); return;
    case 0x4D: push(s, s->X); return;
    case 0x6D: push(s, s->Y); return;
    // Replaces all eight flags, including P, which moves the direct page for the next instruction.
    case 0x8E: spc_set_psw(s, pop(s)); return;
    // The register pops leave the flags alone, unlike the loads below.
    case 0xAE: s->A = pop(s); return;
    case 0xCE: s->X = pop(s); return;
    case 0xEE: s->Y = pop(s); return;

    // ---- Loads ----
    case 0xE4: s->A = read(s, addr_dp(s)); nz(s, s->A); return;
    case 0xE5: s->A = read(s, addr_abs(s)); nz(s, s->A); return;
    case 0xE6: s->A = read(s, dp(s, s->X)); nz(s, s->A); return;
    case 0xE7: s->A = read(s, addr_idx_ind(s)); nz(s, s->A); return;
    case 0xE8: s->A = fetch(s); nz(s, s->A); return;
    case 0xF4: s->A = read(s, addr_dpx(s)); nz(s, s->A); return;
    case 0xF5: s->A = read(s, addr_absx(s)); nz(s, s->A); return;
    case 0xF6: s->A = read(s, addr_absy(s)); nz(s, s->A); return;
    case 0xF7: s->A = read(s, addr_ind_idx(s)); nz(s, s->A); return;
    // X moves on after the read and wraps at 8 bits; N and Z describe the loaded value, not X.
    case 0xBF: s->A = read(s, dp(s, s->X)); s->X++; nz(s, s->A); return;
    case 0xCD: s->X = fetch(s); nz(s, s->X); return;
    case 0xE9: s->X = read(s, addr_abs(s)); nz(s, s->X); return;
    case 0xF8: s->X = read(s, addr_dp(s)); nz(s, s->X); return;
    case 0xF9: s->X = read(s, addr_dpy(s)); nz(s, s->X); return;
    case 0x8D: s->Y = fetch(s); nz(s, s->Y); return;
    case 0xEB: s->Y = read(s, addr_dp(s)); nz(s, s->Y); return;
    case 0xEC: s->Y = read(s, addr_abs(s)); nz(s, s->Y); return;
    case 0xFB: s->Y = read(s, addr_dpx(s)); nz(s, s->Y); return;

    // ---- Stores ----
    case 0xC4: store(s, addr_dp(s), s->A); return;
    // Stores leave the flags alone.
    case 0xC5: store(s, addr_abs(s), s->A); return;
    case 0xC6: store(s, dp(s, s->X), s->A); return;
    case 0xC7: store(s, addr_idx_ind(s), s->A); return;
    case 0xD4: store(s, addr_dpx(s), s->A); return;
    case 0xD5: store(s, addr_absx(s), s->A); return;
    case 0xD6: store(s, addr_absy(s), s->A); return;
    case 0xD7: store(s, addr_ind_idx(s), s->A); return;
    // Uses write() directly: this form makes no dummy read of its target.
    case 0xAF: write(s, dp(s, s->X), s->A); s->X++; return;
    case 0xC9: store(s, addr_abs(s), s->X); return;
    case 0xD8: store(s, addr_dp(s), s->X); return;
    case 0xD9: store(s, addr_dpy(s), s->X); return;
    case 0xCB: store(s, addr_dp(s), s->Y); return;
    case 0xCC: store(s, addr_abs(s), s->Y); return;
    case 0xDB: store(s, addr_dpx(s), s->Y); return;
    case 0x8F: { // MOV d, #imm
        uint8_t imm = fetch(s);
        store(s, addr_dp(s), imm);
        return;
    }
    case 0xFA: { // MOV dd, ds
        uint8_t src = fetch(s);
        uint8_t dst = fetch(s);
        uint8_t v = read(s, dp(s, src));
        // No dummy read of the target here either. As in the other dd, ds forms, the source data
        // counts as access 2.
        write(s, dp(s, dst), v);
        return;
    }

    // ---- Register transfers ----
    case 0x5D: s->X = s->A; nz(s, s->X); return;
    case 0x7D: s->A = s->X; nz(s, s->A); return;
    case 0x9D: s->X = s->SP; nz(s, s->X); return;
    // The one transfer in this group that does not set N and Z.
    case 0xBD: s->SP = s->X; return;
    case 0xDD: s->A = s->Y; nz(s, s->A); return;
    case 0xFD: s->Y = s->A; nz(s, s->Y); return;

    // ---- Others ----
    case 0x00: return;
    // From now on spc_step() returns without running anything, until a reset or a loaded state
    // clears the flag.
    case 0xEF: case 0xFF: s->halted = 1; return;
    default: return;
    }
}
