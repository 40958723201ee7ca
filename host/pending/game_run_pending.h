/*
 * Entries of the game run's later pieces that the game loop calls by name.
 * Until each lands it does nothing. (None are pending now.)
 */
#ifndef VENDREL_HOST_PENDING_GAME_RUN_PENDING_H
#define VENDREL_HOST_PENDING_GAME_RUN_PENDING_H

#include <stddef.h>
#include <stdint.h>

#endif
