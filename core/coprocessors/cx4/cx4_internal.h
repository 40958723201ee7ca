// Shared inside the Cx4: halting, the program counter's advance, the cache.
#pragma once

#include "core/coprocessors/cx4/cx4.h"

namespace cx4_detail {

// $7F50 holds each wait-state count in 3 bits.
constexpr uint8_t kLongestWait = 7;

// Halts; raises the IRQ unless $7F51 disabled it.
inline void halt_chip(cx4_state *c)
{
    c->halt = 1;
    if (!c->irq_disable) {
        c->i = 1;
        c->irq_line = 1;
    }
}

// Makes the page for PB current, loading it when neither page holds it.
// False when both pages are locked and neither holds it.
bool ensure_cached(cx4_state *c);
// PC + 1; past 255 on to page 1 or a halt.
void advance_pc(cx4_state *c);
// A register of the $7F40-$7FFF window by its low 10 bits.
uint8_t register_read(cx4_state *c, uint16_t reg);
void register_write(cx4_state *c, uint16_t reg, uint8_t value);
// Which memory an address of the chip's bus is: ROM, SRAM or neither.
enum region { REGION_OTHER, REGION_ROM, REGION_SRAM };
region region_of(const cx4_state *c, uint32_t addr);
// Data RAM byte written, then the hook.
void ram_store(cx4_state *c, uint32_t offset, uint8_t value, int32_t tag, uint32_t byte_index, uint32_t whole);

} // namespace cx4_detail
