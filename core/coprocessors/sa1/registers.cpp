// The SA-1's registers at $2200-$23FF: the S-CPU's writes, the SA-1's writes
// ($2209-$225B) and reads ($2301-$230E), with the arithmetic unit, the
// variable-length bit reader and the bitmap register file.
#include <cstring>

#include "core/coprocessors/sa1/sa1_internal.h"

namespace vendrel::sa1 {

namespace {

// DCNT with DMA enabled and character conversion selected.
bool conversion(const sa1_state &s) { return s.regs[SA1_DCNT_ON] && s.regs[SA1_DCNT_CC]; }

// Restarts the processor when write_cpu_side sees the reset bit go from 1 to 0. Execution begins
// in bank 0 at the address in CRV, so the S-CPU has to fill $2203-$2204 before it clears bit 5 of
// $2200.
void release_reset(sa1_state &s)
{
    interp_core *c = s.core;
    if (c) {
        interp_reset(c);
        // These fields are set after interp_reset so that CRV decides the start address, whatever
        // the core's own reset left there.
        c->pc = get16(s, SA1_CRV);
        c->pb = 0;
        c->db = 0;
        c->stopped = 0;
        c->waiting = 0;
    }
    s.regs[SA1_SIDE_STATE] = 0;
}

// ---- Arithmetic unit ------------------------------------------------------

constexpr int64_t kSum40Max = (int64_t(1) << 39) - 1;
constexpr int64_t kSum40Min = -(int64_t(1) << 39);

// Rebuilds the signed total from the five MR bytes, lowest byte first; store40 is its inverse.
int64_t result40(const sa1_state &s)
{
    uint64_t v = 0;
    for (int i = 4; i >= 0; --i)
        v = v << 8 | s.regs[SA1_MR + i];
    // Bit 39 is the sign and is copied into bits 40-63: five bytes of FF come back as -1, not as
    // 2^40 - 1.
    if (v & (uint64_t(1) << 39))
        v |= ~((uint64_t(1) << 40) - 1);
    return (int64_t)v;
}

// Keeps the low 40 bits and drops the rest, so a sum one past kSum40Max wraps to kSum40Min.
void store40(sa1_state &s, int64_t value)
{
    const uint64_t v = (uint64_t)value;
    for (int i = 0; i < 5; ++i)
        s.regs[SA1_MR + i] = (uint8_t)(v >> (8 * i));
}

// Runs when $2254, the high byte of MB, is written, so MCNT, MA and the low byte of MB must be in
// place by then. MA and MB are left as they are, and a new MB alone starts another operation with
// the same MA.
void arithmetic(sa1_state &s)
{
    const int16_t a = (int16_t)get16(s, SA1_MA);
    const uint16_t b = get16(s, SA1_MB);
    switch (s.regs[SA1_MCNT] & 3) {
    case 0:
        store40(s, (int64_t)a * (int16_t)b);
        break;
    case 1: {
        // Signed dividend, unsigned divisor; the remainder is never negative.
        // A zero divisor gives quotient 0 and remainder 0.
        int32_t q = 0, r = 0;
        if (b) {
            q = a / (int32_t)b;
            r = a % (int32_t)b;
            // C++ division truncates towards zero, so a negative dividend can leave a negative
            // remainder. For -7 / 2 it gives q = -3, r = -1, which becomes q = -4, r = 1.
            if (r < 0) {
                q -= 1;
                r += b;
            }
        }
        // Quotient in MR bytes 0-1, remainder in bytes 2-3, byte 4 zero. The 16-bit casts keep the
        // sign bits of a negative quotient out of the remainder: -7 / 2 is stored as FC FF 01 00
        // 00.
        store40(s, (int64_t)((uint32_t)(uint16_t)q | (uint32_t)(uint16_t)r << 16));
        break;
    }
    default: {
        const int64_t sum = result40(s) + (int64_t)a * (int16_t)b;
        // The flag is only set here, not cleared, so it stays up through later sums that fit until
        // $2250 is written with bit 1 set.
        if (sum > kSum40Max || sum < kSum40Min)
            s.regs[SA1_OF] = 0x80;
        store40(s, sum);
        break;
    }
    }
}

// ---- Variable-length bits -------------------------------------------------

uint16_t varlen_peek(const sa1_state &s)
{
    // Three bytes are enough: a bit position of at most 7 plus 16 data bits needs 23 bits. Nothing
    // is moved here; that is left to varlen_advance.
    uint32_t addr = get24(s, SA1_VDA);
    uint32_t bits = 0;
    for (int i = 0; i < 3; ++i) {
        const uint32_t a = (addr + (uint32_t)i) & 0xFFFFFFu;
        bits |= (uint32_t)mmc_read(s, (uint8_t)(a >> 16), (uint16_t)a, 0) << (8 * i);
    }
    return (uint16_t)(bits >> s.regs[SA1_VBIT]);
}

// Moves the read position by count bits, carrying whole bytes into VDA: from bit 5, a count of 6
// makes 11, which is one byte on and bit 3.
void varlen_advance(sa1_state &s, unsigned count)
{
    const unsigned bit = s.regs[SA1_VBIT] + count;
    // put24 also zeroes the byte after its three, and SA1_VDA + 3 is SA1_VBIT. The old bit
    // position must therefore be read before this call and the new one stored after it.
    put24(s, SA1_VDA, (get24(s, SA1_VDA) + (bit >> 3)) & 0xFFFFFFu);
    s.regs[SA1_VBIT] = (uint8_t)(bit & 7);
}

// DMA start rules of the DDA writes.
void dda_written(sa1_state &s, bool high)
{
    s.regs[SA1_BRF_ROW] = 0;
    if (!s.regs[SA1_DCNT_ON])
        return;
    if (s.regs[SA1_DCNT_CC]) {
        // Type 1 copies nothing here: it marks S-CPU reads for conversion and raises the flag that
        // sa1_irq_to_cpu reports when SIE allows it. With CC1 clear, type 2 waits for writes to
        // the bitmap register file.
        if (!high && s.regs[SA1_DCNT_CC1]) {
            s.char_conv_active = 1;
            s.regs[SA1_SFR_CHR] = 1;
        }
        return;
    }
    // A plain transfer starts on the last address byte its destination needs: $2236 for I-RAM,
    // $2237 for BW-RAM. DCNT, SDA and DTC must be set before that.
    if (high == (s.regs[SA1_DCNT_DEST_BW] != 0))
        sa1_dma_run(&s);
}

} // namespace

void write_shared(sa1_state &s, uint16_t addr, uint8_t value)
{
    switch (addr) {
    case 0x2231: {
        const uint8_t depth = value & 3;
        const uint8_t width = (value >> 2) & 7;
        // Depth 3 is held to 2 and widths 6-7 to 5, the limits that check() in serialize.cpp
        // enforces on a loaded block.
        s.regs[SA1_CDMA_DEPTH] = depth == 3 ? 2 : depth;
        s.regs[SA1_CDMA_WIDTH] = width > 5 ? 5 : width;
        s.regs[SA1_CDMA_END] = value >> 7;
        if (value & 0x80)
            s.char_conv_active = 0;
        break;
    }
    case 0x2232:
    case 0x2233:
    case 0x2234:
        s.regs[SA1_SDA + (addr - 0x2232)] = value;
        break;
    case 0x2235:
        s.regs[SA1_DDA] = value;
        break;
    case 0x2236:
        s.regs[SA1_DDA + 1] = value;
        dda_written(s, false);
        break;
    case 0x2237:
        s.regs[SA1_DDA + 2] = value;
        dda_written(s, true);
        break;
    default:
        break;
    }
}

void write_cpu_side(sa1_state &s, uint16_t addr, uint8_t value)
{
    switch (addr) {
    case 0x2200:
        // Compares with the stored bit, so it must come before the line that overwrites it.
        // Writing 0x20 and then 0x00 restarts the SA-1 once; a second 0x00 does nothing.
        if (s.regs[SA1_CCNT_RESET] && !(value & 0x20))
            release_reset(s);
        s.regs[SA1_CCNT_RESET] = (value >> 5) & 1;
        s.regs[SA1_CCNT_MSG] = value & 15;
        s.regs[SA1_CCNT_NMI] = (value >> 4) & 1;
        s.regs[SA1_CCNT_WAIT] = (value >> 6) & 1;
        s.regs[SA1_CCNT_IRQ] = value >> 7;
        // A 1 raises the request, while a 0 leaves a pending one alone; the SA-1 acknowledges it
        // through $220B.
        if (value & 0x80)
            s.regs[SA1_CFR_IRQ] = 1;
        if (value & 0x10)
            s.regs[SA1_CFR_NMI] = 1;
        break;
    case 0x2201:
        s.regs[SA1_SIE_IRQ] = value >> 7;
        s.regs[SA1_SIE_CHR] = (value >> 5) & 1;
        break;
    case 0x2202:
        if (value & 0x20)
            s.regs[SA1_SFR_CHR] = 0;
        if (value & 0x80)
            s.regs[SA1_SFR_IRQ] = 0;
        break;
    case 0x2203:
    case 0x2204:
    case 0x2205:
    case 0x2206:
    case 0x2207:
    case 0x2208:
        // Three 16-bit vectors, CRV, CNV and CIV, lie back to back: $2206 lands at offset 11, the
        // high byte of CNV.
        s.regs[SA1_CRV + (addr - 0x2203)] = value;
        break;
    case 0x2220:
    case 0x2221:
    case 0x2222:
    case 0x2223:
        // mmc_offset applies the bank number to $C0-$FF in every case, but to the lower banks only
        // while the switched flag is set.
        s.regs[SA1_XB_SWITCHED + (addr - 0x2220)] = value >> 7;
        s.regs[SA1_XB_BANK + (addr - 0x2220)] = value & 7;
        break;
    case 0x2224:
        s.regs[SA1_BMAPS] = value & 0x1F;
        break;
    case 0x2226:
        s.regs[SA1_SBWE] = value >> 7;
        break;
    case 0x2228:
        s.regs[SA1_BWPA] = value & 15;
        break;
    case 0x2229:
        s.regs[SA1_SIWP] = value;
        break;
    default:
        write_shared(s, addr, value);
        break;
    }
}

void write_sa1_side(sa1_state &s, uint16_t addr, uint8_t value)
{
    switch (addr) {
    case 0x2209:
        s.regs[SA1_SCNT_IVSW] = (value >> 6) & 1;
        s.regs[SA1_SCNT_NVSW] = (value >> 4) & 1;
        s.regs[SA1_SCNT_MSG] = value & 15;
        if (value & 0x80)
            s.regs[SA1_SFR_IRQ] = 1;
        break;
    case 0x220A:
        s.regs[SA1_CIE_IRQ] = value >> 7;
        s.regs[SA1_CIE_TIMER] = (value >> 6) & 1;
        s.regs[SA1_CIE_DMA] = (value >> 5) & 1;
        s.regs[SA1_CIE_NMI] = (value >> 4) & 1;
        break;
    case 0x220B:
        if (value & 0x80)
            s.regs[SA1_CFR_IRQ] = 0;
        if (value & 0x40)
            s.regs[SA1_CFR_TIMER] = 0;
        if (value & 0x20)
            s.regs[SA1_CFR_DMA] = 0;
        // sa1_run_to raises an NMI only on a rising edge, so the request has to drop here before
        // another one can be taken.
        if (value & 0x10)
            s.regs[SA1_CFR_NMI] = 0;
        break;
    case 0x220C:
    case 0x220D:
    case 0x220E:
    case 0x220F:
        s.regs[SA1_SNV + (addr - 0x220C)] = value;
        break;
    case 0x2210:
        s.regs[SA1_TMC_LINEAR] = value >> 7;
        s.regs[SA1_TMC_VEN] = (value >> 1) & 1;
        s.regs[SA1_TMC_HEN] = value & 1;
        break;
    case 0x2211:
        s.timer_h = 0;
        s.timer_v = 0;
        break;
    case 0x2212:
    case 0x2214:
        s.regs[SA1_HCNT + (addr - 0x2212)] = value;
        break;
    case 0x2213:
    case 0x2215:
        s.regs[SA1_HCNT + (addr - 0x2212)] = value & 1;
        break;
    case 0x2225:
        s.regs[SA1_BMAP] = value;
        break;
    case 0x2227:
        s.regs[SA1_CBWE] = value >> 7;
        break;
    case 0x222A:
        s.regs[SA1_CIWP] = value;
        break;
    case 0x2230:
        s.regs[SA1_DCNT_ON] = value >> 7;
        s.regs[SA1_DCNT_PRIO] = (value >> 6) & 1;
        s.regs[SA1_DCNT_CC] = (value >> 5) & 1;
        s.regs[SA1_DCNT_CC1] = (value >> 4) & 1;
        s.regs[SA1_DCNT_DEST_BW] = (value >> 2) & 1;
        s.regs[SA1_DCNT_SRC] = value & 3;
        break;
    case 0x2238:
    case 0x2239:
        s.regs[SA1_DTC + (addr - 0x2238)] = value;
        break;
    case 0x223F:
        s.regs[SA1_BBF] = value >> 7;
        break;
    case 0x2250:
        s.regs[SA1_MCNT] = value & 3;
        // Both cumulative modes, 2 and 3, start from a zero total; selecting multiply or divide
        // keeps the old result readable.
        if (value & 2) {
            store40(s, 0);
            s.regs[SA1_OF] = 0;
        }
        break;
    case 0x2251:
    case 0x2252:
    case 0x2253:
        s.regs[SA1_MA + (addr - 0x2251)] = value;
        break;
    case 0x2254:
        s.regs[SA1_MB + 1] = value;
        arithmetic(s);
        break;
    case 0x2258: {
        const unsigned length = value & 15;
        s.regs[SA1_VBD_AUTO] = value >> 7;
        // A length of 0 stands for 16 bits.
        s.regs[SA1_VBD_LEN] = (uint8_t)(length ? length : 16);
        // With bit 7 clear the position moves now, by this write; with it set, each read of $230D
        // moves it.
        if (!(value & 0x80))
            varlen_advance(s, s.regs[SA1_VBD_LEN]);
        break;
    }
    case 0x2259:
    case 0x225A:
        s.regs[SA1_VDA + (addr - 0x2259)] = value;
        break;
    case 0x225B:
        s.regs[SA1_VDA + 2] = value;
        s.regs[SA1_VBIT] = 0;
        break;
    default:
        if (addr >= 0x2240 && addr <= 0x224F) {
            s.regs[SA1_BRF + (addr - 0x2240)] = value;
            // The eighth byte of a half completes a row: $2247 converts half 0 and $224F half 1.
            if ((addr & 7) == 7 && conversion(s) && !s.regs[SA1_DCNT_CC1])
                char_conv2_row(s, (addr >> 3) & 1);
        } else {
            write_shared(s, addr, value);
        }
        break;
    }
}

uint8_t read_sa1_side(sa1_state &s, uint16_t addr, uint8_t open)
{
    switch (addr) {
    case 0x2301:
        return (uint8_t)(s.regs[SA1_CFR_IRQ] << 7 | s.regs[SA1_CFR_TIMER] << 6 | s.regs[SA1_CFR_DMA] << 5 |
                         s.regs[SA1_CFR_NMI] << 4 | (s.regs[SA1_CCNT_MSG] & 15));
    // H is given in units of 4 master clocks, so clock 1363 reads as 340. $2303-$2305 return the
    // latched values, which keeps the four reads consistent if this one comes first.
    case 0x2302:
        // The low byte latches both counters.
        put16(s, SA1_HCR_LATCH, (uint16_t)(s.timer_h >> 2));
        put16(s, SA1_VCR_LATCH, s.timer_v);
        return s.regs[SA1_HCR_LATCH];
    case 0x2303:
        return s.regs[SA1_HCR_LATCH + 1];
    case 0x2304:
        return s.regs[SA1_VCR_LATCH];
    case 0x2305:
        return s.regs[SA1_VCR_LATCH + 1];
    case 0x2306:
    case 0x2307:
    case 0x2308:
    case 0x2309:
    case 0x230A:
        return s.regs[SA1_MR + (addr - 0x2306)];
    case 0x230B:
        return s.regs[SA1_OF];
    case 0x230C:
        return (uint8_t)varlen_peek(s);
    case 0x230D: {
        const uint8_t v = (uint8_t)(varlen_peek(s) >> 8);
        // The value is taken before the position moves, so in automatic mode $230C must be read
        // before $230D to get both halves of the same 16 bits.
        if (s.regs[SA1_VBD_AUTO])
            varlen_advance(s, s.regs[SA1_VBD_LEN]);
        return v;
    }
    case 0x230E:
        return 0x23; // version code
    default:
        return open;
    }
}

} // namespace vendrel::sa1
