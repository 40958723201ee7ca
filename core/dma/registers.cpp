// The channel register file $43x0-$43xF, power-on state and the debug switch.
#include <cstdio>
#include <cstdlib>

#include "core/dma/dma_internal.h"

using namespace dma_detail;

// The save-state code copies all eight records as raw bytes with memcpy, so record size and field
// offsets are part of the saved format. Moving a field would still compile without these checks,
// but older states would load into the wrong fields.
static_assert(sizeof(dma_channel) == DMA_CHANNEL_SIZE, "channel record is 26 bytes");
static_assert(offsetof(dma_channel, table_addr) == 10 && offsetof(dma_channel, line_counter) == 12 &&
                  offsetof(dma_channel, pattern) == 16 && offsetof(dma_channel, position) == 24,
              "channel record layout");

namespace {

int g_cfg_addr_lines;
int g_cfg_bank_lines;

// Replaces one half and keeps the other, so the two bytes of a register may arrive in either
// order: 0x1234 with low byte 0x56 becomes 0x1256.
inline void set_low(uint16_t &field, uint8_t v) { field = (uint16_t)((field & 0xFF00) | v); }
inline void set_high(uint16_t &field, uint8_t v) { field = (uint16_t)((field & 0x00FF) | v << 8); }

// Inverse of the control case in dma_write_reg. It relies on flags being 0 or 1 and pattern being
// at most 7; a larger value would spill into neighbouring bits. After dma_reset it gives 0xFF.
uint8_t pack_control(const dma_channel &c)
{
    return (uint8_t)(c.from_b << 7 | c.indirect << 6 | c.bit5 << 5 | c.decrement << 4 | c.fixed << 3 | c.pattern);
}

} // namespace

extern "C" {

// The row is the pattern, and the entry is added to b_addr: pattern 1 with b_addr 0x18 alternates
// 0x18 and 0x19.
const uint8_t dma_pattern_offsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};
// Bytes one HDMA line moves for each pattern. hdma_transfer_group uses the count to index an
// offsets row, so it must not exceed 4.
const uint8_t dma_hdma_units[8] = {1, 2, 2, 4, 4, 4, 2, 4};

void (*snes_dma_vram_hook)(uint8_t bank, uint16_t a_addr, uint16_t vram_word, uint16_t count);
void (*snes_dma_oam_hook)(uint8_t bank, uint16_t a_addr, uint8_t sprite);

int dma_debug_enabled(void)
{
    // The environment is read once, at the first call. Only presence counts, so a value of 0 also
    // switches the output on.
    static const int on = std::getenv("VENDREL_DMA_DEBUG") != nullptr;
    return on;
}

void dma_reset(dma_state *dma)
{
    if (!dma)
        return;
    for (dma_channel &c : dma->channel) {
        c.b_addr = 0xFF;
        c.a_addr = 0xFFFF;
        c.a_bank = 0xFF;
        c.count = 0xFFFF;
        c.ind_bank = 0xFF;
        c.table_addr = 0xFFFF;
        c.line_counter = 0xFF;
        c.spare = 0xFF;
        c.pattern = 7;
        c.fixed = c.decrement = c.indirect = c.from_b = c.bit5 = 1;
        c.armed = 0;
        c.hdma_enabled = 0;
        c.do_transfer = 0;
        c.table_ended = 0;
        c.position = 0;
    }
    dma->hdma_init_pending = 0;
    dma->pacing = 0;
    dma->running = 0;
}

uint8_t dma_read_reg(dma_state *dma, uint16_t addr)
{
    if (!dma)
        return 0;
    // Bits 4 to 6 pick the channel and the low four bits the register, so 0x4325 is register 5 of
    // channel 2. The mask keeps the index within the array for every address.
    const dma_channel &c = dma->channel[(addr >> 4) & 7];
    switch (addr & 15) {
    case 0x0: return pack_control(c);
    case 0x1: return c.b_addr;
    case 0x2: return (uint8_t)c.a_addr;
    case 0x3: return (uint8_t)(c.a_addr >> 8);
    case 0x4: return c.a_bank;
    case 0x5: return (uint8_t)c.count;
    case 0x6: return (uint8_t)(c.count >> 8);
    case 0x7: return c.ind_bank;
    case 0x8: return (uint8_t)c.table_addr;
    case 0x9: return (uint8_t)(c.table_addr >> 8);
    case 0xA: return c.line_counter;
    case 0xB:
    case 0xF: return c.spare;
    default: return 0;
    }
}

void dma_write_reg(dma_state *dma, uint16_t addr, uint8_t value)
{
    if (!dma)
        return;
    const int ch = (addr >> 4) & 7;
    const int reg = addr & 15;
    dma_channel &c = dma->channel[ch];
    switch (reg) {
    case 0x0:
        c.pattern = value & 7;
        c.fixed = (value >> 3) & 1;
        c.decrement = (value >> 4) & 1;
        c.bit5 = (value >> 5) & 1;
        c.indirect = (value >> 6) & 1;
        c.from_b = (value >> 7) & 1;
        break;
    case 0x1: c.b_addr = value; break;
    case 0x2:
    case 0x3:
        if (reg == 2)
            set_low(c.a_addr, value);
        else
            set_high(c.a_addr, value);
        if (dma_debug_enabled() && take_line(g_cfg_addr_lines, 40))
            std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_%s)=$%02X -> aAdr=$%04X\n", ch, reg,
                         reg == 2 ? "lo" : "hi", value, c.a_addr);
        break;
    case 0x4: {
        const uint8_t before = c.a_bank;
        c.a_bank = value;
        if (dma_debug_enabled() && take_line(g_cfg_bank_lines, 40))
            std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", ch, reg, value,
                         before, value, c.a_addr);
        break;
    }
    // With indirect HDMA this field is also the running source address, so a write here moves
    // where the next unit is read from.
    case 0x5: set_low(c.count, value); break;
    case 0x6: set_high(c.count, value); break;
    case 0x7: c.ind_bank = value; break;
    case 0x8: set_low(c.table_addr, value); break;
    case 0x9: set_high(c.table_addr, value); break;
    // Only the raw counter changes; do_transfer and table_ended keep their values until the next
    // HDMA step.
    case 0xA: c.line_counter = value; break;
    case 0xB:
    case 0xF: c.spare = value; break;
    default: break;
    }
}

uint8_t dma_hdma_init_pending(const dma_state *dma) { return dma ? dma->hdma_init_pending : 0; }

// Replaces the whole mask, so the caller must include the bits of channels still waiting for
// set-up.
void dma_set_hdma_init_pending(dma_state *dma, uint8_t mask)
{
    if (dma)
        dma->hdma_init_pending = mask;
}

} // extern "C"
