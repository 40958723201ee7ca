// Console reset and the machine's power-on state.
#include <cstring>

#include "apu/apu.h"
#include "apu/apu_host.h"
#include "core/bus/bus.h"
#include "core/bus/ports.h"
#include "core/cart/cart.h"
#include "core/dma/dma.h"
#include "core/joypad/joypad.h"
#include "core/machine/state.h"
#include "core/runtime/links.h"
#include "core/runtime/runtime.h"
#include "ppu/ppu.h"
#include "base/services.h"
#include "ppu/ppu.h"

namespace {

inline uint64_t master_now() { return g_cpu ? g_cpu->master_cycles : 0; }
inline ppu_state *ppu_of(snes_machine *m) { return m->ppu ? m->ppu : g_ppu; }
inline dma_state *dma_of(snes_machine *m) { return m->dma ? m->dma : g_dma; }

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

void clear_sram(snes_machine *m)
{
    snes_cart *cart = m ? m->cart : nullptr;
    if (cart && cart->sram && cart->sram_size)
        std::memset(cart->sram, 0, cart->sram_size);
    if (g_sram && g_sram_size > 0)
        std::memset(g_sram, 0, (size_t)g_sram_size);
}

// The APU sits below the machine: it reads the clock, the frame count, the
// bus's port access cycle and the machine's budget slot through this link.
uint32_t frame_count() { return snes_frame_counter(); }
int32_t port_io_cycle(uint16_t addr, int32_t lead) { return g_snes_ports.bridge_io_cycle(addr, lead); }
double *apu_budget_slot() { return g_snes ? &g_snes->apu_budget : nullptr; }
// The APU's view of the CPU's clock: time a transfer holds the CPU past the
// frame's end belongs to the later frames, and the APU reaches it there.
uint64_t apu_view_clock() { return master_now() - snes_dma_held_clocks(); }
constexpr apu_machine_link kApuLink = {apu_view_clock, frame_count, port_io_cycle, apu_budget_slot};

} // namespace

extern "C" {

void snes_link_apu(void) { apu_host_set_machine_link(&kApuLink); }


void snes_cpu_side_state_init(uint8_t *block)
{
    if (!block)
        return;
    std::memset(block, 0, 20);
    put32(block + 4, 0x01000000u);
    put32(block + 16, 0x00010000u);
    block[20] = 1;
    block[21] = 1;
    block[22] = 1; // fresh power-on; every save or load clears it
}

namespace {

// The PPU reads the beam, WRIO bit 7 and the frame through these, for its
// counter latch and raster log.
uint16_t latch_line() { return g_snes_latch_machine ? g_snes_latch_machine->v : 0; }
uint16_t latch_hclock() { return g_snes_latch_machine ? g_snes_latch_machine->h : 0; }
int latch_enable() { return g_snes_latch_machine ? g_snes_latch_machine->wrio_bit7 : 1; }
uint32_t latch_frame() { return snes_frame_counter(); }

} // namespace

void snes_machine_reset(snes_machine *m, int clear_wram)
{
    if (!m)
        return;
    cart_reset(m->cart);
    snes_cpu_side_state_init(m->cpu_side);
    if (m->apu)
        apu_reset(m->apu);
    if (dma_state *dma = dma_of(m)) {
        dma_reset(dma);
        if (!dma->machine)
            dma->machine = m;
    }
    ppu_state *ppu = ppu_of(m);
    if (ppu)
        ppu_reset(ppu);
    ppu_raster_reset();
    if (clear_wram)
        std::memset(m->wram ? m->wram : g_ram, 0, SNES_WRAM_SIZE);

    m->htime = m->vtime = 0x1FF;
    m->wram_port = 0;
    m->h = m->v = 0;
    m->apu_budget = 0;
    m->hirq_enable = m->virq_enable = m->nmi_enable = 0;
    m->nmi_taken = m->timeup = 0;
    m->nmi_flag = m->exact_timing = 0;
    m->in_vblank = 0;
    m->autojoy_enable = 0;
    m->autojoy_busy = 0;
    m->serial_latch = 0;
    m->serial_count[0] = m->serial_count[1] = 0;
    m->serial_word[0] = m->serial_word[1] = 0;

    joypad_reset();

    // WRIO comes out of reset as $FF: the counter latch enabled and both
    // IOBIT lines high, so a multitap presents its first pair until a game
    // writes $4201.
    m->wrio_bit7 = 1;
    joypad_set_wrio(m, 0xFF);
    // The chips below the machine reach it through their links.
    snes_link_apu();
    if (ppu)
        ppu->hv_latch = snes_hv_latch;
    g_snes_latch_machine = m;
    g_snes_dma_holds_cpu = 0;
    ppu_machine.ppu = ppu;  // null without a PPU record: the PPU then skips its machine reads
    ppu_machine.get_line = latch_line;
    ppu_machine.get_hclock = latch_hclock;
    ppu_machine.get_latch_enable = latch_enable;
    ppu_machine.get_frame = latch_frame;
    m->rddiv = 0x0101;
    m->wrmpya = 0xFF;
    m->rdmpy = 0xFE01;
    m->wrdiv = 0xFFFF;
}

namespace {

snes_spc_player *g_spc_player;

} // namespace

void snes_set_spc_player(snes_spc_player *player) { g_spc_player = player; }

void snes_spc_player_reset(snes_spc_player *player, int32_t arg)
{
    if (player && player->ops && player->ops->reset)
        player->ops->reset(player, arg);
}

void snes_reset(uint32_t flags)
{
    host_lock();
    const uint64_t now = master_now();
    // Frame counter, epoch and the APU's frame anchors.
    snes_runtime_reset();
    g_snes_apu_anchors.frame_start_clock = now;
    // Free-running APU counters.
    snes_bus_reset_counters();
    apu_host_reset(now);
    audio_voices_reset();
    snes_dram_refresh_set(0, now);

    snes_machine *m = g_snes;
    snes_machine_reset(m, 1);
    if (m)
        m->clock = now;

    snes_cpu_cold_reset();
    if (m) {
        if (ppu_state *ppu = ppu_of(m))
            ppu_reset(ppu);
    }
    if (!(flags & 1))
        clear_sram(m);

    audio_output_reset();
    g_snes_pump_suspend = 0;
    snes_spc_player_reset(g_spc_player, -1);
    host_unlock();

    const game_info *info = snes_game_info();
    if (info && info->on_reset)
        info->on_reset();
}

} // extern "C"
