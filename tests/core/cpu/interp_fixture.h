// A core on a flat 16 MiB bus that records every access, for the core's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/interp/interp_core.h"

namespace interp_test {

struct Access {
    char kind;  // 'r' read8, 'w' write8, 'R' read16, 'W' write16
    uint32_t addr;
    uint32_t value;
    uint8_t rmw;
};

class FlatMachine {
public:
    FlatMachine() : mem(1u << 24, 0) {
        core.ctx = this;
        core.read8 = [](void *ctx, uint32_t a) {
            auto *m = static_cast<FlatMachine *>(ctx);
            m->log.push_back({'r', a, m->mem[a & 0xFFFFFF], 0});
            return m->mem[a & 0xFFFFFF];
        };
        core.write8 = [](void *ctx, uint32_t a, uint8_t v) {
            auto *m = static_cast<FlatMachine *>(ctx);
            m->log.push_back({'w', a, v, 0});
            m->mem[a & 0xFFFFFF] = v;
        };
    }

    // Serve 16-bit accesses in one call (the owners' optional callbacks).
    void offer_wide_callbacks() {
        core.read16 = [](void *ctx, uint32_t lo, uint32_t hi, uint16_t *out) {
            auto *m = static_cast<FlatMachine *>(ctx);
            *out = static_cast<uint16_t>(m->mem[lo] | (m->mem[hi] << 8));
            m->log.push_back({'R', lo, *out, 0});
            m->wide_hi.push_back(hi);
            return true;
        };
        core.write16 = [](void *ctx, uint32_t lo, uint32_t hi, uint16_t v, uint8_t rmw) {
            auto *m = static_cast<FlatMachine *>(ctx);
            m->mem[lo] = static_cast<uint8_t>(v);
            m->mem[hi] = static_cast<uint8_t>(v >> 8);
            m->log.push_back({'W', lo, v, rmw});
            m->wide_hi.push_back(hi);
            return true;
        };
    }

    void poke(uint32_t addr, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) mem[addr++ & 0xFFFFFF] = b;
    }
    void poke16(uint32_t addr, uint16_t v) { poke(addr, {uint8_t(v), uint8_t(v >> 8)}); }
    uint16_t peek16(uint32_t addr) const { return uint16_t(mem[addr] | (mem[(addr + 1) & 0xFFFFFF] << 8)); }

    // Native mode, 8-bit A and index, S $01FF, code at PB:PC.
    void native(uint8_t pb = 0, uint16_t pc = 0x8000) {
        core.flag_e = 0;
        interp_load_status(&core, 0x30);
        core.s = 0x01FF;
        core.pb = pb;
        core.pc = pc;
    }
    void emulation(uint16_t pc = 0x8000) {
        core.flag_e = 1;
        interp_load_status(&core, 0x34);
        core.pb = 0;
        core.pc = pc;
    }
    void widths(bool m8, bool x8) {
        uint8_t p = interp_pack_status(&core);
        p = static_cast<uint8_t>((p & ~0x30) | (m8 ? 0x20 : 0) | (x8 ? 0x10 : 0));
        interp_load_status(&core, p);
    }
    // Places the code at PB:PC and runs one step.
    unsigned run(std::initializer_list<uint8_t> code) {
        poke((uint32_t(core.pb) << 16) | core.pc, code);
        log.clear();
        wide_hi.clear();
        return interp_step(&core);
    }

    std::vector<uint8_t> mem;
    std::vector<Access> log;
    std::vector<uint32_t> wide_hi;
    interp_core core{};
};

}  // namespace interp_test
