/*
 * The mods page: the Features tab with its visibility, search and
 * order rules, the feature switch, "Disable all", the file picking of a
 * feature's resources, the shared install picker, and the option row with
 * its editors.
 *
 * Main thread only, inside a Dear ImGui frame (the rules and the switch also
 * outside one). Every change goes straight to the model's mod provider; the
 * selection is committed only at PLAY.
 */
#ifndef VENDREL_LAUNCHER_PAGES_MODS_H
#define VENDREL_LAUNCHER_PAGES_MODS_H

#include "launcher/model/model.h"
#include "launcher/window/window.h"
#include "mods/mod_provider.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <functional>
#include <string>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Visibility, search and order ---- */

int mod_feature_locked(const mod_provider *provider, const mod_feature_info *feature);
int mod_feature_visible(const mod_provider *provider, const mod_feature_info *feature);
int mod_visible_feature_count(const mod_provider *provider);
int mod_feature_matches(const char *search, const mod_feature_info *feature);
/* Whether a sorts before b: group, name, package id, feature id. */
int mod_feature_order(const mod_feature_info *a, const mod_feature_info *b);
/* The ASCII-lower-cased search text as one substring of the lower-cased
 * haystack; an empty search matches everything. */
int mod_text_matches(const char *search, const char *haystack);

/* ---- Switches ---- */

void mod_feature_toggle(launcher_model *model, const mod_feature_info *feature, int enable);
int mods_disable_all(launcher_model *model);
/* The BIOS verification again when the console needs a BIOS and the host
 * verifies BIOS files. */
void mods_bios_recheck(launcher_model *model);

/* ---- Install ---- */

/* The install picker's extension and file-type label: the provider's, or
 * the disc console's when it leaves them empty. */
const char *mods_package_extension(const mod_provider *provider);
const char *mods_package_label(const mod_provider *provider);
/* The "Install <extension>" button's label. */
void mods_install_button_label(const mod_provider *provider, char *out, size_t size);
/* Opens the install picker; its completion installs the chosen package and
 * sets the status text. */
void mods_install_pick(launcher_model *model);
/* The install picker's completion: the chosen path, or null. */
void feature_package_install_picked(launcher_model *model, const char *path);

/* ---- The tab and its detail pane ---- */

void mods_features_tab_draw(launcher_model *model, const launcher_theme *theme);
void mod_feature_diagnostics_draw(launcher_model *model, const launcher_theme *theme,
                                  const mod_feature_info *feature);
void mod_author_line(const char *author, const mod_author_link *links, int link_count,
                     const launcher_theme *theme);
int mod_resource_is_folder(const mod_resource_info *resource);

/* ---- Option row and editors ---- */

void mod_option_row_draw(launcher_model *model, const mod_feature_info *feature, const mod_option_info *option);
/* The label, placed beside or above the editor; returns the editor width. */
float mod_option_label(const char *label);
int mod_option_integer_edit(const mod_option_info *option, char *value, size_t size, int audio_buffer_case);
int mod_option_text_edit(const mod_option_info *option, char *value, size_t size);
/* A choice option's combo: the choices' labels, the preview the label of the
 * choice value holds (value itself when none does); 1 when a choice was
 * picked, value then holding it. */
int mod_option_choice_edit(const mod_option_info *option, const mod_choice_info *choices, int count, char *value,
                           size_t size);
int mod_option_binding_edit(const mod_option_info *option, char *value, size_t size);
/* The decimal slider's format for a display divisor: "%.Nf", N the times
 * the divisor is divided by 10 until it is at most 1. */
void mod_option_slider_format(int64_t divisor, char *out, size_t size);
/* The display text of one binding code. */
void mod_binding_text(const char *code, char *out, size_t size);
/* The number an integer option holds: value parsed (unparsable: min),
 * clamped to min..max. */
int64_t mod_option_integer_current(const mod_option_info *option);
/* The number stored for an edited one: clamped to min..max and snapped down
 * to the step grid counted from min. */
int64_t mod_option_integer_commit(const mod_option_info *option, int64_t number);
/* The value a binding editor writes for three slot codes: trailing "none"
 * slots dropped, slot 0 always kept. */
void mod_binding_join(const char slots[3][32], char *out, size_t size);

#ifdef __cplusplus
}

/* The file picking of one resource; the chained completion receives the
 * chosen path (null when cancelled) and whether it was stored. */
using mod_resource_chain = std::function<void(const char *path, bool stored)>;
void mod_resource_pick(launcher_model *model, const char *package_id, const char *feature_id,
                       const mod_resource_info *resource, mod_resource_chain chained);
/* Asks for the first required resource without a path from first_index on,
 * one picker at a time, chained. */
void mod_resources_resolve(launcher_model *model, const char *package_id, const char *feature_id, int first_index);
#endif

#endif
