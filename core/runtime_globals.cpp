// Process-wide records shared with generated code.
#include "core/snes.h"

extern "C" {
uint8_t g_ram[SNES_WRAM_SIZE];
}
