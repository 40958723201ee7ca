// Where decompressed bytes go: DMA channels armed by an MDMAEN write, and
// CPU reads of a channel's snooped source address.
#include <cstdio>
#include <cstring>

#include "core/coprocessors/sdd1/sdd1_internal.h"

using namespace sdd1_detail;

namespace {

// Serves decompressed bytes to two readers, each with its own record per channel. Both depend on a
// channel's bit being set in both enable and request: the DMA side checks it when the channel is
// armed, the CPU side on each read. The first byte wanted expands the whole transfer through
// decompress_into, and later calls only move a position through the buffer. Handing out the last
// byte clears the channel's request bit, so the game must request again. The three counters cap
// the debug lines.
int g_decomp_lines;
int g_cpu_read_lines;
int g_cpu_decomp_lines;

void print_first16(const uint8_t *buffer, uint32_t n)
{
    for (uint32_t i = 0; i < n && i < 16; i++)
        std::fprintf(stderr, "%02X ", buffer[i]);
    std::fputc('\n', stderr);
}

// Decompresses n bytes from `input` into the channel's zero-filled buffer;
// returns where the decoder stopped reading, or false without a buffer.
bool decompress_into(const sdd1_state *s, uint8_t *&buffer, uint32_t input, uint32_t n, uint32_t *stopped)
{
    uint8_t *b = channel_buffer(buffer);
    if (!b)
        return false;
    // The decompressor needs a zero-filled buffer, and a kept one still holds an earlier transfer.
    // Only n bytes are cleared; both callers keep n between 1 and 65536, the buffer's size.
    std::memset(b, 0, n);
    sdd1_decompressor d;
    sdd1_decompress_init(&d, s, input);
    sdd1_decompress(&d, b, n);
    if (stopped)
        *stopped = d.input;
    return true;
}

} // namespace

extern "C" {

void sdd1_arm_dma_channel(sdd1_state *s, int channel, uint32_t source, uint16_t count)
{
    if (!s || channel < 0 || channel > 7 || !s->rom)
        return;
    if (!((s->enable & s->request) & (1u << channel)))
        return;
    sdd1_dma_record &r = s->dma[channel];
    // Forgetting the old bytes here forces a fresh decompression even when the same source is
    // armed twice.
    r.length = r.position = 0;
    r.armed = 1;
    r.start = r.input = source & 0xFFFFFFu;
    // The count register has 16 bits, so 0 stands for a full 65536 bytes.
    r.remaining = count ? count : 65536u;
    r.decompressed = 0;
}

int sdd1_channel_armed(sdd1_state *s, int channel)
{
    if (!s || channel < 0 || channel > 7)
        return 0;
    return s->dma[channel].armed && s->dma[channel].remaining != 0;
}

uint8_t sdd1_dma_decompress(sdd1_state *s, int channel, uint8_t, uint8_t)
{
    if (!s || channel < 0 || channel > 7)
        return 0;
    sdd1_dma_record &r = s->dma[channel];
    if (!r.armed || r.remaining == 0)
        return 0;
    if (!r.decompressed) {
        // Arming gives at most 65536, but a loaded state can carry more. The clamp keeps the
        // decompressor inside the buffer: with 70000 remaining, 65536 bytes are real and the last
        // 4464 are served as 0.
        const uint32_t n = r.remaining < 65536u ? r.remaining : 65536u;
        uint32_t stopped = r.input;
        if (!decompress_into(s, r.buffer, r.input, n, &stopped)) {
            // Without a buffer the transfer is dropped whole, so later calls return 0 at once
            // instead of trying the allocation again.
            r.armed = 0;
            s->request &= (uint8_t)~(1u << channel);
            return 0;
        }
        r.input = stopped;
        r.length = n;
        r.position = 0;
        r.decompressed = 1;
        if (debug_on() && take_line(g_decomp_lines, 10)) {
            std::fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", channel, (unsigned)r.start,
                         (unsigned)r.remaining, (unsigned)n);
            print_first16(r.buffer, n);
        }
    }
    uint8_t v = 0;
    if (r.position < r.length)
        v = r.buffer[r.position++];
    if (--r.remaining == 0) {
        r.armed = 0;
        s->request &= (uint8_t)~(1u << channel);
    }
    return v;
}

int sdd1_cpu_read(sdd1_state *s, uint32_t addr, uint8_t *out)
{
    if (!s)
        return 0;
    addr &= 0xFFFFFFu;
    const uint8_t en = (uint8_t)(s->enable & s->request);
    if (debug_on() && take_line(g_cpu_read_lines, 20))
        std::fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", (unsigned)addr, en,
                     s->enable, s->request);
    if (!en)
        return 0;
    for (int ch = 0; ch < 8; ch++) {
        sdd1_cpu_record &c = s->cpu[ch];
        // Channels are tried from 0 up, so the lowest one with a matching source serves the read.
        if (!(en & (1u << ch)) || c.source != addr)
            continue;
        if (c.length == 0) {
            const uint32_t n = c.size ? c.size : 65536u;
            if (!decompress_into(s, c.buffer, addr, n, nullptr))
                return 0;
            c.length = n;
            c.position = 0;
            if (debug_on() && take_line(g_cpu_decomp_lines, 10)) {
                std::fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", ch, (unsigned)addr,
                             (unsigned)n);
                print_first16(c.buffer, n);
            }
        }
        if (c.position < c.length) {
            if (out)
                *out = c.buffer[c.position];
            // The position advances even when out is null. With size 2, the first read
            // decompresses and gives byte 0, the second gives byte 1 and clears the request bit,
            // and the third returns 0 as not handled.
            c.position++;
            if (c.position >= c.length) {
                c.length = c.position = 0;
                c.active = 0;
                s->request &= (uint8_t)~(1u << ch);
            }
            return 1;
        }
    }
    return 0;
}

} // extern "C"
