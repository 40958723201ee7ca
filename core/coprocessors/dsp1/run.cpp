// DSP-1 time: master clocks to DSP cycles with a carried remainder, the HLE's
// busy countdown, the firmware core's run loop with its guard and budget,
// the timing trace, and reset.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/coprocessors/dsp1/dsp1_internal.h"

using namespace dsp1_detail;

namespace {

bool g_guard_warned;

void run_firmware(dsp1_state *d)
{
    d->running = 1;
    int64_t budget = d->owed + 4096;
    while (d->owed > 0) {
        if (budget-- <= 0) {
            if (!g_guard_warned) {
                g_guard_warned = true;
                std::fputs("[dsp1] sync guard tripped; DSP is not converging\n", stderr);
            }
            d->owed = 0;
            break;
        }
        if (!d->firmware_present) {
            if (d->firmware_warnings++ == 0)
                std::fputs("[dsp1] firmware missing; DSP-1 will not execute. Set VENDREL_DSP1_ROM or place "
                           "dsp1b.rom/dsp1.rom nearby.\n",
                           stderr);
            d->owed = 0;
            break;
        }
        dsp1_lle_step(d);
        d->executed++;
        d->owed--;
    }
    d->running = 0;
}

} // namespace

namespace dsp1_detail {

bool trace_on()
{
    static const bool on = [] {
        const char *v = std::getenv("VENDREL_DSP1_TIMING_TRACE");
        return v && v[0] == '1';
    }();
    return on;
}

void trace_stage(dsp1_state *d)
{
    if (!trace_on())
        return;
    d->stage_start = d->executed;
    d->stage++;
}

void trace_rqm_raised(dsp1_state *d)
{
    const unsigned long long cycles = d->executed - d->stage_start;
    std::fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", d->trace_command, d->stage, cycles);
    int np = 0;
    if (dsp1_hle_command_arity(d->trace_command, &np, nullptr) && d->stage == np + 1) {
        std::fprintf(stderr, "[dsp1-compute] command=%02x input=", d->trace_command);
        for (int i = 0; i < d->trace_input_count; i++)
            std::fprintf(stderr, i ? ",%04x" : "%04x", d->trace_inputs[i]);
        std::fprintf(stderr, " dsp_cycles=%llu\n", cycles);
    }
}

} // namespace dsp1_detail

extern "C" {

void dsp1_run_to(dsp1_state *d, uint64_t t)
{
    if (!d || d->running)
        return;
    if (t <= d->anchor) {
        d->anchor = t;
        return;
    }
    const unsigned __int128 x = (unsigned __int128)(t - d->anchor) * DSP1_CLOCK_HZ + d->remainder;
    const uint64_t cycles = (uint64_t)(x / DSP1_MASTER_HZ);
    d->remainder = (uint32_t)(x % DSP1_MASTER_HZ);
    d->anchor = t;
    if (d->hle) {
        hle_spend(d, cycles);
        return;
    }
    d->owed += (int64_t)cycles;
    if (d->owed >= 1)
        run_firmware(d);
}

void dsp1_reset(dsp1_state *d)
{
    if (!d)
        return;
    std::memset(d->stack, 0, sizeof d->stack);
    d->pc = d->rp = 0;
    d->dp = d->sp = 0;
    d->si = d->so = d->k = d->l = d->m = d->n = d->a = d->b = d->tr = d->trb = d->dr = 0;
    d->p0 = d->p1 = d->ei = d->sic = d->soc = d->drc = d->dma = d->drs = 0;
    d->usf0 = d->usf1 = d->rqm = d->siack = d->soack = 0;
    d->flag_a = dsp1_flags{};
    d->flag_b = dsp1_flags{};
    // The machine's clock runs on through a reset: the anchor stays, so the
    // next catch-up owes only the time since the last one, not all the time
    // since power-on.
    d->owed = 0;
    d->remainder = 0;
    if (d->hle) {
        std::memset(&d->hle_state, 0, sizeof d->hle_state);
        d->hle_state.phase = DSP1_PHASE_COMMAND;
        d->drc = 1;
        d->drs = 0;
        d->rqm = 1;
    }
}

} // extern "C"
