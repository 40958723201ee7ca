// Landing of queued CPU-to-APU writes, shared by the queue, the batch runner
// and the early landing of $F4-$F7 reads.
#ifndef VENDREL_APU_QUEUE_LAND_H
#define VENDREL_APU_QUEUE_LAND_H

#include "apu/apu.h"
#include "apu/port_log.h"

// Lands every queued write whose landing clock is not after `clock`.
inline void apu_queue_land_until(apu_state *a, uint64_t clock)
{
    while (a->queue_head != a->queue_tail) {
        const apu_port_entry &e = a->queue[a->queue_head % APU_QUEUE_SIZE];
        if (e.clock > clock)
            return;
        a->cpu_to_apu[e.port & 3] = e.value;
        apu_port_event_landing(e.port & 3, e.value);
        a->queue_head++;
    }
}

#endif
