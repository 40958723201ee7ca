// The validation pass over a loaded state image: a memory stream that copies
// nothing, checks that every transfer fits, and looks into the blocks whose
// fields bound later indexing.
#include "core/machine/state.h"
#include "apu/dsp/dsp.h"

#include <cstring>

namespace {

state_stream_memory &mem_ctx(state_stream *s) { return *static_cast<state_stream_memory *>(s->ctx); }

// The S-DSP's per-clock block carries three indices that the loader uses
// to address tables; reject values outside them before anything is applied.
// The S-DSP may hand the block over alone or at the end of its whole
// version-11 block.
constexpr size_t kDspClockBlockSize = DSP_CLOCK_STATE_BYTES;
constexpr size_t kDspBlockWithClock = DSP_BLOCK_V11;

bool dsp_clock_block_ok(const uint8_t *block)
{
    if (block[128] >= 32 || block[230] >= 8)
        return false;
    for (int v = 0; v < 8; ++v) {
        uint8_t mode = block[255 + 44 * v];
        if (mode != 0 && mode != 4 && mode != 8)
            return false;
    }
    return true;
}

void validate_transfer(state_stream *s, void *, size_t len)
{
    state_stream_memory &c = mem_ctx(s);
    if (c.error)
        return;
    if (len > c.capacity - c.position) {
        c.error = 1;
        return;
    }
    const uint8_t *clock_block = nullptr;
    if (len == kDspClockBlockSize)
        clock_block = c.buffer + c.position;
    else if (len == kDspBlockWithClock)
        clock_block = c.buffer + c.position + len - kDspClockBlockSize;
    if (clock_block && !dsp_clock_block_ok(clock_block)) {
        c.error = 1;
        return;
    }
    c.position += len;
}

} // namespace

extern "C" void state_stream_validate_init(state_stream_memory_driver *d, const uint8_t *buffer,
                                           uint64_t capacity, uint64_t position)
{
    // Loading streams never write through the buffer.
    state_stream_memory_init(d, const_cast<uint8_t *>(buffer), capacity, position, 0);
    if (position > capacity)
        d->ctx.error = 1;
    d->stream.transfer = validate_transfer;
}
