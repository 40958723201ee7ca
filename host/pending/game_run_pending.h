/*
 * Entries of the game run's later pieces (the in-game launcher, scripts,
 * dumps) that the game loop calls by name. Until each lands they do
 * nothing.
 */
#ifndef VENDREL_HOST_PENDING_GAME_RUN_PENDING_H
#define VENDREL_HOST_PENDING_GAME_RUN_PENDING_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* In-game launcher. */
void host_ingame_launcher(int *running);

/* Script runner: 0 running, 1 ended ("script quit"), 2 its wait timed out. */
typedef struct host_wram_poke {
    uint32_t offset;
    const uint8_t *data;
    uint32_t length;
} host_wram_poke;
int script_load(const char *path);
int script_step(uint32_t frame, uint32_t *pad_bits, uint32_t *port_bits);
const host_wram_poke *script_pokes(size_t *count);

/* Frame and state dumps. */
void framedump(const char *folder);
void frame_bmp_dump(const uint32_t *picture, int width, int height, uint32_t frame);

#ifdef __cplusplus
}
#endif

#endif
