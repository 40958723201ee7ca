/*
 * A stand-in for generated game code: the core pointers, a small table of
 * "translated" bodies and a game_info whose frame function a test can steer.
 * Tests and tools link it where a rebuilt game would link its generated C.
 */
#include "tests/stand_in/game_stand_in.h"

#include "core/machine/state.h"

snes_machine *g_snes;
ppu_state *g_ppu;
dma_state *g_dma;
snes_cpu_regs *g_cpu = &stand_in_cpu;
uint8_t *g_sram;
int32_t g_sram_size;
const uint8_t *g_rom_fallback;

snes_cpu_regs stand_in_cpu;
int stand_in_frames_run;
int stand_in_body_calls[4];
void (*stand_in_frame_body)(void);

static void stand_in_run_frame(void)
{
    stand_in_frames_run++;
    stand_in_cpu.master_cycles += 357368u;
    if (stand_in_frame_body)
        stand_in_frame_body();
}

static int body_m0x0(snes_cpu_regs *cpu) { (void)cpu; stand_in_body_calls[0]++; return 10; }
static int body_m0x1(snes_cpu_regs *cpu) { (void)cpu; stand_in_body_calls[1]++; return 11; }
static int body_m1x0(snes_cpu_regs *cpu) { (void)cpu; stand_in_body_calls[2]++; return 12; }
static int body_m1x1(snes_cpu_regs *cpu) { (void)cpu; stand_in_body_calls[3]++; return 13; }

const aot_entry stand_in_table[] = {
    {0x008000u, {body_m0x0, body_m0x1, body_m1x0, body_m1x1}, 0},
    {0x7E2000u, {body_m0x0, body_m0x1, body_m1x0, body_m1x1}, 0},
    {0x808123u, {body_m0x0, body_m0x1, body_m1x0, body_m1x1}, 2},
    {0x809000u, {body_m0x0, 0, 0, body_m1x1}, 0},
    {AOT_SENTINEL_PC, {0, 0, 0, 0}, 0},
};
const uint32_t stand_in_table_count = 4;

game_info stand_in_game = {
    "stand-in", 0, stand_in_run_frame, 0, 0, "save", 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

uintptr_t SnesInit(const uint8_t *rom, size_t size)
{
    (void)rom;
    (void)size;
    g_cpu = &stand_in_cpu;
    stand_in_cpu.ram = g_ram;
    aot_install_table(stand_in_table, stand_in_table_count);
    snes_link_apu();
    return 1;
}
