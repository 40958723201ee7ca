// The runtime block "RBRS": the values the machine's blocks leave out (the
// register record shared with generated code, the APU port queue, clock
// anchors, the interpreter bridge and floor, the PPU's latches). It travels
// as the title's extra state inside save states and as the trailer of
// in-memory snapshots.
#include "host/savestate/savestate.h"
#include "host/savestate/savestate_internal.h"

#include <cstddef>
#include <cstring>

#include "apu/apu_host.h"
#include "base/services.h"
#include "base/stream/stream.h"
#include "core/bridge/bridge.h"
#include "core/bus/bus.h"
#include "core/cart/cart.h"
#include "core/coprocessors/cx4/cx4.h"
#include "core/coprocessors/dsp1/dsp1.h"
#include "core/dma/dma.h"
#include "core/floor/floor.h"
#include "core/machine/machine.h"
#include "core/runtime/runtime.h"
#include "ppu/ppu.h"

// Gathers runtime values from the globals and devices into one fixed-layout block and puts them
// back. In a save state, rbrs_read parses and checks the block into g_deferred without touching
// the live values, and rbrs_apply_deferred restores it later, together with the coprocessor
// anchors. In a snapshot, snapshot_save appends the block as a trailer, and snapshot_load checks
// it first and restores it last. The working blocks are static and shared between these steps, so
// loads must not overlap.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the blocks are stored as the host lays them out");
// rbrs_restore copies all 56 bytes over the live record and rbrs_write blanks the 8 bytes at the
// ram offset, so both depend on this exact layout.
static_assert(sizeof(snes_cpu_regs) == 56 && offsetof(snes_cpu_regs, ram) == 24, "register record layout");
static_assert(sizeof(ppu_latch_block) == PPU_LATCH_BLOCK_SIZE, "latch block is 956 bytes");
// The structs are stored byte for byte, so moving a field would make existing states load into the
// wrong places. New fields have to come out of the reserved bytes or go with a new block version.
static_assert(offsetof(ppu_latch_block, vram_step) == 6 && offsetof(ppu_latch_block, mosaic_start_line) == 13 &&
                  offsetof(ppu_latch_block, m7_x0) == 16 && offsetof(ppu_latch_block, h_latch) == 24 &&
                  offsetof(ppu_latch_block, ophct_flip) == 28 && offsetof(ppu_latch_block, interlace_latch) == 35 &&
                  offsetof(ppu_latch_block, oam_addr) == 36 && offsetof(ppu_latch_block, obj_tracker_line) == 40 &&
                  offsetof(ppu_latch_block, track_x) == 42 && offsetof(ppu_latch_block, track_identity) == 300 &&
                  offsetof(ppu_latch_block, track_counter) == 812,
              "latch block layout");
static_assert(sizeof(rbrs_block) == RBRS_SIZE_V8, "runtime block is 18,608 bytes");
static_assert(offsetof(rbrs_block, cpu_regs) == 8 && offsetof(rbrs_block, apu_queue) == 64 &&
                  offsetof(rbrs_block, clock_mark) == 16504 && offsetof(rbrs_block, apu_touch_count) == 16512 &&
                  offsetof(rbrs_block, apu_frame_anchor) == 16536 && offsetof(rbrs_block, bus_access_count) == 16544 &&
                  offsetof(rbrs_block, frame_counter) == 16552 && offsetof(rbrs_block, in_frame) == 16556 &&
                  offsetof(rbrs_block, bridge) == 16560 && offsetof(rbrs_block, fastrom) == 17584 &&
                  offsetof(rbrs_block, last_hdmaen) == 17585 && offsetof(rbrs_block, bridge_active) == 17586 &&
                  offsetof(rbrs_block, floor_waiting) == 17587 && offsetof(rbrs_block, bridge_stopped) == 17588 &&
                  offsetof(rbrs_block, dram_remainder) == 17592 && offsetof(rbrs_block, dram_anchor) == 17600 &&
                  offsetof(rbrs_block, hdma_init_pending) == 17608 && offsetof(rbrs_block, ppu_latch) == 17616 &&
                  offsetof(rbrs_block, apu_sync_a) == 18576 && offsetof(rbrs_block, apu_sync_b) == 18592,
              "runtime block layout");
// The bridge state may be smaller than its 1024-byte field; the rest then stays zero. A larger one
// would overrun the field when rbrs_capture copies it.
static_assert(APU_SNAPSHOT_BYTES == 16440 && INTERP_BRIDGE_STATE_SIZE <= 1024, "parts of the runtime block");

using namespace vendrel::savestate;

namespace {

constexpr size_t kV7LatchAt = offsetof(rbrs_block, ppu_latch);
// A version-7 block is the same up to 17,616, then carries the latch block without its first 36
// bytes and has no padding before the sync pairs: 17,616 + 956 - 36 = 18,536, and 32 bytes of
// pairs end it at 18,568.
constexpr size_t kV7PairsAt = kV7LatchAt + PPU_LATCH_BLOCK_SIZE - PPU_LATCH_V7_FROM; // 18,536
static_assert(kV7PairsAt + 32 == RBRS_SIZE_V7, "version-7 block layout");

rbrs_block g_deferred;
bool g_pending;
// Set for a version-6 block, whose 18,576 bytes end exactly where apu_sync_a begins, so the live
// sync pairs have to stand in.
bool g_missing_tail;
rbrs_block g_trailer; // snapshot_load's copy of the trailer

inline uint8_t flag(uint8_t v) { return v ? 1 : 0; }

apu_state *machine_apu() { return g_snes ? g_snes->apu : nullptr; }
// The machine's own PPU comes first, and the global one serves while the machine has none. The
// result can still be null, which the latch functions accept.
ppu_state *machine_ppu() { return g_snes && g_snes->ppu ? g_snes->ppu : g_ppu; }
dma_state *machine_dma() { return g_snes && g_snes->dma ? g_snes->dma : g_dma; }

// This order is part of the stored format: rbrs_restore unpacks a and b in the same order.
void live_sync_pairs(uint64_t a[2], uint64_t b[2])
{
    a[0] = g_snes_apu_anchors.clock_anchor;
    a[1] = g_snes_apu_anchors.spc_anchor;
    b[0] = g_snes_apu_anchors.spc_target;
    b[1] = g_snes_apu_anchors.spc_last_frame;
}

// The Cx4's and DSP-1's 8-byte master-clock anchors, behind the block. A
// load only reads them here (the load is still being checked); they reach
// the chips with the block in rbrs_apply_deferred.
chip_anchors g_anchors;
// Set while snapshot_load restores: its trailer is put back after the image.
const rbrs_block *g_trailer_pending;
const char *g_read_refusal;

uint64_t anchor_value(const uint8_t b[8]) { return get64(b); }

// The stream has no marker for either chip; the cartridge in the machine decides what is
// transferred. Reading must therefore keep the order of writing, Cx4 first and then DSP-1.
void coprocessor_anchors(state_stream *s, uint32_t version, bool saving)
{
    const snes_cart *cart = g_snes ? g_snes->cart : nullptr;
    if (saving) {
        if (cart && cart->cx4)
            cx4_transfer_sync_anchor(cart->cx4, s);
        if (cart && cart->dsp1)
            dsp1_transfer_sync_anchor(cart->dsp1, s);
        return;
    }
    // Clearing first keeps an earlier load's anchors from being taken for this one's.
    g_anchors = chip_anchors{};
    if (cart && cart->cx4) {
        // Both forms are kept: the raw bytes are replayed into the chip later by its own transfer
        // routine, and the decoded number serves the clock check before that.
        s->transfer(s, g_anchors.cx4_bytes, sizeof g_anchors.cx4_bytes);
        g_anchors.cx4 = anchor_value(g_anchors.cx4_bytes);
        g_anchors.has_cx4 = true;
    }
    if (cart && cart->dsp1 && version >= 11) {
        s->transfer(s, g_anchors.dsp1_bytes, sizeof g_anchors.dsp1_bytes);
        g_anchors.dsp1 = anchor_value(g_anchors.dsp1_bytes);
        g_anchors.has_dsp1 = true;
    }
}

// A chip whose anchor the state does not carry (a version-10 state has no
// DSP-1 anchor) starts again from the restored CPU clock: it owes nothing
// for time it never saw.
void restore_coprocessor_anchors(uint64_t master)
{
    const snes_cart *cart = g_snes ? g_snes->cart : nullptr;
    state_stream_memory_driver d;
    if (cart && cart->cx4) {
        if (g_anchors.has_cx4) {
            // A memory stream over the kept bytes lets the chip read its anchor through the same
            // routine that wrote it.
            state_stream_memory_init(&d, g_anchors.cx4_bytes, sizeof g_anchors.cx4_bytes, 0, 0);
            cx4_transfer_sync_anchor(cart->cx4, &d.stream);
        } else {
            cart->cx4->anchor = master;
        }
    }
    if (cart && cart->dsp1) {
        if (g_anchors.has_dsp1) {
            state_stream_memory_init(&d, g_anchors.dsp1_bytes, sizeof g_anchors.dsp1_bytes, 0, 0);
            dsp1_transfer_sync_anchor(cart->dsp1, &d.stream);
        } else {
            cart->dsp1->anchor = master;
        }
    }
    g_anchors = chip_anchors{};
}

// The deferred block as rbrs_apply_deferred will put it back.
rbrs_block g_effective;
// Returns a shared static copy that the next call overwrites. The live pairs go into the copy
// only, so g_deferred stays as it was read until it is applied.
const rbrs_block &deferred_as_applied()
{
    g_effective = g_deferred;
    if (g_missing_tail)
        live_sync_pairs(g_effective.apu_sync_a, g_effective.apu_sync_b);
    return g_effective;
}

bool queue_ok(const uint8_t *q)
{
    // head and tail are counters that run on past the queue size and wrap at 32 bits. The unsigned
    // difference is the number of entries even across the wrap: head 4294967295 and tail 2 give 3.
    // A tail behind its head, such as 3 against 5, gives 4294967294 and is refused.
    const uint32_t head = get32(q + 16384), tail = get32(q + 16388);
    if (tail - head > APU_QUEUE_SIZE)
        return false;
    // The loop compares with != because tail may be numerically below head after a wrap; the check
    // above bounds its length. Byte 8 of each queued 16-byte entry has to be 0 to 3.
    for (uint32_t c = head; c != tail; c++) {
        if (q[16 * (c % APU_QUEUE_SIZE) + 8] > 3)
            return false;
    }
    return true;
}

} // namespace

extern "C" {

void ppu_latch_capture(const ppu_state *ppu, ppu_latch_block *b)
{
    if (!ppu || !b)
        return;
    // The seen bits below are only ever ORed in, so they need a zeroed start; the reserved bytes
    // become zero as well.
    std::memset(b, 0, sizeof *b);
    b->vram_addr = ppu->vram_addr;
    b->vram_read_latch = ppu->vram_prefetch;
    b->vram_inc_high = ppu->vram_inc_high;
    b->vram_remap = ppu->vram_remap_mode;
    b->vram_step = (uint8_t)ppu->vram_step;
    b->cgram_addr = ppu->cgram_addr;
    b->cgram_flip = ppu->cgram_flip;
    b->cgram_latch = ppu->cgram_latch;
    b->scroll_latch = ppu->scroll_latch;
    b->hscroll_latch = ppu->hscroll_latch;
    b->m7_latch = ppu->m7_latch;
    b->mosaic_start_line = ppu->mosaic_start_line;
    b->m7_x0 = ppu->m7_x0;
    b->m7_y0 = ppu->m7_y0;
    b->h_latch = ppu->h_latch;
    b->v_latch = ppu->v_latch;
    b->ophct_flip = ppu->ophct_flip;
    b->opvct_flip = ppu->opvct_flip;
    b->counter_latched = ppu->counter_latched;
    b->time_over = ppu->time_over;
    b->range_over = ppu->range_over;
    b->interlace_field = ppu->interlace_field;
    b->overscan_latch = ppu->overscan_latch;
    b->interlace_latch = ppu->interlace_latch;
    b->oam_addr = ppu->oam_addr;
    b->oam_high_flag = ppu->oam_high_flag;
    b->oam_flip = ppu->oam_flip;
    b->oam_latch = ppu->oam_latch;
    b->obj_tracker_line = ppu->obj_tracker_line;
    // Sprite 10, for example, takes bytes 20-21 of track_x, bytes 40-43 of track_identity and byte
    // 10 of track_counter, and its seen flag is bit 2 of byte 128 + 1 = 129.
    for (int s = 0; s < 128; s++) {
        const ppu_obj_motion &m = ppu->obj_motion[s];
        std::memcpy(b->track_x + 2 * s, &m.last_x, 2);
        put32(b->track_identity + 4 * s, m.identity);
        b->track_counter[s] = m.counter;
        if (m.seen)
            b->track_counter[128 + s / 8] |= (uint8_t)(1u << (s % 8));
    }
}

void ppu_latch_restore(ppu_state *ppu, const ppu_latch_block *b)
{
    if (!ppu || !b)
        return;
    ppu->vram_addr = b->vram_addr;
    ppu->vram_prefetch = b->vram_read_latch;
    // Flags are brought back to 0 or 1 and the remap mode is masked, whatever the block holds. The
    // address step is copied as it is, so the block must have passed rbrs_check, which admits only
    // 1, 32 and 128.
    ppu->vram_inc_high = flag(b->vram_inc_high);
    ppu->vram_remap_mode = b->vram_remap & 3;
    ppu->vram_step = b->vram_step;
    ppu->cgram_addr = b->cgram_addr;
    ppu->cgram_flip = flag(b->cgram_flip);
    ppu->cgram_latch = b->cgram_latch;
    ppu->scroll_latch = b->scroll_latch;
    ppu->hscroll_latch = b->hscroll_latch;
    ppu->m7_latch = b->m7_latch;
    ppu->mosaic_start_line = b->mosaic_start_line;
    ppu->m7_x0 = b->m7_x0;
    ppu->m7_y0 = b->m7_y0;
    ppu->h_latch = b->h_latch;
    ppu->v_latch = b->v_latch;
    ppu->ophct_flip = flag(b->ophct_flip);
    ppu->opvct_flip = flag(b->opvct_flip);
    ppu->counter_latched = flag(b->counter_latched);
    ppu->time_over = flag(b->time_over);
    ppu->range_over = flag(b->range_over);
    ppu->interlace_field = flag(b->interlace_field);
    ppu->overscan_latch = flag(b->overscan_latch);
    ppu->interlace_latch = flag(b->interlace_latch);
    ppu->oam_addr = b->oam_addr;
    ppu->oam_high_flag = flag(b->oam_high_flag);
    ppu->oam_flip = flag(b->oam_flip);
    ppu->oam_latch = b->oam_latch;
    ppu->obj_tracker_line = b->obj_tracker_line;
    for (int s = 0; s < 128; s++) {
        ppu_obj_motion &m = ppu->obj_motion[s];
        std::memcpy(&m.last_x, b->track_x + 2 * s, 2);
        m.identity = get32(b->track_identity + 4 * s);
        m.counter = b->track_counter[s];
        m.seen = (uint8_t)((b->track_counter[128 + s / 8] >> (s % 8)) & 1);
    }
}

void rbrs_capture(rbrs_block *b)
{
    if (!b)
        return;
    // A part whose source is absent, such as the registers without g_cpu, is left at zero.
    std::memset(b, 0, sizeof *b);
    std::memcpy(b->magic, "RBRS", 4);
    b->version = RBRS_VERSION;
    if (g_cpu)
        std::memcpy(b->cpu_regs, g_cpu, sizeof b->cpu_regs);
    if (apu_state *apu = machine_apu())
        apu_queue_save(apu, b->apu_queue);
    b->clock_mark = g_snes ? g_snes->clock : 0;
    apu_host_clock_state clocks;
    apu_host_clock_save(&clocks);
    b->apu_touch_count = clocks.touch_counter;
    b->apu_touch_seen = clocks.touch_seen;
    b->apu_touch_master = clocks.touch_master;
    b->apu_frame_anchor = g_snes_apu_anchors.frame_start_clock;
    b->frame_counter = snes_frame_counter();
    // The comparison comes before the cast because narrowing alone could lose a set value: 256 cut
    // to a byte is 0.
    b->in_frame = flag((uint8_t)(g_snes_frame_active != 0));
    interp_bridge_state bridge;
    interp_bridge_save(&bridge);
    std::memcpy(b->bridge, bridge.bytes, sizeof bridge.bytes);
    b->fastrom = g_snes_fastrom & 1;
    b->last_hdmaen = g_snes_last_hdmaen;
    b->bridge_active = flag((uint8_t)(g_interp_bridge.bridge_active != 0));
    b->floor_waiting = flag(g_interp_floor_waiting);
    b->bridge_stopped = flag((uint8_t)(g_interp_bridge.stopped != 0));
    snes_dram_refresh_get(&b->dram_remainder, &b->dram_anchor);
    if (dma_state *dma = machine_dma())
        b->hdma_init_pending = dma_hdma_init_pending(dma);
    ppu_latch_capture(machine_ppu(), &b->ppu_latch);
    live_sync_pairs(b->apu_sync_a, b->apu_sync_b);
}

// Returns null for a block that can be restored. Magic and version come first, since the other
// fields mean nothing in a foreign block, and the clocks are compared last.
const char *rbrs_check(const rbrs_block *b)
{
    if (!b || std::memcmp(b->magic, "RBRS", 4) != 0 || b->version != RBRS_VERSION)
        return "runtime block refused: not an \"RBRS\" block of version 8";
    if (!queue_ok(b->apu_queue))
        return "runtime block refused: APU port queue out of bounds";
    if (std::memcmp(b->bridge, "SRBI", 4) != 0)
        return "runtime block refused: no \"SRBI\" bridge block";
    const uint8_t step = b->ppu_latch.vram_step;
    if (step != 1 && step != 32 && step != 128)
        return "runtime block refused: VRAM address step other than 1, 32 or 128";
    if (b->ppu_latch.vram_remap > 3)
        return "runtime block refused: VRAM remap mode out of range (0-3)";
    return clock_refusal(*b);
}

void rbrs_restore(const rbrs_block *b)
{
    // A block that fails the check is dropped without a message and nothing changes. A caller that
    // has to report the reason must run rbrs_check itself beforehand.
    if (!b || rbrs_check(b))
        return;
    if (g_cpu) {
        // The stored pointer belongs to the process that captured it, or is zero when it came
        // through rbrs_write. The live pointer is carried over the copy.
        uint8_t *ram = g_cpu->ram;
        std::memcpy(g_cpu, b->cpu_regs, sizeof b->cpu_regs);
        g_cpu->ram = ram;
    }
    if (apu_state *apu = machine_apu())
        apu_queue_restore(apu, b->apu_queue);
    if (g_snes)
        g_snes->clock = b->clock_mark;
    apu_host_clock_state clocks;
    // The block holds only three of the clock values. Reading the live state first keeps whatever
    // else the structure contains unchanged when it is written back.
    apu_host_clock_save(&clocks);
    clocks.touch_counter = b->apu_touch_count;
    clocks.touch_seen = b->apu_touch_seen;
    clocks.touch_master = b->apu_touch_master;
    apu_host_clock_restore(&clocks);
    g_snes_apu_anchors.frame_start_clock = b->apu_frame_anchor;
    snes_set_frame_counter(b->frame_counter);
    g_snes_frame_active = b->in_frame ? 1 : 0;
    interp_bridge_state bridge;
    std::memcpy(bridge.bytes, b->bridge, sizeof bridge.bytes);
    interp_bridge_restore(&bridge);
    g_snes_fastrom = b->fastrom & 1;
    g_snes_last_hdmaen = b->last_hdmaen;
    g_interp_bridge.bridge_active = b->bridge_active ? 1 : 0;
    // A guest in WAI or STP stays there, and one that was running does not
    // take over the waiting or stopped guest of the timeline left behind.
    g_interp_floor_waiting = flag(b->floor_waiting);
    g_interp_bridge.stopped = flag(b->bridge_stopped);
    snes_dram_refresh_set(b->dram_remainder, b->dram_anchor);
    if (dma_state *dma = machine_dma())
        dma_set_hdma_init_pending(dma, b->hdma_init_pending);
    ppu_latch_restore(machine_ppu(), &b->ppu_latch);
    g_snes_apu_anchors.clock_anchor = b->apu_sync_a[0];
    g_snes_apu_anchors.spc_anchor = b->apu_sync_a[1];
    g_snes_apu_anchors.spc_target = b->apu_sync_b[0];
    g_snes_apu_anchors.spc_last_frame = b->apu_sync_b[1];
}

void rbrs_write(state_stream *s)
{
    if (!s || !s->transfer)
        return;
    static rbrs_block block;
    rbrs_capture(&block);
    // The RAM pointer is a host address with no meaning in a file, and without this the bytes
    // would differ between runs.
    std::memset(block.cpu_regs + offsetof(snes_cpu_regs, ram), 0, 8);
    uint8_t length[4];
    put32(length, RBRS_SIZE_V8);
    // The length goes first because rbrs_read uses it to tell the block layouts apart; the block
    // and the chip anchors must follow in this order.
    s->transfer(s, length, sizeof length);
    s->transfer(s, &block, sizeof block);
    coprocessor_anchors(s, SAVESTATE_VERSION, true);
}

int rbrs_read(state_stream *s, uint32_t version)
{
    // Cleared before anything is read, so a failed read leaves no older block for
    // rbrs_apply_deferred to put back.
    g_pending = false;
    g_read_refusal = nullptr;
    if (!s || !s->transfer)
        return 0;
    // Zeroed so that a transfer which delivers nothing gives length 0, which no layout has, and
    // the block is refused.
    uint8_t length_bytes[4] = {};
    s->transfer(s, length_bytes, sizeof length_bytes);
    const uint32_t length = get32(length_bytes);
    // The lengths do not rise with the version: version 7 is 8 bytes shorter than version 6. It
    // gains the 32 bytes of sync pairs but drops 36 latch bytes and 4 of padding.
    if (length == RBRS_SIZE_V7) {
        static uint8_t old[RBRS_SIZE_V7];
        std::memset(old, 0, sizeof old);
        s->transfer(s, old, sizeof old);
        // The anchors are read before the header is judged, because they follow the block directly
        // in the stream.
        coprocessor_anchors(s, version, false);
        if (std::memcmp(old, "RBRS", 4) != 0 || get32(old + 4) != 7)
            return 0;
        std::memset(&g_deferred, 0, sizeof g_deferred);
        // Up to the latch block both layouts agree, so 17,616 bytes are taken over unchanged.
        std::memcpy(&g_deferred, old, kV7LatchAt);
        g_deferred.version = RBRS_VERSION;
        // The version-7 block has no VRAM, CGRAM, scroll or counter latches:
        // those stay as the live PPU has them.
        ppu_latch_capture(machine_ppu(), &g_deferred.ppu_latch);
        std::memcpy(reinterpret_cast<uint8_t *>(&g_deferred.ppu_latch) + PPU_LATCH_V7_FROM, old + kV7LatchAt,
                    PPU_LATCH_BLOCK_SIZE - PPU_LATCH_V7_FROM);
        // One copy of 32 bytes fills both arrays: apu_sync_a at 18,576 runs straight into
        // apu_sync_b at 18,592.
        std::memcpy(g_deferred.apu_sync_a, old + kV7PairsAt, 32);
        g_missing_tail = false;
    } else if (length == RBRS_SIZE_V6 || length == RBRS_SIZE_V8) {
        std::memset(&g_deferred, 0, sizeof g_deferred);
        // A version-6 block fills all but the last 32 bytes of g_deferred. Those stay zero and
        // g_missing_tail marks them as not delivered.
        s->transfer(s, &g_deferred, length);
        coprocessor_anchors(s, version, false);
        const uint32_t want = length == RBRS_SIZE_V6 ? 6 : 8;
        if (std::memcmp(g_deferred.magic, "RBRS", 4) != 0 || g_deferred.version != want)
            return 0;
        // The block now has the current layout, and rbrs_check accepts no other version number.
        g_deferred.version = RBRS_VERSION;
        g_missing_tail = length == RBRS_SIZE_V6;
    } else {
        return 0;
    }
    // Everything the restore would index with, and its clocks (with the
    // live APU sync pairs where the block has none), are checked now, while
    // the load can still be refused.
    if ((g_read_refusal = rbrs_check(&deferred_as_applied())))
        return 0;
    g_pending = true;
    return 1;
}

void rbrs_apply_deferred(void)
{
    if (g_pending) {
        host_lock();
        // The pairs are taken from the live anchors at this moment, before rbrs_restore writes
        // them back along with the rest.
        if (g_missing_tail)
            live_sync_pairs(g_deferred.apu_sync_a, g_deferred.apu_sync_b);
        rbrs_restore(&g_deferred);
        // Runs after the block is back, while g_deferred still holds the clock from which a chip
        // without a stored anchor restarts.
        restore_coprocessor_anchors(block_master_clock(g_deferred));
        host_unlock();
    }
    // Cleared so that each block is applied once; a second call without a new read changes
    // nothing.
    g_pending = false;
}

int rbrs_pending(void) { return g_pending ? 1 : 0; }

} // extern "C"

namespace vendrel::savestate {

const char *runtime_read_refusal() { return g_read_refusal; }

const char *runtime_refusal(const snes_machine *loaded, bool block_read)
{
    static rbrs_block live;
    chip_anchors anchors = g_anchors;
    const rbrs_block *block = &live;
    if (block_read) {
        block = &deferred_as_applied();
    } else {
        // The state brings no runtime block: the live one stays, and so do
        // the chips' anchors.
        rbrs_capture(&live);
        const snes_cart *cart = g_snes ? g_snes->cart : nullptr;
        anchors = chip_anchors{};
        anchors.has_cx4 = cart && cart->cx4;
        anchors.cx4 = anchors.has_cx4 ? cart->cx4->anchor : 0;
        anchors.has_dsp1 = cart && cart->dsp1;
        anchors.dsp1 = anchors.has_dsp1 ? cart->dsp1->anchor : 0;
    }
    // During a snapshot load two blocks will be put back, the image's and the trailer, and each
    // has to agree with the loaded machine. Outside one, g_trailer_pending is null and is skipped.
    for (const rbrs_block *b : {block, g_trailer_pending}) {
        if (!b)
            continue;
        // The live block was just captured from the running machine, so its contents are not
        // checked; its clocks still are, because the machine around it is about to change.
        if (b != &live)
            if (const char *why = rbrs_check(b))
                return why;
        if (const char *why = machine_clock_refusal(*b, loaded, anchors))
            return why;
    }
    return nullptr;
}

} // namespace vendrel::savestate

extern "C" {

uint64_t snapshot_size(void)
{
    uint64_t size = SNAPSHOT_BASE_SIZE;
    const game_info *g = title();
    const uint64_t parts[2] = {g && g->state_extra_size ? (uint64_t)g->state_extra_size() : 0,
                               snes_snapshot_extra_size_hook() ? (uint64_t)snes_snapshot_extra_size_hook()() : 0};
    for (uint64_t p : parts) {
        // A sum that would wrap is reported as UINT64_MAX, so the caller does not take a small
        // wrapped number for the size it has to allocate.
        if (size > UINT64_MAX - p)
            return UINT64_MAX;
        size += p;
    }
    return size;
}

uint64_t snapshot_save(uint8_t *buffer, uint64_t capacity)
{
    if (!buffer || !g_snes)
        return 0;
    const uint64_t image = savestate_serialize(buffer, capacity);
    // The trailer size is compared with the capacity before it is subtracted; with a smaller
    // capacity the unsigned difference would wrap to a huge number and let the image through.
    if (image == 0 || capacity < SNAPSHOT_TRAILER_SIZE || image > capacity - SNAPSHOT_TRAILER_SIZE)
        return 0;
    uint64_t extra = 0;
    const game_info *g = title();
    if (g && g->snapshot_write) {
        // The title is offered only the room between the image and the trailer. Once a title has
        // this hook, a result of 0 counts as failure and the whole snapshot is given up.
        extra = g->snapshot_write(buffer + image, (size_t)(capacity - image - SNAPSHOT_TRAILER_SIZE));
        if (extra == 0 || extra > capacity - image - SNAPSHOT_TRAILER_SIZE || extra > UINT32_MAX)
            return 0;
    }
    uint8_t *tail = buffer + image + extra;
    // The layout is image, title data, 4-byte title data length, block. Both last parts have a
    // fixed size, so snapshot_load can find everything from the end.
    put32(tail, (uint32_t)extra);
    static rbrs_block block;
    host_lock();
    rbrs_capture(&block);
    host_unlock();
    // The tail may start at an unaligned address after title data of odd length, so the block is
    // built in its own storage and copied over.
    std::memcpy(tail + 4, &block, sizeof block);
    return image + extra + SNAPSHOT_TRAILER_SIZE;
}

int snapshot_load(const uint8_t *buffer, uint64_t length)
{
    if (!buffer || length == 0) {
        set_load_error("snapshot refused: empty");
        return 0;
    }
    if (!g_snes) {
        set_load_error("snapshot refused: no machine");
        return 0;
    }
    // Equal is refused too, because it would leave no byte for the image.
    if (length <= SNAPSHOT_TRAILER_SIZE) {
        set_load_error("snapshot refused: shorter than its runtime block");
        return 0;
    }
    std::memcpy(&g_trailer, buffer + length - RBRS_SIZE_V8, sizeof g_trailer);
    // With a length of 1,100,000 and 1,000 bytes of title data, the trailer starts at 1,081,388,
    // the title data at 1,080,388, and the image is the 1,080,388 bytes before it.
    const uint64_t extra = get32(buffer + length - SNAPSHOT_TRAILER_SIZE);
    if (extra > length - SNAPSHOT_TRAILER_SIZE) {
        set_load_error("snapshot refused: its title data is longer than the snapshot");
        return 0;
    }
    // Refused whole, before the machine changes: a trailer that could not be
    // put back, or a title extra that no hook of this title can take.
    if (const char *why = rbrs_check(&g_trailer)) {
        set_load_error(why);
        return 0;
    }
    const game_info *g = title();
    if (extra > 0 && !(g && g->snapshot_read)) {
        set_load_error("snapshot refused: it carries title data this title cannot read");
        return 0;
    }

    set_restoring(true);
    // Lets runtime_refusal test the trailer's clocks against the machine in the image while that
    // load can still be refused. It is taken back right after, so that later loads do not see it.
    g_trailer_pending = &g_trailer;
    int ok = savestate_load_buffer(buffer, length - SNAPSHOT_TRAILER_SIZE - extra);
    g_trailer_pending = nullptr;
    set_restoring(false);
    // The title's data is read only after its image has loaded; a refused image skips this step
    // and keeps the loader's own reason.
    if (ok && extra > 0 && !g->snapshot_read(buffer + length - SNAPSHOT_TRAILER_SIZE - extra, (size_t)extra)) {
        set_load_error("snapshot refused: the title did not take its data");
        ok = 0;
    }
    host_lock();
    // The trailer goes in last so that its values win over those the image and its extra state
    // have set.
    if (ok)
        rbrs_restore(&g_trailer);
    host_unlock();
    return ok;
}

} // extern "C"
