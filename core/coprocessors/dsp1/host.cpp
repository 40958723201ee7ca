// The S-CPU's side of the DSP-1: DR and SR, the HLE's command protocol with
// its busy times, and the firmware core's handshake in 8- and 16-bit mode.
#include <cstdio>

#include "core/coprocessors/dsp1/dsp1_internal.h"

using namespace dsp1_detail;

namespace {

uint8_t sr_high(const dsp1_state *d) { return (uint8_t)(dsp1_status_word(d) >> 8); }

// Records the state before the access takes effect. The returned reference lets a read fill in its
// value once known.
dsp1_access &ring_append(dsp1_state *d, uint8_t value, bool write)
{
    dsp1_access &e = d->ring[d->ring_total % DSP1_RING_ENTRIES];
    d->ring_total++;
    const dsp1_hle &h = d->hle_state;
    e.master = d->anchor;
    e.value = value;
    e.write = write ? 1 : 0;
    e.sr_high = sr_high(d);
    e.phase = h.phase;
    e.command = h.command;
    e.input_byte = h.input_index;
    e.output_byte = h.output_index;
    return e;
}

// Stops the HLE. In this phase writes are ignored and reads return 0; a reset sets the phase back.
// The ring is then printed oldest entry first.
void halt(dsp1_state *d, uint8_t command)
{
    dsp1_hle &h = d->hle_state;
    h.halted_command = command;
    h.command = command;
    h.phase = DSP1_PHASE_HALTED;
    d->drc = 1;
    d->drs = 0;
    d->rqm = 0;
    const uint64_t total = d->ring_total;
    const uint64_t count = total < DSP1_RING_ENTRIES ? total : DSP1_RING_ENTRIES;
    for (uint64_t i = total - count; i < total; i++) {
        const dsp1_access &e = d->ring[i % DSP1_RING_ENTRIES];
        std::fprintf(stderr, "[dsp1-host] master=%llu %c=%02x sr=%02x phase=%u command=%02x input_byte=%u output_byte=%u\n",
                     (unsigned long long)e.master, e.write ? 'W' : 'R', e.value, e.sr_high, e.phase, e.command,
                     e.input_byte, e.output_byte);
    }
    std::fprintf(stderr,
                 "[dsp1] HLE stopped on unsupported or invalid command %02x; rebuild with VENDREL_DSP1_IMPL=LLE and "
                 "provide firmware\n",
                 command);
}

// Leaves the projection alone, because later commands still depend on it.
void clear_command(dsp1_hle &h)
{
    h.phase = DSP1_PHASE_COMMAND;
    h.command = 0;
    h.param_count = h.result_count = 0;
    h.input_index = h.output_index = 0;
    h.raster_stop = 0;
}

// Runs the command on its parameter words. False when it halted.
bool start(dsp1_state *d)
{
    dsp1_hle &h = d->hle_state;
    if (h.command == 0x02)
        for (int i = 0; i < 7; i++)
            h.parameter_inputs[i] = h.params[i];
    int count = 0;
    // The 4 is the room in the results array. A refused or failed command halts instead of
    // returning stale words.
    if (!dsp1_hle_compute(&h.projection, h.command, h.params, h.param_count, h.results, 4, &count)) {
        halt(d, h.command);
        return false;
    }
    h.result_count = (uint8_t)count;
    h.output_index = 0;
    h.raster_stop = 0;
    d->drs = 0;
    // RQM is raised here, and callers that want a busy period lower it again after the call.
    d->rqm = 1;
    if (count > 0) {
        h.phase = DSP1_PHASE_RESULTS;
        d->drc = 0;
    } else {
        h.phase = DSP1_PHASE_COMMAND;
        h.command = 0;
        h.param_count = h.result_count = 0;
        h.input_index = 0;
        d->drc = 1;
    }
    return true;
}

// The last result byte went: a raster line continues, or the command ends.
// Returns whether a raster line continues; *halted when it halted.
bool end_results(dsp1_state *d, bool *halted)
{
    dsp1_hle &h = d->hle_state;
    *halted = false;
    // Command 0x0A repeats for the next line until a write during its results sets raster_stop.
    if (h.command == 0x0A && !h.raster_stop) {
        h.params[0] = (uint16_t)(h.params[0] + 1);
        if (!start(d))
            *halted = true;
        // Returns true even after a halt, so the caller must test halted before using the return
        // value.
        return true;
    }
    clear_command(h);
    d->drc = 1;
    d->drs = 0;
    d->rqm = 1;
    return false;
}

// Consecutive accesses at one master-clock time still wear the countdown down.
void polling_rule(dsp1_state *d)
{
    dsp1_hle &h = d->hle_state;
    // The first access has no predecessor to compare with, so it costs nothing. Status reads
    // return before this call and do not count.
    if (h.previous_recorded && h.previous_anchor == d->anchor)
        hle_spend(d, 6);
    h.previous_anchor = d->anchor;
    h.previous_recorded = 1;
}

// Advances the protocol by one byte. Depending on the phase, the byte is a command, half a
// parameter word, or a step through pending results.
void hle_write(dsp1_state *d, uint8_t v)
{
    dsp1_hle &h = d->hle_state;
    switch (h.phase) {
    case DSP1_PHASE_COMMAND: {
        d->command_counts[v]++;
        int np = 0, nr = 0;
        if (!dsp1_hle_command_arity(v, &np, &nr)) {
            halt(d, v);
            return;
        }
        h.command = v;
        h.param_count = (uint8_t)np;
        h.result_count = (uint8_t)nr;
        h.input_index = h.output_index = 0;
        h.raster_stop = 0;
        for (uint16_t &p : h.params)
            p = 0;
        if (np > 0) {
            h.phase = DSP1_PHASE_PARAMETERS;
            d->drc = 0;
            d->drs = 0;
            d->rqm = 0;
            h.busy = kBusyByte;
        } else if (start(d)) {
            d->rqm = 0;
            h.busy = kBusyByte;
        }
        return;
    }
    case DSP1_PHASE_PARAMETERS: {
        const unsigned i = h.input_index;
        uint16_t &word = h.params[(i / 2) % 7];
        // The low byte comes first: 0x34 then 0x12 gives 0x1234.
        word = (i & 1) ? (uint16_t)((word & 0x00FF) | v << 8) : (uint16_t)((word & 0xFF00) | v);
        h.input_index++;
        d->drs = h.input_index & 1;
        if (h.input_index >= 2 * h.param_count) {
            const uint8_t command = h.command;
            // Computed before start, which changes the projection and can clear the command and
            // its counts.
            const uint32_t busy = busy_time(h, command, by_input{});
            if (start(d)) {
                h.busy = busy;
                d->rqm = 0;
            }
        } else if (i & 1) {
            d->rqm = 0;
            h.busy = kBusyByte;
        }
        return;
    }
    case DSP1_PHASE_RESULTS: {
        const unsigned b = h.output_index;
        // A write here discards one result byte as a read would, and also makes the current raster
        // line the last.
        h.raster_stop = 1;
        h.output_index++;
        d->drs = h.output_index & 1;
        if (b & 1) {
            if (h.output_index >= 2 * h.result_count) {
                bool halted;
                end_results(d, &halted);
                if (!halted) {
                    h.busy = kBusyResultsDone;
                    d->rqm = 0;
                }
            } else {
                d->rqm = 0;
                h.busy = kBusyByte;
            }
        }
        return;
    }
    default:
        return;
    }
}

uint8_t hle_read(dsp1_state *d)
{
    dsp1_hle &h = d->hle_state;
    // A read with no result ready returns 0 and does not move the output index.
    if (h.phase != DSP1_PHASE_RESULTS || !d->rqm)
        return 0;
    const unsigned b = h.output_index;
    const uint16_t word = h.results[(b / 2) % 4];
    const uint8_t v = (b & 1) ? (uint8_t)(word >> 8) : (uint8_t)word;
    h.output_index++;
    d->drs = 1 - (b & 1);
    if (b & 1) {
        if (h.output_index >= 2 * h.result_count) {
            bool halted;
            // For a continuing raster line start has already refilled the results and reset the
            // index, so only the busy time is left to set.
            const bool continues = end_results(d, &halted);
            if (!halted) {
                d->rqm = 0;
                h.busy = continues ? kBusyRasterLine : kBusyResultsDone;
            }
        } else {
            d->rqm = 0;
            h.busy = kBusyByte;
        }
    }
    return v;
}

// With DRC set, one read finishes the transfer. Otherwise the low byte comes first, and RQM stays
// up until the high byte is taken.
uint8_t lle_read(dsp1_state *d)
{
    if (d->drc) {
        d->rqm = 0;
        return (uint8_t)d->dr;
    }
    if (d->drs) {
        d->rqm = 0;
        d->drs = 0;
        trace_stage(d);
        return (uint8_t)(d->dr >> 8);
    }
    d->drs = 1;
    return (uint8_t)d->dr;
}

void lle_write(dsp1_state *d, uint8_t v)
{
    // Counts a byte as a command only when the firmware is waiting for one in 8-bit mode.
    if (d->drc && d->rqm)
        d->command_counts[v]++;
    if (d->drc) {
        if (d->rqm && trace_on()) {
            d->trace_command = v;
            d->stage = 0;
            d->trace_input_count = 0;
        }
        d->rqm = 0;
        // An 8-bit transfer replaces only the low half of DR.
        d->dr = (uint16_t)((d->dr & 0xFF00) | v);
        trace_stage(d);
        return;
    }
    if (d->drs) {
        d->rqm = 0;
        d->drs = 0;
        d->dr = (uint16_t)((d->dr & 0x00FF) | v << 8);
        if (trace_on() && d->trace_input_count < 7)
            d->trace_inputs[d->trace_input_count++] = d->dr;
        trace_stage(d);
        return;
    }
    d->drs = 1;
    d->dr = (uint16_t)((d->dr & 0xFF00) | v);
}

} // namespace

extern "C" {

// Builds SR from the separate flags. DRS appears only while DRC is 0, since a single-byte transfer
// has no second half.
uint16_t dsp1_status_word(const dsp1_state *d)
{
    return (uint16_t)((d->rqm ? 0x8000 : 0) | (d->usf1 ? 0x4000 : 0) | (d->usf0 ? 0x2000 : 0) |
                      (d->drs && !d->drc ? 0x1000 : 0) | (d->dma ? 0x0800 : 0) | (d->drc ? 0x0400 : 0) |
                      (d->soc ? 0x0200 : 0) | (d->sic ? 0x0100 : 0) | (d->ei ? 0x0080 : 0) | (d->p1 ? 0x0002 : 0) |
                      (d->p0 ? 0x0001 : 0));
}

uint8_t dsp1_read(dsp1_state *d, int select)
{
    if (!d)
        return 0;
    d->host_reads++;
    if (select)
        return sr_high(d);
    if (!d->hle)
        return lle_read(d);
    polling_rule(d);
    // Logged before the read so that the entry shows the status the host met.
    dsp1_access &e = ring_append(d, 0, false);
    const uint8_t v = hle_read(d);
    e.value = v;
    return v;
}

void dsp1_write(dsp1_state *d, int select, uint8_t value)
{
    // Writes to the status side are dropped without being counted.
    if (!d || select)
        return;
    d->host_writes++;
    if (!d->hle) {
        lle_write(d, value);
        return;
    }
    polling_rule(d);
    ring_append(d, value, true);
    hle_write(d, value);
}

} // extern "C"
