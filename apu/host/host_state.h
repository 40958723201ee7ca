// The APU host's process-wide clock state, shared by its translation units.
#ifndef VENDREL_APU_HOST_HOST_STATE_H
#define VENDREL_APU_HOST_HOST_STATE_H

#include <cstdint>

#include "apu/apu.h"
#include "apu/apu_host.h"

namespace apu_host {

struct switches {
    bool loaded;
    bool master_mode;
    int32_t lead;
    int32_t write_bias; // VENDREL_APU_KR
    int32_t read_bias;  // VENDREL_APU_KW
    double touch_scale;
    int64_t sync_watch; // -1 off
};

struct state {
    apu_state *apu;
    switches sw;
    int64_t master_offset;
    uint16_t port_addr;
    bool port_addr_set;
    bool write_flag;
    uint64_t (*clock_hook)(uint64_t, int32_t);
    int32_t (*io_cycle_hook)(uint16_t, int32_t);
    int (*runahead_query)(void);
    uint32_t (*ring_read_query)(void);
    uint64_t touch_counter, touch_seen, touch_master;
    int accounting;
    uint32_t ring_seen;
    uint64_t ring_tick, topup_tick;
    int (*write_hooks[8])(uint16_t, uint8_t);
    int write_hook_count;
    int (*read_hooks[8])(uint16_t, uint8_t *);
    int read_hook_count;
    bool suppress;
    double budget; // only while no machine exists
    uint64_t last_sync_cycles;
    uint64_t last_write_clock;
    uint64_t last_read_target;
};

extern state g;
// The machine's link (null until the machine installs it).
extern const apu_machine_link *link;

void load_switches();
inline const switches &sw()
{
    if (!g.sw.loaded) [[unlikely]]
        load_switches();
    return g.sw;
}
uint64_t master_now();
// The free-running budget in SPC clocks: the machine's, which the
// interpreter bridge's owed clocks also go into.
double &budget();
// The ring read counter of the S-DSP output, as the top-up watches it.
uint32_t ring_read_counter();
// A guest-clock sync to `target` with nothing to run and nothing to land:
// leaves what apu_sync_guest would and returns true, or changes nothing and
// returns false.
bool guest_sync_settled(uint64_t target);

} // namespace apu_host

#endif

extern "C" uint64_t apu_host_master_write_target(void);
