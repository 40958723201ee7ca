// The uPD77C25 that runs the DSP-1 firmware: OP, RT, JP and LD, one
// instruction per DSP cycle. Serial ports and DMA are not modelled: SI is
// only read, SO only written, SIACK and SOACK stay 0.
#include "core/coprocessors/dsp1/dsp1_internal.h"

using namespace dsp1_detail;

namespace {

inline uint8_t bit(uint16_t v, int n) { return (uint8_t)((v >> n) & 1); }

// Fetches the word an instruction puts on its internal bus. Source 8 has a side effect: it raises
// RQM. Source 9 gives the same DR and leaves RQM alone.
uint16_t read_source(dsp1_state *d, unsigned source)
{
    switch (source) {
    case 0: return d->trb;
    case 1: return d->a;
    case 2: return d->b;
    case 3: return d->tr;
    case 4: return d->dp;
    case 5: return d->rp;
    case 6: return d->data_rom[d->rp & 0x3FF];
    // Gives the clamp for A from its S1 flag. After 0x7FFF + 1 = 0x8000, S1 is 1 and the source
    // reads 0x7FFF, the limit that was passed.
    case 7: return d->flag_a.s1 ? 0x7FFF : 0x8000;
    case 8: d->rqm = 1; return d->dr;
    case 9: return d->dr;
    case 10: return dsp1_status_word(d);
    case 11: case 12: return d->si;
    case 13: return d->k;
    case 14: return d->l;
    default: return d->ram[d->dp];
    }
}

// Merges the written value with the current status. Mask 0x6F83 leaves out bits 15 and 12, so
// firmware cannot set RQM or DRS here. The status word shows DRS only while DRC is 0, so a write
// made with DRC set stores DRS as 0.
void write_status(dsp1_state *d, uint16_t value)
{
    const uint16_t sr = (uint16_t)((value & 0x6F83) | (dsp1_status_word(d) & ~0x6F83));
    d->rqm = bit(sr, 15);
    d->usf1 = bit(sr, 14);
    d->usf0 = bit(sr, 13);
    d->drs = bit(sr, 12);
    d->dma = bit(sr, 11);
    d->drc = bit(sr, 10);
    d->soc = bit(sr, 9);
    d->sic = bit(sr, 8);
    d->ei = bit(sr, 7);
    d->p1 = bit(sr, 1);
    d->p0 = bit(sr, 0);
}

// Shared by OP and LD, so an immediate load has the same side effects as a move. DP keeps 8 bits
// and RP keeps 10.
void write_destination(dsp1_state *d, unsigned destination, uint16_t v)
{
    switch (destination) {
    case 0: break;
    case 1: d->a = v; break;
    case 2: d->b = v; break;
    case 3: d->tr = v; break;
    case 4: d->dp = (uint8_t)v; break;
    case 5: d->rp = (uint16_t)(v & 0x3FF); break;
    case 6: d->dr = v; d->rqm = 1; break;
    case 7: write_status(d, v); break;
    case 8: case 9: d->so = v; break;
    case 10: d->k = v; break;
    // Destinations 11 and 12 fill both multiplier inputs at once. They use DP and RP as they stand
    // before the pointer updates at the end of OP.
    case 11: d->k = v; d->l = d->data_rom[d->rp & 0x3FF]; break;
    case 12: d->l = v; d->k = d->ram[(d->dp | 0x40) & 0xFF]; break;
    case 13: d->l = v; break;
    case 14: d->trb = v; break;
    default: d->ram[d->dp] = v; break;
    }
}

// Runs one ALU operation on A or B through references, so the flags of the chosen accumulator
// change and the other set is only read.
void alu(dsp1_state *d, unsigned op, bool use_b, uint16_t p)
{
    uint16_t &q = use_b ? d->b : d->a;
    dsp1_flags &f = use_b ? d->flag_b : d->flag_a;
    // Carry input comes from the other accumulator's flags, which lets A and B be chained as the
    // two halves of a 32-bit sum.
    const uint16_t c = use_b ? d->flag_a.c : d->flag_b.c;
    const uint16_t old = q;
    uint16_t r = 0;
    bool arithmetic = false, addition = false;
    switch (op) {
    case 1: r = old | p; break;
    case 2: r = old & p; break;
    case 3: r = old ^ p; break;
    case 4: r = (uint16_t)(old - p); arithmetic = true; break;
    case 5: r = (uint16_t)(old + p); arithmetic = addition = true; break;
    case 6: r = (uint16_t)(old - p - c); arithmetic = true; break;
    case 7: r = (uint16_t)(old + p + c); arithmetic = addition = true; break;
    // Setting p to 1 lets the overflow and carry formulas below serve decrement and increment too.
    case 8: p = 1; r = (uint16_t)(old - 1); arithmetic = true; break;
    case 9: p = 1; r = (uint16_t)(old + 1); arithmetic = addition = true; break;
    case 10: r = (uint16_t)~old; break;
    case 11: r = (uint16_t)((old >> 1) | (old & 0x8000)); break;
    case 12: r = (uint16_t)((old << 1) | c); break;
    case 13: r = (uint16_t)((old << 2) | 3); break;
    case 14: r = (uint16_t)((old << 4) | 15); break;
    default: r = (uint16_t)((old << 8) | (old >> 8)); break;
    }
    // S1 and OV1 both depend on their previous values, so these are saved before either is
    // overwritten.
    const uint8_t old_s1 = f.s1, old_ov1 = f.ov1;
    f.z = r == 0;
    f.s0 = bit(r, 15);
    f.s1 = old_ov1 ? old_s1 : f.s0;
    if (arithmetic) {
        // An addition overflows when the result's sign differs from both operands. A subtraction
        // overflows when the operands differ in sign and the result differs from the old value.
        const uint16_t ov = addition ? (uint16_t)((r ^ p) & (old ^ r)) : (uint16_t)((old ^ p) & (old ^ r));
        f.ov0 = bit(ov, 15);
        // Bit 15 of old ^ p ^ r is the carry into the top bit, and XOR with OV0 turns it into the
        // carry out or borrow. For 0x8000 + 0x8000 the carry in is 0 and OV0 is 1, so C is 1.
        f.c = (uint8_t)(bit((uint16_t)(old ^ p ^ r), 15) ^ f.ov0);
        // A second overflow the opposite way cancels the first. 0x7FFF + 1 sets S1 and OV1. Adding
        // 0x8000 then gives 0 with S0 = 0, which differs from S1, so OV1 clears.
        f.ov1 = (f.ov0 && old_ov1) ? (uint8_t)(f.s0 == old_s1) : (uint8_t)(old_ov1 | f.ov0);
    } else if (op == 11 || op == 12) {
        f.c = op == 11 ? bit(old, 0) : bit(old, 15);
        f.ov0 = f.ov1 = 0;
    } else {
        f.c = f.ov0 = f.ov1 = 0;
    }
    q = r;
}

// Codes not listed give false, so such a jump falls through to the next instruction.
bool condition(const dsp1_state *d, unsigned cond)
{
    switch (cond) {
    case 0x080: return !d->flag_a.c;
    case 0x082: return d->flag_a.c;
    case 0x084: return !d->flag_b.c;
    case 0x086: return d->flag_b.c;
    case 0x088: return !d->flag_a.z;
    case 0x08A: return d->flag_a.z;
    case 0x08C: return !d->flag_b.z;
    case 0x08E: return d->flag_b.z;
    case 0x090: return !d->flag_a.ov0;
    case 0x092: return d->flag_a.ov0;
    case 0x094: return !d->flag_b.ov0;
    case 0x096: return d->flag_b.ov0;
    case 0x098: return !d->flag_a.ov1;
    case 0x09A: return d->flag_a.ov1;
    case 0x09C: return !d->flag_b.ov1;
    case 0x09E: return d->flag_b.ov1;
    case 0x0A0: return !d->flag_a.s0;
    case 0x0A2: return d->flag_a.s0;
    case 0x0A4: return !d->flag_b.s0;
    case 0x0A6: return d->flag_b.s0;
    case 0x0A8: return !d->flag_a.s1;
    case 0x0AA: return d->flag_a.s1;
    case 0x0AC: return !d->flag_b.s1;
    case 0x0AE: return d->flag_b.s1;
    case 0x0B0: return (d->dp & 0x0F) == 0;
    case 0x0B1: return (d->dp & 0x0F) != 0;
    case 0x0B2: return (d->dp & 0x0F) == 0x0F;
    case 0x0B3: return (d->dp & 0x0F) != 0x0F;
    case 0x0B4: return !d->siack;
    case 0x0B6: return d->siack;
    case 0x0B8: return !d->soack;
    case 0x0BA: return d->soack;
    case 0x0BC: return !d->rqm;
    case 0x0BE: return d->rqm;
    case 0x100: case 0x101: case 0x140: case 0x141: return true;
    default: return false;
    }
}

} // namespace

extern "C" {

// The bus value is read before the ALU runs, so moving A while operating on A moves the old A.
void dsp1_lle_op(dsp1_state *d, uint32_t ins)
{
    const unsigned source = (ins >> 4) & 0xF, destination = ins & 0xF;
    const uint16_t idb = read_source(d, source);
    const unsigned op = (ins >> 16) & 0xF;
    if (op) {
        uint16_t p;
        switch ((ins >> 20) & 3) {
        case 0: p = d->ram[d->dp]; break;
        case 1: p = idb; break;
        case 2: p = d->m; break;
        default: p = d->n; break;
        }
        alu(d, op, (ins >> 15) & 1, p);
    }
    // Written after the ALU: if the destination is the same accumulator, the bus value replaces
    // the result but the new flags stay.
    write_destination(d, destination, idb);
    if (destination != 4) {
        uint8_t low = d->dp & 0x0F;
        switch ((ins >> 13) & 3) {
        case 1: low = (uint8_t)((low + 1) & 0x0F); break;
        case 2: low = (uint8_t)((low - 1) & 0x0F); break;
        case 3: low = 0; break;
        default: break;
        }
        // The low nibble wraps without carrying and the high nibble is XORed. DP = 0x3F with an
        // increment and a mask of 1 becomes 0x30 ^ 0x10 = 0x20.
        d->dp = (uint8_t)(((d->dp & 0xF0) | low) ^ (((ins >> 9) & 0xF) << 4));
        if (destination != 5 && ((ins >> 8) & 1))
            d->rp = (uint16_t)((d->rp - 1) & 0x3FF);
    }
}

void dsp1_lle_jump(dsp1_state *d, uint32_t ins)
{
    const unsigned cond = (ins >> 13) & 0x1FF;
    const uint16_t target = (uint16_t)((ins >> 2) & 0x7FF);
    // Condition 0 takes its target from SO instead of the instruction.
    if (cond == 0x000) {
        d->pc = (uint16_t)(d->so & 0x7FF);
        return;
    }
    if (!condition(d, cond))
        return;
    if (cond == 0x140 || cond == 0x141) {
        // PC was already advanced by the step, so the saved address is the instruction after the
        // call. The stack is a ring of 16, so a 17th nested call overwrites the oldest entry.
        d->stack[d->sp & 0xF] = d->pc;
        d->sp = (uint8_t)((d->sp + 1) & 0xF);
    }
    d->pc = target;
}

void dsp1_lle_load(dsp1_state *d, uint16_t value, uint8_t destination)
{
    write_destination(d, destination & 0xF, value);
}

void dsp1_lle_step(dsp1_state *d)
{
    const uint8_t rqm_before = d->rqm;
    const uint32_t ins = d->program_rom[d->pc & 0x7FF] & 0xFFFFFF;
    d->pc = (uint16_t)((d->pc + 1) & 0x7FF);
    switch (ins >> 22) {
    case 0:
        dsp1_lle_op(d, ins);
        break;
    case 1:
        dsp1_lle_op(d, ins);
        // RT does its full OP first, then pops the address.
        d->sp = (uint8_t)((d->sp - 1) & 0xF);
        d->pc = (uint16_t)(d->stack[d->sp] & 0x7FF);
        break;
    case 2:
        dsp1_lle_jump(d, ins);
        break;
    default:
        dsp1_lle_load(d, (uint16_t)(ins >> 6), (uint8_t)(ins & 0xF));
        break;
    }
    // The product is renewed after every instruction, so the next one sees the result of the
    // current K and L. K = L = 0x4000 gives M = 0x2000 and N = 0.
    const int32_t product = (int32_t)(int16_t)d->k * (int16_t)d->l;
    d->m = (uint16_t)(product >> 15);
    d->n = (uint16_t)((uint32_t)product << 1);
    if (!rqm_before && d->rqm && trace_on())
        trace_rqm_raised(d);
}

} // extern "C"
