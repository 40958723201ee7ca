// SPC700 bus access with the per-access cycle model, shared by the core's
// translation units. Reads and writes of plain RAM stay inline; I/O, the IPL
// ROM and the dry run go out of line.
#ifndef VENDREL_APU_SPC700_BUS_H
#define VENDREL_APU_SPC700_BUS_H

#include <initializer_list>

#include "apu/apu.h"
#include "apu/spc700.h"

namespace spc {

uint8_t dry_read(spc700_state *s, uint16_t addr, uint8_t index);
void dry_write(spc700_state *s, uint16_t addr);

// Reads of the dp,dp forms and of the 16-bit direct-page forms are counted
// in the order the hardware performs them: per opcode, 1 swaps the third and
// fourth access, 2 counts the fourth as the fifth. One look-up per read.
struct read_order_table {
    uint8_t kind[256];
};
constexpr read_order_table make_read_order()
{
    read_order_table t{};
    for (int op : {0x09, 0x29, 0x49, 0x69, 0x89, 0xA9, 0xFA})
        t.kind[op] = 1;
    for (int op : {0x5A, 0x7A, 0x9A, 0xBA})
        t.kind[op] = 2;
    return t;
}
inline constexpr read_order_table kReadOrder = make_read_order();

inline uint8_t read_index(const spc700_state *s, uint8_t index)
{
    switch (kReadOrder.kind[s->opcode]) {
    case 1:
        return index == 2 ? 3 : index == 3 ? 2 : index;
    case 2:
        return index == 3 ? 4 : index;
    default:
        return index;
    }
}

inline uint8_t read(spc700_state *s, uint16_t addr)
{
    uint8_t index = read_index(s, s->access_counter++);
    if (s->dry_run) [[unlikely]]
        return dry_read(s, addr, index);
    s->access_cycle = index;
    apu_state *a = s->apu;
    // The IPL ROM is read without side effects: inline, as a program
    // waiting in it reads nothing else.
    if (addr >= 0xFFC0 && a->ipl_enabled) [[unlikely]]
        return s->flat_bus ? a->ram[addr] : apu_ipl_rom[addr - 0xFFC0];
    if ((addr & 0xFFF0) == 0x00F0) [[unlikely]] {
        if (s->flat_bus)
            return a->ram[addr];
        return apu_spc_io_read(a, addr);
    }
    return a->ram[addr];
}

// What a read of the address would give, without its side effects: the
// opcode fetch's early look (apu_spc_peek) with its common cases inline.
inline uint8_t peek(const spc700_state *s, uint16_t addr)
{
    const apu_state *a = s->apu;
    if (s->flat_bus)
        return a->ram[addr];
    if (addr >= 0xFFC0 && a->ipl_enabled)
        return apu_ipl_rom[addr - 0xFFC0];
    if ((addr & 0xFFF0) != 0x00F0)
        return a->ram[addr];
    return apu_spc_peek(a, addr);
}

inline void write(spc700_state *s, uint16_t addr, uint8_t value)
{
    uint8_t index = s->access_counter++;
    if (s->dry_run) [[unlikely]] {
        dry_write(s, addr);
        return;
    }
    s->access_cycle = index;
    apu_state *a = s->apu;
    if ((addr & 0xFFF0) == 0x00F0 && !s->flat_bus) [[unlikely]] {
        apu_spc_io_write(a, addr, value);
        return;
    }
    a->ram[addr] = value;
}

} // namespace spc

#endif
