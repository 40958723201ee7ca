// The state image: header, the machine's blocks, the title's extra state,
// and the optional guard around it; the two file writers.
#include "base/text/text.h"
#include "host/savestate/savestate.h"
#include "host/savestate/savestate_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "base/hash/hash.h"
#include "base/services.h"
#include "base/stream/stream.h"
#include "core/cart/cart.h"
#include "core/machine/machine.h"
#include "core/machine/state.h"

namespace vendrel::savestate {

const game_info *title() { return snes_game_info(); }

bool allowed()
{
    const game_info *g = title();
    return !g || !g->state_allowed || g->state_allowed();
}

// The id hook's answer; null when the title has none.
const char *guard_id()
{
    const game_info *g = title();
    return g && g->state_title_id ? g->state_title_id() : nullptr;
}

const char *machine_magic()
{
    return g_snes && g_snes->cart && g_snes->cart->dsp1 ? SAVESTATE_MAGIC_DSP1 : SAVESTATE_MAGIC_PLAIN;
}

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}
void put64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get32(const uint8_t *p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint64_t get64(const uint8_t *p) { return (uint64_t)get32(p) | (uint64_t)get32(p + 4) << 32; }

// Writes "<path>.tmp" through `fill`, commits it to disk and renames it over
// path; a failure removes the temporary and keeps whatever path held. With
// `report`, a failure to open or to commit the file is printed (the fill
// prints its own).
bool write_replacing(const char *path, bool (*fill)(FILE *f, const char *path, void *user), void *user,
                     bool report)
{
    // Created exclusively and never through a link, so a planted name
    // cannot redirect the write.
    char tmp[4096];
    int fd = file_create_temp(path, tmp, sizeof tmp);
    FILE *f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        if (fd >= 0) {
            ::close(fd);
            std::remove(tmp);
        }
        if (report)
            std::printf("Failed fopen for save: %s\n", path);
        return false;
    }
    const bool filled = fill(f, path, user);
    // What the buffer still holds may be what no longer fits on the disk.
    int err = 0;
    if (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0)
        err = errno;
    if (std::fclose(f) != 0 && !err)
        err = errno;
    if (filled && !err && std::rename(tmp, path) != 0)
        err = errno;
    if (filled && err && report)
        std::printf("Save write error: %s: %s\n", path, std::strerror(err));
    const bool ok = filled && !err;
    if (!ok)
        std::remove(tmp);
    return ok;
}

} // namespace vendrel::savestate

using namespace vendrel::savestate;

namespace {

constexpr char kGuardMagic[8] = {'R', 'S', 'G', 'U', 'A', 'R', 'D', 0x01};

void header_bytes(uint8_t *out)
{
    std::memcpy(out, machine_magic(), 4);
    put32(out + 4, SAVESTATE_VERSION);
}

// The machine's blocks and the title's extra state, under the lock.
void transfer_body(state_stream *s, bool machine)
{
    const game_info *g = title();
    host_lock();
    if (machine) {
        snes_set_state_version(SAVESTATE_VERSION);
        if (g_snes)
            snes_machine_serialize(g_snes, s);
    }
    if (g && g->save_state_extra)
        g->save_state_extra(s);
    host_unlock();
}

struct image_buffer {
    const std::vector<uint8_t> *bytes;
};

bool write_image(FILE *f, const char *, void *user)
{
    const std::vector<uint8_t> &b = *static_cast<image_buffer *>(user)->bytes;
    return std::fwrite(b.data(), 1, b.size(), f) == b.size();
}

// The file stream, noting the reason of the write that failed first (a full
// disk, say) for the message; later transfers do nothing.
struct reasoned_file_stream {
    state_stream_file_driver d;
    void (*file_transfer)(state_stream *, void *, size_t);
    int err;
};

void reasoned_transfer(state_stream *s, void *ptr, size_t len)
{
    auto *r = reinterpret_cast<reasoned_file_stream *>(s);
    const bool failed = r->d.ctx.error;
    r->file_transfer(s, ptr, len);
    if (!failed && r->d.ctx.error)
        r->err = errno;
}

bool write_streamed(FILE *f, const char *path, void *)
{
    reasoned_file_stream r;
    state_stream_file_init(&r.d, f, 1);
    r.file_transfer = r.d.stream.transfer;
    r.d.stream.transfer = reasoned_transfer;
    r.err = 0;
    uint8_t header[8];
    header_bytes(header);
    if (std::fwrite(header, 1, sizeof header, f) != sizeof header) {
        r.err = errno;
        r.d.ctx.error = 1;
    }
    // The title's extra still sees the stream; a failed header leaves it inert.
    transfer_body(&r.d.stream, !r.d.ctx.error);
    if (r.d.ctx.error) {
        std::printf("Save write error: %s: %s\n", path, r.err ? std::strerror(r.err) : "the write fell short");
        return false;
    }
    return true;
}

} // namespace

extern "C" {

int rsguard_id_valid(const char *id) { return id && id[0] && std::strlen(id) < 32 ? 1 : 0; }

uint64_t rsguard_wrap(uint8_t *buffer, uint64_t capacity, uint64_t payload_length, const char *id)
{
    if (!rsguard_id_valid(id) || payload_length > UINT64_MAX - RSGUARD_OVERHEAD)
        return 0;
    const uint64_t total = payload_length + RSGUARD_OVERHEAD;
    if (!buffer)
        return total;
    if (capacity < total)
        return 0;
    std::memcpy(buffer, kGuardMagic, 8);
    put64(buffer + 8, payload_length);
    std::memset(buffer + 16, 0, 32);
    std::memcpy(buffer + 16, id, std::strlen(id));
    put32(buffer + RSGUARD_HEADER_SIZE + payload_length,
          crc32_buffer(buffer, RSGUARD_HEADER_SIZE + payload_length));
    return total;
}

int rsguard_unwrap(const uint8_t *buffer, uint64_t length, const char *id, const uint8_t **payload,
                   uint64_t *payload_length)
{
    if (!buffer || !payload || !payload_length)
        return 0;
    if (length >= 8 && std::memcmp(buffer, kGuardMagic, 8) == 0) {
        if (!rsguard_id_valid(id) || length < RSGUARD_OVERHEAD)
            return 0;
        // 64-bit sizes throughout: the stored length must be exactly what is left.
        const uint64_t n = length >= 16 ? get64(buffer + 8) : UINT64_MAX;
        if (n != length - RSGUARD_OVERHEAD)
            return 0;
        uint8_t want[32] = {};
        std::memcpy(want, id, std::strlen(id));
        if (std::memcmp(buffer + 16, want, 32) != 0)
            return 0;
        if (get32(buffer + length - 4) != crc32_buffer(buffer, length - 4))
            return 0;
        *payload = buffer + RSGUARD_HEADER_SIZE;
        *payload_length = n;
        return 1;
    }
    if (id)
        return 0;
    *payload = buffer;
    *payload_length = length;
    return 1;
}

uint64_t savestate_serialize(uint8_t *buffer, uint64_t capacity)
{
    if (!allowed())
        return 0;
    const char *id = guard_id();
    if (id && !rsguard_id_valid(id))
        return 0;
    const uint64_t start = id ? RSGUARD_HEADER_SIZE : 0;
    if (buffer && capacity < start)
        return 0;

    state_stream_memory_driver d;
    state_stream_memory_init(&d, buffer, buffer ? capacity : 0, start, 1);
    uint8_t header[8];
    header_bytes(header);
    d.stream.transfer(&d.stream, header, sizeof header);
    transfer_body(&d.stream, !d.ctx.error);
    if (d.ctx.error)
        return 0;
    if (!id)
        return d.ctx.position;
    return rsguard_wrap(buffer, capacity, d.ctx.position - start, id);
}

int savestate_write_file(const char *path)
{
    if (!path || !*path || !allowed())
        return 0;
    if (guard_id()) {
        const uint64_t size = savestate_serialize(nullptr, 0);
        if (size == 0 || size > SIZE_MAX)
            return 0;
        std::vector<uint8_t> bytes((size_t)size);
        if (savestate_serialize(bytes.data(), size) != size)
            return 0;
        image_buffer b{&bytes};
        return write_replacing(path, write_image, &b, false) ? 1 : 0;
    }
    return write_replacing(path, write_streamed, nullptr, true) ? 1 : 0;
}

} // extern "C"
