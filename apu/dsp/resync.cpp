// Bringing one S-DSP form in step from the other: the per-clock state rebuilt
// from the per-sample state (old save states, and the single-cycle step
// taking over), and the way back when the batch runner takes over again.
#include <cstring>

#include "apu/dsp/dsp.h"
#include "apu/dsp/internal.h"

using namespace dsp_detail;

namespace {

// Per-clock decode of the next four samples from RAM at the voice's block
// position, as its fourth voice sub-step does.
void clock_decode_group(dsp_state *d, int v)
{
    dsp_clock_state &c = d->clk;
    dsp_clock_voice &cv = c.voice[v];
    c.brr_header = d->ram[cv.brr_addr];
    c.brr_byte = d->ram[static_cast<uint16_t>(cv.brr_addr + cv.brr_offset)];
    dsp_clock_decode_brr(d, v);
    cv.brr_offset = static_cast<uint8_t>(cv.brr_offset + 2);
    if (cv.brr_offset >= 9) {
        cv.brr_addr = static_cast<uint16_t>(cv.brr_addr + 9);
        if (c.brr_header & 1)
            cv.brr_addr = rd16(d->ram, static_cast<uint16_t>(d->g.dir + d->voice[v].srcn * 4 + 2));
        cv.brr_offset = 1;
    }
}

const uint8_t kModeToClock[5] = {DSP_CENV_ATTACK, DSP_CENV_DECAY, DSP_CENV_SUSTAIN, DSP_CENV_RELEASE,
                                 DSP_CENV_RELEASE};
const uint8_t kModeToSample[4] = {DSP_ENV_RELEASE, DSP_ENV_ATTACK, DSP_ENV_DECAY, DSP_ENV_SUSTAIN};

// Decodes BRR samples first..15 of the block at addr into out[first..15],
// continuing from p1 and p2, the way the per-sample form decodes.
void decode_rest(const uint8_t *ram, uint16_t addr, int first, int p1, int p2, int16_t *out, int16_t *last1,
                 int16_t *last2)
{
    const uint8_t header = ram[addr];
    const int shift = header >> 4, filter = (header >> 2) & 3;
    for (int k = first; k < 16; k++) {
        const uint8_t byte = ram[static_cast<uint16_t>(addr + 1 + (k >> 1))];
        int n = (k & 1) ? (byte & 15) : (byte >> 4);
        n = (n ^ 8) - 8;
        int s = shift <= 12 ? (n << shift) >> 1 : (n < 0 ? -2048 : 0);
        switch (filter) {
        case 1: s += p1 + ((-p1) >> 4); break;
        case 2: s += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4); break;
        case 3: s += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4); break;
        default: break;
        }
        s = static_cast<int16_t>(clamp16(s) << 1) >> 1;
        out[k] = static_cast<int16_t>(s);
        p2 = p1;
        p1 = s;
    }
    *last1 = static_cast<int16_t>(p1);
    *last2 = static_cast<int16_t>(p2);
}

} // namespace

extern "C" {

void dsp_clock_resync(dsp_state *d)
{
    dsp_clock_state &c = d->clk;
    std::memset(&c, 0, sizeof c);
    std::memcpy(c.regs, d->regs, sizeof c.regs);
    c.dir = d->regs[0x5D];
    c.non = d->regs[0x3D];
    c.eon = d->regs[0x4D];
    c.koff = d->regs[0x5C];
    c.esa = d->regs[0x6D];
    c.pmon = d->regs[0x2D] & 0xFE;
    c.every_other = d->g.toggle;
    c.counter = 30719;
    c.noise = d->g.noise & 0x7FFF;
    if (c.noise == 0)
        c.noise = 0x4000;

    const dsp_globals &g = d->g;
    for (int i = 0; i < 8; i++) {
        c.echo_hist[i][0] = g.fir_l[i];
        c.echo_hist[i][1] = g.fir_r[i];
    }
    c.echo_hist_pos = static_cast<uint8_t>((g.fir_index - 1) & 7);
    c.echo_offset = static_cast<uint16_t>(g.echo_pos * 4);
    c.echo_length = static_cast<uint16_t>((d->regs[0x7D] & 15) * 2048);
    if (c.echo_length && c.echo_offset >= c.echo_length)
        c.echo_offset = 0;
    c.echo_enabled = g.echo_write;

    for (int v = 0; v < 8; v++) {
        const dsp_voice &sv = d->voice[v];
        dsp_clock_voice &cv = c.voice[v];
        cv.env_mode = kModeToClock[sv.env_mode > 4 ? 4 : sv.env_mode];
        cv.env = cv.hidden_env = sv.level & 0x7FF;
        cv.envx_out = static_cast<uint8_t>(cv.env >> 4);
        if (sv.kon_pending)
            c.new_kon = static_cast<uint8_t>(c.new_kon | (1 << v));

        const int p = sv.counter;
        const int k = (p >> 12) - 3;
        int cgroup;
        if (p < 0x3000) {
            cv.buf[0] = static_cast<int16_t>(sv.buf[0] * 2);
            for (int j = 1; j < 12; j++)
                cv.buf[j] = static_cast<int16_t>(sv.buf[j - 1] * 2);
            cv.brr_addr = static_cast<uint16_t>(sv.brr_addr - 9);
            cv.brr_offset = 5;
            cgroup = -4;
        } else {
            cgroup = k & ~3;
            if (cgroup == 0) {
                for (int j = 0; j < 12; j++)
                    cv.buf[j] = static_cast<int16_t>(sv.buf[3 + j] * 2);
                cv.brr_addr = static_cast<uint16_t>(sv.brr_addr - 9);
                cv.brr_offset = 7;
            } else {
                for (int j = 0; j < 12; j++)
                    cv.buf[j] = static_cast<int16_t>(sv.buf[7 + j] * 2);
                cv.brr_addr = (sv.flags & 1)
                                  ? rd16(d->ram, static_cast<uint16_t>(d->g.dir + sv.srcn * 4 + 2))
                                  : sv.brr_addr;
                cv.brr_offset = 1;
                for (int extra = 4; extra < cgroup; extra += 4)
                    clock_decode_group(d, v);
            }
        }
        cv.interp_pos = p - cgroup * 4096 - 0x3000;
    }
    c.brr_header = 0;
    c.brr_byte = 0;
    std::memset(d->kon_delay, 0, sizeof d->kon_delay);
    std::memset(d->end_pending, 0, sizeof d->end_pending);
    d->global_counter = 30719;
}

// The way back is this system's own: the per-sample record is rebuilt from
// the per-clock one so that the voices continue where they are. Within one
// sample period the two pipelines are at different points, so the sample
// right after a hand-over may differ from what either form alone produces.
void dsp_sample_resync(dsp_state *d)
{
    const dsp_clock_state &c = d->clk;
    dsp_globals &g = d->g;
    g.toggle = c.every_other;
    g.noise = static_cast<int16_t>(static_cast<int16_t>(c.noise << 1) >> 1);
    for (int i = 0; i < 8; i++) {
        g.fir_l[i] = c.echo_hist[i][0];
        g.fir_r[i] = c.echo_hist[i][1];
    }
    g.fir_index = static_cast<uint8_t>((c.echo_hist_pos + 1) & 7);
    g.echo_pos = static_cast<uint16_t>(c.echo_offset / 4);
    const uint16_t frames = static_cast<uint16_t>(c.echo_length / 4);
    g.echo_countdown = static_cast<uint16_t>(frames > g.echo_pos ? frames - g.echo_pos : 1);
    g.echo_write = c.echo_enabled;
    d->global_counter = c.counter;
    std::memset(d->end_pending, 0, sizeof d->end_pending);

    for (int v = 0; v < 8; v++) {
        const dsp_clock_voice &cv = c.voice[v];
        dsp_voice &sv = d->voice[v];
        sv.env_mode = kModeToSample[cv.env_mode & 3];
        sv.level = static_cast<uint16_t>(cv.env < 0 ? 0 : cv.env > 0x7FF ? 0x7FF : cv.env);
        sv.kon_pending = (c.new_kon >> v) & 1;
        d->kon_delay[v] = cv.kon_delay;

        // Samples oldest first, halved back to 15 bits; n of them belong to
        // the current block.
        int16_t s[12];
        for (int j = 0; j < 12; j++)
            s[j] = static_cast<int16_t>(cv.buf[(cv.buf_pos + j) % 12] >> 1);
        const int n = 2 * (cv.brr_offset - 1) > 12 ? 12 : 2 * (cv.brr_offset - 1);
        const int pos = cv.interp_pos < 0 ? 0 : cv.interp_pos;
        const int t = (pos >> 12) - 12 + n; // index relative to the block start
        std::memset(sv.buf, 0, sizeof sv.buf);
        auto at = [&](int rel) -> int16_t {
            const int j = rel + 12 - n;
            return j >= 0 && j < 12 ? s[j] : 0;
        };
        int i;
        if (t >= -3) {
            for (int k = -3; k < n; k++)
                sv.buf[3 + k] = at(k);
            decode_rest(d->ram, cv.brr_addr, n, at(n - 1), at(n - 2), sv.buf + 3, &sv.p1, &sv.p2);
            sv.flags = d->ram[cv.brr_addr] & 3;
            sv.brr_addr = static_cast<uint16_t>(cv.brr_addr + 9);
            i = t + 3;
        } else {
            for (int k = -3; k < 16; k++)
                sv.buf[3 + k] = at(k - 16);
            sv.p1 = at(-1);
            sv.p2 = at(-2);
            sv.flags = 0;
            sv.brr_addr = cv.brr_addr;
            i = t + 19;
        }
        if (i > 15)
            i = 15;
        sv.counter = static_cast<uint16_t>((i << 12) | (pos & 0xFFF));
    }
}

} // extern "C"
