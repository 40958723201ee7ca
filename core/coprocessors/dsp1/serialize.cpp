// The DSP-1's 716-byte save-state block (data RAM, registers, both flag
// sets, owed cycles, remainder, HLE block) and the clock anchor on its own.
// A loaded block is checked whole before anything changes; the validation
// pass sees its bytes through the stream's peek.
#include <cstring>
#include <initializer_list>

#include "core/coprocessors/dsp1/dsp1_internal.h"

namespace {

// Converts the chip state to a fixed little-endian byte block and back, with one field list
// serving both directions. dsp1_serialize packs the current state, hands the bytes to the stream,
// and treats a changed block as a load. The incoming bytes go through check, which reads them at
// fixed offsets, and only an accepted block is walked back into the state. The offsets here and
// the field order in walk describe the same layout, so a change to one needs the same change in
// the other.
constexpr size_t kRam = 0, kRegs = 512, kFlagA = kRegs + 76, kFlagB = kFlagA + 6, kOwed = kFlagB + 6,
                 kRemainder = kOwed + 8, kHle = kRemainder + 4;
static_assert(kRam + 512 == kRegs, "the data RAM leads the block");
static_assert(kHle + DSP1_HLE_BLOCK_BYTES == DSP1_STATE_BYTES, "DSP-1 block is 716 bytes");
// In front lie 32 stack bytes, pc, rp, dp, sp, 2 reserved bytes and 11 words: 32 + 2 + 2 + 1 + 1 +
// 2 + 22 = 62. One padding byte after the 13 brings the arithmetic flags to offset 76.
constexpr size_t kStatusFlags = kRegs + 62; // 13 bytes

// Each call copies one field in the direction given by load, then advances by the field's width.
// There is no end pointer, so the block must be as long as the whole walk.
struct cursor {
    uint8_t *p;
    void u8(uint8_t &v, bool load) { load ? (void)(v = *p) : (void)(*p = v); p++; }
    void u16(uint16_t &v, bool load)
    {
        if (load)
            v = (uint16_t)(p[0] | p[1] << 8);
        else {
            p[0] = (uint8_t)v;
            p[1] = (uint8_t)(v >> 8);
        }
        p += 2;
    }
    void i16(int16_t &v, bool load)
    {
        uint16_t u = (uint16_t)v;
        u16(u, load);
        v = (int16_t)u;
    }
    void u32(uint32_t &v, bool load)
    {
        // The top byte is widened before its shift, because a promoted int cannot hold $80 or more
        // shifted left by 24.
        if (load)
            v = (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
        else
            for (int i = 0; i < 4; i++)
                p[i] = (uint8_t)(v >> (8 * i));
        p += 4;
    }
    void u64(uint64_t &v, bool load)
    {
        if (load) {
            v = 0;
            for (int i = 0; i < 8; i++)
                v |= (uint64_t)p[i] << (8 * i);
        } else {
            for (int i = 0; i < 8; i++)
                p[i] = (uint8_t)(v >> (8 * i));
        }
        p += 8;
    }
    void skip(size_t n, bool load)
    {
        // Reserved bytes are packed as zero because the buffer behind p starts uninitialised;
        // stray stack bytes would otherwise reach the saved block. Loading ignores them.
        if (!load)
            std::memset(p, 0, n);
        p += n;
    }
};

void flags(cursor &c, dsp1_flags &f, bool load)
{
    c.u8(f.ov0, load);
    c.u8(f.ov1, load);
    c.u8(f.z, load);
    c.u8(f.c, load);
    c.u8(f.s0, load);
    c.u8(f.s1, load);
}

// One layout walk packs (load false) and unpacks (load true).
void walk(dsp1_state *d, uint8_t *block, bool load)
{
    cursor c{block};
    for (uint16_t &w : d->ram)
        c.u16(w, load);
    for (uint16_t &w : d->stack)
        c.u16(w, load);
    c.u16(d->pc, load);
    c.u16(d->rp, load);
    c.u8(d->dp, load);
    c.u8(d->sp, load);
    c.skip(2, load);
    for (uint16_t *r : {&d->si, &d->so, &d->k, &d->l, &d->m, &d->n, &d->a, &d->b, &d->tr, &d->trb, &d->dr})
        c.u16(*r, load);
    for (uint8_t *f : {&d->p0, &d->p1, &d->ei, &d->sic, &d->soc, &d->drc, &d->dma, &d->drs, &d->usf0, &d->usf1,
                       &d->rqm, &d->siack, &d->soack})
        c.u8(*f, load);
    c.skip(1, load);
    flags(c, d->flag_a, load);
    flags(c, d->flag_b, load);
    // The signed count travels as its unsigned bit pattern, since the cursor has no signed 64-bit
    // form. When packing, the same value is simply stored back.
    uint64_t owed = (uint64_t)d->owed;
    c.u64(owed, load);
    d->owed = (int64_t)owed;
    c.u32(d->remainder, load);

    dsp1_hle &h = d->hle_state;
    dsp1_projection &p = h.projection;
    for (int16_t *w : {&p.sin_az, &p.cos_az, &p.sin_zen, &p.cos_zen, &p.normal_x, &p.normal_y, &p.normal_z,
                       &p.ground_x, &p.ground_y, &p.ground_z, &p.screen_coef, &p.screen_exp, &p.screen_distance,
                       &p.plane_coef, &p.plane_exp, &p.vertical_offset, &p.secant_coef, &p.secant_exp})
        c.i16(*w, load);
    c.u8(p.valid, load);
    c.skip(1, load);
    for (uint16_t &w : h.params)
        c.u16(w, load);
    for (uint16_t &w : h.results)
        c.u16(w, load);
    for (uint8_t *b : {&h.phase, &h.command, &h.param_count, &h.result_count, &h.input_index, &h.output_index,
                       &h.raster_stop, &h.halted_command})
        c.u8(*b, load);
    c.u32(h.busy, load);
    for (uint16_t &w : h.parameter_inputs)
        c.u16(w, load);
    c.skip(2, load);
    c.u64(h.previous_anchor, load);
    c.u8(h.previous_recorded, load);
    c.skip(7, load);
}

uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t *p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Works on the raw bytes without touching the state, and returns the first refusal text, or null
// when the block passes.
const char *check(const uint8_t *b)
{
    if (get16(b + kRegs + 32) > 0x7FF)
        return "machine state refused: DSP-1 program counter out of range (0-$7FF)";
    if (get16(b + kRegs + 34) > 0x3FF)
        return "machine state refused: DSP-1 RAM pointer out of range (0-$3FF)";
    if (b[kRegs + 37] > 15)
        return "machine state refused: DSP-1 stack pointer out of range (0-15)";
    for (size_t i = 0; i < 13; i++)
        if (b[kStatusFlags + i] > 1)
            return "machine state refused: DSP-1 status flag byte is not 0 or 1";
    // The two sets of 6 bytes lie back to back, so 12 bytes from kFlagA cover both.
    for (size_t i = 0; i < 12; i++)
        if (b[kFlagA + i] > 1)
            return "machine state refused: DSP-1 arithmetic flag byte is not 0 or 1";
    if (get32(b + kRemainder) >= DSP1_MASTER_HZ)
        return "machine state refused: DSP-1 clock remainder out of range (below 21477272)";
    const uint8_t *h = b + kHle;
    if (h[60] > 3)
        return "machine state refused: DSP-1 command phase out of range (0-3)";
    if (h[62] > 7 || h[63] > 4)
        return "machine state refused: DSP-1 parameter or result count out of range (7, 4)";
    // The counts are in words and the indices in bytes. An index equal to twice its count means
    // all bytes are used: with 3 parameters, 6 passes and 7 is refused.
    if (h[64] > 2 * h[62] || h[65] > 2 * h[63])
        return "machine state refused: DSP-1 byte index past its parameters or results";
    // Time spends the countdown a little at a time, but a forged one would
    // keep RQM at 0 and the game waiting that many DSP cycles.
    static_assert(dsp1_detail::kLongestBusy == 529, "the refusal names the longest busy time");
    if (get32(h + 68) > dsp1_detail::kLongestBusy)
        return "machine state refused: DSP-1 busy countdown out of range (0-529 DSP cycles)";
    return nullptr;
}

} // namespace

extern "C" {

void dsp1_serialize(dsp1_state *d, state_stream *s)
{
    if (!d || !s || !s->transfer)
        return;
    uint8_t before[DSP1_STATE_BYTES], block[DSP1_STATE_BYTES], shown[DSP1_STATE_BYTES];
    walk(d, before, false);
    std::memcpy(block, before, sizeof block);
    const bool peeked = s->peek && s->peek(s, 0, shown, sizeof shown);
    s->transfer(s, block, sizeof block);
    // Nothing else here tells the direction, so a difference from the packed state marks a load.
    // Loading identical bytes counts as no load, which is harmless because the state already holds
    // them.
    const bool loaded = std::memcmp(block, before, sizeof block) != 0;
    // With block unchanged, peeked bytes are still checked, so a bad block is refused without
    // being unpacked. With neither, there is nothing to judge.
    const uint8_t *incoming = loaded ? block : peeked ? shown : nullptr;
    if (!incoming)
        return;
    if (const char *why = check(incoming)) {
        cart_refuse_state(why);
        return;
    }
    if (loaded)
        walk(d, block, true);
}

// Passes the anchor as 8 little-endian bytes and stores back whatever the buffer then holds, so a
// transfer that only reads the buffer leaves the anchor as it was.
void dsp1_transfer_sync_anchor(dsp1_state *d, state_stream *s)
{
    if (!d || !s || !s->transfer)
        return;
    uint8_t b[8];
    for (int i = 0; i < 8; i++)
        b[i] = (uint8_t)(d->anchor >> (8 * i));
    s->transfer(s, b, sizeof b);
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v |= (uint64_t)b[i] << (8 * i);
    d->anchor = v;
}

} // extern "C"
