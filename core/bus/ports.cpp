// The table of other components' entry points, pointing at their own
// functions unless a test has swapped an entry.
#include "core/bus/ports.h"

#include "apu/apu_host.h"
#include "apu/port_log.h"

namespace {

// Reduces the mode to 0 or 1 and gives it the int signature the table entry needs.
int apu_mode() { return apu_master_clock_mode() ? 1 : 0; }

// Filled by position, so the order must follow the fields of snes_ports. Neighbours with the same
// signature, such as dma_hdma_init and dma_hdma_line, would compile if exchanged, and an entry
// missing at the end would be null.
constexpr snes_ports kDefaults = {
    ppu_read,
    ppu_write,
    ppu_vmain,
    ppu_vram_store_word,
    ppu_raster_field_end,
    ppu_vblank_start,
    ppu_raster_note_hdmaen,
    ppu_write_log_record,

    apu_write_port,
    apu_sync_port_read,
    apu_port_latch,
    apu_filter_port_read,
    apu_mode,
    apu_catch_up_budget,
    apu_touch_add,
    apu_port_log_cpu,
    apu_port_note_read,
    snes_mod_apu_write_filter,

    dma_read_reg,
    dma_write_reg,
    dma_start,
    dma_step,
    dma_hdma_init,
    dma_hdma_line,

    msu1_active,
    msu1_read,
    msu1_write,

    interp_bridge_running,
    interp_bridge_io_cycle,
    interp_bridge_guest_pc,

    wlog_call_armed,
    wlog_write_record,
    wlog_addr_init,
    wlog_addr_check,

    gsu_read_reg,
    gsu_write_reg,
    gsu_read_ram,
    gsu_write_ram,
    gsu_read_rom,
    gsu_run_to,
    gsu_reset,
    gsu_serialize,

    cx4_read,
    cx4_write,
    cx4_read_vector_override,
    cx4_busy,
    cx4_ram_pointer,
    cx4_run_to,
    cx4_reset,
    cx4_serialize,

    dsp1_read,
    dsp1_write,
    dsp1_run_to,
    dsp1_reset,
    dsp1_serialize,

    sa1_read,
    sa1_write,
    sa1_map,
    sa1_set_cpu_address,
    sa1_run_to,
    sa1_reset,
    sa1_serialize,

    sdd1_read_reg,
    sdd1_write_reg,
    sdd1_write_dma_reg,
    sdd1_cpu_read,
    sdd1_mmc_map,
    sdd1_lorom_offset,
    sdd1_mmc_read,
    sdd1_reset,
    sdd1_serialize,
    sdd1_arm_dma_channel,
    sdd1_channel_armed,
    sdd1_dma_decompress,
};

} // namespace

extern "C" {

// A copy, so swapping an entry leaves kDefaults intact. It is initialised from a constant, so the
// table is already filled when static constructors run.
snes_ports g_snes_ports = kDefaults;

// Copies the whole table back, undoing all swaps at once, so a fake that should stay must be
// installed again.
void snes_ports_restore(void) { g_snes_ports = kDefaults; }

} // extern "C"
