// Stand-ins for machine parts that are not built yet. Each component removes
// its entries here when it lands; see core/runtime/links.h.
#include "core/runtime/links.h"

extern "C" {

void snes_machine_set_port_word(int, uint16_t) {}
void joypad_set_seat(int, uint16_t) {}
void joypad_set_multitap(int, int) {}
int snes_joypad_seat_count(void) { return 2; }

int snes_has_dsp(void) { return 0; }
uint32_t dsp_ring_write_counter(void) { return 0; }
uint32_t dsp_ring_read_counter(void) { return 0; }
void dsp_ring_set_write_counter(uint32_t) {}
const int16_t *dsp_ring_frames(void) { return nullptr; }
void dsp_set_output_suppress(uint8_t) {}
const uint8_t *dsp_register_ptr(void) { return nullptr; }

int wlog_accepts_call(void) { return 0; }
void wlog_call_begin(const char *) {}
void wlog_call_end(void) {}

void coverage_frame_tick(void) {}

} // extern "C"

// Until the compiled-code bus exists: work RAM only, everything else reads
// the open-bus byte and writes are dropped.
#include "core/snes.h"

extern "C" {

uint8_t snes_cpu_read8(snes_cpu_regs *cpu, uint8_t bank, uint16_t addr)
{
    if (bank == 0x7E || bank == 0x7F)
        return g_ram[(uint32_t)(bank - 0x7E) * 65536u + addr];
    if (!(bank & 0x40) && addr < 0x2000)
        return g_ram[addr];
    return cpu ? cpu->open_bus : 0;
}

uint16_t snes_cpu_read16(snes_cpu_regs *cpu, uint8_t bank, uint16_t addr)
{
    return (uint16_t)(snes_cpu_read8(cpu, bank, addr) | (snes_cpu_read8(cpu, bank, (uint16_t)(addr + 1)) << 8));
}

void snes_cpu_write8(snes_cpu_regs *, uint8_t bank, uint16_t addr, uint8_t value)
{
    if (bank == 0x7E || bank == 0x7F)
        g_ram[(uint32_t)(bank - 0x7E) * 65536u + addr] = value;
    else if (!(bank & 0x40) && addr < 0x2000)
        g_ram[addr] = value;
}

void snes_cpu_write16(snes_cpu_regs *cpu, uint8_t bank, uint16_t addr, uint16_t value)
{
    snes_cpu_write8(cpu, bank, addr, (uint8_t)value);
    snes_cpu_write8(cpu, bank, (uint16_t)(addr + 1), (uint8_t)(value >> 8));
}

// No cartridge: every system-bank address above $7FFF shows the same byte
// as its bank-$80 twin.
int snes_rom_mirror_same(uint32_t a, uint32_t b)
{
    uint8_t bank_a = (uint8_t)(a >> 16), bank_b = (uint8_t)(b >> 16);
    return !(bank_a & 0x40) && !(bank_b & 0x40) && (a & 0xFFFF) >= 0x8000 && (b & 0xFFFF) == (a & 0xFFFF);
}

} // extern "C"
