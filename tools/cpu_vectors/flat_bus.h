// The checker's test bus: one flat 16 MiB memory with no map, mirrors or
// I/O, reused from case to case, and the helpers both case formats share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/interp/interp_core.h"
#include "tools/cpu_vectors/departures.h"

namespace vendrel::cpu_vectors {

class FlatBus {
public:
    static constexpr uint32_t kSize = 1u << 24;

    FlatBus() : mem_(kSize, 0) {}

    uint8_t peek(uint32_t a) const { return mem_[a & (kSize - 1)]; }
    void poke(uint32_t a, uint8_t v) {
        mem_[a & (kSize - 1)] = v;
        touched_.push_back(a & (kSize - 1));
    }
    const std::vector<uint32_t> &written() const { return written_; }
    // Back to the baseline (all zero unless one was set), touching only
    // what the last case used.
    void clear() {
        for (uint32_t a : touched_) mem_[a] = base_.empty() ? 0 : base_[a];
        for (uint32_t a : written_) mem_[a] = base_.empty() ? 0 : base_[a];
        touched_.clear();
        written_.clear();
    }
    // Contents every case starts from (16 MiB, or empty for all zero).
    void set_baseline(std::vector<uint8_t> image) {
        base_ = std::move(image);
        mem_ = base_.empty() ? std::vector<uint8_t>(kSize, 0) : base_;
        touched_.clear();
        written_.clear();
    }

    static uint8_t read8(void *ctx, uint32_t a) { return static_cast<FlatBus *>(ctx)->peek(a); }
    static void write8(void *ctx, uint32_t a, uint8_t v) {
        auto *bus = static_cast<FlatBus *>(ctx);
        a &= kSize - 1;
        bus->mem_[a] = v;
        bus->written_.push_back(a);
    }

    // A core on this bus with the given registers; emulation mode puts S in
    // page 1 and clears the index high bytes, as a real load would.
    interp_core core_with(const CpuState &st) {
        interp_core core{};
        core.ctx = this;
        core.read8 = read8;
        core.write8 = write8;
        core.a = st.a;
        core.x = st.x;
        core.y = st.y;
        core.s = st.s;
        core.pc = st.pc;
        core.d = st.d;
        core.pb = st.pb;
        core.db = st.db;
        core.flag_e = st.e;
        interp_load_status(&core, st.p);
        return core;
    }

private:
    std::vector<uint8_t> mem_;
    std::vector<uint8_t> base_;
    std::vector<uint32_t> touched_;
    std::vector<uint32_t> written_;
};

inline CpuState core_state(const interp_core &c) {
    return CpuState{c.pc, c.s, c.a, c.x, c.y, c.d, interp_pack_status(&c), c.pb, c.db, c.flag_e};
}

// Appends "what $got want $want" to a difference list.
inline void note_difference(std::string &detail, const char *what, unsigned got, unsigned want, int digits) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%s $%0*X want $%0*X", detail.empty() ? "" : "; ", what, digits, got, digits,
                  want);
    detail += buf;
}

}  // namespace vendrel::cpu_vectors
