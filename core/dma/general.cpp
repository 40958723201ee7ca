// General DMA: the MDMAEN/HDMAEN writes, the paced burst after the charge,
// and the one routine that moves a unit between the A bus and the B bus.
#include <cstdio>

#include "core/bus/ports.h"
#include "core/dma/dma_internal.h"
#include "ppu/ppu.h"

using namespace dma_detail;

namespace {

bool g_lorom_warned;
int g_sdd1_arm_lines;
int g_channel_lines;
int g_sdd1_unit_lines;
int g_cgram_unit_lines;

void warn_not_rom(dma_state *dma, uint8_t mask)
{
    if (g_lorom_warned)
        return;
    snes_cart *cart = cart_of(dma);
    if (!cart || (cart->kind != SNES_CART_LOROM && cart->kind != SNES_CART_DSP1_LOROM))
        return;
    for (int ch = 0; ch < 8; ch++) {
        const dma_channel &c = dma->channel[ch];
        if (!(mask & (1 << ch)) || c.from_b || c.a_bank < 0x80 || c.a_addr >= 0x8000)
            continue;
        std::fprintf(stderr, "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u bytes to $21%02X)\n",
                     ch, c.a_bank, c.a_addr, (unsigned)c.count, c.b_addr);
        g_lorom_warned = true;
        return;
    }
}

void general_start(dma_state *dma, uint8_t mask)
{
    const snes_ports &p = g_snes_ports;
    warn_not_rom(dma, mask);
    for (int ch = 0; ch < 8; ch++)
        dma->channel[ch].armed = (mask >> ch) & 1;
    dma->running = mask ? 1 : 0;
    if (mask)
        dma->pacing += 16;

    snes_cart *cart = cart_of(dma);
    const bool sdd1_cart = cart && cart->kind == SNES_CART_SDD1;
    // The cap counts lines printed before this write; a write prints all of its channels.
    if (sdd1_cart && dma_debug_enabled() && g_sdd1_arm_lines < 20) {
        const uint8_t r4800 = cart->sdd1 ? p.sdd1_read_reg(cart->sdd1, 0x4800) : 0;
        const uint8_t r4801 = cart->sdd1 ? p.sdd1_read_reg(cart->sdd1, 0x4801) : 0;
        for (int ch = 0; ch < 8; ch++) {
            const dma_channel &c = dma->channel[ch];
            if (!(mask & (1 << ch)))
                continue;
            std::fprintf(stderr, "[DMA_SDD1_ARM] ch%d mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X r4801=$%02X\n",
                         ch, c.pattern, c.b_addr, c.a_bank, c.a_addr, c.count, r4800, r4801);
            g_sdd1_arm_lines++;
        }
    }
    if (sdd1_cart && cart->sdd1) {
        for (int ch = 0; ch < 8; ch++) {
            const dma_channel &c = dma->channel[ch];
            if ((mask & (1 << ch)) && !c.from_b && c.a_bank >= 0xC0)
                p.sdd1_arm_dma_channel(cart->sdd1, ch, full_address(c.a_bank, c.a_addr), c.count);
        }
    }

    ppu_state *ppu = ppu_of(dma);
    if (!mask || !ppu)
        return;
    for (int ch = 0; ch < 8; ch++) {
        if (!(mask & (1 << ch)))
            continue;
        const dma_channel &c = dma->channel[ch];
        if ((c.b_addr == 0x18 || c.b_addr == 0x19) && snes_dma_vram_hook)
            snes_dma_vram_hook(c.a_bank, c.a_addr, ppu->vram_addr, c.count);
        const bool watched = c.b_addr == 0x18 || c.b_addr == 0x19 || c.b_addr == 0x21 || c.b_addr == 0x22;
        if (watched && dma_debug_enabled() && take_line(g_channel_lines, 50))
            std::fprintf(stderr, "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d fromB=%d\n",
                         ch, c.pattern, c.b_addr, c.a_bank, c.a_addr, c.count, ppu->vram_addr, c.fixed, c.decrement,
                         c.from_b);
    }
}

// HDMAEN: a channel newly switched on waits for its set-up; one switched off
// forgets that it waited.
void hdma_enable(dma_state *dma, uint8_t mask)
{
    for (int ch = 0; ch < 8; ch++) {
        const uint8_t bit = (uint8_t)(1u << ch);
        dma_channel &c = dma->channel[ch];
        if (!(mask & bit))
            dma->hdma_init_pending &= (uint8_t)~bit;
        else if (!c.hdma_enabled)
            dma->hdma_init_pending |= bit;
        c.hdma_enabled = (mask & bit) ? 1 : 0;
    }
}

} // namespace

extern "C" {

void dma_start(dma_state *dma, uint8_t value, int hdmaen)
{
    if (!dma)
        return;
    if (hdmaen)
        hdma_enable(dma, value);
    else
        general_start(dma, value);
}

int dma_step(dma_state *dma)
{
    if (!dma || !dma->running)
        return 0;
    if (dma->pacing) {
        dma->pacing = dma->pacing >= 2 ? dma->pacing - 2 : 0;
        return 1;
    }
    int ch = 0;
    while (ch < 8 && !dma->channel[ch].armed)
        ch++;
    if (ch == 8) {
        dma->running = 0;
        return 1;
    }
    dma_channel &c = dma->channel[ch];
    const uint8_t b = (uint8_t)(c.b_addr + dma_pattern_offsets[c.pattern & 7][c.position & 3]);
    c.position = (uint8_t)((c.position + 1) & 3);
    ppu_write_source = PPU_SRC_DMA;
    dma_transfer_unit(dma, c.a_addr, c.a_bank, b, c.from_b, ch);
    ppu_write_source = PPU_SRC_CPU;
    dma->pacing += 6;
    if (!c.fixed)
        c.a_addr = (uint16_t)(c.decrement ? c.a_addr - 1 : c.a_addr + 1);
    c.count = (uint16_t)(c.count - 1);
    if (c.count == 0) {
        c.position = 0;
        c.armed = 0;
        dma->pacing += 8;
    }
    return 1;
}

void dma_transfer_unit(dma_state *dma, uint16_t a_addr, uint8_t bank, uint8_t b_addr, int from_b, int channel)
{
    if (!dma)
        return;
    snes_machine *m = machine_of(dma);
    if (!m)
        return;
    const snes_ports &p = g_snes_ports;
    const uint32_t a = full_address(bank, a_addr);
    // The A-bus side of a transfer does not reach the B bus, the DMA
    // registers or the two DMA enables: a unit into them is lost and one from
    // them reads what the bus last held. A transfer could otherwise rewrite
    // its own count (and never end) or start another transfer inside itself.
    const bool a_side_open = a_bus_unreachable(bank, a_addr);
    if (from_b) {
        const uint8_t v = snes_read_bbus(m, b_addr);
        if (!a_side_open)
            snes_write(m, a, v);
        return;
    }
    snes_cart *cart = m->cart;
    if (cart && cart->kind == SNES_CART_SDD1 && cart->sdd1 && p.sdd1_channel_armed(cart->sdd1, channel)) {
        const uint8_t v = p.sdd1_dma_decompress(cart->sdd1, channel, bank, b_addr);
        if (dma_debug_enabled() && take_line(g_sdd1_unit_lines, 30))
            std::fprintf(stderr, "[SDD1_DMA] ch%d bAdr=$%02X val=$%02X\n", channel, b_addr, v);
        snes_write_bbus(m, b_addr, v);
        return;
    }
    const uint8_t v = a_side_open ? (g_cpu ? g_cpu->open_bus : 0) : snes_read(m, a);
    if ((b_addr == 0x21 || b_addr == 0x22) && dma_debug_enabled() && take_line(g_cgram_unit_lines, 30))
        std::fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", channel, b_addr, v,
                     bank, a_addr, a);
    // The OAM port's state before the write says whether this byte closes
    // the first word of a sprite in the low table.
    ppu_state *ppu = b_addr == 0x04 && snes_dma_oam_hook ? ppu_of(dma) : nullptr;
    const bool closes_sprite = ppu && !ppu->oam_high_flag && ppu->oam_flip && (ppu->oam_addr & 1) == 0;
    const uint8_t sprite = ppu ? (uint8_t)(ppu->oam_addr >> 1) : 0;
    snes_write_bbus(m, b_addr, v);
    if (closes_sprite)
        snes_dma_oam_hook(bank, a_addr, sprite);
}

} // extern "C"
