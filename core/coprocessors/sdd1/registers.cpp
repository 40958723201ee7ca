// S-DD1 registers $4800-$4807, the DMA register snoop, the memory
// controller and the LoROM area, reset and set-up.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/coprocessors/sdd1/sdd1_internal.h"

using namespace sdd1_detail;

namespace {

// Each trace has its own counter, so lines printed for chip register writes don't use up those for
// DMA register writes.
int g_write_lines;
int g_snoop_lines;

// Leaves `buffer`, `source` and `size` alone: the allocation is kept for reuse until sdd1_release,
// and the snooped DMA registers survive a dropped transfer.
void drop_cpu_record(sdd1_cpu_record &r)
{
    r.active = 0;
    r.length = 0;
    r.position = 0;
}

// The pages whose mappings VENDREL_MMC_MAP reports.
bool mmc_traced_page(uint32_t addr)
{
    return (addr >= 0xC20000 && addr <= 0xC20FFF) || (addr >= 0xC2D000 && addr <= 0xC2DFFF) ||
           (addr >= 0xCA6000 && addr <= 0xCA6FFF);
}

} // namespace

namespace sdd1_detail {

bool debug_on()
{
    // Read once, at the first call; later changes to the environment have no effect. Any value
    // turns it on, even "0", unlike VENDREL_MMC_MAP below.
    static const bool on = std::getenv("VENDREL_SDD1_DEBUG") != nullptr;
    return on;
}

bool mmc_map_on()
{
    static const bool on = [] {
        const char *v = std::getenv("VENDREL_MMC_MAP");
        return v && *v && *v != '0';
    }();
    return on;
}

// One count shared by sdd1_mmc_read and the decompressor's input_byte, so both draw on the same 50
// lines.
int &mmc_read_lines()
{
    static int lines;
    return lines;
}

// Allocates on first use and stores the pointer through the reference, so the record owns the
// buffer. The bytes start uninitialised; if malloc fails the result is null and the next call
// tries again.
uint8_t *channel_buffer(uint8_t *&buffer)
{
    if (!buffer)
        buffer = static_cast<uint8_t *>(std::malloc(SDD1_BUFFER_BYTES));
    return buffer;
}

} // namespace sdd1_detail

extern "C" {

void sdd1_init(sdd1_state *s, const uint8_t *rom, uint32_t rom_size)
{
    if (!s)
        return;
    // Clears the buffer pointers without freeing them, so a state that already holds buffers must
    // go through sdd1_release first.
    std::memset(s, 0, sizeof *s);
    // The ROM is borrowed, not copied: it must outlive the state, and sdd1_release doesn't free
    // it.
    s->rom = rom;
    s->rom_size = rom ? rom_size : 0;
    sdd1_reset(s);
}

void sdd1_release(sdd1_state *s)
{
    if (!s)
        return;
    for (int ch = 0; ch < 8; ch++) {
        std::free(s->dma[ch].buffer);
        // Nulling the pointer makes a second release harmless and lets channel_buffer allocate
        // afresh.
        s->dma[ch].buffer = nullptr;
        s->dma[ch].length = s->dma[ch].position = 0;
        std::free(s->cpu[ch].buffer);
        s->cpu[ch].buffer = nullptr;
        s->cpu[ch].length = s->cpu[ch].position = 0;
    }
}

void sdd1_reset(sdd1_state *s)
{
    if (!s)
        return;
    s->enable = 0;
    s->request = 0;
    // Maps the four 1 MB windows straight onto the first 4 MB of ROM. Channel buffers stay
    // allocated through a reset.
    for (int i = 0; i < 4; i++)
        s->bank[i] = (uint8_t)i;
    for (int ch = 0; ch < 8; ch++) {
        sdd1_dma_record &d = s->dma[ch];
        d.armed = d.decompressed = 0;
        d.start = d.input = d.remaining = 0;
        d.length = d.position = 0;
        sdd1_cpu_record &c = s->cpu[ch];
        c.source = 0;
        c.size = 0;
        drop_cpu_record(c);
    }
}

uint8_t sdd1_read_reg(sdd1_state *s, uint16_t addr)
{
    if (!s || (addr & 0x08))
        return 0;
    switch (addr & 0x0F) {
    case 0x0: return s->enable;
    case 0x1: return s->request;
    case 0x4: case 0x5: case 0x6: case 0x7: return s->bank[addr & 3];
    default: return 0;
    }
}

void sdd1_write_reg(sdd1_state *s, uint16_t addr, uint8_t value)
{
    if (!s || (addr & 0x08))
        return;
    const unsigned reg = addr & 0x0F;
    if (reg <= 1 && debug_on() && take_line(g_write_lines, 30))
        std::fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", (int)reg, value, addr);
    switch (reg) {
    case 0x0:
        s->enable = value;
        break;
    case 0x1: {
        s->request = value;
        // A channel needs its bit in both registers, and only this write applies them; writing
        // $4800 alone starts or drops nothing. With enable $03 and request $02, channel 1 becomes
        // active and the other seven are dropped. One already active keeps its position.
        const uint8_t en = (uint8_t)(s->enable & s->request);
        for (int ch = 0; ch < 8; ch++) {
            if (en & (1u << ch))
                s->cpu[ch].active = 1;
            else
                drop_cpu_record(s->cpu[ch]);
        }
        break;
    }
    case 0x4: case 0x5: case 0x6: case 0x7:
        // Bits 0-3 choose the 1 MB ROM bank and bit 7 is the mirror switch read by
        // sdd1_lorom_offset; bits 4-6 are lost, so $F5 reads back as $85.
        s->bank[reg & 3] = (uint8_t)(value & 0x8F);
        break;
    default:
        break;
    }
}

void sdd1_write_dma_reg(sdd1_state *s, uint16_t addr, uint8_t value)
{
    if (!s || addr < 0x4300 || addr > 0x437F)
        return;
    const unsigned reg = addr & 0x0F;
    if (reg < 2 || reg > 6)
        return;
    // The second-lowest hex digit is the channel: $4325 is channel 2, low byte of the size.
    const int ch = (addr >> 4) & 7;
    if (debug_on() && take_line(g_snoop_lines, 30))
        std::fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", ch, addr, value);
    sdd1_cpu_record &c = s->cpu[ch];
    switch (reg) {
    // Each write replaces one byte, so the order is free: $34, $12, $C0 to $4302-$4304 give source
    // $C01234.
    case 2: c.source = (c.source & 0xFFFF00u) | value; break;
    case 3: c.source = (c.source & 0xFF00FFu) | (uint32_t)value << 8; break;
    case 4: c.source = (c.source & 0x00FFFFu) | (uint32_t)value << 16; break;
    case 5: c.size = (uint16_t)((c.size & 0xFF00) | value); break;
    default: c.size = (uint16_t)((c.size & 0x00FF) | value << 8); break;
    }
}

int32_t sdd1_mmc_map(sdd1_state *s, uint32_t addr)
{
    if (!s || !s->rom)
        return -1;
    addr &= 0xFFFFFFu;
    // Address bits 20-21 pick the register and bits 22-23 are ignored. With bank[1] = 5, $D23456
    // gives offset $523456. The largest result, $FFFFFF, fits the signed return type, leaving -1
    // free for unmapped.
    const uint32_t off = (uint32_t)(s->bank[(addr >> 20) & 3] & 0x0F) * 0x100000u + (addr & 0xFFFFFu);
    if (mmc_map_on() && mmc_traced_page(addr))
        std::fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", (unsigned)addr,
                     (unsigned)off, s->bank[0], s->bank[1], s->bank[2], s->bank[3]);
    return off < s->rom_size ? (int32_t)off : -1;
}

int32_t sdd1_lorom_offset(sdd1_state *s, uint8_t bank, uint16_t addr)
{
    if (!s || !s->rom || addr < 0x8000 || (bank & 0x40))
        return -1;
    uint32_t b = bank & 0x7F;
    // Bit 7 of $4805 makes banks $20-$3F repeat $00-$1F; $4807 does so for $A0-$BF. For $25:9000
    // the offset is $129000 with the bit clear and $029000 with it set.
    if (bank >= 0x20 && bank <= 0x3F && (s->bank[1] & 0x80))
        b = bank & 0x1F;
    else if (bank >= 0xA0 && bank <= 0xBF && (s->bank[3] & 0x80))
        b = bank & 0x1F;
    const uint32_t off = b * 0x8000u + (addr & 0x7FFFu);
    return off < s->rom_size ? (int32_t)off : -1;
}

uint8_t sdd1_mmc_read(sdd1_state *s, uint32_t addr)
{
    if (!s)
        return 0;
    const int32_t off = sdd1_mmc_map(s, addr);
    // A missing ROM also gives -1 from sdd1_mmc_map, so `rom` is only read when it exists.
    const uint8_t v = off >= 0 ? s->rom[off] : 0;
    if (debug_on() && take_line(mmc_read_lines(), 50)) {
        // Worked out again because sdd1_mmc_map returns just -1 past the ROM's end, and the trace
        // shows the offset even then.
        const uint32_t linear = (uint32_t)(s->bank[(addr >> 20) & 3] & 0x0F) * 0x100000u + (addr & 0xFFFFFu);
        std::fprintf(stderr,
                     "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X "
                     "r4806=%02X r4807=%02X)\n",
                     (unsigned)(addr & 0xFFFFFF), (unsigned)linear, (unsigned)s->rom_size, off >= 0 ? v : 0xFF,
                     s->bank[0], s->bank[1], s->bank[2], s->bank[3]);
    }
    return v;
}

} // extern "C"
