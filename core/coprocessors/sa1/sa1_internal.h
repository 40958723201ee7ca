// Helpers shared by the SA-1's source files: register fields, memory
// offsets and the register handlers each side calls.
#pragma once

#include "core/coprocessors/sa1/sa1.h"

namespace vendrel::sa1 {

inline uint16_t get16(const sa1_state &s, int at) { return static_cast<uint16_t>(s.regs[at] | s.regs[at + 1] << 8); }
inline void put16(sa1_state &s, int at, uint16_t v)
{
    s.regs[at] = static_cast<uint8_t>(v);
    s.regs[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t get24(const sa1_state &s, int at)
{
    return static_cast<uint32_t>(s.regs[at] | s.regs[at + 1] << 8 | s.regs[at + 2] << 16);
}
inline void put24(sa1_state &s, int at, uint32_t v)
{
    s.regs[at] = static_cast<uint8_t>(v);
    s.regs[at + 1] = static_cast<uint8_t>(v >> 8);
    s.regs[at + 2] = static_cast<uint8_t>(v >> 16);
    s.regs[at + 3] = 0;
}

// Offsets wrap to the memory's size: a mask for powers of two, else the
// remainder. Callers check for a zero size first.
inline uint32_t wrap(uint32_t offset, uint32_t size)
{
    return (size & (size - 1)) == 0 ? offset & (size - 1) : offset % size;
}

inline bool has_bwram(const sa1_state &s) { return s.bwram && s.bwram_size; }

// Linear ROM offset of the Super MMC, or -1 for open bus (vectors aside);
// and the ROM byte through it, `open` when unmapped or without ROM.
inline int64_t mmc_offset(const sa1_state &s, uint8_t bank, uint16_t addr)
{
    uint32_t offset;
    if (bank >= 0xC0) {
        const unsigned slot = (bank >> 4) & 3;
        offset = (uint32_t)s.regs[SA1_XB_BANK + slot] << 20 | (((uint32_t)bank << 16 | addr) & 0xFFFFFu);
    } else if ((bank & 0x40) == 0 && addr >= 0x8000) {
        offset = ((uint32_t)((bank & 0x80) | (bank & 0x7F) * 2) << 14) | (addr & 0x7FFFu);
        const unsigned slot = offset >> 20;
        if (s.regs[SA1_XB_SWITCHED + slot])
            offset = (offset & 0xFFFFFu) | (uint32_t)s.regs[SA1_XB_BANK + slot] << 20;
    } else {
        return -1;
    }
    return offset;
}

inline uint8_t mmc_read(const sa1_state &s, uint8_t bank, uint16_t addr, uint8_t open)
{
    const int64_t offset = mmc_offset(s, bank, addr);
    if (offset < 0 || !s.rom || !s.rom_size)
        return open;
    return s.rom[wrap((uint32_t)offset, s.rom_size)];
}


// BW-RAM writes outside the protected area, or with SBWE or CBWE open.
bool bwram_writable(const sa1_state &s, uint32_t offset);
void bwram_store(sa1_state &s, uint32_t offset, uint8_t value);

// Register writes shared by both sides (CDMA, SDA, DDA), the S-CPU's own
// ($2200-$2208, $2220-$2229) and the SA-1's own ($2209-$225B).
void write_shared(sa1_state &s, uint16_t addr, uint8_t value);
void write_cpu_side(sa1_state &s, uint16_t addr, uint8_t value);
void write_sa1_side(sa1_state &s, uint16_t addr, uint8_t value);
uint8_t read_sa1_side(sa1_state &s, uint16_t addr, uint8_t open);

// Type-2 character conversion of one bitmap row (BRF half 0 or 1).
void char_conv2_row(sa1_state &s, int half);

}  // namespace vendrel::sa1
