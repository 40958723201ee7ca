// The machine's save-state block: CPU-side block, APU, DMA, PPU, cartridge,
// timing block, work RAM, WRAM port, serial state, joypads and the NMI flag,
// in that order; and the loader that validates a block on a scratch copy of
// the machine before it touches the live one.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "apu/apu.h"
#include "apu/apu_host.h"
#include "core/cart/cart.h"
#include "core/coprocessors/cx4/cx4.h"
#include "core/coprocessors/dsp1/dsp1.h"
#include "core/coprocessors/sdd1/sdd1.h"
#include "core/coprocessors/gsu/gsu.h"
#include "core/coprocessors/sa1/sa1.h"
#include "core/dma/dma.h"
#include "core/joypad/joypad.h"
#include "core/machine/state.h"
#include "base/stream/stream.h"
#include "ppu/ppu.h"

static_assert(offsetof(snes_machine, reserved6) + 2 - offsetof(snes_machine, h) == SNES_TIMING_BLOCK_SIZE,
              "timing block is 96 bytes");
static_assert(offsetof(snes_machine, apu_budget) - offsetof(snes_machine, h) == 8 &&
                  offsetof(snes_machine, htime) - offsetof(snes_machine, h) == 20 &&
                  offsetof(snes_machine, irq_count) - offsetof(snes_machine, h) == 28 &&
                  offsetof(snes_machine, missed_irq_count) - offsetof(snes_machine, h) == 40 &&
                  offsetof(snes_machine, vtime_behind_count) - offsetof(snes_machine, h) == 52 &&
                  offsetof(snes_machine, in_vblank) - offsetof(snes_machine, h) == 80 &&
                  offsetof(snes_machine, wrio_bit7) - offsetof(snes_machine, h) == 86 &&
                  offsetof(snes_machine, rddiv) - offsetof(snes_machine, h) == 92,
              "timing block layout");

namespace {

constexpr size_t kTimingSize = SNES_TIMING_BLOCK_SIZE;
constexpr size_t kSerialSize = 7;

const char *g_error;

inline ppu_state *ppu_of(snes_machine *m) { return m->ppu ? m->ppu : g_ppu; }
inline dma_state *dma_of(snes_machine *m) { return m->dma ? m->dma : g_dma; }
inline uint8_t *wram_of(snes_machine *m) { return m->wram ? m->wram : g_ram; }

uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t *p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Transfers a small block (at most the timing block's size) through a copy.
// Returns true when `b` holds incoming values to check: the stream changed
// the copy (a load; *apply is then true), or a stream reading from memory
// showed them before a transfer that copies nothing (a validation pass).
bool transfer_copy(state_stream *s, const void *from, uint8_t *b, size_t len, bool *apply)
{
    uint8_t shown[SNES_TIMING_BLOCK_SIZE];
    const bool peeked = len <= sizeof shown && s->peek && s->peek(s, 0, shown, len);
    std::memcpy(b, from, len);
    s->transfer(s, b, len);
    *apply = std::memcmp(b, from, len) != 0;
    if (!*apply && peeked)
        std::memcpy(b, shown, len);
    return *apply || peeked;
}

// The timing block's beam position indexes line and dot tables; the APU
// budget becomes the count of SPC clocks run (a NaN would never run any).
const char *timing_check(const uint8_t *t)
{
    if (get16(t + 0) >= SNES_LINE_CLOCKS)
        return "machine state refused: beam dot clock out of range (0-1363)";
    if (get16(t + 2) >= SNES_FRAME_LINES)
        return "machine state refused: beam line out of range (0-261)";
    double budget;
    std::memcpy(&budget, t + (offsetof(snes_machine, apu_budget) - offsetof(snes_machine, h)), sizeof budget);
    if (!std::isfinite(budget))
        return "machine state refused: APU budget is not a finite number";
    return nullptr;
}

// Every block in order. `joypad` is where the joypad block goes (the live
// one or a scratch copy); only the live machine carries the APU host's
// free-running budget in its timing block.
int transfer_machine(snes_machine *m, joypad_state *joypad, state_stream *s, bool live)
{
    g_error = nullptr;
    uint8_t spare_cpu_side[SNES_CPU_SIDE_SIZE] = {};
    snes_cpu_side_state_serialize(m->cpu_side ? m->cpu_side : spare_cpu_side, s);

    if (m->apu)
        apu_serialize(m->apu, s);

    dma_state spare_dma{};
    dma_state *dma = dma_of(m);
    if (!dma) {
        dma_reset(&spare_dma);
        dma = &spare_dma;
    }
    if (dma_serialize(dma, s) != 0) {
        g_error = dma_serialize_error();
        return -1;
    }

    if (ppu_state *ppu = ppu_of(m)) {
        if (ppu_serialize(ppu, s) != 0) {
            g_error = ppu_serialize_error();
            return -1;
        }
    }

    cart_serialize(m->cart, s);
    if ((g_error = cart_state_refusal()))
        return -1;

    if (live)
        m->apu_budget = apu_budget_get();
    uint8_t t[kTimingSize];
    bool apply = false;
    if (transfer_copy(s, &m->h, t, kTimingSize, &apply)) {
        if ((g_error = timing_check(t)))
            return -1;
        if (apply) {
            std::memcpy(&m->h, t, kTimingSize);
            if (live)
                apu_budget_set(m->apu_budget);
        }
    }

    s->transfer(s, wram_of(m), SNES_WRAM_SIZE);

    uint8_t port[4] = {(uint8_t)m->wram_port, (uint8_t)(m->wram_port >> 8), (uint8_t)(m->wram_port >> 16),
                       (uint8_t)(m->wram_port >> 24)};
    const uint8_t port_before[4] = {port[0], port[1], port[2], port[3]};
    if (transfer_copy(s, port_before, port, sizeof port, &apply)) {
        if (get32(port) > 0x1FFFF) {
            g_error = "machine state refused: WRAM port address out of range (17 bits)";
            return -1;
        }
        if (apply)
            m->wram_port = get32(port);
    }

    const uint8_t serial_before[kSerialSize] = {
        m->serial_latch,
        m->serial_count[0],
        m->serial_count[1],
        (uint8_t)m->serial_word[0],
        (uint8_t)(m->serial_word[0] >> 8),
        (uint8_t)m->serial_word[1],
        (uint8_t)(m->serial_word[1] >> 8),
    };
    uint8_t serial[kSerialSize];
    if (transfer_copy(s, serial_before, serial, kSerialSize, &apply) && apply) {
        m->serial_latch = serial[0];
        m->serial_count[0] = serial[1];
        m->serial_count[1] = serial[2];
        m->serial_word[0] = get16(serial + 3);
        m->serial_word[1] = get16(serial + 5);
    }

    s->transfer(s, joypad, JOYPAD_STATE_SIZE);
    s->transfer(s, &m->nmi_flag, 1);
    return 0;
}

// ---- The scratch machine of the validation pass ---------------------------

struct scratch_machine {
    snes_machine m;
    uint8_t cpu_side[SNES_CPU_SIDE_SIZE];
    dma_state dma;
    ppu_state *ppu = nullptr;
    apu_state *apu = nullptr;
    snes_cart cart;
    std::vector<uint8_t> sram;
    // The coprocessors' own copies: a load into the scratch machine must not
    // reach the live chips. The S-DD1's copy shares the channel buffers,
    // which a load never writes.
    cx4_state cx4;
    dsp1_state dsp1;
    sdd1_state sdd1;
    // Coprocessors of their own, so a load into the copy leaves the live
    // chips alone; memories that are not the battery SRAM get copies too.
    sa1_state sa1;
    interp_core sa1_core;
    std::vector<uint8_t> sa1_bwram;
    gsu_state gsu;
    std::vector<uint8_t> gsu_ram;
    std::vector<uint8_t> wram = std::vector<uint8_t>(SNES_WRAM_SIZE);
    joypad_state joypad;
};

// A copy of the machine whose records all live apart from the live ones, so
// a full load into it changes nothing that the game can see.
scratch_machine *scratch_of(snes_machine *live)
{
    static scratch_machine *sc = new scratch_machine();
    sc->m = *live;
    uint8_t *live_cpu = live->cpu_side;
    if (live_cpu)
        std::memcpy(sc->cpu_side, live_cpu, sizeof sc->cpu_side);
    sc->m.cpu_side = live_cpu ? sc->cpu_side : nullptr;

    dma_state *dma = dma_of(live);
    if (dma)
        sc->dma = *dma;
    sc->m.dma = dma ? &sc->dma : nullptr;

    ppu_state *ppu = ppu_of(live);
    if (ppu) {
        if (!sc->ppu)
            sc->ppu = static_cast<ppu_state *>(std::calloc(1, sizeof(ppu_state)));
        if (!sc->ppu)
            return nullptr;
        std::memcpy(static_cast<void *>(sc->ppu), ppu, sizeof(ppu_state));
    }
    sc->m.ppu = ppu ? sc->ppu : nullptr;

    if (live->apu) {
        // Loads overwrite every saved field, so any APU record serves.
        if (!sc->apu)
            sc->apu = apu_new();
        if (!sc->apu)
            return nullptr;
    }
    sc->m.apu = live->apu ? sc->apu : nullptr;

    if (live->cart) {
        sc->cart = *live->cart;
        sc->sram.resize(live->cart->sram ? live->cart->sram_size : 0);
        sc->cart.sram = sc->sram.empty() ? nullptr : sc->sram.data();
        if (live->cart->cx4) {
            sc->cx4 = *live->cart->cx4;
            sc->cart.cx4 = &sc->cx4;
        }
        if (live->cart->dsp1) {
            sc->dsp1 = *live->cart->dsp1;
            sc->cart.dsp1 = &sc->dsp1;
        }
        if (live->cart->sdd1) {
            sc->sdd1 = *live->cart->sdd1;
            sc->cart.sdd1 = &sc->sdd1;
        }
        // Memories shared with the battery SRAM point at its copy.
        auto copy_of = [&](uint8_t *memory, uint32_t size, std::vector<uint8_t> &own) -> uint8_t * {
            if (!memory)
                return nullptr;
            if (memory == live->cart->sram && size <= sc->sram.size())
                return sc->sram.data();
            own.assign(memory, memory + size);
            return own.data();
        };
        if (const sa1_state *chip = live->cart->sa1) {
            std::memcpy(static_cast<void *>(&sc->sa1), chip, sizeof sc->sa1);
            if (chip->core) {
                sc->sa1_core = *chip->core;
                sc->sa1_core.ctx = &sc->sa1;
                sc->sa1.core = &sc->sa1_core;
            }
            sc->sa1.bwram = copy_of(chip->bwram, chip->bwram_size, sc->sa1_bwram);
            sc->cart.sa1 = &sc->sa1;
        }
        if (const gsu_state *chip = live->cart->gsu) {
            std::memcpy(static_cast<void *>(&sc->gsu), chip, sizeof sc->gsu);
            sc->gsu.ram = copy_of(chip->ram, chip->ram_size, sc->gsu_ram);
            sc->cart.gsu = &sc->gsu;
        }
    }
    sc->m.cart = live->cart ? &sc->cart : nullptr;

    sc->m.wram = sc->wram.data();
    sc->joypad = g_joypad;
    return sc;
}

char g_message[160];

const char *fail(const char *fmt, unsigned long long a = 0, unsigned long long b = 0)
{
    std::snprintf(g_message, sizeof g_message, fmt, a, b);
    return g_message;
}

bool ppu_header_at(const state_stream_memory_driver &d)
{
    uint8_t h[8];
    state_stream s = d.stream;
    if (!s.peek || !s.peek(&s, 0, h, sizeof h))
        return false;
    return std::memcmp(h, "PPU0", 4) == 0 && get32(h + 4) == PPU_STATE_PAYLOAD_SIZE;
}

const char *load_checked(snes_machine *m, const uint8_t *data, size_t size, size_t *consumed,
                         snes_state_rest_check check_rest, void *user)
{
    scratch_machine *sc = scratch_of(m);
    if (!sc)
        return "machine state refused: no memory for the validation pass";

    // Layout: the picture block must open right behind the DMA block.
    state_stream_memory_driver v;
    state_stream_validate_init(&v, data, size, 0);
    snes_cpu_side_state_serialize(sc->cpu_side, &v.stream);
    if (sc->m.apu)
        apu_serialize(sc->m.apu, &v.stream);
    dma_serialize(&sc->dma, &v.stream);
    if (state_stream_failed(&v.stream))
        return "machine state refused: the data ends inside the CPU-side, APU or DMA block";
    if (sc->m.ppu && !ppu_header_at(v))
        return "machine state refused: the PPU block (\"PPU0\", 66656) does not follow the DMA block";

    // Every transfer fits, and the blocks the stream and the serializers look
    // into are sound.
    state_stream_validate_init(&v, data, size, 0);
    if (transfer_machine(&sc->m, &sc->joypad, &v.stream, false) != 0)
        return g_error ? g_error : "machine state refused";
    if (state_stream_failed(&v.stream))
        return fail("machine state refused: %llu bytes are too short or hold an unusable S-DSP block",
                    (unsigned long long)size);

    // A full load into the scratch copy checks every index and bound.
    sc = scratch_of(m);
    state_stream_memory_driver r;
    state_stream_memory_init(&r, const_cast<uint8_t *>(data), size, 0, 0);
    if (transfer_machine(&sc->m, &sc->joypad, &r.stream, false) != 0)
        return g_error ? g_error : "machine state refused";
    if (state_stream_failed(&r.stream))
        return "machine state refused: the data ends inside the machine block";
    const uint64_t used = r.ctx.position;
    if (!consumed && used != size)
        return fail("machine state refused: the block is %llu bytes, the data %llu", (unsigned long long)used,
                    (unsigned long long)size);

    // What follows the machine's blocks is checked before the live load too.
    if (check_rest) {
        if (const char *why = check_rest(&sc->m, data + used, (size_t)(size - used), user))
            return why;
    }

    // The live load; it cannot fail where the scratch load passed.
    state_stream_memory_init(&r, const_cast<uint8_t *>(data), size, 0, 0);
    if (transfer_machine(m, &g_joypad, &r.stream, true) != 0 || state_stream_failed(&r.stream))
        return "machine state partly loaded: the live load failed after validation";
    snes_machine_sync_clock(m);
    if (consumed)
        *consumed = (size_t)used;
    return nullptr;
}

} // namespace

extern "C" {

void snes_cpu_side_state_serialize(uint8_t *block, state_stream *s)
{
    if (!block || !s || !s->transfer)
        return;
    s->transfer(s, block, SNES_CPU_SIDE_SIZE);
    block[22] = 0;
}

int snes_machine_serialize(snes_machine *m, state_stream *s)
{
    if (!m || !s || !s->transfer)
        return 0;
    return transfer_machine(m, &g_joypad, s, true);
}

const char *snes_machine_serialize_error(void) { return g_error; }

void snes_machine_sync_clock(snes_machine *m)
{
    if (m && g_cpu)
        m->clock = g_cpu->master_cycles;
}

const char *snes_machine_load(snes_machine *m, const uint8_t *data, size_t size, uint32_t version,
                              size_t *consumed)
{
    return snes_machine_load_checked(m, data, size, version, consumed, nullptr, nullptr);
}

const char *snes_machine_load_checked(snes_machine *m, const uint8_t *data, size_t size, uint32_t version,
                                      size_t *consumed, snes_state_rest_check check_rest, void *user)
{
    if (!m || !data)
        return "machine state refused: no machine or no data";
    if (version == 0)
        version = 11;
    if (version != 10 && version != 11)
        return fail("machine state refused: format version %llu (10 and 11 are read)", version);
    const uint32_t before = snes_state_version();
    snes_set_state_version(version);
    const char *why = load_checked(m, data, size, consumed, check_rest, user);
    snes_set_state_version(before);
    return why;
}

} // extern "C"
