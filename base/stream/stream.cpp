/*
 * Moves save-state bytes between a component's memory and either a stdio file or a memory buffer,
 * in a direction fixed at init. Each init routine fills a driver whose stream record carries the
 * transfer callback and a pointer to the context beside it; callers use the record alone. The
 * first failure sets the context's error byte and turns later transfers into no-ops, so a caller
 * can run a whole sequence and ask state_stream_failed once at the end.
 */
#include "base/stream/stream.h"

#include <cstdio>
#include <cstring>

namespace {

uint32_t g_state_version = 11;

state_stream_file &file_ctx(state_stream *s) { return *static_cast<state_stream_file *>(s->ctx); }
state_stream_memory &mem_ctx(state_stream *s) { return *static_cast<state_stream_memory *>(s->ctx); }

void file_transfer(state_stream *s, void *ptr, size_t len)
{
    state_stream_file &c = file_ctx(s);
    if (c.error || len == 0)
        return;
    size_t done = c.saving ? std::fwrite(ptr, 1, len, c.file) : std::fread(ptr, 1, len, c.file);
    if (done != len)
        c.error = 1;
}

// 1 when the transfer fits, with the error set otherwise.
bool memory_fits(state_stream_memory &c, size_t len)
{
    if (c.error)
        return false;
    // A wrapped sum would look small and pass the capacity test below.
    if (c.position + (uint64_t)len < c.position) {
        c.error = 1;
        return false;
    }
    // Skipped only when saving without a buffer: counting has no capacity to respect.
    if (c.buffer || !c.saving) {
        if (c.position + len > c.capacity) {
            c.error = 1;
            return false;
        }
    }
    return true;
}

void memory_transfer(state_stream *s, void *ptr, size_t len)
{
    state_stream_memory &c = mem_ctx(s);
    if (!memory_fits(c, len))
        return;
    if (c.buffer) {
        if (len) {
            if (c.saving)
                std::memcpy(c.buffer + c.position, ptr, len);
            else
                std::memcpy(ptr, c.buffer + c.position, len);
        }
    } else if (!c.saving) {
        c.error = 1;
        return;
    }
    c.position += len;
}

// The offset counts from the current position, which does not move. A refusal leaves the error
// byte alone, so looking past the end does not spoil the stream.
int memory_peek(state_stream *s, size_t offset, void *buf, size_t len)
{
    state_stream_memory &c = mem_ctx(s);
    if (c.saving || c.error || !c.buffer)
        return 0;
    uint64_t at = c.position + offset;
    if (at < c.position || at + len < at || at + len > c.capacity)
        return 0;
    std::memcpy(buf, c.buffer + at, len);
    return 1;
}

} // namespace

extern "C" void state_stream_file_init(state_stream_file_driver *d, FILE *file, int saving)
{
    d->ctx = {file, (uint8_t)(saving ? 1 : 0), 0};
    // ctx points into this same driver, so a driver copied or moved after init would still use the
    // old object's context.
    d->stream = {file_transfer, nullptr, &d->ctx};
}

extern "C" void state_stream_memory_init(state_stream_memory_driver *d, uint8_t *buffer, uint64_t capacity,
                                         uint64_t position, int saving)
{
    d->ctx = {buffer, capacity, position, (uint8_t)(saving ? 1 : 0), 0};
    d->stream = {memory_transfer, memory_peek, &d->ctx};
}

extern "C" int state_stream_failed(const state_stream *s)
{
    // Both contexts keep the sticky error byte last; tell them apart by driver
    // (drivers built on the memory stream, like the machine's validation
    // pass, share its context).
    if (s->transfer == file_transfer)
        return static_cast<const state_stream_file *>(s->ctx)->error;
    return static_cast<const state_stream_memory *>(s->ctx)->error;
}

extern "C" uint32_t snes_state_version(void) { return g_state_version; }
extern "C" void snes_set_state_version(uint32_t version) { g_state_version = version ? version : 11; }
