/*
 * Entries of the game run's later pieces (the save-state browser, the
 * in-game launcher, scripts, dumps) that the game loop calls by name. Until
 * each lands they do nothing: no overlay ever opens.
 */
#ifndef VENDREL_HOST_PENDING_GAME_RUN_PENDING_H
#define VENDREL_HOST_PENDING_GAME_RUN_PENDING_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Save-state browser. */
uint32_t statemenu_filter(uint32_t buttons);
int statemenu_check_open(uint32_t newly_pressed, int requested);
int statemenu_is_open(void);
void statemenu_close(void);
void statemenu_input(uint32_t buttons, double now);
void statemenu_set_thumbnail(const uint32_t *pixels, int width, int height);
void statemenu_set_capture(int (*capture)(uint32_t *pixels, size_t capacity, int *width, int *height));
/* The browser's key handler, and its 512 x 448 picture while open (1). */
void statemenu_key(uint32_t key, int repeat);
int statemenu_picture(const uint32_t **pixels, int *width, int *height);

/* In-game launcher. */
void host_ingame_launcher(int *running);

#ifdef __cplusplus
}
#endif

#endif
