// VRAM, CGRAM and OAM behind their data ports.
#include "ppu/ppu_internal.h"

extern "C" {
// Moves bytes between the data ports and VRAM, CGRAM and OAM, advancing an internal address as it
// goes. VRAM accesses pass through the address remap, and writes there also feed the change
// counter, the optional observer and the wide map. CGRAM words and low-table OAM words are written
// as byte pairs: the first byte waits in a latch and the second commits the word. Reads and writes
// of one memory share its address and flip flag, so mixing them in the middle of a pair shifts the
// byte order.
void (*ppu_vram_observer)(uint32_t byte_address, uint8_t value);
}

// Rotates the low 8, 9 or 10 address bits left by three, by mode, and keeps the bits above. In
// mode 1, 0x1234 becomes 0x12A1. vram_addr itself stays unrotated, so stepping happens before the
// remap.
extern "C" uint16_t ppu_vram_remap(const ppu_state *ppu)
{
    unsigned a = ppu->vram_addr;
    switch (ppu->vram_remap_mode) {
    case 1: a = (a & 0xFF00) | ((a << 3) & 0xFF) | ((a >> 5) & 7); break;
    case 2: a = (a & 0xFE00) | ((a << 3) & 0x1FF) | ((a >> 6) & 7); break;
    case 3: a = (a & 0xFC00) | ((a << 3) & 0x3FF) | ((a >> 7) & 7); break;
    default: break;
    }
    return static_cast<uint16_t>(a);
}

void ppu_vram_refill(ppu_state *ppu)
{
    ppu->vram_prefetch = ppu->vram[ppu_vram_remap(ppu) & 0x7FFF];
}

void ppu_vram_data_write(ppu_state *ppu, bool high, uint8_t value)
{
    unsigned w = ppu_vram_remap(ppu) & 0x7FFFu;
    uint16_t word = ppu->vram[w];
    word = high ? static_cast<uint16_t>((word & 0x00FF) | (value << 8))
                : static_cast<uint16_t>((word & 0xFF00) | value);
    ppu->vram[w] = word;
    // hdm7_record_line compares this counter to decide whether its last snapshot still holds, so a
    // VRAM change that skips it would leave stale tiles in a capture.
    ppu->vram_changes++;
    if (ppu_vram_observer)
        ppu_vram_observer(w * 2 + (high ? 1 : 0), value);
    ppu_wide_map_vram_write(static_cast<uint16_t>(w), word);
    // Only the port chosen by VMAIN bit 7 steps the address, so a low and high pair lands in the
    // same word.
    if (high == (ppu->vram_inc_high != 0))
        ppu->vram_addr = static_cast<uint16_t>(ppu->vram_addr + ppu->vram_step);
}

extern "C" uint8_t ppu_vmain(ppu_state *ppu) { return ppu->vmain; }

// The bus's 16-bit $2118 store: one word, one change, one address step.
// The bus takes this path only with the high-byte increment and no remap.
extern "C" void ppu_vram_store_word(ppu_state *ppu, uint16_t value)
{
    unsigned w = ppu->vram_addr & 0x7FFFu;
    ppu->vram[w] = value;
    ppu->vram_changes++;
    if (ppu_vram_observer) {
        // Both bytes are already in VRAM when the observer hears of the low one, unlike with two
        // separate byte writes.
        ppu_vram_observer(w * 2, static_cast<uint8_t>(value));
        ppu_vram_observer(w * 2 + 1, static_cast<uint8_t>(value >> 8));
    }
    ppu_wide_map_vram_write(static_cast<uint16_t>(w), value);
    ppu->vram_addr = static_cast<uint16_t>(ppu->vram_addr + ppu->vram_step);
}

uint8_t ppu_vram_data_read(ppu_state *ppu, bool high)
{
    uint8_t result = high ? static_cast<uint8_t>(ppu->vram_prefetch >> 8)
                          : static_cast<uint8_t>(ppu->vram_prefetch);
    if (high == (ppu->vram_inc_high != 0)) {
        // Refilling before the step makes reads lag: after setting address N with high-byte
        // increment, the first two words read are both N, and the third is N + 1.
        ppu_vram_refill(ppu);
        ppu->vram_addr = static_cast<uint16_t>(ppu->vram_addr + ppu->vram_step);
    }
    return result;
}

void ppu_cgram_data_write(ppu_state *ppu, uint8_t value)
{
    if (!ppu->cgram_flip) {
        ppu->cgram_latch = value;
        ppu->cgram_flip = 1;
        return;
    }
    ppu->cgram[ppu->cgram_addr] = static_cast<uint16_t>((value << 8) | ppu->cgram_latch);
    // The 8-bit address wraps from 255 to 0, which keeps it inside the 256 colours.
    ppu->cgram_addr++;
    ppu->cgram_flip = 0;
}

uint8_t ppu_cgram_data_read(ppu_state *ppu)
{
    uint16_t word = ppu->cgram[ppu->cgram_addr];
    if (!ppu->cgram_flip) {
        ppu->cgram_flip = 1;
        return static_cast<uint8_t>(word);
    }
    ppu->cgram_flip = 0;
    ppu->cgram_addr++;
    return static_cast<uint8_t>((word >> 8) & 0x7F);
}

void ppu_oam_data_write(ppu_state *ppu, uint8_t value)
{
    ppu_raster_on_oam_write(ppu);
    if (ppu->oam_high_flag) {
        // High-table bytes are stored at once, without the latch. Four address bits and the flip
        // pick one of 32 bytes: address 5 with flip 1 is byte 11.
        ppu->oam_high[((ppu->oam_addr & 15) << 1) | ppu->oam_flip] = value;
        if (ppu->oam_flip) {
            ppu->oam_addr++;
            if (ppu->oam_addr == 0)
                ppu->oam_high_flag = 0;
        }
        ppu->oam_flip ^= 1;
        return;
    }
    if (!ppu->oam_flip) {
        ppu->oam_latch = value;
        ppu->oam_flip = 1;
        return;
    }
    ppu->oam[ppu->oam_addr] = static_cast<uint16_t>((value << 8) | ppu->oam_latch);
    // Even words hold a sprite's X and Y, so rewriting one invalidates its wide X. Word 6 belongs
    // to sprite 3 and clears bit 3 of the first byte.
    if ((ppu->oam_addr & 1) == 0) {
        int sprite = ppu->oam_addr >> 1;
        ppu->wide_obj_x_valid[sprite >> 3] &= static_cast<uint8_t>(~(1u << (sprite & 7)));
    }
    ppu->oam_addr++;
    // Passing word 255 carries into the high table; the high-table branch carries back in the same
    // way.
    if (ppu->oam_addr == 0)
        ppu->oam_high_flag = 1;
    ppu->oam_flip = 0;
}

uint8_t ppu_oam_data_read(ppu_state *ppu)
{
    uint8_t result;
    if (ppu->oam_high_flag) {
        result = ppu->oam_high[((ppu->oam_addr & 15) << 1) | ppu->oam_flip];
        if (ppu->oam_flip) {
            ppu->oam_addr++;
            if (ppu->oam_addr == 0)
                ppu->oam_high_flag = 0;
        }
    } else if (!ppu->oam_flip) {
        result = static_cast<uint8_t>(ppu->oam[ppu->oam_addr]);
    } else {
        result = static_cast<uint8_t>(ppu->oam[ppu->oam_addr] >> 8);
        ppu->oam_addr++;
        if (ppu->oam_addr == 0)
            ppu->oam_high_flag = 1;
    }
    ppu->oam_flip ^= 1;
    return result;
}
