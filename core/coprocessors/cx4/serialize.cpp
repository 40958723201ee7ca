// The Cx4's 4,337-byte save-state block (cache, data RAM, processor,
// control, stack, IRQ line, owed cycles, remainder; little-endian) and the
// clock anchor on its own. A loaded block is checked whole before anything
// changes; the validation pass sees its bytes through the stream's peek.
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/coprocessors/cx4/cx4.h"
#include "core/coprocessors/cx4/cx4_internal.h"

namespace {

// Byte offsets of the sections: processor at 4096, control at 4208, stack at 4292, IRQ line at
// 4324, owed at 4325, remainder at 4333. check() reads single bytes by these, so they must follow
// the order in walk().
constexpr size_t kCache = 0, kRam = 1024, kProcessor = kRam + 3072, kControl = kProcessor + 112,
                 kStack = kControl + 84, kIrq = kStack + 32, kOwed = kIrq + 1, kRemainder = kOwed + 8;
static_assert(kCache + 1024 == kRam, "the two cache pages lead the block");
static_assert(kRemainder + 4 == CX4_STATE_BYTES, "Cx4 block is 4337 bytes");

// Moves through the block in one direction, either filling fields from it or writing them to it,
// so saving and loading share one field list and cannot drift apart.
struct cursor {
    uint8_t *p;
    bool load;
    void u8(uint8_t &v) { load ? (void)(v = *p) : (void)(*p = v); p++; }
    // Works by shifts, low byte first, so the block does not depend on the host's byte order;
    // `bytes` is the width in the block.
    template <typename T> void le(T &v, int bytes)
    {
        if (load) {
            uint64_t x = 0;
            for (int i = 0; i < bytes; i++)
                x |= (uint64_t)p[i] << (8 * i);
            v = (T)x;
        } else {
            for (int i = 0; i < bytes; i++)
                p[i] = (uint8_t)((uint64_t)v >> (8 * i));
        }
        p += bytes;
    }
    // Gap bytes are written as zero and ignored on load. The zeros make two saves of the same
    // state equal, which the comparison in cx4_serialize relies on.
    void skip(size_t n)
    {
        if (!load)
            std::memset(p, 0, n);
        p += n;
    }
};

// The order of these calls is the format: moving or resizing a field shifts all that follow and
// breaks the offsets in check(). The hook, the start log and the run loop's guard are not part of
// it.
void walk(cx4_state *c, uint8_t *block, bool load)
{
    cursor k{block, load};
    for (auto &page : c->cache)
        for (uint16_t &w : page)
            k.le(w, 2);
    for (uint8_t &b : c->ram)
        k.u8(b);
    k.le(c->pb, 2);
    for (uint8_t *f : {&c->pc, &c->n, &c->z, &c->c, &c->v, &c->i})
        k.u8(*f);
    k.le(c->a, 4);
    k.le(c->p, 2);
    k.skip(2);
    k.le(c->mul, 8);
    for (uint32_t *r : {&c->mdr, &c->rom, &c->ram_reg, &c->mar, &c->dpr})
        k.le(*r, 4);
    for (uint32_t &r : c->gpr)
        k.le(r, 4);
    k.skip(4);

    for (uint8_t *f : {&c->lock, &c->halt, &c->irq_disable, &c->rom_mode})
        k.u8(*f);
    for (uint8_t &v : c->vectors)
        k.u8(v);
    for (uint8_t *f : {&c->rom_wait, &c->ram_wait, &c->suspend_enable, &c->suspend_duration, &c->cache_enable,
                       &c->cache_page, &c->cache_lock[0], &c->cache_lock[1]})
        k.u8(*f);
    k.le(c->cache_address[0], 4);
    k.le(c->cache_address[1], 4);
    k.le(c->cache_base, 4);
    k.le(c->cache_pb, 2);
    k.u8(c->cache_pc);
    k.skip(1);
    k.u8(c->dma_enable);
    k.skip(3);
    k.le(c->dma_source, 4);
    k.le(c->dma_target, 4);
    k.le(c->dma_length, 2);
    k.skip(2);
    for (uint8_t *f : {&c->bus_enable, &c->bus_reading, &c->bus_writing, &c->bus_pending})
        k.u8(*f);
    k.le(c->bus_address, 4);
    for (uint32_t &s : c->stack)
        k.le(s, 4);
    k.u8(c->irq_line);
    // Owed cycles can be negative after an overshoot, so they travel as their 64-bit pattern; on a
    // save the same value is put back.
    uint64_t owed = (uint64_t)c->owed;
    k.le(owed, 8);
    c->owed = (int64_t)owed;
    k.le(c->remainder, 4);
}

const char *check(const uint8_t *b)
{
    // Positions of the fields that hold 0 or 1. Suspend duration (control + 39) and pending bus
    // cycles (control + 79) are counts and are left out.
    const size_t flags[] = {kProcessor + 3, kProcessor + 4, kProcessor + 5, kProcessor + 6, kProcessor + 7,
                            kControl + 0,   kControl + 1,   kControl + 2,   kControl + 3,   kControl + 38,
                            kControl + 40,  kControl + 42,  kControl + 43,  kControl + 60,  kControl + 76,
                            kControl + 77,  kControl + 78,  kIrq};
    // The page number indexes the two-page cache and is flipped with ^ 1, so it must be 0 or 1.
    if (b[kControl + 41] > 1)
        return "machine state refused: Cx4 cache page out of range (0-1)";
    // Every ROM and SRAM access costs its wait + 1 cycles: a forged count
    // would make each of them up to 32 times dearer.
    static_assert(cx4_detail::kLongestWait == 7, "the refusals name the longest wait");
    if (b[kControl + 36] > cx4_detail::kLongestWait)
        return "machine state refused: Cx4 ROM wait states out of range (0-7)";
    if (b[kControl + 37] > cx4_detail::kLongestWait)
        return "machine state refused: Cx4 RAM wait states out of range (0-7)";
    for (size_t at : flags)
        if (b[at] > 1)
            return "machine state refused: Cx4 flag byte is not 0 or 1";
    const uint32_t rem = (uint32_t)b[kRemainder] | b[kRemainder + 1] << 8 | b[kRemainder + 2] << 16 |
                         (uint32_t)b[kRemainder + 3] << 24;
    // cx4_run_to leaves a remainder of a division by CX4_MASTER_HZ, so a value this large cannot
    // come from it.
    if (rem >= CX4_MASTER_HZ)
        return "machine state refused: Cx4 clock remainder out of range (below 21477272)";
    return nullptr;
}

} // namespace

extern "C" {

void cx4_serialize(cx4_state *c, state_stream *s)
{
    if (!c || !s || !s->transfer)
        return;
    // Three copies of a 4 KiB block: kept off the stack.
    static std::vector<uint8_t> before(CX4_STATE_BYTES), block(CX4_STATE_BYTES), shown(CX4_STATE_BYTES);
    // The stream does not say whether it saves or loads. The current state is written out first,
    // and a block that differs after the transfer must have been loaded.
    walk(c, before.data(), false);
    block = before;
    const bool peeked = s->peek && s->peek(s, 0, shown.data(), CX4_STATE_BYTES);
    s->transfer(s, block.data(), CX4_STATE_BYTES);
    const bool loaded = block != before;
    // Unchanged bytes mean a save, a load of the same state or a validation pass. With peeked
    // bytes these are checked but not applied; without them there is nothing to check.
    const uint8_t *incoming = loaded ? block.data() : peeked ? shown.data() : nullptr;
    if (!incoming)
        return;
    if (const char *why = check(incoming)) {
        cart_refuse_state(why);
        return;
    }
    // Reached only after the check passed, so a refused block leaves the chip as it was.
    if (loaded)
        walk(c, block.data(), true);
}

// On a save the eight bytes come back unchanged and the anchor keeps its value; on a load it takes
// the stored one. Owed cycles and remainder travel in the main block, so both must come from the
// same state for the timing to continue exactly.
void cx4_transfer_sync_anchor(cx4_state *c, state_stream *s)
{
    if (!c || !s || !s->transfer)
        return;
    uint8_t b[8];
    for (int i = 0; i < 8; i++)
        b[i] = (uint8_t)(c->anchor >> (8 * i));
    s->transfer(s, b, sizeof b);
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v |= (uint64_t)b[i] << (8 * i);
    c->anchor = v;
}

} // extern "C"
