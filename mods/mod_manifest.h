// manifest.toml: reading one package manifest into a mod_package and
// validating it as a whole; the first problem ends the parse with one message.
#ifndef VENDREL_MODS_MOD_MANIFEST_H
#define VENDREL_MODS_MOD_MANIFEST_H

#include <filesystem>
#include <string>

#include "mods/mod_records.h"

// shown_as names the file in messages when path is not the name the player
// knows (a manifest unpacked from an archive into a passing folder).
bool mod_parse_manifest(const std::filesystem::path &path, mod_package &package, std::string *error,
                        const std::string &shown_as = {});

// The same reader over manifest text already in memory.
bool mod_parse_manifest_text(const std::string &text, mod_package &package, std::string *error);

// Attaches a collected [[plugin]] section (feature and plugin id) to its
// feature; both texts are cleared on success.
bool manifest_attach_plugin(std::string &feature_id, std::string &plugin_id, mod_package &package,
                            std::string *error);

// Reads a string value into `field`; false when the value is not a string.
bool manifest_assign_string(const std::string &value, std::string &field);

// The display label of a requires reference (package name, "name (feature)"
// or the feature name; the reference itself when unresolved).
std::string mod_feature_ref_label(const mod_runtime &runtime, const std::string &reference);

#endif
