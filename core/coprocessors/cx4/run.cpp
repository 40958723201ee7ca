// Cx4 time and the work it does between instructions: master clocks to
// Cx4 cycles with a carried remainder, the run loop with its guard and
// budget, bus accesses completing as cycles pass, cache loads, DMA, reset.
#include <cstdio>
#include <cstring>

#include "core/coprocessors/cx4/cx4_internal.h"

using namespace cx4_detail;

namespace {

// Shared by every chip in the process and not cleared by a reset, so the guard message appears
// once.
bool g_guard_warned;

// True when passing time can change nothing, which lets cx4_run_to drop the cycles instead of
// counting them one by one.
inline bool idle(const cx4_state *c)
{
    return c->halt && !c->cache_enable && !c->dma_enable && !c->bus_enable && !c->lock && !c->suspend_enable;
}

// A page is 256 instructions of two bytes, hence 512 bytes for each step of PB above the cache
// base.
inline uint32_t page_address(const cx4_state *c) { return ((uint32_t)c->pb * 512u + c->cache_base) & 0xFFFFFF; }

// 256 words (low byte first) into a page, each costing its address's access.
void fill(cx4_state *c, uint8_t page, uint32_t address)
{
    c->cache_page = page;
    c->cache_address[page] = address;
    for (uint32_t w = 0; w < 256; w++) {
        const uint32_t at = (address + 2 * w) & 0xFFFFFF;
        const uint8_t lo = cx4_bus_read(c, at), hi = cx4_bus_read(c, (at + 1) & 0xFFFFFF);
        c->cache[page][w] = (uint16_t)(lo | hi << 8);
        // Charged word by word, so a pending bus access can complete during the load. With 3 wait
        // states a page costs 256 * 4 = 1024 cycles.
        cx4_step(c, cx4_access_cost(c, at));
    }
}

// Makes PB's page current: a page that holds it, else the other page unless
// locked, else the current one. False when both are locked.
bool cache_load(cx4_state *c)
{
    const uint32_t address = page_address(c);
    // Cleared before any outcome, including a refusal, or the run loop would come back to the same
    // request.
    c->cache_enable = 0;
    if (c->cache_address[c->cache_page] == address)
        return true;
    const uint8_t other = c->cache_page ^ 1;
    if (c->cache_address[other] == address) {
        c->cache_page = other;
        return true;
    }
    uint8_t page = other;
    if (c->cache_lock[page]) {
        page = c->cache_page;
        if (c->cache_lock[page])
            return false;
    }
    fill(c, page, address);
    return true;
}

void dma(cx4_state *c)
{
    for (uint32_t off = 0; off < c->dma_length; off++) {
        const uint32_t from = (c->dma_source + off) & 0xFFFFFF, to = (c->dma_target + off) & 0xFFFFFF;
        const region rf = region_of(c, from);
        // ROM to ROM or SRAM to SRAM locks the chip. dma_enable stays set, so the chip reads as
        // busy until a write to $7F53 clears both. Bytes copied before the clash stay copied.
        if (rf != REGION_OTHER && rf == region_of(c, to)) {
            c->lock = 1;
            return;
        }
        const uint8_t v = cx4_bus_read(c, from);
        cx4_step(c, cx4_access_cost(c, from));
        cx4_bus_write(c, to, v);
        cx4_step(c, cx4_access_cost(c, to));
    }
    // The whole transfer runs in one call and may take owed below zero; later time pays that back
    // before anything else runs. A length of 0 copies nothing and just ends the request.
    c->dma_enable = 0;
}

void instruction(cx4_state *c)
{
    if (!ensure_cached(c)) {
        halt_chip(c);
        return;
    }
    // Page and word are fetched before advance_pc, which may switch or refill the page.
    const uint8_t page = c->cache_page;
    const uint16_t ins = c->cache[page][c->pc];
    if (c->hook)
        c->instruction_address = (c->cache_address[page] + 2u * c->pc) & 0xFFFFFF;
    advance_pc(c);
    cx4_step(c, 1);
    c->instructions++;
    cx4_execute(c, ins);
}

} // namespace

namespace cx4_detail {

bool ensure_cached(cx4_state *c) { return cache_load(c); }

void advance_pc(cx4_state *c)
{
    if (c->pc != 0xFF) {
        c->pc++;
        return;
    }
    // Leaving the last word of page 0 continues at the start of page 1; leaving page 1, or finding
    // page 1 locked, halts the chip.
    c->pc = 0;
    if (c->cache_page == 1 || c->cache_lock[1]) {
        halt_chip(c);
        return;
    }
    // On to page 1 (unlocked here) with the program bank from P; a page
    // that already holds that bank serves it without a load.
    c->cache_page = 1;
    // PB must change before page_address is taken, since the address is computed from it.
    c->pb = c->p;
    const uint32_t address = page_address(c);
    if (c->cache_address[1] == address)
        return;
    if (c->cache_address[0] == address) {
        c->cache_page = 0;
        return;
    }
    fill(c, 1, address);
}

} // namespace cx4_detail

extern "C" {

// All chip time passes through here: it is taken from owed and also counts down the one
// outstanding bus access. With 4 cycles pending, a step of 3 leaves 1, and the next step of 1 or
// more completes it.
void cx4_step(cx4_state *c, uint32_t n)
{
    c->owed -= n;
    if (!c->bus_enable)
        return;
    if (n < c->bus_pending) {
        c->bus_pending = (uint8_t)(c->bus_pending - n);
        return;
    }
    c->bus_pending = 0;
    // Cleared before the access, so a status read made by it no longer sees the bus as busy.
    c->bus_enable = 0;
    if (c->bus_reading)
        c->mdr = cx4_bus_read(c, c->bus_address);
    else if (c->bus_writing)
        cx4_bus_write(c, c->bus_address, (uint8_t)c->mdr);
    c->bus_reading = c->bus_writing = 0;
}

void cx4_run_to(cx4_state *c, uint64_t t)
{
    // While the loop runs, a nested call returns without moving the anchor.
    if (!c || c->running)
        return;
    const uint64_t old = c->anchor;
    c->anchor = t;
    if (t <= old)
        return;
    // The product is taken in 128 bits because a long gap times the clock rate can exceed 64. The
    // carried remainder keeps many short calls equal to one long call.
    const unsigned __int128 x = (unsigned __int128)(t - old) * CX4_CLOCK_HZ + c->remainder;
    c->owed += (int64_t)(uint64_t)(x / CX4_MASTER_HZ);
    c->remainder = (uint32_t)(x % CX4_MASTER_HZ);
    if (c->owed < 1)
        return;
    if (idle(c)) {
        // Time spent idle is dropped, or a later start would run through all of it in one burst.
        c->owed = 0;
        return;
    }
    c->running = 1;
    // Most passes use at least one cycle; the extra 4096 leave room for those that use none, such
    // as a cache hit or an empty DMA.
    int64_t budget = c->owed + 4096;
    while (c->owed > 0) {
        if (budget-- <= 0) {
            if (!g_guard_warned) {
                g_guard_warned = true;
                std::fputs("[cx4] sync guard tripped \xE2\x80\x94 DSP is not converging\n", stderr);
            }
            c->owed = 0;
            break;
        }
        // The order is the priority: a lock stops everything, a suspend holds back loads and DMA,
        // and instructions run only when nothing else is due.
        if (c->lock) {
            cx4_step(c, 1);
        } else if (c->suspend_enable) {
            if (c->suspend_duration) {
                cx4_step(c, c->suspend_duration);
                c->suspend_enable = 0;
            } else {
                cx4_step(c, 1);
            }
        } else if (c->cache_enable) {
            cache_load(c);
        } else if (c->dma_enable) {
            dma(c);
        } else if (c->halt) {
            cx4_step(c, 1);
        } else {
            instruction(c);
        }
    }
    c->running = 0;
}

void cx4_reset(cx4_state *c)
{
    if (!c)
        return;
    std::memset(c->cache, 0, sizeof c->cache);
    std::memset(c->ram, 0, sizeof c->ram);
    c->pb = 0;
    c->pc = 0;
    c->n = c->z = c->c = c->v = c->i = 0;
    c->a = 0;
    c->p = 0;
    c->mul = 0;
    c->mdr = c->rom = c->ram_reg = c->mar = c->dpr = 0;
    std::memset(c->gpr, 0, sizeof c->gpr);
    c->lock = c->irq_disable = 0;
    std::memset(c->vectors, 0, sizeof c->vectors);
    c->suspend_enable = c->suspend_duration = 0;
    c->cache_enable = c->cache_page = 0;
    c->cache_lock[0] = c->cache_lock[1] = 0;
    c->cache_address[0] = c->cache_address[1] = 0;
    c->cache_base = 0;
    c->cache_pb = 0;
    c->cache_pc = 0;
    c->dma_enable = 0;
    c->dma_source = c->dma_target = 0;
    c->dma_length = 0;
    c->bus_enable = c->bus_reading = c->bus_writing = c->bus_pending = 0;
    c->bus_address = 0;
    std::memset(c->stack, 0, sizeof c->stack);
    // Nothing executes after a reset until a write to $7F4F starts the chip. Cartridge SRAM and
    // the start log are left as they are.
    c->halt = 1;
    c->rom_mode = 1;
    c->rom_wait = 3;
    c->ram_wait = 3;
    c->irq_line = 0;
    // The anchor stays, as the machine's clock runs on through a reset.
    c->owed = 0;
    c->remainder = 0;
}

} // extern "C"
