// The clocks of a save state's runtime block, moved by any amount: the CPU's
// and the beam's, the APU's with its queue, anchors and sync targets, the
// frame counter and the rest of the block's clocks, in a state, in a
// snapshot's trailer or in the image inside a snapshot. A refused load
// leaves the machine's image unchanged; after an accepted one a frame must
// end within its budget. The APU is budgeted by the master clock, as in the
// desktop program.
//
// Input: byte 0 picks the form (0 state, 1 snapshot trailer, 2 the image
// inside a snapshot); then every 6 bytes one edit: a field (index into the
// table below), a shift and a signed 32-bit value, added as value << shift.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "apu/apu_host.h"
#include "fuzz/savestate_fuzz.h"

namespace {

struct field {
    size_t at; // inside the runtime block
    int bytes;
};

constexpr size_t kRegs = offsetof(rbrs_block, cpu_regs), kQueue = offsetof(rbrs_block, apu_queue),
                 kBridge = offsetof(rbrs_block, bridge);
const field kFields[] = {
    {kRegs + offsetof(snes_cpu_regs, cpu_cycles), 8},
    {kRegs + offsetof(snes_cpu_regs, master_cycles), 8},
    {kRegs + offsetof(snes_cpu_regs, sync_mark), 8},
    {kQueue + 16 * 0, 8}, // landing clocks of the first queue slots
    {kQueue + 16 * 1, 8},
    {kQueue + 16384, 4}, // queue head and tail
    {kQueue + 16388, 4},
    {kQueue + 16392, 8}, // SPC clock, guest anchors, last guest target, last queued
    {kQueue + 16400, 8},
    {kQueue + 16408, 8},
    {kQueue + 16416, 8},
    {kQueue + 16424, 8},
    {offsetof(rbrs_block, clock_mark), 8},
    {offsetof(rbrs_block, apu_touch_count), 8},
    {offsetof(rbrs_block, apu_touch_seen), 8},
    {offsetof(rbrs_block, apu_touch_master), 8},
    {offsetof(rbrs_block, apu_frame_anchor), 8},
    {offsetof(rbrs_block, bus_access_count), 8},
    {offsetof(rbrs_block, frame_counter), 4},
    {kBridge + 8, 8},  // the bridge's owed APU clocks, step clocks, frame end
    {kBridge + 40, 8},
    {kBridge + 64, 8},
    {offsetof(rbrs_block, dram_remainder), 8},
    {offsetof(rbrs_block, dram_anchor), 8},
    {offsetof(rbrs_block, apu_sync_a), 8},
    {offsetof(rbrs_block, apu_sync_a) + 8, 8},
    {offsetof(rbrs_block, apu_sync_b), 8},
    {offsetof(rbrs_block, apu_sync_b) + 8, 8},
};

struct fuzz_machine {
    std::vector<uint8_t> state, snap;
};

fuzz_machine &machine()
{
    static fuzz_machine *m = [] {
        auto *f = new fuzz_machine();
        const uint8_t budget = g_snes_master_clock_apu;
        g_snes_master_clock_apu = 1;
        savestate_fuzz::start_demo_machine();
        f->state = savestate_fuzz::image_now();
        f->snap.resize(snapshot_size());
        f->snap.resize(snapshot_save(f->snap.data(), f->snap.size()));
        g_snes_master_clock_apu = budget;
        if (f->snap.empty())
            std::abort();
        return f;
    }();
    return *m;
}

void add(uint8_t *p, int bytes, uint64_t delta)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | p[i];
    v += delta;
    for (int i = 0; i < bytes; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_machine &m = machine();
    if (size == 0)
        return 0;
    const int form = data[0] % 3;
    std::vector<uint8_t> bytes = form == 0 ? m.state : m.snap;
    const size_t block = form == 0   ? bytes.size() - RBRS_SIZE_V8
                         : form == 1 ? bytes.size() - RBRS_SIZE_V8
                                     : bytes.size() - SNAPSHOT_TRAILER_SIZE - RBRS_SIZE_V8;
    for (size_t i = 1; i + 6 <= size; i += 6) {
        const field &f = kFields[data[i] % (sizeof kFields / sizeof kFields[0])];
        int32_t value;
        std::memcpy(&value, data + i + 2, 4);
        const uint64_t delta = (uint64_t)(int64_t)value << (data[i + 1] % 48);
        add(bytes.data() + block + f.at, f.bytes, delta);
    }

    const uint8_t budget = g_snes_master_clock_apu;
    g_snes_master_clock_apu = 1;
    const std::vector<uint8_t> before = savestate_fuzz::image_now();
    const int ok = form == 0 ? savestate_load_buffer(bytes.data(), bytes.size())
                             : snapshot_load(bytes.data(), bytes.size());
    if (!ok) {
        if (savestate_fuzz::image_now() != before)
            std::abort(); // a refused load changed the machine
    } else {
        savestate_fuzz::run_frame_within_budget();
        if (!savestate_load_buffer(m.state.data(), m.state.size()))
            std::abort();
    }
    g_snes_master_clock_apu = budget;
    return 0;
}
