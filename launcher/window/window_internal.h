// Inside the launcher window library: the calls into parts of the launcher
// that other components provide (pages, binding stores, netplay, pickers).
#ifndef VENDREL_LAUNCHER_WINDOW_WINDOW_INTERNAL_H
#define VENDREL_LAUNCHER_WINDOW_WINDOW_INTERNAL_H

#include "launcher/dialogs/dialogs.h"
#include "launcher/netplay/launch_handoff.h"
#include "launcher/netplay/moderation.h"
#include "launcher/window/window.h"

#ifdef __cplusplus
extern "C" {
#endif

void binds_load(launcher_model *model, const char *config_path, const char *bindings_path);
void binds_save(launcher_model *model, const gamepad_info *pads, int count);
void binds_snes_assign_pads(launcher_model *model, const gamepad_info *pads, int count);
void binds_psx_assign_pads(launcher_model *model, const gamepad_info *pads, int count);
int binding_capture_event(launcher_model *model, const SDL_Event *event);
int binding_capture_key_hook(launcher_model *model, const SDL_Event *event);
void binding_capture_reset_text(void);
void binding_capture_end_frame(int frame);
void launcher_window_draw(launcher_model *model, const launcher_theme *theme, int width, int height);
void setup_wizard_draw(launcher_model *model, const launcher_theme *theme, int width, int height);
void memcard_manager_draw(launcher_model *model, const launcher_theme *theme);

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
#ifdef __cplusplus
}
#endif
