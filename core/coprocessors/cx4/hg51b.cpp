// The HG51B instruction set: 16-bit instructions, 24-bit data, the register
// selectors with their constants, flags, shifts, the multiplier and the
// eight-entry call stack.
#include <cstdio>

#include "core/coprocessors/cx4/cx4_internal.h"

using namespace cx4_detail;

namespace {

// Executes one HG51B instruction per cx4_execute call: the top six bits choose the operation, the
// next two a mode, and the low byte holds an immediate or a register selector. All state lives in
// cx4_state. Values are 24 bits wide in 32-bit words, so the helpers compute in 32 bits, take the
// flags from the unmasked result and then mask it. Jumps and skips spend their cycles through
// cx4_step, while bus accesses are only started here and move on as cycles are spent.
constexpr uint32_t kMask = 0xFFFFFF;

// Read through selectors $50-$5F: $56 gives 0x800000. Writes to these selectors are ignored.
constexpr uint32_t kConstants[16] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00,
                                     0x800000, 0x7FFFFF, 0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F,
                                     0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};

inline void logic_flags(cx4_state *c, uint32_t r)
{
    c->n = (r >> 23) & 1;
    c->z = (r & kMask) == 0;
}

inline uint32_t sext24(uint32_t v) { return (v & 0x800000) ? (v | 0xFF000000u) : (v & kMask); }

uint32_t sub(cx4_state *c, uint32_t x, uint32_t y)
{
    const uint32_t d = x - y;
    c->n = (d >> 23) & 1;
    c->z = (d & kMask) == 0;
    // Carry means no borrow. Both operands fit in 24 bits, so bit 31 is set only when x is below
    // y: 3 - 5 gives 0xFFFFFFFE, which clears carry, sets N and returns 0xFFFFFE.
    c->c = !(d & 0x80000000u);
    c->v = (((~y ^ x) & (x ^ d)) >> 23) & 1;
    return d & kMask;
}

uint32_t add(cx4_state *c, uint32_t a, uint32_t operand, bool immediate)
{
    const uint32_t sum = a + operand;
    c->n = (sum >> 23) & 1;
    c->z = (sum & kMask) == 0;
    // Two 24-bit values cannot overflow 32 bits, so the carry is still visible here: 0xFFFFFF + 1
    // gives 0x1000000, setting carry and Z and returning 0.
    c->c = sum > kMask;
    // An immediate is at most 0xFF and so never negative; overflow is then just a positive a
    // turning into a negative sum. The general form needs both operands to share a sign that the
    // sum lacks.
    c->v = immediate ? ((sum & ~a) >> 23) & 1 : (((a ^ sum) & ~(operand ^ a)) >> 23) & 1;
    return sum & kMask;
}

uint32_t asr(uint32_t a, unsigned k)
{
    if (k == 24)
        return (a & 0x800000) ? kMask : 0;
    // Extending the sign to 32 bits first makes the shift fill with copies of bit 23: 0x800000 by
    // 4 gives 0xF80000.
    return (uint32_t)(((int32_t)(sext24(a))) >> k) & kMask;
}

uint32_t ror(uint32_t a, unsigned k)
{
    if (k == 0 || k == 24)
        return a;
    // Bits leaving at the bottom return at bit 23: 1 rotated by 1 gives 0x800000. k must not
    // exceed 24, or 24 - k would wrap; cx4_execute turns larger counts into 0.
    return ((a >> k) | (a << (24 - k))) & kMask;
}

inline uint32_t ram_offset(uint32_t addr)
{
    uint32_t off = addr & 0xFFF;
    // A 12-bit address spans 4 KiB but the RAM holds 3, so the top KiB repeats the one below:
    // 0xC10 becomes 0x810. Without this the index would run past the array.
    if (off >= 3072)
        off -= 1024;
    return off;
}

void push(cx4_state *c)
{
    // Moves from the deep end up, so that no entry is overwritten before it is copied. A ninth
    // push silently loses the oldest entry.
    for (int i = 7; i > 0; i--)
        c->stack[i] = c->stack[i - 1];
    c->stack[0] = ((uint32_t)c->pb << 8 | c->pc) & 0x7FFFFF;
}

void pop(cx4_state *c)
{
    const uint32_t e = c->stack[0];
    c->pc = (uint8_t)e;
    c->pb = (uint16_t)((e >> 8) & 0x7FFF);
    for (int i = 0; i < 7; i++)
        c->stack[i] = c->stack[i + 1];
    // Zeros fill in from the bottom, so popping an empty stack goes to page 0, PC 0.
    c->stack[7] = 0;
}

void jump(cx4_state *c, uint16_t ins)
{
    // Bit 9 makes the jump far by taking the page from P; otherwise it stays within the current
    // page.
    if (ins & 0x200)
        c->pb = c->p;
    c->pc = (uint8_t)ins;
    cx4_step(c, 2);
}

inline bool flag(const cx4_state *c, unsigned which) // Z, C, N, V
{
    switch (which) {
    case 0: return c->z;
    case 1: return c->c;
    case 2: return c->n;
    default: return c->v;
    }
}

void start_bus(cx4_state *c, bool read, uint8_t wait)
{
    c->bus_enable = 1;
    c->bus_reading = read ? 1 : 0;
    c->bus_writing = read ? 0 : 1;
    // The address is captured now, so changing MAR while the access is pending does not redirect
    // it. A wait setting of 3 makes it pend for 4 cycles.
    c->bus_address = c->mar & kMask;
    c->bus_pending = (uint8_t)(wait + 1);
}

void wrram(cx4_state *c, unsigned n, uint32_t addr)
{
    const uint32_t off = ram_offset(addr);
    // Stores one byte of the RAM register but passes the whole register along for the write hook.
    ram_store(c, off, (uint8_t)(c->ram_reg >> (8 * n)), (int32_t)c->instruction_address, n, c->ram_reg);
}

void rdram(cx4_state *c, unsigned n, uint32_t addr)
{
    const uint32_t off = ram_offset(addr);
    const uint32_t shift = 8 * n;
    // Replaces only byte n: with 0x112233 in the register, n = 1 and 0xAA in RAM, the result is
    // 0x11AA33.
    c->ram_reg = ((c->ram_reg & ~(0xFFu << shift)) | (uint32_t)c->ram[off] << shift) & kMask;
}

} // namespace

extern "C" {

uint32_t cx4_read_register(cx4_state *c, uint8_t sel)
{
    sel &= 0x7F;
    // Only the low four bits select, so $70-$7F name the same registers as $60-$6F.
    if (sel >= 0x60)
        return c->gpr[sel & 0xF];
    if (sel >= 0x50)
        return kConstants[sel & 0xF];
    switch (sel) {
    case 0x01: return (uint32_t)(c->mul >> 24) & kMask;
    case 0x02: return (uint32_t)c->mul & kMask;
    case 0x03: return c->mdr;
    case 0x08: return c->rom;
    case 0x0C: return c->ram_reg;
    case 0x13: return c->mar;
    case 0x1C: return c->dpr;
    case 0x20: return c->pc;
    case 0x28: return c->p;
    // These two reads have a side effect: they start a bus read and return 0, not the data. An
    // instruction must therefore read its selector just once.
    case 0x2E: start_bus(c, true, c->rom_wait); return 0;
    case 0x2F: start_bus(c, true, c->ram_wait); return 0;
    default: return 0;
    }
}

void cx4_write_register(cx4_state *c, uint8_t sel, uint32_t v)
{
    sel &= 0x7F;
    v &= kMask;
    if (sel >= 0x60) {
        c->gpr[sel & 0xF] = v;
        return;
    }
    switch (sel) {
    // Replaces the upper 24 bits of the product and keeps the lower ones; selector $02 does the
    // reverse.
    case 0x01: c->mul = (c->mul & 0xFFFFFFull) | (uint64_t)v << 24; break;
    case 0x02: c->mul = (c->mul & 0xFFFFFF000000ull) | v; break;
    case 0x03: c->mdr = v; break;
    case 0x08: c->rom = v; break;
    case 0x0C: c->ram_reg = v; break;
    case 0x13: c->mar = v; break;
    case 0x1C: c->dpr = v; break;
    case 0x20: c->pc = (uint8_t)v; break;
    case 0x28: c->p = (uint16_t)(v & 0x7FFF); break;
    case 0x2E: start_bus(c, false, c->rom_wait); break;
    case 0x2F: start_bus(c, false, c->ram_wait); break;
    default: break;
    }
}

void cx4_rdrom(cx4_state *c, uint32_t entry)
{
    entry &= 0x3FF;
    c->rom = c->data_rom[entry] & kMask;
    // The first lookup seeds both bounds, so the count may only be raised after these two tests.
    if (c->rdrom_count == 0 || entry < c->rdrom_lowest)
        c->rdrom_lowest = (uint16_t)entry;
    if (c->rdrom_count == 0 || entry > c->rdrom_highest)
        c->rdrom_highest = (uint16_t)entry;
    c->rdrom_count++;
    // One bit per entry: entry 0x3FF sets bit 7 of byte 127.
    c->rdrom_seen[entry >> 3] |= (uint8_t)(1u << (entry & 7));
    c->rdrom_quarters[entry >> 8]++;
    // Warns once per record, then carries on with whatever the table holds.
    if (!c->data_rom_loaded && !c->rdrom_warned) {
        c->rdrom_warned = 1;
        std::fputs("[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xE2\x80\x94\n"
                   "[cx4] every result derived from it will be wrong (reading zeros).\n"
                   "[cx4] Call cx4_load_firmware() during cartridge initialization.\n",
                   stderr);
    }
}

void cx4_execute(cx4_state *c, uint16_t ins)
{
    const unsigned op = ins >> 10;
    const uint32_t imm = ins & 0xFF;
    const uint8_t sel = ins & 0x7F;
    const unsigned mode = (ins >> 8) & 3;
    static constexpr unsigned kShift[4] = {0, 1, 8, 16};
    // A shifted copy; A itself stays as it is. For example, 0x8160 decodes to operation $20, mode
    // 1 and selector $60, which adds general register 0 to A shifted left by 1.
    const uint32_t shifted = (c->a << kShift[mode]) & kMask;
    switch (op) {
    case 0x02: jump(c, ins); break;
    case 0x03: case 0x04: case 0x05: case 0x06:
        // The four operations follow the order of flag(): Z, C, N, V.
        if (flag(c, op - 0x03))
            jump(c, ins);
        break;
    case 0x07:
        // Spends just the cycles the pending access still needs; with no access under way it costs
        // nothing here.
        if (c->bus_enable)
            cx4_step(c, c->bus_pending);
        break;
    case 0x09: {
        static constexpr unsigned kWhich[4] = {3, 1, 0, 2}; // V, C, Z, N
        // Bit 0 of the immediate is the flag value that causes the skip. advance_pc is used rather
        // than a plain increment because the skipped instruction may be the last of its page.
        if (flag(c, kWhich[mode]) == (bool)(imm & 1)) {
            advance_pc(c);
            cx4_step(c, 1);
        }
        break;
    }
    case 0x0A: push(c); jump(c, ins); break;
    case 0x0B: case 0x0C: case 0x0D: case 0x0E:
        // The push must come before the jump, which overwrites PB and PC. A call not taken leaves
        // the stack alone.
        if (flag(c, op - 0x0B)) {
            push(c);
            jump(c, ins);
        }
        break;
    case 0x0F: pop(c); cx4_step(c, 2); break;
    case 0x10: c->mar = (c->mar + 1) & kMask; break;
    // The four compares drop the difference and keep only the flags. $12 and $13 subtract shifted
    // A from the operand, $14 and $15 the operand from shifted A.
    case 0x12: sub(c, cx4_read_register(c, sel), shifted); break;
    case 0x13: sub(c, imm, shifted); break;
    case 0x14: sub(c, shifted, cx4_read_register(c, sel)); break;
    case 0x15: sub(c, shifted, imm); break;
    case 0x16:
        // Mode 1 extends the low byte and mode 2 the low 16 bits: 0x000080 becomes 0xFFFF80 in
        // mode 1. Other modes leave A and the flags unchanged.
        if (mode == 1)
            c->a = sext24((uint32_t)(int32_t)(int8_t)(c->a & 0xFF)) & kMask;
        else if (mode == 2)
            c->a = sext24((uint32_t)(int32_t)(int16_t)(c->a & 0xFFFF)) & kMask;
        else
            break;
        logic_flags(c, c->a);
        break;
    case 0x18:
        switch (mode) {
        case 0: c->a = cx4_read_register(c, sel); break;
        case 1: c->mdr = cx4_read_register(c, sel); break;
        case 2: c->mar = cx4_read_register(c, sel); break;
        // This form takes a general register number from the low four bits, not a full selector.
        default: c->p = (uint16_t)(c->gpr[ins & 0xF] & 0x7FFF); break;
        }
        break;
    case 0x19:
        switch (mode) {
        case 0: c->a = imm; break;
        case 1: c->mdr = imm; break;
        case 2: c->mar = imm; break;
        default: c->p = (uint16_t)imm; break;
        }
        break;
    case 0x1A:
        if (mode < 3)
            rdram(c, mode, c->a);
        break;
    case 0x1B:
        if (mode < 3)
            rdram(c, mode, c->dpr + imm);
        break;
    case 0x1C: cx4_rdrom(c, c->a & 0x3FF); break;
    case 0x1D: cx4_rdrom(c, ins & 0x3FF); break;
    case 0x1F:
        // P is loaded in two halves, each keeping the other; the upper half has 7 bits because P
        // has 15.
        if (mode == 0)
            c->p = (uint16_t)((c->p & 0x7F00) | imm);
        else if (mode == 1)
            c->p = (uint16_t)((c->p & 0x00FF) | (imm & 0x7F) << 8);
        break;
    case 0x20: c->a = add(c, shifted, cx4_read_register(c, sel), false); break;
    case 0x21: c->a = add(c, shifted, imm, true); break;
    case 0x22: c->a = sub(c, cx4_read_register(c, sel), shifted); break;
    case 0x23: c->a = sub(c, imm, shifted); break;
    case 0x24: c->a = sub(c, shifted, cx4_read_register(c, sel)); break;
    case 0x25: c->a = sub(c, shifted, imm); break;
    case 0x26: case 0x27: {
        const uint32_t b = op == 0x26 ? cx4_read_register(c, sel) : imm;
        const int64_t product = (int64_t)(int32_t)sext24(c->a) * (int64_t)(int32_t)sext24(b);
        // The signed product is kept as 48-bit two's complement: -1 times 2 gives 0xFFFFFFFFFFFE.
        // No flags change.
        c->mul = (uint64_t)product & 0xFFFFFFFFFFFFull;
        break;
    }
    case 0x28: c->a = (~cx4_read_register(c, sel) & kMask) ^ shifted; logic_flags(c, c->a); break;
    case 0x29: c->a = (~imm & kMask) ^ shifted; logic_flags(c, c->a); break;
    case 0x2A: c->a = cx4_read_register(c, sel) ^ shifted; logic_flags(c, c->a); break;
    case 0x2B: c->a = imm ^ shifted; logic_flags(c, c->a); break;
    case 0x2C: c->a = cx4_read_register(c, sel) & shifted; logic_flags(c, c->a); break;
    case 0x2D:
        c->a = imm & shifted;
        // An 8-bit immediate cannot leave bit 23 set.
        c->n = 0;
        c->z = c->a == 0;
        break;
    case 0x2E: c->a = (cx4_read_register(c, sel) | shifted) & kMask; logic_flags(c, c->a); break;
    case 0x2F: c->a = (imm | shifted) & kMask; logic_flags(c, c->a); break;
    case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x36: case 0x37: {
        unsigned k = (op & 1) ? (ins & 0x1F) : (cx4_read_register(c, sel) & 0x1F);
        // Counts 25 to 31 act as 0: A keeps its value, but the flags are still set from it.
        if (k > 24)
            k = 0;
        // Dropping the low bit joins the register and immediate forms: $32 and $33 both give 0x19.
        switch (op >> 1) {
        case 0x18: c->a = (c->a & kMask) >> k; break;
        case 0x19: c->a = asr(c->a, k); break;
        case 0x1A: c->a = ror(c->a, k); break;
        default: c->a = (c->a << k) & kMask; break;
        }
        logic_flags(c, c->a);
        break;
    }
    case 0x38:
        if (mode == 0)
            cx4_write_register(c, sel, c->a);
        else if (mode == 1)
            cx4_write_register(c, sel, c->mdr);
        break;
    case 0x3A:
        if (mode < 3)
            wrram(c, mode, c->a);
        break;
    case 0x3B:
        if (mode < 3)
            wrram(c, mode, c->dpr + imm);
        break;
    case 0x3C: {
        const uint32_t t = c->a;
        c->a = c->gpr[ins & 0xF] & kMask;
        c->gpr[ins & 0xF] = t & kMask;
        break;
    }
    // The flags, MAR, MDR and the general registers keep their values.
    case 0x3E: c->a = 0; c->p = 0; c->ram_reg = 0; c->dpr = 0; break;
    case 0x3F: halt_chip(c); break;
    default: break; // $00, $01, $08, $11, $17, $1E, $39, $3D
    }
}

} // extern "C"
