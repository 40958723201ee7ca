// A process-wide ring of the most recent PPU register writes, for the
// host's per-frame state dump.
#include "ppu/ppu_internal.h"

namespace {
// Pushes fill the ring in order and overwrite the oldest entry once it is full; a query copies
// out, oldest first, the entries that belong to one frame. g_count counts pushes, not slots, so
// both sides mask it, which needs PPU_WRITE_LOG_SIZE to be a power of two.
ppu_write_log_entry g_ring[PPU_WRITE_LOG_SIZE];
uint32_t g_count;
} // namespace

void ppu_write_log_push(uint16_t address, uint8_t value)
{
    int32_t frame = static_cast<int32_t>(ppu_machine_frame());
    ppu_write_log_entry &e = g_ring[g_count & (PPU_WRITE_LOG_SIZE - 1)];
    e.frame = frame;
    e.line = static_cast<int16_t>(frame == ppu_last_line_frame ? ppu_last_line : 0);
    e.address = address;
    e.value = value;
    e.source = ppu_write_source;
    g_count++;
}

extern "C" void ppu_write_log_record(uint16_t address, uint8_t value)
{
    if (!ppu_log_suppress)
        ppu_write_log_push(address, value);
}

extern "C" uint32_t ppu_write_log_query(uint32_t frame, ppu_write_log_entry *out,
                                        uint32_t capacity, int *wrapped)
{
    uint32_t n = g_count < PPU_WRITE_LOG_SIZE ? g_count : PPU_WRITE_LOG_SIZE;
    uint32_t oldest = g_count - n;
    uint32_t prev = frame - 1;
    if (wrapped) {
        *wrapped = 0;
        if (n == PPU_WRITE_LOG_SIZE) {
            const ppu_write_log_entry &o = g_ring[oldest & (PPU_WRITE_LOG_SIZE - 1)];
            uint32_t of = static_cast<uint32_t>(o.frame);
            // For frame 0, prev is 0xFFFFFFFF and no frame number exceeds it, so of == frame
            // covers that case.
            if (of > prev || (of == prev && o.line >= 225) || of == frame)
                *wrapped = 1;
        }
    }
    uint32_t copied = 0;
    for (uint32_t i = 0; i < n && copied < capacity; i++) {
        const ppu_write_log_entry &e = g_ring[(oldest + i) & (PPU_WRITE_LOG_SIZE - 1)];
        uint32_t ef = static_cast<uint32_t>(e.frame);
        if (ef == prev && e.line >= 225) {
            ppu_write_log_entry c = e;
            c.frame = static_cast<int32_t>(frame);
            c.line = -1;
            out[copied++] = c;
        } else if (ef == frame && e.line <= 224) {
            out[copied++] = e;
        }
    }
    return copied;
}
