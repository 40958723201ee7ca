// The S-DSP's save-state block and the per-clock state's 588-byte layout.
#include <cstring>
#include <type_traits>

#include "apu/dsp/dsp.h"

namespace {

// One cursor type packs (save) or unpacks (load) a little-endian layout, so
// each layout is written once.
struct cursor {
    uint8_t *p;
    bool load;
    // The value travels through its unsigned type byte by byte, so the layout does not depend on
    // the host's byte order: an int16_t of -2 is stored as FE FF and comes back as -2.
    template <typename T> void v(T &x)
    {
        using U = std::make_unsigned_t<T>;
        if (load) {
            U u = 0;
            for (size_t i = 0; i < sizeof(T); i++)
                u = static_cast<U>(u | (static_cast<U>(p[i]) << (8 * i)));
            x = static_cast<T>(u);
        } else {
            const U u = static_cast<U>(x);
            for (size_t i = 0; i < sizeof(T); i++)
                p[i] = static_cast<uint8_t>(u >> (8 * i));
        }
        p += sizeof(T);
    }
    // Padding is written as zeros on a save and ignored on a load, so equal states give equal
    // bytes.
    void skip(size_t n)
    {
        if (!load)
            std::memset(p, 0, n);
        p += n;
    }
    void bytes(uint8_t *b, size_t n)
    {
        if (load)
            std::memcpy(b, p, n);
        else
            std::memcpy(p, b, n);
        p += n;
    }
};

// The order of the calls is the format: 86 bytes per voice, paddings included. Moving, adding or
// resizing a field shifts all that follows and breaks existing states.
void voice_layout(cursor &c, dsp_voice &v)
{
    c.v(v.pitch);
    c.v(v.counter);
    c.v(v.pmon);
    c.skip(1);
    for (auto &s : v.buf)
        c.v(s);
    c.v(v.srcn);
    c.skip(1);
    c.v(v.brr_addr);
    c.v(v.flags);
    c.skip(1);
    c.v(v.p1);
    c.v(v.p2);
    c.v(v.non);
    c.skip(1);
    c.v(v.attack_period);
    c.v(v.decay_period);
    c.v(v.sustain_period);
    c.v(v.gain_period);
    c.v(v.own_counter);
    c.v(v.env_mode);
    c.skip(1);
    c.v(v.sustain_boundary);
    c.v(v.gain_in_use);
    c.v(v.gain_kind);
    c.v(v.gain_direct);
    c.skip(1);
    c.v(v.gain_level);
    c.v(v.level);
    c.v(v.kon_pending);
    c.v(v.koff);
    c.v(v.output);
    c.v(v.vol_l);
    c.v(v.vol_r);
    c.v(v.eon);
    c.skip(1);
}

// 68 bytes, with the same rule as voice_layout. The filter histories go in slot order, so
// fir_index must travel with them to tell which sample is oldest.
void globals_layout(cursor &c, dsp_globals &g)
{
    c.v(g.dir);
    c.v(g.toggle);
    c.v(g.mute);
    c.v(g.soft_reset);
    c.v(g.mvol_l);
    c.v(g.mvol_r);
    c.skip(1);
    c.v(g.noise);
    c.v(g.noise_period);
    c.v(g.noise_counter);
    c.v(g.echo_write);
    c.v(g.evol_l);
    c.v(g.evol_r);
    c.v(g.efb);
    c.v(g.esa);
    c.v(g.echo_length);
    c.v(g.echo_countdown);
    c.v(g.echo_pos);
    c.v(g.fir_index);
    for (auto &k : g.fir)
        c.v(k);
    c.skip(1);
    for (auto &h : g.fir_l)
        c.v(h);
    for (auto &h : g.fir_r)
        c.v(h);
}

void clock_layout(cursor &c, dsp_clock_state &s)
{
    c.bytes(s.regs, 128);
    c.v(s.step);
    c.skip(1);
    c.v(s.counter);
    c.v(s.noise);
    c.v(s.outx_latch);
    c.v(s.envx_latch);
    c.v(s.endx_latch);
    c.skip(1);
    c.v(s.output);
    c.v(s.main_out[0]);
    c.v(s.main_out[1]);
    c.v(s.pitch);
    c.v(s.dir_addr);
    c.v(s.brr_next);
    c.v(s.dir);
    c.v(s.non);
    c.v(s.pmon);
    c.v(s.eon);
    c.v(s.kon);
    c.v(s.new_kon);
    c.v(s.koff);
    c.v(s.every_other);
    c.v(s.srcn);
    c.v(s.brr_header);
    c.v(s.brr_byte);
    c.v(s.looped);
    c.v(s.adsr1);
    c.skip(3);
    c.v(s.echo_in[0]);
    c.v(s.echo_in[1]);
    c.v(s.echo_out[0]);
    c.v(s.echo_out[1]);
    for (auto &h : s.echo_hist) {
        c.v(h[0]);
        c.v(h[1]);
    }
    c.v(s.echo_ptr);
    c.v(s.echo_length);
    c.v(s.echo_offset);
    c.v(s.echo_hist_pos);
    c.v(s.esa);
    c.v(s.echo_enabled);
    c.skip(3);
    for (auto &v : s.voice) {
        c.v(v.env);
        c.v(v.hidden_env);
        c.v(v.interp_pos);
        c.v(v.env_mode);
        c.skip(1);
        c.v(v.brr_addr);
        c.v(v.brr_offset);
        c.v(v.kon_delay);
        c.v(v.envx_out);
        c.v(v.buf_pos);
        for (auto &b : v.buf)
            c.v(b);
    }
}

constexpr size_t kVoice = 86, kGlobals = 68;

} // namespace

extern "C" {

void dsp_clock_pack(const dsp_clock_state *s, uint8_t *out)
{
    // The const_cast below just lets the shared walk accept the state; with load false the cursor
    // reads its fields and writes to out.
    cursor c{out, false};
    clock_layout(c, const_cast<dsp_clock_state &>(*s));
}

void dsp_clock_unpack(dsp_clock_state *s, const uint8_t *in)
{
    cursor c{const_cast<uint8_t *>(in), true};
    clock_layout(c, *s);
    // The bytes may hold any value, so the positions are brought into range before use: step to
    // 0..31, the echo history position to 0..7 and each buf_pos to 0..11, where 13 becomes 1.
    s->step &= 31;
    s->echo_hist_pos &= 7;
    for (auto &v : s->voice)
        v.buf_pos = static_cast<uint8_t>(v.buf_pos % 12);
}

void dsp_serialize(dsp_state *d, state_stream *st)
{
    // One buffer serves all calls, so two calls must not overlap.
    static uint8_t block[DSP_BLOCK_V11];
    // The older block ends before the fields added for version 11. Loading one leaves kon_delay,
    // the global counter, end_pending and the per-clock state as they were.
    const bool v11 = snes_state_version() >= 11;
    const size_t size = v11 ? DSP_BLOCK_V11 : DSP_BLOCK_V10;

    // Save: pack, transfer out. Load: transfer in, unpack. Both directions
    // pack first so a loading stream sees the same layout it overwrites.
    // One walk of the layout serves both: packing, then unpacking.
    auto walk = [&](cursor c) {
        c.bytes(d->regs, 128);
        for (auto &v : d->voice)
            voice_layout(c, v);
        globals_layout(c, d->g);
        for (auto &f : d->ring.frames) {
            c.v(f[0]);
            c.v(f[1]);
        }
        c.v(d->ring.write);
        c.v(d->ring.read);
        c.skip(4);
        // The cursor is not moved past the per-clock state, so that has to stay last; a new field
        // after it would overwrite its bytes.
        if (v11) {
            c.bytes(d->kon_delay, 8);
            c.v(d->global_counter);
            c.bytes(d->end_pending, 8);
            if (c.load)
                dsp_clock_unpack(&d->clk, c.p);
            else
                dsp_clock_pack(&d->clk, c.p);
        }
    };
    walk(cursor{block, false});
    st->transfer(st, block, size);
    // This runs after a save too, as do the limits below, so saving also brings out-of-range
    // values in d into range.
    walk(cursor{block, true});
    // Keep loaded values inside what the code indexes with.
    for (auto &v : d->voice) {
        // An unknown phase becomes release, which lets the voice fade out rather than follow a
        // phase that does not exist.
        if (v.env_mode != DSP_ENV_ATTACK && v.env_mode != DSP_ENV_DECAY && v.env_mode != DSP_ENV_SUSTAIN)
            v.env_mode = DSP_ENV_RELEASE;
        if (v.level > 2047)
            v.level = 2047;
    }
    // The index selects one of eight history slots.
    d->g.fir_index &= 7;
    if (d->g.echo_length == 0)
        d->g.echo_length = 1;
    // dsp_echo_step decrements before it tests for zero, so a countdown of 0 would step past the
    // end of the lap.
    if (d->g.echo_countdown == 0)
        d->g.echo_countdown = 1;
    // The rate tests rely on the range 0..30719 that dsp_sample counts through.
    if (d->global_counter < 0 || d->global_counter > 30719)
        d->global_counter = 0;
    // More unread frames than the ring holds would read slots twice, so just the newest are kept:
    // write at 10000 with read at 0 moves read to 1808.
    if (d->ring.write - d->ring.read > DSP_RING_FRAMES)
        d->ring.read = d->ring.write - DSP_RING_FRAMES;
    (void)kVoice;
    (void)kGlobals;
}

} // extern "C"
