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

#ifdef __cplusplus
}
#endif

#endif
