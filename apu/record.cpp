// Creating and resetting the APU record.
#include <cstdlib>
#include <cstring>
#include <new>

#include "apu/apu.h"
#include "apu/switches.h"

// Builds, frees and resets the APU record with its SPC700 and DSP. apu_new starts from cleared
// memory, links the parts and ends in apu_reset, which reaches them through those links. If an
// allocation fails, what was made is freed and null returned.
extern "C" apu_state *apu_new(void)
{
    auto *a = static_cast<apu_state *>(std::calloc(1, sizeof(apu_state)));
    auto *s = static_cast<spc700_state *>(std::calloc(1, sizeof(spc700_state)));
    if (!a || !s) {
        std::free(a);
        std::free(s);
        return nullptr;
    }
    a->spc = s;
    s->apu = a;
    a->dsp = dsp_new(a->ram);
    if (!a->dsp) {
        std::free(s);
        std::free(a);
        return nullptr;
    }
    apu_reset(a);
    return a;
}

extern "C" void apu_delete(apu_state *a)
{
    if (!a)
        return;
    // The DSP was created over a->ram, so it goes before the record.
    dsp_delete(a->dsp);
    std::free(a->spc);
    std::free(a);
}

// Fields are cleared one by one because the pointers to the SPC700 and DSP must survive.
extern "C" void apu_reset(apu_state *a)
{
    const auto &sw = apu_switches::get();
    a->ipl_enabled = 1;
    spc_reset(a->spc);
    dsp_reset(a->dsp);
    a->dsp_form = APU_DSP_FORM_SAMPLE;
    std::memset(a->ram, 0, sizeof a->ram);
    a->dsp_addr = 0;
    a->cycle_counter = 0;
    std::memset(a->cpu_to_apu, 0, sizeof a->cpu_to_apu);
    std::memset(a->apu_to_cpu, 0, sizeof a->apu_to_cpu);
    std::memset(a->aux, 0, sizeof a->aux);

    const int p = sw.timer_phase >= 0 ? sw.timer_phase : (sw.access_timing ? 1 : 0);
    std::memset(a->timers, 0, sizeof a->timers);
    // Phase 1 starts the dividers at 127, 127 and 15; phase 0 leaves them at 0.
    if (p != 0) {
        a->timers[0].divider = static_cast<uint8_t>(128 - p);
        a->timers[1].divider = static_cast<uint8_t>(128 - p);
        a->timers[2].divider = static_cast<uint8_t>(16 - p);
    }
    a->spc_clock = 0;
    a->sync_active = 0;
    a->stop_hit = 0;
    a->sync_target = 0;
    a->cycles_left = sw.access_timing ? 3 : 7;
    std::memset(a->timer_catch_up, 0, sizeof a->timer_catch_up);
    a->dsp_catch_up = 0;
    a->queue_head = a->queue_tail = 0;
    a->guest_cpu_base = a->guest_spc_base = 0;
    a->last_guest_target = a->last_queued_clock = 0;
    a->anchor_valid = 0;
}
