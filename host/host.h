/*
 * The game host's chief header: the title descriptor through which one
 * title describes itself, and the desktop main that runs the process.
 */
#ifndef VENDREL_HOST_HOST_H
#define VENDREL_HOST_HOST_H

#include "core/snes.h"
#include "host/rom/rom.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct launcher_host_config;
struct mod_provider;
struct video_viewport;

typedef struct vendrel_frame_stats {
    uint32_t frame;
    double run_seconds;
    double frame_seconds;
    int32_t audio_rate;
} vendrel_frame_stats;

typedef struct vendrel_desktop_descriptor {
    const char *display_name;
    const char *title;
    const char *launcher_title;
    const char *region_label;
    const char *rom_file_hint;
    const char *rom_sha256;
    const char *rom_crc32;
    const char *mods_target_id;
    const char *version;
    const char *env_prefix;
    const char *battery_save_path;
    const char *default_config_text;
    const game_info *game_info;
    int32_t player_count;
    int32_t launcher_flags[2];
    double frame_rate;
    int32_t base_width, base_height;
    int32_t widescreen_allowed;
    int32_t alternate_key_map;
    int32_t aspect_choice;
    int32_t shader_support;
    void *(*spc_player_factory)(void);
    const struct mod_provider *(*mods_provider_factory)(void);
    const void *(*hd_capture)(void);
    void (*post_config)(void);
    void (*rom_loaded)(const uint8_t *bytes, size_t size);
    uint8_t *(*rom_replace)(const uint8_t *bytes, size_t size, size_t *new_size);
    void (*after_state_load)(void);
    void (*pre_frame)(void);
    void (*frame_stats)(const vendrel_frame_stats *stats);
    int (*pacing)(void);
    void (*picture_size)(int drawable_w, int drawable_h, int *width, int *height);
    void (*frame_done)(uint32_t frame);
    void (*picture_done)(const uint32_t *frame_buffer, uint32_t frame);
    int (*frame_convert)(uint32_t *target, int target_pitch, const uint32_t *frame_buffer, int width, int height,
                         double blend);
    double (*rate_query)(double display_rate);
    int (*window_width)(int base_width);
    int (*window_height)(void);
    /* Called by the OpenGL presenter in every present with the frame and
     * drawable sizes; it may move or resize the viewport. */
    void (*overlay)(int frame_w, int frame_h, int drawable_w, int drawable_h, struct video_viewport *vp);
    const char *const *aspect_table; /* the launcher's aspect choices */
    int32_t aspect_count;
    const char *aspect_label;
    const char *aspect_help;
    const char *const *accepted_roms; /* SHA-1 texts of dumps the launcher accepts */
    int32_t accepted_rom_count;
    int32_t rewind_support;
    int32_t in_game_launcher;
    void (*launcher_profile)(struct launcher_host_config *config);
    void *reserved_hooks[2];
    void (*shutdown)(void);
    const rom_catalog_entry *rom_catalog;
    int32_t rom_catalog_count;
    const char *rom_note;
    void (*picture_hook3)(const uint32_t *frame_buffer, uint32_t frame);
} vendrel_desktop_descriptor;

/* This title's descriptor. */
extern const vendrel_desktop_descriptor vendrel_title_descriptor;

int host_process_entry(int argc, char **argv);
int vendrel_desktop_main(const vendrel_desktop_descriptor *descriptor, int argc, char **argv);

/* The descriptor the host runs with (null before the desktop main stores it). */
const vendrel_desktop_descriptor *host_descriptor(void);
void host_set_descriptor(const vendrel_desktop_descriptor *descriptor);
/* 1 when the descriptor's SHA-256 (64 hex digits) and CRC-32 (8) parse. */
int host_parse_rom_identity(uint8_t sha256[32], uint32_t *crc32);

#ifdef __cplusplus
}
#endif

#endif
