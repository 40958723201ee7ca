// Inside the launcher window library: the calls into parts of the launcher
// that other components provide (pages, binding stores, netplay, pickers).
#ifndef VENDREL_LAUNCHER_WINDOW_WINDOW_INTERNAL_H
#define VENDREL_LAUNCHER_WINDOW_WINDOW_INTERNAL_H

#include "launcher/window/window.h"

#ifdef __cplusplus
extern "C" {
#endif

int picker_selftest(void);
int netplay_launch_handoff(launcher_settings *settings, const launcher_host_config *host, const char *initial_rom,
                           char *rom_out, size_t rom_out_size, int *pending_action);
void binds_load(launcher_model *model, const char *config_path, const char *bindings_path);
void binds_save(launcher_model *model, const gamepad_info *pads, int count);
void binds_snes_assign_pads(launcher_model *model, const gamepad_info *pads, int count);
void binds_psx_assign_pads(launcher_model *model, const gamepad_info *pads, int count);
int binding_capture_event(launcher_model *model, const SDL_Event *event);
int binding_capture_key_hook(launcher_model *model, const SDL_Event *event);
void binding_capture_reset_text(void);
void launcher_window_draw(launcher_model *model, const launcher_theme *theme, int width, int height);
void setup_wizard_draw(launcher_model *model, const launcher_theme *theme, int width, int height);
void memcard_manager_draw(launcher_model *model, const launcher_theme *theme);
void moderation_load(const char *folder);

/* The item dump's Dear ImGui hooks (imgui_test_hooks.cpp forwards to them). */
void item_dump_install(void);

#ifdef __cplusplus
}
#endif

#endif

#ifdef __cplusplus
extern "C" {
#endif
/* The mods page's selected feature (an index into the provider's list). */
int model_mods_selected_feature(const launcher_model *model);
void model_set_mods_selected_feature(launcher_model *model, int index);
/* The netplay page starts its lobby client again when this is cleared. */
void model_clear_lobby_started(launcher_model *model);
#ifdef __cplusplus
}
#endif
