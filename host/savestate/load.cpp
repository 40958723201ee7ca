// Loading a state image: every check (file layer, guard, header, the
// machine's blocks on a scratch machine, the title's extra state) happens
// before the live machine changes, so a refused state leaves it as it was.
#include "base/text/text.h"
#include "host/savestate/savestate.h"
#include "host/savestate/savestate_internal.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "apu/apu.h"
#include "apu/audio/audio.h"
#include "apu/dsp/dsp.h"
#include "apu/spc700.h"
#include "base/services.h"
#include "base/stream/stream.h"
#include "core/machine/machine.h"
#include "core/machine/state.h"
#include "ppu/ppu.h"

using namespace vendrel::savestate;

namespace {

char g_error[192];
bool g_restoring;

bool refuse(const char *why)
{
    std::snprintf(g_error, sizeof g_error, "%s", why);
    return false;
}

struct extra_check {
    const uint8_t *payload;
    uint64_t length;
    uint64_t extra_at;
    uint32_t version;
};

// The title's extra state follows the machine's blocks. Its load-extra hook
// only fills records of its own (the runtime block is put back by the
// after-load hook), so it runs here, before the live load, and a refusal
// refuses the whole state. Then the clocks the load leaves must agree: the
// runtime block's with each other and with the coprocessors' of the machine
// as the state leaves it.
const char *check_extra(const snes_machine *loaded, const uint8_t *rest, size_t rest_size, void *user)
{
    extra_check &c = *static_cast<extra_check *>(user);
    const game_info *g = title();
    bool read = false;
    if (g && g->load_state_extra && rest_size > 0 && c.version > 4) {
        c.extra_at = (uint64_t)(rest - c.payload);
        state_stream_memory_driver d;
        state_stream_memory_init(&d, const_cast<uint8_t *>(c.payload), c.length, c.extra_at, 0);
        if (!g->load_state_extra(&d.stream, c.version) || d.ctx.error) {
            const char *why = d.ctx.error ? nullptr : runtime_read_refusal();
            return why ? why : "save state refused: the title's extra state is unusable";
        }
        read = rbrs_pending() != 0;
    }
    return runtime_refusal(loaded, read);
}

// A version-10 state predates these fields; they start from zero and the
// per-clock S-DSP is rebuilt from the loaded registers.
void version10_follow_ups(apu_state *apu)
{
    if (!apu)
        return;
    std::memset(apu->timer_catch_up, 0, sizeof apu->timer_catch_up);
    apu->dsp_catch_up = 0;
    if (spc700_state *spc = apu->spc) {
        spc->instr_cycles = 0;
        spc->access_counter = 0;
        spc->instr_addr = 0;
        spc->opcode = 0;
        spc->access_cycle = 0;
    }
    if (apu->dsp)
        dsp_clock_resync(apu->dsp);
}

} // namespace

namespace vendrel::savestate {

void set_restoring(bool on) { g_restoring = on; }

void set_load_error(const char *why) { refuse(why); }

} // namespace vendrel::savestate

extern "C" {

const char *savestate_last_error(void) { return g_error; }
int snapshot_restoring(void) { return g_restoring ? 1 : 0; }

int savestate_load_buffer(const uint8_t *buffer, uint64_t length)
{
    g_error[0] = '\0';
    if (!buffer || length == 0)
        return refuse("save state refused: empty");
    if (length > SAVESTATE_MAX_LOAD)
        return refuse("save state refused: larger than 16 MiB");
    if (!allowed())
        return refuse("save state refused: the title does not allow a load now");
    if (!g_snes)
        return refuse("save state refused: no machine");
    const uint8_t *payload = nullptr;
    uint64_t size = 0;
    if (!rsguard_unwrap(buffer, length, guard_id(), &payload, &size))
        return refuse("save state refused: the guard does not match this title");
    if (!payload || size < 8)
        return refuse("save state refused: shorter than its header");
    if (std::memcmp(payload, machine_magic(), 4) != 0)
        return refuse("save state refused: made for another kind of cartridge");
    const uint32_t version = get32(payload + 4);
    if (version != 10 && version != 11)
        return refuse("save state refused: format version other than 10 or 11");
    const game_info *g = title();
    if (g && g->min_state_version && version < g->min_state_version)
        return refuse("save state refused: older than the title accepts");
    if (g && g->state_header_ok && !g->state_header_ok(payload, (size_t)size))
        return refuse("save state refused by the title");

    host_lock();
    dsp_state *dsp = g_snes->apu ? g_snes->apu->dsp : nullptr;
    static std::vector<uint8_t> ring(DSP_RING_RECORD_BYTES);
    if (g_restoring && dsp)
        dsp_ring_save(dsp, ring.data());
    extra_check extra{payload, size, 0, version};
    size_t consumed = 0;
    const char *why = snes_machine_load_checked(g_snes, payload + 8, (size_t)(size - 8), version, &consumed,
                                                check_extra, &extra);
    if (why) {
        host_unlock();
        return refuse(why);
    }
    snes_set_state_version(version);
    if (version == 10)
        version10_follow_ups(g_snes->apu);
    if (g_restoring) {
        if (dsp)
            dsp_ring_restore(dsp, ring.data());
    } else {
        audio_output_reset();
    }
    host_unlock();

    snes_machine_sync_clock(g_snes);
    if (!g_restoring) {
        audio_voices_reset();
        ppu_raster_reset();
    }
    if (g_snes->ppu)
        ppu_invalidate_caches(g_snes->ppu);
    if (g && g->after_state_load)
        g->after_state_load(version);
    if (!g_restoring)
        snes_state_epoch_bump();
    return 1;
}

int savestate_load_file(const char *path)
{
    g_error[0] = '\0';
    if (!allowed())
        return refuse("save state refused: the title does not allow a load now");
    if (!path)
        return refuse("save state refused: no file");
    int status = FILE_READ_OK;
    FILE *f = file_open_read(path, &status);
    if (!f) {
        char why[160];
        std::snprintf(why, sizeof why, "save state refused: %s",
                      status == FILE_READ_MISSING ? "no such file" : file_last_problem());
        return refuse(why);
    }
    long end = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        end = std::ftell(f);
    if (end <= 0 || (unsigned long)end > SAVESTATE_MAX_LOAD || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return refuse(end == 0  ? "save state refused: empty"
                      : end < 0 ? "save state refused: the file's size cannot be read"
                                : "save state refused: larger than 16 MiB");
    }
    std::vector<uint8_t> bytes((size_t)end);
    const bool read = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !read)
        return refuse("save state refused: the file could not be read whole");
    return savestate_load_buffer(bytes.data(), bytes.size());
}

} // extern "C"
