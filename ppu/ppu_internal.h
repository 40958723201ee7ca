// Shared between the PPU's own source files; not part of its interface.
#ifndef VENDREL_PPU_INTERNAL_H
#define VENDREL_PPU_INTERNAL_H

#include "ppu/ppu.h"

// The layer mask (VENDREL_LAYER_MASK), read by every layer test.
extern uint8_t g_ppu_layer_mask;

// Machine link readers.
uint16_t ppu_machine_line();
uint16_t ppu_machine_hclock();
bool ppu_machine_latch_enabled();
uint32_t ppu_machine_frame();

// Memories and ports.
void ppu_vram_data_write(ppu_state *ppu, bool high, uint8_t value);
uint8_t ppu_vram_data_read(ppu_state *ppu, bool high);
void ppu_vram_refill(ppu_state *ppu);
void ppu_oam_data_write(ppu_state *ppu, uint8_t value);
uint8_t ppu_oam_data_read(ppu_state *ppu);
void ppu_cgram_data_write(ppu_state *ppu, uint8_t value);
uint8_t ppu_cgram_data_read(ppu_state *ppu);

// Counters.
void ppu_counter_latch(ppu_state *ppu);
uint8_t ppu_counter_read(ppu_state *ppu, uint8_t address);

// Raster log hooks called from ppu_write.
void ppu_raster_on_write(ppu_state *ppu, uint8_t address, uint8_t value);
void ppu_raster_on_oam_write(ppu_state *ppu);

// The write-log ring.
void ppu_write_log_push(uint16_t address, uint8_t value);

// OAM byte views (512 low-table bytes, little-endian words).
inline uint8_t *ppu_oam_bytes(ppu_state *ppu) { return reinterpret_cast<uint8_t *>(ppu->oam); }
inline const uint8_t *ppu_oam_bytes(const ppu_state *ppu)
{
    return reinterpret_cast<const uint8_t *>(ppu->oam);
}

#endif
