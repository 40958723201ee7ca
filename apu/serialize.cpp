// The APU's save-state block and its part of the runtime snapshot.
#include <cstring>

#include "apu/apu.h"

namespace {

// Little-endian by shifting, whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
inline void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t get32(const uint8_t *p)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
}
inline uint64_t get64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
}

// Subtracted from the block sizes, which count the RAM too; the RAM is transferred on its own.
constexpr size_t kRegs = 65536;

} // namespace

// Saves and loads by one path: the fields are packed into b, the stream gets b, and the fields are
// set from b again. Both halves must use the same offsets.
extern "C" void apu_serialize(apu_state *a, state_stream *st)
{
    // The saved S-DSP state is the per-sample form's; bring it up to date.
    apu_dsp_use_sample_form(a);
    st->transfer(st, a->ram, APU_RAM_SIZE);

    // Zeroed first, so the gaps in the layout, such as bytes 2-3 and 34-39, go out as zero.
    uint8_t b[APU_STATE_BLOCK_V11 - kRegs] = {};
    b[0] = a->ipl_enabled;
    b[1] = a->dsp_addr;
    put32(b + 4, a->cycle_counter);
    std::memcpy(b + 8, a->cpu_to_apu, 4);
    std::memcpy(b + 12, a->aux, 2);
    std::memcpy(b + 14, a->apu_to_cpu, 4);
    for (int i = 0; i < 3; i++) {
        // Five bytes per timer: timer 2 takes bytes 28-32, right before cycles_left at 33.
        uint8_t *t = b + 18 + 5 * i;
        t[0] = a->timers[i].divider;
        t[1] = a->timers[i].stage2;
        t[2] = a->timers[i].target;
        t[3] = a->timers[i].output;
        t[4] = a->timers[i].enable;
    }
    b[33] = a->cycles_left;
    std::memcpy(b + 40, a->timer_catch_up, 3);
    b[43] = a->dsp_catch_up;

    const bool v11 = snes_state_version() > 10;
    st->transfer(st, b, (v11 ? APU_STATE_BLOCK_V11 : APU_STATE_BLOCK_V10) - kRegs);

    // The masks bring loaded values into range: one bit for the flags, four for a timer's output.
    a->ipl_enabled = b[0] & 1;
    a->dsp_addr = b[1];
    a->cycle_counter = get32(b + 4);
    std::memcpy(a->cpu_to_apu, b + 8, 4);
    std::memcpy(a->aux, b + 12, 2);
    std::memcpy(a->apu_to_cpu, b + 14, 4);
    for (int i = 0; i < 3; i++) {
        const uint8_t *t = b + 18 + 5 * i;
        a->timers[i].divider = t[0];
        a->timers[i].stage2 = t[1];
        a->timers[i].target = t[2];
        a->timers[i].output = t[3] & 15;
        a->timers[i].enable = t[4] & 1;
    }
    a->cycles_left = b[33];
    // With the older, shorter block the catch-up counts stay as they are in the machine.
    if (v11) {
        std::memcpy(a->timer_catch_up, b + 40, 3);
        a->dsp_catch_up = b[43];
    }
    dsp_serialize(a->dsp, st);
    spc_serialize(a->spc, st);
}

// The whole ring goes out at 16 bytes a slot, used or not, then the counters and clocks from
// offset 16384. A null argument writes nothing.
extern "C" void apu_queue_save(const apu_state *a, uint8_t *out)
{
    if (!a || !out)
        return;
    std::memset(out, 0, APU_SNAPSHOT_BYTES);
    for (uint32_t i = 0; i < APU_QUEUE_SIZE; i++) {
        uint8_t *e = out + 16 * i;
        put64(e, a->queue[i].clock);
        e[8] = a->queue[i].port;
        e[9] = a->queue[i].value;
    }
    put32(out + 16384, a->queue_head);
    put32(out + 16388, a->queue_tail);
    put64(out + 16392, a->spc_clock);
    put64(out + 16400, a->guest_cpu_base);
    put64(out + 16408, a->guest_spc_base);
    put64(out + 16416, a->last_guest_target);
    put64(out + 16424, a->last_queued_clock);
    out[16432] = a->anchor_valid;
}

// Returns false for a null argument or an impossible queue, and then the machine is unchanged.
extern "C" bool apu_queue_restore(apu_state *a, const uint8_t *in)
{
    if (!a || !in)
        return false;
    const uint32_t head = get32(in + 16384);
    const uint32_t tail = get32(in + 16388);
    // Check everything that becomes an index before touching the machine.
    if (tail - head > APU_QUEUE_SIZE)
        return false;
    // The counters run freely and wrap at 32 bits, hence != instead of <: head 0xFFFFFFFE and tail
    // 1 mean three entries.
    for (uint32_t c = head; c != tail; c++) {
        if (in[16 * (c % APU_QUEUE_SIZE) + 8] > 3)
            return false;
    }
    for (uint32_t i = 0; i < APU_QUEUE_SIZE; i++) {
        const uint8_t *e = in + 16 * i;
        a->queue[i] = apu_port_entry{};
        a->queue[i].clock = get64(e);
        // Slots outside head..tail were not checked above, so the port is masked here.
        a->queue[i].port = e[8] & 3;
        a->queue[i].value = e[9];
    }
    a->queue_head = head;
    a->queue_tail = tail;
    a->spc_clock = get64(in + 16392);
    a->guest_cpu_base = get64(in + 16400);
    a->guest_spc_base = get64(in + 16408);
    a->last_guest_target = get64(in + 16416);
    a->last_queued_clock = get64(in + 16424);
    a->anchor_valid = in[16432] != 0;
    return true;
}
