// The ordered queue of timed CPU-to-APU port writes.
#include "apu/apu.h"
#include "apu/queue_land.h"

namespace {

// Keeps CPU port writes in a ring sorted by the APU clock at which they land, and lands those that
// are due. A push returns false when the ring is full. apu_queue_push_master takes APU-clock
// times; apu_queue_push_guest maps a guest time through an anchor pair that reanchor resets: with
// bases 1000 and 400, target 1010 lands at 410.
void reanchor(apu_state *a, uint64_t target)
{
    a->guest_spc_base = a->spc_clock;
    a->guest_cpu_base = target;
    a->anchor_valid = 1;
}

} // namespace

extern "C" void apu_queue_drain(apu_state *a) { apu_queue_land_until(a, a->spc_clock); }

extern "C" bool apu_queue_push_master(apu_state *a, uint8_t port, uint8_t value, uint64_t clock)
{
    if (apu_queue_count(a) >= APU_QUEUE_SIZE)
        return false;
    const uint64_t c = clock > a->spc_clock ? clock : a->spc_clock;
    // Keep clock order; equal clocks keep the order they were written in.
    uint32_t i = a->queue_tail;
    while (i != a->queue_head && a->queue[(i - 1) % APU_QUEUE_SIZE].clock > c) {
        a->queue[i % APU_QUEUE_SIZE] = a->queue[(i - 1) % APU_QUEUE_SIZE];
        i--;
    }
    apu_port_entry &e = a->queue[i % APU_QUEUE_SIZE];
    e = apu_port_entry{};
    e.clock = c;
    e.port = port & 3;
    e.value = value;
    a->queue_tail++;
    if (c > a->last_queued_clock)
        a->last_queued_clock = c;
    return true;
}

extern "C" bool apu_queue_push_guest(apu_state *a, uint8_t port, uint8_t value, uint64_t target)
{
    if (apu_queue_count(a) >= APU_QUEUE_SIZE)
        return false;
    if (!a->anchor_valid || target < a->last_guest_target || target < a->guest_cpu_base)
        reanchor(a, target);
    uint64_t c = a->guest_spc_base + (target - a->guest_cpu_base);
    if (c < a->spc_clock) {
        // Being late by up to 64 clocks keeps the anchor under access timing; anything more maps
        // from here on.
        if (!spc_access_timing() || a->spc_clock - c > 64)
            reanchor(a, target);
        c = a->spc_clock;
    }
    // Never earlier than a queued write, so appending keeps the queue sorted.
    if (c < a->last_queued_clock)
        c = a->last_queued_clock;
    apu_port_entry &e = a->queue[a->queue_tail % APU_QUEUE_SIZE];
    e = apu_port_entry{};
    e.clock = c;
    e.port = port & 3;
    e.value = value;
    a->queue_tail++;
    a->last_guest_target = target;
    a->last_queued_clock = c;
    return true;
}
