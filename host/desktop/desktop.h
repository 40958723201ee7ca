/* The desktop main's own steps around SDL and the game entry. */
#ifndef VENDREL_HOST_DESKTOP_DESKTOP_H
#define VENDREL_HOST_DESKTOP_DESKTOP_H

#include "host/host.h"

#ifdef __cplusplus
extern "C" {
#endif

void desktop_apply_title_switches(const vendrel_desktop_descriptor *descriptor);
/* Clamps the Volume setting to 0..100 and derives the mixer volume. */
void desktop_volume_to_mixer(void);
int desktop_mixer_volume(void);
/* The renderer rows the launcher offers: built once, the row the current
 * renderer setting selects, and the choice of a row into the settings. */
void host_renderer_list_init(void);
int host_renderer_index(void);
void host_renderer_select(int row);
const char *const *host_renderer_labels(int *count);
void desktop_keymap_dump(void);
void desktop_parse_gestures(const vendrel_desktop_descriptor *descriptor);
/* The keybinds.ini the game reads (beside the executable), which the
 * launcher edits too. */
const char *host_keybinds_file(void);
void desktop_publish_rom_path(const char *rom_path);
const char *desktop_rom_path(void);
/* Picture and settings, SDL, key binds, window size, presenter, ROM load
 * and the game entry; returns the process exit code. */
int desktop_start_game(const vendrel_desktop_descriptor *descriptor, const char *program, const char *rom_path,
                       int base_width, int base_height);
/* 1 once the mod plan was committed for this run (activation follows the
 * game entry only then). */
int desktop_mods_committed(void);
/* SDL-backed message boxes and the open-file dialog for the OS layer. */
void desktop_install_sdl_ui(void);
/* A stop signal becomes a quit event for the loop that polls SDL's events
 * next (once a quit event is queued, no other is added). */
void desktop_stop_signal_as_quit(void);
/* The rebuild pipeline's relaunch with the launcher's argument. */
void codegen_relaunch(const char *rom_path);

#ifdef __cplusplus
}
#endif


#ifdef __cplusplus
#include <functional>
/* Runs show (a message box, which waits for its button inside SDL's own
 * event loop) on a thread of its own and waits for its result here, where a
 * stop signal still ends the program. */
int desktop_box_wait(std::function<int()> show);
#endif

#endif
