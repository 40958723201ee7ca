// HDMA: the table set-up at frame start, one step per visible line, and the
// table entries with their line-count bytes (direct and indirect).
#include "core/dma/dma_internal.h"
#include "ppu/ppu.h"

using namespace dma_detail;

namespace {

uint8_t read_byte(dma_state *dma, uint8_t bank, uint16_t addr)
{
    snes_machine *m = machine_of(dma);
    return m ? snes_read(m, full_address(bank, addr)) : 0;
}

// Two table bytes (low, high) at the table address become the indirect
// address; the table address moves past them.
void read_indirect_address(dma_state *dma, dma_channel &c)
{
    const uint8_t lo = read_byte(dma, c.a_bank, c.table_addr);
    const uint8_t hi = read_byte(dma, c.a_bank, (uint16_t)(c.table_addr + 1));
    c.count = (uint16_t)(lo | hi << 8);
    c.table_addr = (uint16_t)(c.table_addr + 2);
}

void hdma_transfer_group(dma_state *dma, int ch)
{
    dma_channel &c = dma->channel[ch];
    const uint8_t pattern = c.pattern & 7;
    for (int j = 0; j < dma_hdma_units[pattern]; j++) {
        const uint8_t b = (uint8_t)(c.b_addr + dma_pattern_offsets[pattern][j]);
        uint16_t &source = c.indirect ? c.count : c.table_addr;
        const uint8_t bank = c.indirect ? c.ind_bank : c.a_bank;
        ppu_write_source = PPU_SRC_HDMA;
        // HDMA always moves A bus to B bus, whatever the direction bit says.
        dma_transfer_unit(dma, source, bank, b, 0, ch);
        ppu_write_source = PPU_SRC_CPU;
        source = (uint16_t)(source + 1);
    }
}

} // namespace

extern "C" {

void dma_hdma_load_entry(dma_state *dma, int ch)
{
    if (!dma || ch < 0 || ch > 7)
        return;
    dma_channel &c = dma->channel[ch];
    c.line_counter = read_byte(dma, c.a_bank, c.table_addr);
    c.table_addr = (uint16_t)(c.table_addr + 1);
    c.table_ended = c.line_counter == 0;
    if (c.indirect && c.line_counter)
        read_indirect_address(dma, c);
    c.do_transfer = !c.table_ended;
}

void dma_hdma_init(dma_state *dma)
{
    if (!dma)
        return;
    for (int ch = 0; ch < 8; ch++) {
        dma_channel &c = dma->channel[ch];
        if (!c.hdma_enabled)
            continue;
        dma->hdma_init_pending &= (uint8_t)~(1u << ch);
        c.table_addr = (uint16_t)(c.a_addr + 1);
        c.line_counter = read_byte(dma, c.a_bank, c.a_addr);
        c.table_ended = c.line_counter == 0;
        if (c.indirect && c.line_counter)
            read_indirect_address(dma, c);
        c.position = 0;
        c.do_transfer = !c.table_ended;
    }
}

void dma_hdma_line(dma_state *dma)
{
    if (!dma)
        return;
    for (int ch = 0; ch < 8; ch++) {
        dma_channel &c = dma->channel[ch];
        if (!c.hdma_enabled)
            continue;
        const uint8_t bit = (uint8_t)(1u << ch);
        if (dma->hdma_init_pending & bit) {
            // Switched on mid-frame: this line only sets the table up.
            dma->hdma_init_pending &= (uint8_t)~bit;
            c.table_addr = c.a_addr;
            dma_hdma_load_entry(dma, ch);
            c.position = 0;
            continue;
        }
        if (c.table_ended)
            continue;
        if (c.do_transfer)
            hdma_transfer_group(dma, ch);
        c.line_counter = (uint8_t)(c.line_counter - 1);
        c.do_transfer = (c.line_counter >> 7) & 1;
        if ((c.line_counter & 0x7F) == 0)
            dma_hdma_load_entry(dma, ch);
    }
}

} // extern "C"
