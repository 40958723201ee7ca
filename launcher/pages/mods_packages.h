/*
 * The mods page's frame and its Installed packages tab, the dashboard's
 * Quick Mods list and the ROM PATCH section.
 *
 * Main thread only, inside a Dear ImGui frame. The pages keep no state of
 * their own beyond the model's mods fields; packages and features are
 * fetched from the model's provider table every frame, and every change goes
 * to the provider (or to a model operation) at the moment of the click.
 */
#ifndef VENDREL_LAUNCHER_PAGES_MODS_PACKAGES_H
#define VENDREL_LAUNCHER_PAGES_MODS_PACKAGES_H

#include "launcher/pages/mods.h"
#include "launcher/pages/pages.h"

#ifdef __cplusplus

/* The Installed packages tab; nothing while a launcher job runs. */
void mods_packages_tab_draw(launcher_model *model, const launcher_theme *theme);
/* The ROM PATCH section; nothing unless the host offers ROM patching. */
void rom_patch_section_draw(launcher_model *model, const launcher_theme *theme);

/* Whether the packages list shows the package: a package whose features are
 * all engine-owned is hidden while the provider locks those features. */
bool mod_package_visible(const mod_provider *provider, const mod_package_info *package);
/* Whether the search text (ASCII case ignored) occurs in the package's name,
 * id, author and description joined by blanks; an empty search matches. */
bool mod_package_matches(const char *search, const mod_package_info *package);
/* Whether the provider offers the feature operations the Features tab needs. */
bool mod_provider_has_features(const mod_provider *provider);

/* The ROM patch picker's completion (a null path is a cancelled picker). */
void rom_patch_file_picked(launcher_model *model, const char *path);

#endif

#endif
