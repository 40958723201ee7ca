// The SA-1's memory map: the Super MMC, I-RAM and BW-RAM as the S-CPU sees
// them (reads, writes and direct pointers) and as the SA-1 itself sees them
// (its core's bus, with the bitmap view of BW-RAM).
#include "core/coprocessors/sa1/sa1_internal.h"

namespace vendrel::sa1 {

// Either enable opens the whole BW-RAM. With both off, the first 256 << BWPA bytes are protected:
// BWPA 3 covers offsets 0 to $7FF. The offset is first folded to 256 KB, so $40000 is judged as 0.
bool bwram_writable(const sa1_state &s, uint32_t offset)
{
    if (s.regs[SA1_SBWE] || s.regs[SA1_CBWE])
        return true;
    return (offset & 0x3FFFFu) >= (256u << s.regs[SA1_BWPA]);
}

// Byte stores from the S-CPU, the SA-1 and DMA all come through here, so they share one protection
// rule. A refused store is dropped silently.
void bwram_store(sa1_state &s, uint32_t offset, uint8_t value)
{
    if (!has_bwram(s) || !bwram_writable(s, offset))
        return;
    s.bwram[wrap(offset, s.bwram_size)] = value;
}

namespace {

// The S-CPU's BW-RAM offset for an address, or -1.
int64_t cpu_bwram_offset(const sa1_state &s, uint8_t bank, uint16_t addr)
{
    // BMAPS picks an 8 KB block for the window: BMAPS 2 and $6010 give offset $4010. Bit 6 clear
    // means banks $00-$3F and $80-$BF.
    if ((bank & 0x40) == 0 && addr >= 0x6000 && addr < 0x8000)
        return (uint32_t)s.regs[SA1_BMAPS] << 13 | (addr & 0x1FFFu);
    if (bank >= 0x40 && bank <= 0x4F)
        return (uint32_t)(bank & 0x0F) << 16 | addr;
    return -1;
}

// SNV and SIV replace the S-CPU's NMI and IRQ vectors when SCNT says so.
bool vector_replaced(const sa1_state &s, uint8_t bank, uint16_t addr, uint8_t *out)
{
    if (bank != 0x00 && bank != 0x80)
        return false;
    int at = -1;
    if ((addr == 0xFFEA || addr == 0xFFEB) && s.regs[SA1_SCNT_NVSW])
        at = SA1_SNV;
    else if ((addr == 0xFFEE || addr == 0xFFEF) && s.regs[SA1_SCNT_IVSW])
        at = SA1_SIV;
    if (at < 0)
        return false;
    // The low address bit picks the vector's low or high byte. sa1_map passes null because it only
    // asks whether the vector is replaced.
    if (out)
        *out = s.regs[at + (addr & 1)];
    return true;
}

// ---- The SA-1's own view ------------------------------------------------

// A pixel of the bitmap view (4 or 2 bits per pixel) over BW-RAM.
uint8_t bitmap_read(const sa1_state &s, uint32_t v)
{
    if (!has_bwram(s))
        return s.regs[SA1_SIDE_MDR];
    // With BBF set, four 2-bit pixels share a byte, the first in the lowest bits: pixel 5 is byte
    // 1, bits 2-3.
    if (s.regs[SA1_BBF]) {
        const uint8_t b = s.bwram[wrap(v >> 2, s.bwram_size)];
        return (uint8_t)(b >> ((v & 3) * 2) & 3);
    }
    // Otherwise two 4-bit pixels share a byte: pixel 5 is byte 2, high half.
    const uint8_t b = s.bwram[wrap(v >> 1, s.bwram_size)];
    return (uint8_t)(b >> ((v & 1) * 4) & 15);
}

void bitmap_write(sa1_state &s, uint32_t v, uint8_t value)
{
    if (!has_bwram(s))
        return;
    const bool two = s.regs[SA1_BBF] != 0;
    const uint32_t offset = two ? v >> 2 : v >> 1;
    // Protection works on bytes, so the pixel number is turned into a byte offset before the test.
    if (!bwram_writable(s, offset))
        return;
    uint8_t &b = s.bwram[wrap(offset, s.bwram_size)];
    const unsigned shift = two ? (v & 3) * 2 : (v & 1) * 4;
    // The mask keeps the neighbouring pixels and cuts off surplus value bits: 2-bit pixel 6
    // changes only bits 4-5 of byte 1, even when the value is $FF.
    const uint8_t mask = (uint8_t)((two ? 3 : 15) << shift);
    b = (uint8_t)((b & ~mask) | ((value << shift) & mask));
}

uint8_t window_read(const sa1_state &s, uint16_t addr)
{
    const uint8_t bmap = s.regs[SA1_BMAP];
    // Bit 7 of BMAP turns the window into 8192 pixels instead of 8192 bytes: BMAP $81 and $6004
    // give pixel $2004.
    if (bmap & 0x80)
        return bitmap_read(s, (uint32_t)(bmap & 0x7F) << 13 | (addr & 0x1FFFu));
    if (!has_bwram(s))
        return s.regs[SA1_SIDE_MDR];
    return s.bwram[wrap((uint32_t)(bmap & 0x1F) << 13 | (addr & 0x1FFFu), s.bwram_size)];
}

void window_write(sa1_state &s, uint16_t addr, uint8_t value)
{
    const uint8_t bmap = s.regs[SA1_BMAP];
    if (bmap & 0x80)
        bitmap_write(s, (uint32_t)(bmap & 0x7F) << 13 | (addr & 0x1FFFu), value);
    else
        bwram_store(s, (uint32_t)(bmap & 0x1F) << 13 | (addr & 0x1FFFu), value);
}

void iram_write_sa1(sa1_state &s, uint16_t addr, uint8_t value)
{
    // Each CIWP bit opens one 256-byte page. $0312 and $3312 are the same byte, and both are
    // governed by bit 3.
    if (s.regs[SA1_CIWP] >> ((addr >> 8) & 7) & 1)
        s.iram[addr & 0x7FFu] = value;
}

} // namespace

} // namespace vendrel::sa1

using namespace vendrel::sa1;

extern "C" {

uint8_t sa1_read(sa1_state *sa1, uint8_t bank, uint16_t addr, uint8_t open_bus)
{
    if (!sa1)
        return open_bus;
    sa1_state &s = *sa1;
    // The bus value is stored before the access because the helpers fall back on mdr when nothing
    // answers. The result replaces it at the end.
    s.mdr = open_bus;
    uint8_t v = open_bus;
    if ((bank & 0x40) == 0 && addr >= 0x2200 && addr <= 0x23FF) {
        // Other addresses in this register range leave v at the open-bus value.
        if (addr == 0x2300)
            v = (uint8_t)(s.regs[SA1_SFR_IRQ] << 7 | s.regs[SA1_SCNT_IVSW] << 6 | s.regs[SA1_SFR_CHR] << 5 |
                          s.regs[SA1_SCNT_NVSW] << 4 | (s.regs[SA1_SCNT_MSG] & 15));
    } else if ((bank & 0x40) == 0 && addr >= 0x3000 && addr <= 0x37FF) {
        v = s.iram[addr & 0x7FFu];
    } else if (const int64_t o = cpu_bwram_offset(s, bank, addr); o >= 0) {
        // During character conversion a BW-RAM read returns tile bytes from I-RAM. The tile is
        // built when its first byte is read, so such a read changes I-RAM and the order of reads
        // matters.
        if (!has_bwram(s))
            v = s.mdr;
        else if (s.char_conv_active)
            v = sa1_char_conv_read(sa1, (uint32_t)o);
        else
            v = s.bwram[wrap((uint32_t)o, s.bwram_size)];
    } else if (!vector_replaced(s, bank, addr, &v)) {
        v = mmc_read(s, bank, addr, open_bus);
    }
    s.mdr = v;
    return v;
}

void sa1_write(sa1_state *sa1, uint8_t bank, uint16_t addr, uint8_t value)
{
    if (!sa1)
        return;
    sa1_state &s = *sa1;
    s.mdr = value;
    if ((bank & 0x40) == 0 && addr >= 0x2200 && addr <= 0x23FF) {
        write_cpu_side(s, addr, value);
    } else if ((bank & 0x40) == 0 && addr >= 0x3000 && addr <= 0x37FF) {
        // The S-CPU has its own page permissions in SIWP, separate from the SA-1's CIWP.
        if (s.regs[SA1_SIWP] >> ((addr >> 8) & 7) & 1)
            s.iram[addr & 0x7FFu] = value;
    } else if (const int64_t o = cpu_bwram_offset(s, bank, addr); o >= 0) {
        bwram_store(s, (uint32_t)o, value);
    }
}

// A direct pointer goes past mdr, character conversion and the write protection that sa1_read and
// sa1_write apply. Null means that there is no memory to point at.
uint8_t *sa1_map(sa1_state *sa1, uint8_t bank, uint16_t addr)
{
    if (!sa1)
        return nullptr;
    sa1_state &s = *sa1;
    if ((bank & 0x40) == 0 && addr >= 0x3000 && addr <= 0x37FF)
        return &s.iram[addr & 0x7FFu];
    if (const int64_t o = cpu_bwram_offset(s, bank, addr); o >= 0)
        return has_bwram(s) ? &s.bwram[wrap((uint32_t)o, s.bwram_size)] : nullptr;
    // Replaced vectors live in the register file, so a ROM pointer here would give the cartridge's
    // own vector.
    if (vector_replaced(s, bank, addr, nullptr))
        return nullptr;
    const int64_t offset = mmc_offset(s, bank, addr);
    if (offset < 0 || !s.rom || !s.rom_size)
        return nullptr;
    return &s.rom[wrap((uint32_t)offset, s.rom_size)];
}

uint8_t sa1_bus_read(sa1_state *sa1, uint32_t a)
{
    sa1_state &s = *sa1;
    const uint8_t bank = (uint8_t)(a >> 16);
    const uint16_t addr = (uint16_t)a;
    // The SA-1 keeps its last bus byte apart from the S-CPU's mdr. The pointer must not be null.
    const uint8_t open = s.regs[SA1_SIDE_MDR];
    uint8_t v;
    if ((bank & 0x40) == 0) {
        if (addr >= 0x8000) {
            // Testing the low digit covers both vector tables at once: $FFEA and $FFFA take CNV,
            // $FFEE and $FFFE take CIV. The reset vector at $FFFC needs its own test.
            if (bank == 0x00 && addr >= 0xFFE0 && ((addr & 0xE) == 0xA || (addr & 0xE) == 0xE))
                // The SA-1's own NMI and IRQ vectors.
                v = s.regs[((addr & 0xE) == 0xA ? SA1_CNV : SA1_CIV) + (addr & 1)];
            else if (bank == 0x00 && (addr == 0xFFFC || addr == 0xFFFD))
                v = s.regs[SA1_CRV + (addr & 1)];
            else
                v = mmc_read(s, bank, addr, open);
        } else if (addr < 0x0800)
            v = s.iram[addr];
        else if (addr >= 0x2200 && addr <= 0x23FF)
            v = read_sa1_side(s, addr, open);
        else if (addr >= 0x3000 && addr <= 0x37FF)
            v = s.iram[addr & 0x7FFu];
        else if (addr >= 0x6000 && addr < 0x8000)
            v = window_read(s, addr);
        else
            v = open;
    } else if (bank <= 0x4F) {
        v = has_bwram(s) ? s.bwram[wrap((uint32_t)(bank & 0x0F) << 16 | addr, s.bwram_size)] : open;
    } else if (bank >= 0x60 && bank <= 0x6F) {
        // Here the address is a pixel number, not a byte offset, so one bank spans 32 KB of BW-RAM
        // at 4 bits per pixel and 16 KB at 2.
        v = bitmap_read(s, (uint32_t)(bank & 0x0F) << 16 | addr);
    } else if (bank >= 0xC0) {
        v = mmc_read(s, bank, addr, open);
    } else {
        v = open;
    }
    // Updated last, since bitmap_read and window_read return the previous byte when there is no
    // BW-RAM.
    s.regs[SA1_SIDE_MDR] = v;
    return v;
}

void sa1_bus_write(sa1_state *sa1, uint32_t a, uint8_t value)
{
    sa1_state &s = *sa1;
    const uint8_t bank = (uint8_t)(a >> 16);
    const uint16_t addr = (uint16_t)a;
    // The byte stays on the SA-1's bus even when the write is refused or lands where nothing
    // accepts it, such as $8000 and up in these banks.
    s.regs[SA1_SIDE_MDR] = value;
    if ((bank & 0x40) == 0) {
        if (addr < 0x0800 || (addr >= 0x3000 && addr <= 0x37FF))
            iram_write_sa1(s, addr, value);
        else if (addr >= 0x2200 && addr <= 0x23FF)
            write_sa1_side(s, addr, value);
        else if (addr >= 0x6000 && addr < 0x8000)
            window_write(s, addr, value);
    } else if (bank <= 0x4F) {
        bwram_store(s, (uint32_t)(bank & 0x0F) << 16 | addr, value);
    } else if (bank >= 0x60 && bank <= 0x6F) {
        // Writes one pixel and leaves the others in its byte alone, under the same protection as
        // byte stores.
        bitmap_write(s, (uint32_t)(bank & 0x0F) << 16 | addr, value);
    }
}

} // extern "C"
