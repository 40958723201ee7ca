/*
 * Machine reset and the machine's save-state block: power-on values, the
 * 24-byte CPU-side block, `snes_machine_serialize` with its fixed block
 * order, and a loader that checks a whole block on a scratch copy of the
 * machine before the live one changes.
 */
#ifndef VENDREL_CORE_MACHINE_STATE_H
#define VENDREL_CORE_MACHINE_STATE_H

#include <stddef.h>
#include <stdint.h>

#include "base/stream/stream.h"
#include "core/machine/machine.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SNES_CPU_SIDE_SIZE 24u
/* Bytes of the machine block from the timing block to the end. */
#define SNES_MACHINE_TAIL_SIZE (96u + 131072u + 4u + 7u + 58u + 1u)

/* The title's SPC player: an object that begins with its table of
 * operations, the third of which resets it. */
typedef struct snes_spc_player snes_spc_player;
typedef struct snes_spc_player_ops {
    void (*reserved[2])(void);
    void (*reset)(snes_spc_player *player, int32_t arg);
} snes_spc_player_ops;
struct snes_spc_player {
    const snes_spc_player_ops *ops;
};
/* The player every console reset resets too (with -1); null for none. */
void snes_set_spc_player(snes_spc_player *player);
/* Runs the player's reset when it has one. */
void snes_spc_player_reset(snes_spc_player *player, int32_t arg);

/* Console reset; bit 0 of flags keeps battery SRAM. Acts on g_snes, all of
 * it under the emulation lock, since the audio thread mixes from the state
 * it puts back. */
void snes_reset(uint32_t flags);
void snes_machine_reset(snes_machine *m, int clear_wram);
/* Links the APU host to the machine (clock, frame count, port access cycle,
 * budget slot); the machine reset does it, and a frame refuses to run
 * without it. */
void snes_link_apu(void);

void snes_cpu_side_state_init(uint8_t *block);
void snes_cpu_side_state_serialize(uint8_t *block, state_stream *stream);

/* Saves or loads the whole machine in the fixed block order for the current
 * format version. Returns 0, or -1 when a loaded block was refused
 * (snes_machine_serialize_error says why; blocks before it are loaded). On a
 * stream that reads from memory the DMA, timing and WRAM-port values are
 * checked even when the stream copies nothing, so a validation pass over a
 * scratch machine refuses them too. */
/* A loading stream over a state image that copies nothing: it checks that
 * every transfer fits and looks into the blocks whose fields bound later
 * indexing (the S-DSP's per-clock block). */
void state_stream_validate_init(state_stream_memory_driver *d, const uint8_t *buffer, uint64_t capacity,
                                uint64_t position);

int snes_machine_serialize(snes_machine *m, state_stream *stream);
const char *snes_machine_serialize_error(void);

/* Loads a machine block of format version 10 or 11 (0 means 11) from memory.
 * The block is first validated (layout, then a full load into a scratch copy
 * of the machine with every index and bound checked); only then is the live
 * machine loaded. Returns null on success, else the reason, and the machine
 * is then exactly as it was. With `consumed` null the block must fill the
 * data exactly; otherwise the bytes used are stored there. */
const char *snes_machine_load(snes_machine *m, const uint8_t *data, size_t size, uint32_t version,
                              size_t *consumed);

/* The same, with one more check before the live load: check_rest gets the
 * machine as the block would leave it (a scratch copy; its coprocessors'
 * clocks are those of the state) and the bytes behind the machine block
 * (with `consumed` set), and refuses them by returning a reason; the machine
 * is then unchanged too. */
typedef const char *(*snes_state_rest_check)(const snes_machine *loaded, const uint8_t *rest, size_t rest_size,
                                             void *user);
const char *snes_machine_load_checked(snes_machine *m, const uint8_t *data, size_t size, uint32_t version,
                                      size_t *consumed, snes_state_rest_check check_rest, void *user);

/* The beam clock is not in the state: after a load it restarts at the CPU's
 * master clock, so the beam does not step through the time between. */
void snes_machine_sync_clock(snes_machine *m);

#ifdef __cplusplus
}
#endif

#endif
