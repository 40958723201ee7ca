// Shared inside the S-DD1: the diagnostic switches and line limits.
#pragma once

#include <cstdint>

#include "core/coprocessors/sdd1/sdd1.h"

namespace sdd1_detail {

// VENDREL_SDD1_DEBUG, present with any value; read once.
bool debug_on();
// VENDREL_MMC_MAP whose first character is not "0"; read once.
bool mmc_map_on();

// True while the kind's process-wide line count is below its limit; counts
// the line.
inline bool take_line(int &counter, int limit)
{
    if (counter >= limit)
        return false;
    counter++;
    return true;
}

// Lines of "[SDD1_MMC_READ]" printed so far (limit 50), for every read
// through the memory controller.
int &mmc_read_lines();

// A ROM byte through the bank registers without the diagnostic line; 0 when
// unmapped.
inline uint8_t mapped_byte(const sdd1_state *s, uint32_t addr)
{
    if (!s->rom)
        return 0;
    const uint32_t off = (uint32_t)(s->bank[(addr >> 20) & 3] & 0x0F) * 0x100000u + (addr & 0xFFFFFu);
    return off < s->rom_size ? s->rom[off] : 0;
}

// The decoder that takes one bit at a time as the format describes it,
// without diagnostics: what the fast decoder must always agree with. Same
// contract as sdd1_decompress.
void plain_decompress(sdd1_decompressor *d, uint8_t *buffer, uint32_t n);

// The buffer a channel record keeps; allocated on first need. Null when the
// allocation fails.
uint8_t *channel_buffer(uint8_t *&buffer);

} // namespace sdd1_detail
