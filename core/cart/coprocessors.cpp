// Coprocessor dispatch: catch-up, reset and save-state order.
#include "core/bus/ports.h"
#include "core/cart/cart.h"

namespace {
// Fans one catch-up, reset or save-state call out to the coprocessor records the cartridge holds,
// through the g_snes_ports function table, skipping null records. The refusal reason is shared
// state: cart_serialize clears it, a coprocessor may set it during the transfer, and the caller
// reads it afterwards.
const char *g_refusal;
} // namespace

extern "C" {

void cart_refuse_state(const char *reason)
{
    // The first reason wins. Only the pointer is kept, so the text must outlive the call.
    if (!g_refusal)
        g_refusal = reason;
}

const char *cart_state_refusal(void) { return g_refusal; }

void cart_catch_up(snes_cart *c, uint64_t master_clock)
{
    if (!c)
        return;
    const snes_ports &p = g_snes_ports;
    if (c->gsu)
        p.gsu_run_to(c->gsu, master_clock);
    if (c->cx4)
        p.cx4_run_to(c->cx4, master_clock);
    if (c->dsp1)
        p.dsp1_run_to(c->dsp1, master_clock);
    if (c->sa1) {
        // Set before the run, so the SA-1 runs with the address the CPU touched last.
        p.sa1_set_cpu_address(c->sa1, c->last_address);
        p.sa1_run_to(c->sa1, master_clock);
    }
}

void cart_reset(snes_cart *c)
{
    if (!c)
        return;
    const snes_ports &p = g_snes_ports;
    if (c->gsu)
        p.gsu_reset(c->gsu);
    if (c->cx4)
        p.cx4_reset(c->cx4);
    if (c->dsp1)
        p.dsp1_reset(c->dsp1);
    if (c->sa1)
        p.sa1_reset(c->sa1);
    if (c->sdd1)
        p.sdd1_reset(c->sdd1);
}

void cart_serialize(snes_cart *c, state_stream *stream)
{
    g_refusal = nullptr;
    if (!c || !stream || !stream->transfer)
        return;
    const snes_ports &p = g_snes_ports;
    if (c->sram && c->sram_size)
        stream->transfer(stream, c->sram, c->sram_size);
    // States up to version 8 hold no GSU block; transferring one would misalign every block after
    // it.
    if (c->gsu && snes_state_version() > 8)
        p.gsu_serialize(c->gsu, stream);
    if (c->cx4)
        p.cx4_serialize(c->cx4, stream);
    if (c->dsp1)
        p.dsp1_serialize(c->dsp1, stream);
    if (c->sdd1)
        p.sdd1_serialize(c->sdd1, stream);
    if (c->kind == SNES_CART_SA1 && c->sa1) {
        stream->transfer(stream, &c->last_address, sizeof c->last_address);
        p.sa1_serialize(c->sa1, stream);
    }
}

} // extern "C"
