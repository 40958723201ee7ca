// The Transfer Pak: the dashboard's pak section and the panel of one
// player's pak with its Game Boy cartridge and battery save.
#ifndef VENDREL_LAUNCHER_PAGES_TRANSFER_PAK_H
#define VENDREL_LAUNCHER_PAGES_TRANSFER_PAK_H

#include "launcher/window/window.h"

#ifdef __cplusplus
extern "C" {
#endif

int section_tpak_visible(const launcher_model *model);
void section_tpak_draw(launcher_model *model, const launcher_theme *theme);
/* The panel of one player's Transfer Pak. */
void tpak_cartridge_draw(launcher_model *model, const launcher_theme *theme, int player);
/* The pickers' completions: a null path (cancelled) changes nothing. */
void tpak_cartridge_picked(launcher_model *model, int player, const char *path);
void tpak_save_picked(launcher_model *model, int player, const char *path);
/* The probe's record of a player's cartridge (zeros when none was identified). */
launcher_tpak_info tpak_info_of(const launcher_model *model, int player);

#ifdef __cplusplus
}
#endif

#endif
