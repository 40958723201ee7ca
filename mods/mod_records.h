// The mod runtime's in-memory records: what a manifest declares, what the
// user chose, and what plan resolution produces, plus the lookups, rules and
// feature switches that every part of the runtime shares.
//
// Plain value records over standard-library containers: each one copies and
// moves, owns what it holds, and default construction gives its defaults.
// Maps are ordered by byte-wise key comparison (std::string's operator<).
#ifndef VENDREL_MODS_MOD_RECORDS_H
#define VENDREL_MODS_MOD_RECORDS_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct mod_target {
    std::string game_id;
    std::string rom_sha256;
};

struct mod_feature {
    std::string id;
    std::string name;
    std::string description;
    std::string group = "General";
    bool default_enabled = false;
    bool experimental = false;
    bool presentation_only = false;
    std::vector<std::string> plugins;  // from [[plugin]] sections
    std::vector<std::string> requires_refs; // `requires`: "package/feature" references
};

struct mod_choice {
    std::string value;
    std::string label;
};

enum mod_option_type : int32_t {
    MOD_OPTION_BOOLEAN = 0,
    MOD_OPTION_CHOICE = 1,
    MOD_OPTION_INTEGER = 2,
};

struct mod_option {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group;
    int32_t type = MOD_OPTION_BOOLEAN;
    std::string default_value = "false"; // the manifest key `default`
    int64_t min = 0;
    int64_t max = 1;
    int64_t step = 1;
    std::vector<mod_choice> choices;
};

struct mod_resource {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string format;   // "directory" or "folder" make it a folder resource
    std::string identity; // "snes.msu1.pack" marks the MSU-1 pack
    std::string normalized_sha1;
    std::string normalized_sha256;
    std::string shared_key;
    std::string file_patterns;
    std::string file_description;
    int64_t size = 0; // 0: no size check
    bool required = true;
    std::string sha256;
};

struct mod_boot_poke {
    uint32_t address = 0; // 24-bit bus address
    uint8_t value = 0;
};

struct mod_selector_wram {
    bool present = false;
    uint32_t address = 0; // offset into the 128 KiB work RAM
    uint8_t value = 0;
};

struct mod_variant {
    std::string feature;
    std::string id;
    std::string display_name;
    std::string module;
    std::string save_namespace;
    std::string selector_group;
    int64_t selector_order = 0;
    mod_selector_wram selector_wram;
    std::string source_rom; // id of one of the feature's resources
    std::string patch;      // id of one of the feature's patches
    std::vector<mod_boot_poke> boot_pokes;
    uint32_t boot_entry = 0;
};

struct mod_patch {
    std::string feature;
    std::string id;
    std::string file;
    std::string target_sha256;
};

// One installed version of a package.
struct mod_package {
    bool engine_owned = false;
    int32_t format_version = 0;
    std::string id;
    std::string version; // equal to the name of its folder
    std::string name;
    std::string author;
    std::string description;
    std::string license;
    std::filesystem::path folder; // the version folder it was read from
    std::vector<mod_target> targets;
    std::vector<mod_feature> features;
    std::vector<mod_option> options;
    std::vector<mod_resource> resources;
    std::vector<mod_variant> variants;
    std::vector<mod_patch> patches;
};

struct mod_feature_state {
    bool enabled = false;
    // Set once the user, a switching rule or state.toml decided the feature;
    // until then `enabled` follows the manifest's default_enabled.
    bool explicit_choice = false;
    std::map<std::string, std::string> values;         // option id -> value
    std::map<std::string, std::string> resource_paths; // resource id -> path
};

struct mod_package_state {
    std::string version; // selected version; empty until first needed
    std::map<std::string, mod_feature_state> features;
};

struct mod_diagnostic {
    std::string package_id;
    std::string feature_id;
    std::string related_package_id;
    std::string related_feature_id;
    std::string code;
    std::string message;
};

typedef void (*mod_plugin_activate_fn)(void);

struct mod_plugin_binding {
    std::string plugin_id;
    std::string package_id;
    std::string feature_id;
    mod_plugin_activate_fn activate = nullptr; // null counts as absent
};

struct mod_plan {
    bool ok = true;
    std::vector<mod_diagnostic> diagnostics;
    std::vector<mod_plugin_binding> bindings;
};

using mod_version_map = std::map<std::string, mod_package>;
using mod_package_catalog = std::map<std::string, mod_version_map>;

// The mod runtime's state. The process-wide singleton and its C interface are
// built on this record; every operation below takes it explicitly so tests can
// run on a private instance.
struct mod_runtime {
    std::filesystem::path mods_root;
    std::string target_id;       // the title's mods catalogue target id
    std::string expected_sha256; // stock ROM digest, 64 lowercase hex digits
    mod_package_catalog installed;
    std::map<std::string, mod_package_state> package_states;
    std::map<std::string, std::string> shared_resource_paths;
    mod_plan current_plan;
    mod_plan committed_plan;
    std::string last_error;
    bool available = false;
};

// ---- Lookups --------------------------------------------------------------

const mod_feature *mod_package_find_feature(const mod_package &package, const std::string &feature_id);
const mod_option *mod_package_find_option(const mod_package &package, const std::string &feature_id,
                                          const std::string &option_id);
const mod_resource *mod_package_find_resource(const mod_package &package, const std::string &feature_id,
                                              const std::string &resource_id);

// The active installed version of a package id: the selected version when it
// is installed, else the greatest version text in byte order.
const mod_package *mod_active_package(const mod_runtime &runtime, const std::string &package_id);

std::vector<const mod_package *> mod_list_packages(const mod_runtime &runtime);

struct mod_feature_ref {
    const mod_package *package = nullptr;
    const mod_feature *feature = nullptr;
};

std::vector<mod_feature_ref> mod_list_features(const mod_runtime &runtime);

// "package/feature" (split at the first "/"; without one, the whole text is
// both ids). Unresolved references leave both pointers null.
mod_feature_ref mod_resolve_feature_ref(const mod_runtime &runtime, const std::string &reference);

// Created when missing; an empty selected version becomes the package's own.
mod_package_state &mod_package_state_get(mod_runtime &runtime, const mod_package &package);

// ---- Shared rules ---------------------------------------------------------

// 1 to 96 bytes of a-z, 0-9, '.', '_', '-', neither starting nor ending in '.'.
bool mod_is_valid_id(const std::string &text);
// Exactly 64 characters of 0-9 and a-f.
bool mod_is_sha256_hex(const std::string &text);
// A version names a folder: 1 to 64 bytes of 0-9, A-Z, a-z, '.', '_', '+',
// '-', not starting with '.' (so never "." or "..").
bool mod_is_safe_version(const std::string &text);
// Checks a value against the option's type; on failure `message` (when
// given) receives the option's label and the reason.
bool mod_validate_option_value(const mod_option &option, const std::string &value, std::string *message);
// "directory" and "folder" (exactly) are folder resources; the rest are files.
bool mod_resource_is_directory(const mod_resource &resource);

// ---- Feature switching ----------------------------------------------------

bool mod_feature_enabled(mod_runtime &runtime, const mod_package &package, const mod_feature &feature);
// Turns the feature on with its requirements and its plugin rivals off.
// Callers pass depth 0.
void mod_enable_feature(mod_runtime &runtime, const mod_package &package, const mod_feature &feature,
                        int depth = 0);
void mod_disable_feature(mod_runtime &runtime, const mod_package &package, const mod_feature &feature);
void mod_disable_plugin_rivals(mod_runtime &runtime, const mod_package &package, const mod_feature &feature);
// Repeats passes until every enabled feature's requirements are on.
void mod_disable_unmet_dependents(mod_runtime &runtime);
std::string mod_option_value(mod_runtime &runtime, const mod_package &package, const mod_feature &feature,
                             const mod_option &option);

#endif
