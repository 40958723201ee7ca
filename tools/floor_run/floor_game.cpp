// The floor game module: machine, cartridge and PPU records for one ROM
// image, and a game_info that runs every frame on the interpreter floor.
#include "tools/floor_run/floor_game.h"
#include "base/rom/rom_data.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/bridge/bridge.h"
#include "core/bus/bus.h"
#include "core/coprocessors/cx4/cx4.h"
#include "core/coprocessors/dsp1/dsp1.h"
#include "core/coprocessors/sdd1/sdd1.h"
#include "core/coprocessors/gsu/gsu.h"
#include "core/coprocessors/sa1/sa1.h"
#include "core/dma/dma.h"
#include "core/floor/floor.h"
#include "core/joypad/joypad.h"
#include "core/machine/machine.h"
#include "core/machine/state.h"
#include "apu/apu.h"
#include "apu/apu_host.h"
#include "core/runtime/runtime.h"
#include "core/runtime/write_log.h"
#include "ppu/ppu.h"
#include "host/savestate/savestate.h"

extern "C" {
snes_machine *g_snes;
ppu_state *g_ppu;
dma_state *g_dma;
snes_cpu_regs *g_cpu;
uint8_t *g_sram;
int32_t g_sram_size;
const uint8_t *g_rom_fallback;
}

namespace {

snes_machine g_machine;
snes_cart g_cart;
snes_cpu_regs g_regs;
ppu_state *g_ppu_record;
dma_state g_dma_record;
apu_state *g_apu_record;
std::vector<uint8_t> g_rom;
std::vector<uint8_t> g_battery;
std::vector<uint32_t> g_pixels(FLOOR_GAME_WIDTH * 240);
std::string g_error;
uint8_t g_cpu_side[24];

// How much an internal header at `base` looks like the real one.
int header_score(const uint8_t *image, size_t size, size_t base, uint8_t map_low_bit)
{
    if (size < base + 0x40)
        return -1;
    const uint8_t *h = image + base;
    int score = 0;
    const uint16_t complement = (uint16_t)(h[0x1C] | h[0x1D] << 8);
    const uint16_t checksum = (uint16_t)(h[0x1E] | h[0x1F] << 8);
    if ((complement ^ checksum) == 0xFFFF)
        score += 2;
    if ((h[0x15] & 0xE0) == 0x20 && (h[0x15] & 1) == map_low_bit)
        score += 1;
    const uint16_t reset = (uint16_t)(h[0x3C] | h[0x3D] << 8);
    if (reset >= 0x8000)
        score += 1;
    return score;
}

void cold_cpu()
{
    std::memset(&g_regs, 0, sizeof g_regs);
    g_regs.ram = g_ram;
    g_regs.S = 0x01FF;
    g_regs.flag_e = g_regs.flag_m = g_regs.flag_x = g_regs.flag_i = 1;
    g_regs.P = 0x34;
}

bool g_picture_on;

// ---- DSP-1, Cx4 and S-DD1 cartridges ----------------------------------------

dsp1_state *g_dsp1;
cx4_state *g_cx4;
sdd1_state *g_sdd1;

// Fits the chip a DSP-1, Cx4 or S-DD1 cartridge carries. The DSP-1 answers
// with its built-in command math: floor_run loads no firmware, and neither
// the Cx4's data ROM (its RDROM then warns).
void fit_dsp1_cx4_sdd1(snes_cart &cart)
{
    switch (cart.kind) {
    case SNES_CART_DSP1_LOROM:
    case SNES_CART_DSP1_HIROM:
        if (!g_dsp1)
            g_dsp1 = new dsp1_state();
        *g_dsp1 = dsp1_state{};
        g_dsp1->hle = 1;
        cart.dsp1 = g_dsp1;
        break;
    case SNES_CART_CX4:
        if (!g_cx4)
            g_cx4 = new cx4_state();
        *g_cx4 = cx4_state{};
        g_cx4->cart_rom = cart.rom;
        g_cx4->cart_rom_size = cart.rom_size;
        g_cx4->sram = cart.sram;
        g_cx4->sram_size = cart.sram_size;
        g_cx4->mapping = 0;
        cart.cx4 = g_cx4;
        break;
    case SNES_CART_SDD1:
        if (!g_sdd1)
            g_sdd1 = new sdd1_state();
        sdd1_release(g_sdd1);
        sdd1_init(g_sdd1, cart.rom, cart.rom_size);
        cart.sdd1 = g_sdd1;
        break;
    default:
        break;
    }
}

// ---- SA-1 and SuperFX cartridges ----------------------------------------------
// Told apart by the LoROM internal header: map mode $23 with chip byte $34 or
// $35 is an SA-1 (BW-RAM sized by the SRAM byte); chip bytes $13-$15 and $1A
// are a SuperFX (GSU RAM sized by the expansion-RAM byte, 64 KiB when unset).

sa1_state g_sa1;
interp_core g_sa1_core;
gsu_state g_gsu;

struct chip_cart {
    int kind; // 0: neither
    size_t ram_size;
};

chip_cart sa1_superfx_cart(const std::vector<uint8_t> &rom)
{
    const size_t h = 0x7FC0;
    if (rom.size() < h + 0x20)
        return {0, 0};
    const uint8_t map = rom[h + 0x15], chip = rom[h + 0x16];
    if (map == 0x23 && (chip == 0x34 || chip == 0x35)) {
        const uint8_t code = rom[h + 0x18];
        return {SNES_CART_SA1, code >= 1 && code <= 9 ? (size_t)1024 << code : 0};
    }
    if ((map & 0xEF) == 0x20 && (chip == 0x13 || chip == 0x14 || chip == 0x15 || chip == 0x1A)) {
        const uint8_t code = rom[h - 3];
        return {SNES_CART_SUPERFX, code >= 1 && code <= 7 ? (size_t)1024 << code : 65536};
    }
    return {0, 0};
}

// Builds the chip on the cartridge record; its RAM is the battery RAM, so it
// is kept and saved with it. The GSU sees a ROM of a power-of-two size.
void attach_sa1_superfx(const chip_cart &chip)
{
    if (chip.kind == SNES_CART_SA1) {
        g_battery.assign(chip.ram_size, 0);
        g_cart.kind = SNES_CART_SA1;
        g_cart.sram = g_battery.empty() ? nullptr : g_battery.data();
        g_cart.sram_size = (uint32_t)g_battery.size();
        sa1_init(&g_sa1, &g_sa1_core, g_rom.data(), (uint32_t)g_rom.size(), g_cart.sram, g_cart.sram_size);
        g_cart.sa1 = &g_sa1;
    } else if (chip.kind == SNES_CART_SUPERFX) {
        size_t size = 1;
        while (size < g_rom.size())
            size <<= 1;
        for (size_t i = g_rom.size(), n = g_rom.size(); i < size; ++i)
            g_rom.push_back(g_rom[i % n]);
        g_battery.assign(chip.ram_size, 0);
        g_cart.kind = SNES_CART_SUPERFX;
        g_cart.rom = g_rom.data();
        g_cart.rom_size = (uint32_t)g_rom.size();
        g_cart.sram = g_battery.data();
        g_cart.sram_size = (uint32_t)g_battery.size();
        gsu_init(&g_gsu, g_rom.data(), (uint32_t)g_rom.size(), g_cart.sram, g_cart.sram_size);
        g_cart.gsu = &g_gsu;
    }
}

// The host's end-of-frame draw. Without a picture wanted (or while the
// machine skips rendering, which the floor's draw honours) the PPU still
// runs its lines (sprite evaluation, the interlace field, HDMA) but writes
// no pixels.
void floor_draw()
{
    ppu_set_output(g_ppu, g_picture_on ? g_pixels.data() : nullptr, FLOOR_GAME_WIDTH * 4, 0);
    interp_floor_render_frame();
}

// The extra state of a save is the runtime block; it is put back after the
// machine's blocks only when this load's extra was taken.
bool g_extra_loaded;

int floor_load_extra(state_stream *s, uint32_t version)
{
    g_extra_loaded = rbrs_read(s, version) != 0;
    return g_extra_loaded ? 1 : 0;
}

void floor_after_load(uint32_t)
{
    if (g_extra_loaded)
        rbrs_apply_deferred();
    g_extra_loaded = false;
}

} // namespace

extern "C" {

const game_info floor_game_info = {
    "floor", nullptr, interp_floor_run_frame, floor_draw, nullptr, "save", rbrs_write, floor_load_extra,
    floor_after_load, interp_floor_reset_vector, interp_floor_reset_vector, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,
};

size_t floor_game_header_skip(size_t size) { return (size_t)rom_copier_header_size(size); }

int floor_game_dsp1_cx4_sdd1_kind(uint8_t map_mode, uint8_t cart_type)
{
    // DSP-1: ROM with DSP, with RAM, with RAM and battery.
    if (cart_type >= 0x03 && cart_type <= 0x05)
        return (map_mode & 0x0F) == 0x01 ? SNES_CART_DSP1_HIROM : SNES_CART_DSP1_LOROM;
    if (cart_type == 0xF3 && (map_mode & 0x0F) == 0x00)
        return SNES_CART_CX4;
    if ((cart_type == 0x43 || cart_type == 0x45) && (map_mode & 0x0F) == 0x02)
        return SNES_CART_SDD1;
    return 0;
}

int floor_game_pick_map(const uint8_t *image, size_t size)
{
    const int lo = header_score(image, size, 0x7FC0, 0);
    const int hi = header_score(image, size, 0xFFC0, 1);
    return hi > lo ? SNES_CART_HIROM : SNES_CART_LOROM;
}

const char *floor_game_error(void) { return g_error.c_str(); }

uintptr_t SnesInit(const uint8_t *rom, size_t size)
{
    g_error.clear();
    const size_t skip = floor_game_header_skip(size);
    if (!rom || size <= skip || size - skip < 0x8000) {
        g_error = "ROM image too small (at least 32 KiB after any copier header)";
        return 0;
    }
    g_rom.assign(rom + skip, rom + size);
    int kind = floor_game_pick_map(g_rom.data(), g_rom.size());
    const size_t header = kind == SNES_CART_HIROM ? 0xFFC0 : 0x7FC0;
    const uint8_t sram_code = g_rom.size() > header + 0x18 ? g_rom[header + 0x18] : 0;
    if (const int chip = floor_game_dsp1_cx4_sdd1_kind(g_rom[header + 0x15], g_rom[header + 0x16]))
        kind = chip;
    g_battery.assign(sram_code >= 1 && sram_code <= 9 ? (size_t)1024 << sram_code : 0, 0);

    cold_cpu();
    g_cpu = &g_regs;
    wlog_set_dump_hook(interp_recent);

    std::memset(&g_cart, 0, sizeof g_cart);
    g_cart.kind = (uint8_t)kind;
    g_cart.rom = g_rom.data();
    g_cart.rom_size = (uint32_t)g_rom.size();
    g_cart.sram = g_battery.empty() ? nullptr : g_battery.data();
    g_cart.sram_size = (uint32_t)g_battery.size();
    g_cart.clock = &g_regs.master_cycles;
    fit_dsp1_cx4_sdd1(g_cart);
    attach_sa1_superfx(sa1_superfx_cart(g_rom));
    g_sram = g_cart.sram;
    g_sram_size = (int32_t)g_cart.sram_size;
    g_rom_fallback = g_rom.data();

    if (!g_ppu_record)
        g_ppu_record = new ppu_state();
    if (!g_apu_record)
        g_apu_record = apu_new();
    g_ppu = g_ppu_record;
    g_dma = &g_dma_record;
    std::memset(&g_machine, 0, sizeof g_machine);
    std::memset(g_cpu_side, 0, sizeof g_cpu_side);
    g_machine.cpu_side = g_cpu_side;
    g_machine.cart = &g_cart;
    g_machine.ppu = g_ppu;
    g_machine.dma = g_dma;
    g_machine.apu = g_apu_record;
    g_machine.wram = g_ram;
    g_dma_record.machine = &g_machine;
    g_snes = &g_machine;
    apu_host_attach(g_apu_record);
    g_snes_fastrom = 0;

    // A fresh program: the floor and the bridge forget the last one, and
    // the APU is owed nothing for its time.
    interp_floor_reset_vector();
    g_interp_bridge.owed_apu_clocks = 0;
    // The console's power-on: machine, APU, DMA, PPU, work RAM; the title's
    // reset hook sends the floor to the reset vector.
    snes_reset(0);
    std::fill(g_pixels.begin(), g_pixels.end(), 0u);
    return 1;
}

void floor_game_reset(void)
{
    const uint64_t master = g_regs.master_cycles, cycles = g_regs.cpu_cycles;
    cold_cpu();
    g_regs.master_cycles = master;
    g_regs.cpu_cycles = cycles;
    g_machine.nmi_enable = g_machine.hirq_enable = g_machine.virq_enable = 0;
    g_machine.autojoy_enable = 0;
    g_machine.timeup = 0;
    interp_floor_reset_vector();
}

const uint32_t *floor_game_pixels(void) { return g_pixels.data(); }
const uint8_t *floor_game_vram(void) { return g_ppu ? reinterpret_cast<const uint8_t *>(g_ppu->vram) : nullptr; }
const uint8_t *floor_game_cgram(void) { return g_ppu ? reinterpret_cast<const uint8_t *>(g_ppu->cgram) : nullptr; }

const uint8_t *floor_game_sram(size_t *size)
{
    if (size)
        *size = g_battery.size();
    return g_battery.empty() ? nullptr : g_battery.data();
}

void floor_game_run(uint32_t frames, int picture)
{
    for (uint32_t i = 0; i < frames; i++) {
        snes_run_frame(0);
        g_picture_on = picture && i + 1 == frames;
        floor_draw();
    }
    g_picture_on = false;
}

void floor_game_draw(int picture)
{
    g_picture_on = picture != 0;
    floor_draw();
    g_picture_on = false;
}

void floor_game_run_input(uint32_t input, int picture)
{
    snes_run_frame(input);
    g_picture_on = picture != 0;
    floor_draw();
    g_picture_on = false;
}

} // extern "C"
