// The SA-1's DMA unit and its two character conversions: type 1 serves the
// S-CPU's reads of a BW-RAM bitmap as planar tiles built in I-RAM, type 2
// turns each row of eight pixels written to the bitmap register file into
// the rows' bitplanes in I-RAM.
#include "core/coprocessors/sa1/sa1_internal.h"

using namespace vendrel::sa1;

namespace {

uint8_t dma_source_byte(sa1_state &s, uint32_t sda)
{
    switch (s.regs[SA1_DCNT_SRC]) {
    case 0:
        return mmc_read(s, (uint8_t)(sda >> 16), (uint16_t)sda, s.mdr);
    case 1:
        return has_bwram(s) ? s.bwram[wrap(sda, s.bwram_size)] : s.mdr;
    case 2:
        return s.iram[sda & 0x7FFu];
    default:
        return s.mdr;
    }
}

// Stores the planes of one pixel row: plane k of row r lands at
// DDA + (k / 2) x 16 + r x 2 + (k & 1) within I-RAM.
void store_row(sa1_state &s, uint32_t base, unsigned row, const uint8_t *pixels, unsigned bpp)
{
    for (unsigned k = 0; k < bpp; ++k) {
        uint8_t plane = 0;
        for (unsigned p = 0; p < 8; ++p)
            plane = (uint8_t)(plane | ((pixels[p] >> k) & 1) << (7 - p));
        s.iram[(base + (k >> 1) * 16 + row * 2 + (k & 1)) & 0x7FFu] = plane;
    }
}

} // namespace

namespace vendrel::sa1 {

void char_conv2_row(sa1_state &s, int half)
{
    const unsigned depth = s.regs[SA1_CDMA_DEPTH];
    const unsigned bpp = 8u >> depth;
    const unsigned tile = 64u >> depth;
    const unsigned row = s.regs[SA1_BRF_ROW];
    uint8_t pixels[8];
    for (unsigned p = 0; p < 8; ++p)
        pixels[p] = s.regs[SA1_BRF + half * 8 + p];
    store_row(s, get24(s, SA1_DDA) + (row >> 3) * tile, row & 7, pixels, bpp);
    s.regs[SA1_BRF_ROW] = (uint8_t)(row + 1);
}

} // namespace vendrel::sa1

extern "C" {

void sa1_dma_run(sa1_state *sa1)
{
    if (!sa1)
        return;
    sa1_state &s = *sa1;
    const uint32_t count = get16(s, SA1_DTC) ? get16(s, SA1_DTC) : 65536u;
    const bool to_bwram = s.regs[SA1_DCNT_DEST_BW] != 0;
    const uint32_t cost = (to_bwram || s.regs[SA1_DCNT_SRC] == 1) ? 2 : 1;
    uint32_t sda = get24(s, SA1_SDA), dda = get24(s, SA1_DDA);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t v = dma_source_byte(s, sda);
        sda = (sda + 1) & 0xFFFFFFu;
        if (to_bwram) {
            // Without BW-RAM the byte is dropped.
            bwram_store(s, dda, v);
        } else {
            s.iram[dda & 0x7FFu] = v;
        }
        dda = (dda + 1) & 0xFFFFFFu;
        s.dma_cycles += cost;
    }
    put24(s, SA1_SDA, sda);
    put24(s, SA1_DDA, dda);
    put16(s, SA1_DTC, 0);
    s.regs[SA1_CFR_DMA] = 1;
}

uint8_t sa1_char_conv_read(sa1_state *sa1, uint32_t o)
{
    if (!sa1)
        return 0xFF;
    sa1_state &s = *sa1;
    if (!has_bwram(s))
        return s.mdr;
    const unsigned depth = s.regs[SA1_CDMA_DEPTH];
    const unsigned width = s.regs[SA1_CDMA_WIDTH];
    const unsigned bpp = 8u >> depth;
    const uint32_t tile_size = 64u >> depth;
    const uint32_t line = (8u << width) >> depth;
    const uint32_t sda = get24(s, SA1_SDA);
    const uint32_t dda = get24(s, SA1_DDA);
    const uint32_t in_tile = o % tile_size;
    if (in_tile == 0) {
        const uint32_t index = wrap(o - sda, s.bwram_size) / tile_size;
        const uint32_t first = sda + (index >> width) * 8 * line + (index & ((1u << width) - 1)) * bpp;
        for (unsigned r = 0; r < 8; ++r) {
            uint64_t bits = 0;
            for (unsigned b = 0; b < bpp; ++b)
                bits |= (uint64_t)s.bwram[wrap(first + r * line + b, s.bwram_size)] << (8 * b);
            uint8_t pixels[8];
            for (unsigned p = 0; p < 8; ++p)
                pixels[p] = (uint8_t)(bits >> (p * bpp) & ((1u << bpp) - 1));
            store_row(s, dda, r, pixels, bpp);
        }
    }
    return s.iram[(dda + in_tile) & 0x7FFu];
}

} // extern "C"
