// Stand-ins for machine parts that are not built yet. Each component removes
// its entries here when it lands; see core/runtime/links.h.
#include <cstring>

#include "core/runtime/links.h"

// Entry points the buses and the cartridge map call (core/bus/ports.h) whose
// components are not built yet: reads give 0, writes are dropped.
#include "core/bus/ports.h"

namespace {

// A coprocessor's block keeps its place and size in the cartridge block
// until the coprocessor itself exists: zeros are written, loads discarded.
void pending_block(state_stream *s, size_t size)
{
    static uint8_t scratch[4337];
    if (!s || !s->transfer || size > sizeof scratch)
        return;
    std::memset(scratch, 0, size);
    s->transfer(s, scratch, size);
}

} // namespace

extern "C" {



uint8_t gsu_read_reg(gsu_state *, uint16_t) { return 0; }
void gsu_write_reg(gsu_state *, uint16_t, uint8_t) {}
uint8_t gsu_read_ram(gsu_state *, uint32_t, uint8_t) { return 0; }
void gsu_write_ram(gsu_state *, uint32_t, uint8_t) {}
uint8_t gsu_read_rom(gsu_state *, uint32_t) { return 0; }
void gsu_run_to(gsu_state *, uint64_t) {}
void gsu_reset(gsu_state *) {}
void gsu_serialize(gsu_state *, state_stream *s) { pending_block(s, 696); }

uint8_t sa1_read(sa1_state *, uint8_t, uint16_t, uint8_t open_bus) { return open_bus; }
void sa1_write(sa1_state *, uint8_t, uint16_t, uint8_t) {}
uint8_t *sa1_map(sa1_state *, uint8_t, uint16_t) { return nullptr; }
void sa1_set_cpu_address(sa1_state *, uint32_t) {}
void sa1_run_to(sa1_state *, uint64_t) {}
void sa1_reset(sa1_state *) {}
void sa1_serialize(sa1_state *, state_stream *s) { pending_block(s, 2238); }

} // extern "C"
