/*
 * Every entry point of another component that the buses, the beam and the
 * cartridge map call, gathered in one table. The table starts out pointing
 * at those components' own functions; a test swaps single entries for
 * recording fakes.
 */
#ifndef VENDREL_CORE_BUS_PORTS_H
#define VENDREL_CORE_BUS_PORTS_H

#include <stdint.h>

#include "core/cart/cart.h"
#include "core/coprocessors/gsu/gsu.h"
#include "core/coprocessors/sa1/sa1.h"
#include "core/interp/interp_core.h"
#include "core/snes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct snes_ports {
    /* PPU registers $2100-$213F (by low byte). */
    uint8_t (*ppu_read)(ppu_state *ppu, uint8_t reg);
    void (*ppu_write)(ppu_state *ppu, uint8_t reg, uint8_t value);
    /* VMAIN as last written, and the 16-bit VRAM store of the $2118 fast
     * path: word at VMADD & $7FFF, change counter, widescreen mirror, VMADD
     * advanced by the increment. */
    uint8_t (*ppu_vmain)(ppu_state *ppu);
    void (*ppu_vram_store_word)(ppu_state *ppu, uint16_t value);
    /* Raster log: field end when line 224 ends; HDMAEN writes with the line. */
    void (*ppu_raster_field_end)(void);
    /* Line 225 begins: OAM address reload and the interlace latch. */
    void (*ppu_vblank_start)(ppu_state *ppu);
    void (*ppu_raster_note_hdmaen)(uint8_t value, uint16_t line);
    /* PPU write-log ring. */
    void (*ppu_write_log_record)(uint16_t addr, uint8_t value);

    /* APU host. */
    void (*apu_write_port)(uint16_t addr, uint8_t value);
    void (*apu_sync_port_read)(uint16_t addr);
    uint8_t (*apu_port_latch)(uint16_t addr);
    uint8_t (*apu_filter_port_read)(uint16_t addr, uint8_t value);
    int (*apu_master_clock_mode)(void);
    void (*apu_catch_up_budget)(void);
    void (*apu_touch_add)(uint64_t amount);
    void (*apu_port_log_cpu)(uint16_t addr, const char *kind, uint8_t value);
    void (*apu_port_note_read)(uint8_t port, uint8_t value);
    /* The mod runtime's APU-write filter: nonzero consumes the write. */
    int (*apu_write_filter)(uint16_t addr, uint8_t value);

    /* DMA and HDMA. */
    uint8_t (*dma_read_reg)(dma_state *dma, uint16_t addr);
    void (*dma_write_reg)(dma_state *dma, uint16_t addr, uint8_t value);
    void (*dma_start)(dma_state *dma, uint8_t value, int hdmaen);
    int (*dma_step)(dma_state *dma);
    void (*dma_hdma_init)(dma_state *dma);
    void (*dma_hdma_line)(dma_state *dma);

    /* MSU-1 at $2000-$2007. */
    int (*msu1_active)(void);
    uint8_t (*msu1_read)(uint16_t addr);
    void (*msu1_write)(uint16_t addr, uint8_t value);

    /* Interpreter bridge. */
    int (*bridge_running)(void);
    int32_t (*bridge_io_cycle)(uint16_t addr, int32_t fallback);
    uint32_t (*bridge_guest_pc)(void);

    /* Write log and write watch. */
    int (*wlog_call_armed)(void);
    void (*wlog_write_record)(uint8_t bank, uint16_t addr, uint16_t value, int width);
    int (*wlog_watch_init)(void); /* reads the switches; nonzero = watch on */
    void (*wlog_addr_check)(uint8_t bank, uint16_t addr, uint16_t value, int width, const char *label);

    /* Coprocessors on the cartridge. */
    uint8_t (*gsu_read_reg)(gsu_state *gsu, uint16_t addr);
    void (*gsu_write_reg)(gsu_state *gsu, uint16_t addr, uint8_t value);
    uint8_t (*gsu_read_ram)(gsu_state *gsu, uint32_t addr, uint8_t open_bus);
    void (*gsu_write_ram)(gsu_state *gsu, uint32_t addr, uint8_t value);
    uint8_t (*gsu_read_rom)(gsu_state *gsu, uint32_t addr);
    void (*gsu_run_to)(gsu_state *gsu, uint64_t master_clock);
    void (*gsu_reset)(gsu_state *gsu);
    void (*gsu_serialize)(gsu_state *gsu, state_stream *stream);

    uint8_t (*cx4_read)(cx4_state *cx4, uint16_t addr);
    void (*cx4_write)(cx4_state *cx4, uint16_t addr, uint8_t value);
    uint8_t (*cx4_read_vector_override)(cx4_state *cx4, uint16_t addr);
    int (*cx4_busy)(cx4_state *cx4);
    uint8_t *(*cx4_ram_pointer)(cx4_state *cx4, uint16_t addr);
    void (*cx4_run_to)(cx4_state *cx4, uint64_t master_clock);
    void (*cx4_reset)(cx4_state *cx4);
    void (*cx4_serialize)(cx4_state *cx4, state_stream *stream);

    uint8_t (*dsp1_read)(dsp1_state *dsp1, int select);
    void (*dsp1_write)(dsp1_state *dsp1, int select, uint8_t value);
    void (*dsp1_run_to)(dsp1_state *dsp1, uint64_t master_clock);
    void (*dsp1_reset)(dsp1_state *dsp1);
    void (*dsp1_serialize)(dsp1_state *dsp1, state_stream *stream);

    uint8_t (*sa1_read)(sa1_state *sa1, uint8_t bank, uint16_t addr, uint8_t open_bus);
    void (*sa1_write)(sa1_state *sa1, uint8_t bank, uint16_t addr, uint8_t value);
    uint8_t *(*sa1_map)(sa1_state *sa1, uint8_t bank, uint16_t addr);
    void (*sa1_set_cpu_address)(sa1_state *sa1, uint32_t addr);
    void (*sa1_run_to)(sa1_state *sa1, uint64_t master_clock);
    void (*sa1_reset)(sa1_state *sa1);
    void (*sa1_serialize)(sa1_state *sa1, state_stream *stream);

    uint8_t (*sdd1_read_reg)(sdd1_state *sdd1, uint16_t addr);
    void (*sdd1_write_reg)(sdd1_state *sdd1, uint16_t addr, uint8_t value);
    void (*sdd1_write_dma_reg)(sdd1_state *sdd1, uint16_t addr, uint8_t value);
    int (*sdd1_cpu_read)(sdd1_state *sdd1, uint32_t addr, uint8_t *out);
    int32_t (*sdd1_mmc_map)(sdd1_state *sdd1, uint32_t addr);
    int32_t (*sdd1_lorom_offset)(sdd1_state *sdd1, uint8_t bank, uint16_t addr);
    uint8_t (*sdd1_mmc_read)(sdd1_state *sdd1, uint32_t addr);
    void (*sdd1_reset)(sdd1_state *sdd1);
    void (*sdd1_serialize)(sdd1_state *sdd1, state_stream *stream);
    /* The decompressor as the source of armed DMA channels. */
    void (*sdd1_arm_dma_channel)(sdd1_state *sdd1, int channel, uint32_t source, uint16_t count);
    int (*sdd1_channel_armed)(sdd1_state *sdd1, int channel);
    uint8_t (*sdd1_dma_decompress)(sdd1_state *sdd1, int channel, uint8_t bank, uint8_t b_addr);
} snes_ports;

extern snes_ports g_snes_ports;
/* Puts every entry back to the components' own functions. */
void snes_ports_restore(void);

/* ---- Entry points of the other components ------------------------------
 * Declared here with the forms these callers need; each component defines
 * its own. The SA-1 and the GSU declare theirs in their own headers. */
uint8_t ppu_read(ppu_state *ppu, uint8_t reg);
void ppu_write(ppu_state *ppu, uint8_t reg, uint8_t value);
uint8_t ppu_vmain(ppu_state *ppu);
void ppu_vram_store_word(ppu_state *ppu, uint16_t value);
void ppu_raster_field_end(void);
void ppu_vblank_start(ppu_state *ppu);
void ppu_raster_note_hdmaen(uint8_t value, uint16_t line);
void ppu_write_log_record(uint16_t addr, uint8_t value);

uint8_t dma_read_reg(dma_state *dma, uint16_t addr);
void dma_write_reg(dma_state *dma, uint16_t addr, uint8_t value);
void dma_start(dma_state *dma, uint8_t value, int hdmaen);
int dma_step(dma_state *dma);
void dma_hdma_init(dma_state *dma);
void dma_hdma_line(dma_state *dma);

int msu1_active(void);
uint8_t msu1_read(uint16_t addr);
void msu1_write(uint16_t addr, uint8_t value);

int interp_bridge_running(void);
int32_t interp_bridge_io_cycle(uint16_t addr, int32_t fallback);
uint32_t interp_bridge_guest_pc(void);

int wlog_call_armed(void);
void wlog_write_record(uint8_t bank, uint16_t addr, uint16_t value, int width);
int wlog_addr_init(void);
void wlog_addr_check(uint8_t bank, uint16_t addr, uint16_t value, int width, const char *label);

uint8_t cx4_read(cx4_state *cx4, uint16_t addr);
void cx4_write(cx4_state *cx4, uint16_t addr, uint8_t value);
uint8_t cx4_read_vector_override(cx4_state *cx4, uint16_t addr);
int cx4_busy(cx4_state *cx4);
uint8_t *cx4_ram_pointer(cx4_state *cx4, uint16_t addr);
void cx4_run_to(cx4_state *cx4, uint64_t master_clock);
void cx4_reset(cx4_state *cx4);
void cx4_serialize(cx4_state *cx4, state_stream *stream);

uint8_t dsp1_read(dsp1_state *dsp1, int select);
void dsp1_write(dsp1_state *dsp1, int select, uint8_t value);
void dsp1_run_to(dsp1_state *dsp1, uint64_t master_clock);
void dsp1_reset(dsp1_state *dsp1);
void dsp1_serialize(dsp1_state *dsp1, state_stream *stream);

uint8_t sdd1_read_reg(sdd1_state *sdd1, uint16_t addr);
void sdd1_write_reg(sdd1_state *sdd1, uint16_t addr, uint8_t value);
void sdd1_write_dma_reg(sdd1_state *sdd1, uint16_t addr, uint8_t value);
int sdd1_cpu_read(sdd1_state *sdd1, uint32_t addr, uint8_t *out);
int32_t sdd1_mmc_map(sdd1_state *sdd1, uint32_t addr);
int32_t sdd1_lorom_offset(sdd1_state *sdd1, uint8_t bank, uint16_t addr);
uint8_t sdd1_mmc_read(sdd1_state *sdd1, uint32_t addr);
void sdd1_reset(sdd1_state *sdd1);
void sdd1_serialize(sdd1_state *sdd1, state_stream *stream);
void sdd1_arm_dma_channel(sdd1_state *sdd1, int channel, uint32_t source, uint16_t count);
int sdd1_channel_armed(sdd1_state *sdd1, int channel);
uint8_t sdd1_dma_decompress(sdd1_state *sdd1, int channel, uint8_t bank, uint8_t b_addr);

#ifdef __cplusplus
}
#endif

#endif
