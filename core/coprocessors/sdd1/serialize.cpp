// The S-DD1's 118-byte save-state block: the six registers, then per DMA
// channel armed, start, current input, bytes to serve and decompressed.
// Buffers and the CPU-read records are not saved.
#include <cstring>

#include "core/coprocessors/sdd1/sdd1.h"

namespace {

void put32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}
uint32_t get32(const uint8_t *p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

void pack(const sdd1_state *s, uint8_t *b)
{
    b[0] = s->enable;
    b[1] = s->request;
    std::memcpy(b + 2, s->bank, 4);
    for (int ch = 0; ch < 8; ch++) {
        uint8_t *c = b + 6 + ch * 14;
        const sdd1_dma_record &r = s->dma[ch];
        c[0] = r.armed;
        put32(c + 1, r.start);
        put32(c + 5, r.input);
        put32(c + 9, r.remaining);
        c[13] = r.decompressed;
    }
}

} // namespace

extern "C" void sdd1_serialize(sdd1_state *s, state_stream *stream)
{
    if (!s || !stream || !stream->transfer)
        return;
    uint8_t before[SDD1_STATE_BYTES], block[SDD1_STATE_BYTES];
    pack(s, before);
    std::memcpy(block, before, sizeof block);
    stream->transfer(stream, block, sizeof block);
    if (std::memcmp(block, before, sizeof block) == 0)
        return;
    // A load: the decompressed bytes of the old transfers are gone, so a
    // transfer caught half-served hands out zeros for the rest.
    s->enable = block[0];
    s->request = block[1];
    for (int i = 0; i < 4; i++)
        s->bank[i] = (uint8_t)(block[2 + i] & 0x8F);
    for (int ch = 0; ch < 8; ch++) {
        const uint8_t *c = block + 6 + ch * 14;
        sdd1_dma_record &r = s->dma[ch];
        r.armed = c[0] ? 1 : 0;
        r.start = get32(c + 1) & 0xFFFFFFu;
        r.input = get32(c + 5) & 0xFFFFFFu;
        r.remaining = get32(c + 9);
        r.decompressed = c[13] ? 1 : 0;
        r.length = r.position = 0;
        sdd1_cpu_record &p = s->cpu[ch];
        p.length = p.position = 0;
        p.active = ((s->enable & s->request) >> ch) & 1;
    }
}
