// The DMA save-state block: eight 26-byte channel records, the pacing
// counter and the running byte, in a 222-byte form (written) or the older
// 216-byte form (read when the PPU block follows right after it).
#include <cstring>

#include "core/dma/dma.h"

namespace {

constexpr size_t kChannelBytes = 8 * DMA_CHANNEL_SIZE;
const char *g_error;

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

uint32_t get32(const uint8_t *p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// The older form is recognised by the PPU block's header right behind it.
bool old_form_follows(state_stream *s)
{
    if (!s->peek)
        return false;
    uint8_t h[8];
    if (!s->peek(s, DMA_BLOCK_SIZE_OLD, h, sizeof h))
        return false;
    return std::memcmp(h, "PPU0", 4) == 0 && get32(h + 4) == 66656u;
}

bool flag_ok(uint8_t v) { return v <= 1; }

} // namespace

extern "C" {

const char *dma_state_check(const dma_state *dma)
{
    for (const dma_channel &c : dma->channel) {
        if (c.pattern > 7)
            return "DMA state refused: transfer pattern out of range";
        if (c.position > 3)
            return "DMA state refused: pattern position out of range";
        if (!flag_ok(c.armed) || !flag_ok(c.hdma_enabled) || !flag_ok(c.fixed) || !flag_ok(c.decrement) ||
            !flag_ok(c.indirect) || !flag_ok(c.from_b) || !flag_ok(c.bit5) || !flag_ok(c.do_transfer) ||
            !flag_ok(c.table_ended))
            return "DMA state refused: channel flag is neither 0 nor 1";
    }
    if (!flag_ok(dma->running))
        return "DMA state refused: running byte is neither 0 nor 1";
    // A burst adds at most 16 pacing clocks at a time and spends them two by two.
    if ((dma->pacing & 1) || dma->pacing > 64)
        return "DMA state refused: pacing counter out of range";
    return nullptr;
}

const char *dma_serialize_error(void) { return g_error; }

int dma_serialize(dma_state *dma, state_stream *s)
{
    g_error = nullptr;
    if (!dma || !s || !s->transfer)
        return 0;
    const bool old_form = old_form_follows(s);
    const size_t size = old_form ? DMA_BLOCK_SIZE_OLD : DMA_BLOCK_SIZE;
    const size_t pacing_at = old_form ? 208 : 210;
    const size_t running_at = old_form ? 212 : 214;

    uint8_t b[DMA_BLOCK_SIZE] = {};
    std::memcpy(b, dma->channel, kChannelBytes);
    put32(b + pacing_at, dma->pacing);
    b[running_at] = dma->running;
    uint8_t before[DMA_BLOCK_SIZE];
    std::memcpy(before, b, sizeof b);

    // A stream reading from memory shows the incoming block first, so a
    // validation pass that copies nothing still sees its values.
    uint8_t shown[DMA_BLOCK_SIZE];
    const bool peeked = s->peek && s->peek(s, 0, shown, size);
    s->transfer(s, b, size);
    const bool changed = std::memcmp(before, b, size) != 0;
    if (!changed && !peeked)
        return 0;
    const uint8_t *in = changed ? b : shown;

    // A loaded block: take it only when every index and bound in it is usable.
    dma_state loaded = *dma;
    std::memcpy(loaded.channel, in, kChannelBytes);
    loaded.pacing = get32(in + pacing_at);
    loaded.running = in[running_at];
    if (const char *why = dma_state_check(&loaded)) {
        g_error = why;
        return -1;
    }
    if (changed)
        *dma = loaded;
    return 0;
}

} // extern "C"
