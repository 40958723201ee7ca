// The S-DSP output ring (8,192 stereo frames) and the frame runner's view of
// it.
#include <cstring>

#include "apu/apu_host.h"
#include "apu/dsp/dsp.h"
#include "apu/dsp/internal.h"
#include "apu/port_log.h"

namespace dsp_detail {

// The counters write and read run freely over 32 bits and are reduced modulo DSP_RING_FRAMES just
// for indexing. Their unsigned difference is the fill, and it stays right when write has wrapped
// past zero and read has not.
void ring_store(dsp_state *d, int left, int right)
{
    if (d->output_suppress)
        return;
    dsp_ring &r = d->ring;
    const uint32_t fill = r.write - r.read;
    // A full ring drops the new frame and keeps the unread ones. The write counter then stays put,
    // but the statistics still hear of the sample, with the dropped flag set.
    const bool dropped = fill >= DSP_RING_FRAMES;
    if (!dropped) {
        int16_t *f = r.frames[r.write % DSP_RING_FRAMES];
        f[0] = static_cast<int16_t>(left);
        f[1] = static_cast<int16_t>(right);
        r.write++;
    }
    audio_stats_write(left, right, dropped ? 1 : 0, r.write - r.read);
}

} // namespace dsp_detail

namespace {

inline void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t get32(const uint8_t *p)
{
    // The top byte is widened before its shift: as a promoted int, a byte of 0x80 or more would be
    // shifted into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

extern "C" {

void dsp_ring_put(dsp_state *d, int left, int right) { dsp_detail::ring_store(d, left, right); }

uint32_t dsp_ring_fill(const dsp_state *d) { return d->ring.write - d->ring.read; }

// The offset counts from the oldest unread frame and is not compared with the fill, so the caller
// keeps it below dsp_ring_fill to get unread frames.
void dsp_ring_peek(const dsp_state *d, uint32_t offset, int16_t *left, int16_t *right)
{
    const int16_t *f = d->ring.frames[(d->ring.read + offset) % DSP_RING_FRAMES];
    *left = f[0];
    *right = f[1];
}

void dsp_ring_consume(dsp_state *d, uint32_t count)
{
    const uint32_t fill = dsp_ring_fill(d);
    // Asking for 100 frames with 30 unread consumes 30 and reports 0 left, so read cannot overtake
    // write.
    const uint32_t n = count < fill ? count : fill;
    if (!n)
        return;
    d->ring.read += n;
    audio_stats_consume(n, fill - n);
}

uint32_t dsp_ring_write_index(const dsp_state *d) { return d ? d->ring.write : 0; }

void dsp_ring_rewind(dsp_state *d, uint32_t saved_write)
{
    if (!d)
        return;
    // The signed difference orders the counters across a wrap. With read at 500, a saved write of
    // 480 gives -20: those frames are already consumed, so the ring becomes empty at 500.
    if (static_cast<int32_t>(saved_write - d->ring.read) < 0)
        d->ring.write = d->ring.read;
    else
        d->ring.write = saved_write;
}

// The record holds the frames in slot order, four bytes each, then write and read. With 8,192
// frames that is 32,776 bytes, which the caller provides.
void dsp_ring_save(const dsp_state *d, uint8_t *record)
{
    if (!d || !record)
        return;
    uint8_t *p = record;
    for (uint32_t i = 0; i < DSP_RING_FRAMES; i++) {
        for (int c = 0; c < 2; c++) {
            const uint16_t s = static_cast<uint16_t>(d->ring.frames[i][c]);
            *p++ = static_cast<uint8_t>(s);
            *p++ = static_cast<uint8_t>(s >> 8);
        }
    }
    put32(p, d->ring.write);
    put32(p + 4, d->ring.read);
}

void dsp_ring_restore(dsp_state *d, const uint8_t *record)
{
    if (!d || !record)
        return;
    const uint8_t *p = record;
    for (uint32_t i = 0; i < DSP_RING_FRAMES; i++) {
        for (int c = 0; c < 2; c++) {
            d->ring.frames[i][c] = static_cast<int16_t>(p[0] | (p[1] << 8));
            p += 2;
        }
    }
    d->ring.write = get32(p);
    d->ring.read = get32(p + 4);
}

dsp_state *dsp_machine(void)
{
    apu_state *a = apu_host_apu();
    return a ? a->dsp : nullptr;
}

// ---- What the frame runner reaches through its links ----------------------
int snes_has_dsp(void) { return dsp_machine() != nullptr; }
uint32_t dsp_ring_write_counter(void) { return dsp_ring_write_index(dsp_machine()); }
uint32_t dsp_ring_read_counter(void)
{
    const dsp_state *d = dsp_machine();
    return d ? d->ring.read : 0;
}
void dsp_ring_set_write_counter(uint32_t counter) { dsp_ring_rewind(dsp_machine(), counter); }
const int16_t *dsp_ring_frames(void)
{
    dsp_state *d = dsp_machine();
    return d ? &d->ring.frames[0][0] : nullptr;
}
// While this is set, ring_store returns at once: neither the write counter nor the statistics
// move.
void dsp_set_output_suppress(uint8_t on)
{
    if (dsp_state *d = dsp_machine())
        d->output_suppress = on ? 1 : 0;
}
const uint8_t *dsp_register_ptr(void)
{
    const dsp_state *d = dsp_machine();
    return d ? d->regs : nullptr;
}

} // extern "C"
