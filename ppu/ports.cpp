// $2100-$213F: what each register write and read changes.
#include "ppu/ppu_internal.h"

extern "C" {
// Decodes CPU accesses to the PPU registers. A write is first reported to the write log and raster
// hook, unless ppu_log_suppress is set, and then changes a register or goes on to a data port
// handler. Scroll and Mode 7 registers are 16-bit values built from byte writes through shared
// latches, so the order of writes across registers matters. Reads cover the multiplier, the data
// ports and the counters, and several of them move addresses or flip flags.
uint8_t ppu_write_source;
uint8_t ppu_log_suppress;
}

namespace {

// Joins the new byte with bits 3-7 of the shared scroll latch and bits 0-2 of the horizontal one.
// Writing 0x34 and then 0x01 gives 0x134. The register changes on both writes, so it holds a mixed
// value between them.
inline void write_hofs(ppu_state *ppu, int bg, uint8_t value)
{
    ppu->r.hofs[bg] = static_cast<uint16_t>(((value << 8) | (ppu->scroll_latch & 0xF8) |
                                             (ppu->hscroll_latch & 7)) & 0x3FF);
    ppu->scroll_latch = value;
    ppu->hscroll_latch = value;
}

inline void write_vofs(ppu_state *ppu, int bg, uint8_t value)
{
    // Vertical scroll takes all eight low bits from the shared latch and leaves the horizontal
    // latch alone.
    ppu->r.vofs[bg] = static_cast<uint16_t>(((value << 8) | ppu->scroll_latch) & 0x3FF);
    ppu->scroll_latch = value;
}

// One latch serves all the Mode 7 registers, low byte first: 0x80 then 0x01 yields 0x0180. A write
// to another Mode 7 register between the two would supply the wrong low byte.
inline uint16_t m7_word(ppu_state *ppu, uint8_t value)
{
    uint16_t w = static_cast<uint16_t>((value << 8) | ppu->m7_latch);
    ppu->m7_latch = value;
    return w;
}

// The OAM, VRAM and CGRAM data ports, which stay out of the write log but still reach the raster
// hook.
bool is_data_port(uint8_t address)
{
    return address == 0x04 || address == 0x18 || address == 0x19 || address == 0x22;
}

} // namespace

extern "C" void ppu_write(ppu_state *ppu, uint8_t address, uint8_t value)
{
    if (address > 0x33)
        return;
    if (!ppu_log_suppress) {
        if (!is_data_port(address))
            ppu_write_log_push(static_cast<uint16_t>(0x2100 + address), value);
        // Runs before the switch, so the hook sees the registers as they were before this write.
        ppu_raster_on_write(ppu, address, value);
    }
    ppu_regs &r = ppu->r;
    switch (address) {
    case 0x00: r.inidisp = value; break;
    case 0x01: r.obsel = value; break;
    case 0x02:
        r.oamaddl = value;
        // Writing either half of the OAM address reloads the whole internal address from both
        // registers and drops a half-written pair.
        ppu->oam_addr = value;
        ppu->oam_high_flag = r.oamaddh & 1;
        ppu->oam_flip = 0;
        break;
    case 0x03:
        r.oamaddh = value;
        ppu->oam_addr = r.oamaddl;
        ppu->oam_high_flag = value & 1;
        ppu->oam_flip = 0;
        break;
    case 0x04: ppu_oam_data_write(ppu, value); break;
    case 0x05: r.bgmode = value; break;
    case 0x06:
        r.mosaic = value;
        ppu->mosaic_start_line = 0;
        break;
    case 0x07: case 0x08: case 0x09: case 0x0A: r.bgsc[address - 0x07] = value; break;
    case 0x0B: r.bg12nba = value; break;
    case 0x0C: r.bg34nba = value; break;
    case 0x0D:
        // $210D and $210E each feed two registers through separate latches, so the Mode 7 and
        // ordinary scroll values do not disturb each other.
        r.m7hofs = m7_word(ppu, value) & 0x1FFF;
        write_hofs(ppu, 0, value);
        break;
    case 0x0E:
        r.m7vofs = m7_word(ppu, value) & 0x1FFF;
        write_vofs(ppu, 0, value);
        break;
    case 0x0F: write_hofs(ppu, 1, value); break;
    case 0x10: write_vofs(ppu, 1, value); break;
    case 0x11: write_hofs(ppu, 2, value); break;
    case 0x12: write_vofs(ppu, 2, value); break;
    case 0x13: write_hofs(ppu, 3, value); break;
    case 0x14: write_vofs(ppu, 3, value); break;
    case 0x15:
        ppu->vmain = value;
        // The two low bits select a step of 1, 32 or 128 words; 2 and 3 both mean 128.
        ppu->vram_step = (value & 3) == 0 ? 1 : (value & 3) == 1 ? 32 : 128;
        ppu->vram_remap_mode = (value >> 2) & 3;
        ppu->vram_inc_high = value >> 7;
        break;
    case 0x16:
        ppu->vram_addr = static_cast<uint16_t>((ppu->vram_addr & 0xFF00) | value);
        // Each half of the address reloads the prefetch, so after both writes the next read
        // returns the word at the full address.
        ppu_vram_refill(ppu);
        break;
    case 0x17:
        ppu->vram_addr = static_cast<uint16_t>((ppu->vram_addr & 0x00FF) | (value << 8));
        ppu_vram_refill(ppu);
        break;
    case 0x18: ppu_vram_data_write(ppu, false, value); break;
    case 0x19: ppu_vram_data_write(ppu, true, value); break;
    case 0x1A: r.m7sel = value; break;
    case 0x1B: r.m7a = m7_word(ppu, value); break;
    case 0x1C: r.m7b = m7_word(ppu, value); break;
    case 0x1D: r.m7c = m7_word(ppu, value); break;
    case 0x1E: r.m7d = m7_word(ppu, value); break;
    case 0x1F: r.m7x = m7_word(ppu, value) & 0x1FFF; break;
    case 0x20: r.m7y = m7_word(ppu, value) & 0x1FFF; break;
    case 0x21:
        ppu->cgram_addr = value;
        // The next CGRAM byte is taken as a low byte again, whatever was pending.
        ppu->cgram_flip = 0;
        break;
    case 0x22: ppu_cgram_data_write(ppu, value); break;
    case 0x23: r.w12sel = value; break;
    case 0x24: r.w34sel = value; break;
    case 0x25: r.wobjsel = value; break;
    case 0x26: case 0x27: case 0x28: case 0x29: r.wh[address - 0x26] = value; break;
    case 0x2A: r.wbglog = value; break;
    case 0x2B: r.wobjlog = value; break;
    case 0x2C: r.tm = value; break;
    case 0x2D: r.ts = value; break;
    case 0x2E: r.tmw = value; break;
    case 0x2F: r.tsw = value; break;
    case 0x30: r.cgwsel = value; break;
    case 0x31: r.cgadsub = value; break;
    case 0x32: {
        // Bits 5, 6 and 7 select red, green and blue, and each selected channel takes the low five
        // bits. From black, 0x9F sets blue to 31, giving 0x7C00; a value with none of the three
        // bits changes nothing.
        uint16_t c = r.fixed_color;
        uint16_t v = value & 0x1F;
        if (value & 0x80)
            c = static_cast<uint16_t>((c & ~(0x1F << 10)) | (v << 10));
        if (value & 0x40)
            c = static_cast<uint16_t>((c & ~(0x1F << 5)) | (v << 5));
        if (value & 0x20)
            c = static_cast<uint16_t>((c & ~0x1F) | v);
        r.fixed_color = c;
        break;
    }
    case 0x33: r.setini = value; break;
    default: break;
    }
}

extern "C" uint8_t ppu_read(ppu_state *ppu, uint8_t address)
{
    switch (address) {
    case 0x34: case 0x35: case 0x36: {
        // Signed 16-bit M7A times the signed high byte of M7B, worked out on each read. The three
        // ports return the low, middle and high bytes: 2 times -1 reads as FE, FF, FF.
        int32_t product = static_cast<int32_t>(static_cast<int16_t>(ppu->r.m7a)) *
                          static_cast<int32_t>(static_cast<int8_t>(ppu->r.m7b >> 8));
        return static_cast<uint8_t>(static_cast<uint32_t>(product) >> (8 * (address - 0x34)));
    }
    case 0x37:
        // This read matters for its side effect of latching the counters; the value returned is 0.
        ppu_counter_latch(ppu);
        return 0;
    case 0x38: return ppu_oam_data_read(ppu);
    case 0x39: return ppu_vram_data_read(ppu, false);
    case 0x3A: return ppu_vram_data_read(ppu, true);
    case 0x3B: return ppu_cgram_data_read(ppu);
    case 0x3C: case 0x3D: case 0x3E: case 0x3F: return ppu_counter_read(ppu, address);
    default: return 0;
    }
}
