// The mod runtime above its records: resources and the stock-ROM identity,
// resource checks and plan resolution, applying a committed plan (coverage
// input, the MSU-1 pack, hook lists, variants), and the process-wide runtime
// with its initialisation, commit and error convention.
#ifndef VENDREL_MODS_MOD_RUNTIME_H
#define VENDREL_MODS_MOD_RUNTIME_H

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_records.h"
#include "mods/mod_runtime_c.h"

// ---- Resources and the stock-ROM identity ---------------------------------

// The path chosen for a resource of `feature`: its own, or the one shared by
// every resource with the same shared key. Empty when nothing is chosen.
std::string mod_resource_path(mod_runtime &runtime, const mod_package &package, const mod_feature &feature,
                              const mod_resource &resource);

// SHA-256 of a ROM file's game data (a copier header in front of whole
// 32 KiB banks is not game data) as 64 lowercase hex digits.
bool mod_rom_file_sha256(const std::string &path, std::string &hex, std::string *error);

// ---- Checks and resolution --------------------------------------------------

// The status of the path chosen for a resource; `status` receives exactly
// one text. True when the path is acceptable.
bool mod_resource_status(const mod_resource &resource, const std::string &path, std::string *status);

// The ROM catalogue the host handed over: pointer, count and a generation
// that changes with every handover.
struct mod_rom_catalog {
    const rom_catalog_entry *entries = nullptr;
    int32_t count = 0;
    uint32_t generation = 0;
};
const mod_rom_catalog &mod_rom_catalog_get();

// One ROM file's identity, kept while its size and last-write time hold.
struct mod_rom_check_entry {
    uint64_t size = 0;
    int64_t mtime = 0;
    std::string sha256;
    std::string expected; // the digest the cached message was made for
    std::string message;
    uint32_t generation = 0;
};
std::map<std::string, mod_rom_check_entry> &mod_rom_check_cache();
// How many times a ROM file has been read to check its identity.
uint64_t mod_rom_check_reads();
snes_mod_rom_identify_fn &mod_rom_identifier();

// Plugin id -> activation callback, filled by the game code a rebuilt
// executable links; a null callback counts as absent.
std::map<std::string, mod_plugin_activate_fn> &trusted_plugin_registry();
void trusted_plugin_register(const std::string &plugin_id, mod_plugin_activate_fn activate);

// Active packages the launcher lists: the engine-owned one only while the
// coverage mod is exposed or capture is on.
std::vector<const mod_package *> mod_list_visible_packages(mod_runtime &runtime);

mod_plan mod_resolve_plan(mod_runtime &runtime);

// ---- Applying a committed plan ----------------------------------------------

// Hands the engine-owned feature to coverage capture and exports the first
// enabled MSU-1 pack as VENDREL_MSU1 (removing the variable otherwise).
bool mod_apply_enabled_features(mod_runtime &runtime, std::string *error);

struct mod_frame_tick_hook {
    snes_mod_frame_tick_fn fn = nullptr;
    void *user = nullptr;
};
struct mod_apu_write_filter {
    snes_mod_apu_filter_fn fn = nullptr;
    void *user = nullptr;
};
std::vector<mod_plugin_activate_fn> &mod_activation_hooks();
std::vector<mod_frame_tick_hook> &mod_frame_tick_hooks();
std::vector<mod_apu_write_filter> &mod_apu_write_filters();

// The variant registry: 32 fixed entries for the game side.
constexpr int kVariantRegistrySize = 32;
struct variant_record {
    char name[64];
    char display_name[64];
    char module[64];
    char save_namespace[64];
    char selector_group[64];
    int32_t selector_order;
    uint32_t selector_wram_present;
    uint32_t selector_wram_address;
    uint8_t selector_wram_value;
    char package_id[64];
    char feature_id[64];
    char source_rom[64];
    uint8_t source_rom_sha256[32];
    uint32_t source_rom_sha256_present;
    char patch_file[1024];
    uint8_t patch_target_sha256[32];
    uint32_t patch_target_sha256_present;
    struct {
        uint32_t address;
        uint8_t value;
    } boot_pokes[8];
    int32_t boot_poke_count;
    uint32_t boot_entry;
    uint32_t builtin;
    char status[160];
};
struct variant_registry {
    variant_record entries[kVariantRegistrySize];
    int count;
    int selected; // -1: none
};
variant_registry &variant_registry_get();
variant_record *variant_registry_add(const char *name);
void variant_registry_compact();
variant_record *variant_register_package(const variant_record &filled);
void mod_register_variants(const mod_runtime &runtime);

// ---- The process-wide runtime -----------------------------------------------

mod_runtime &mod_runtime_get();
bool mod_runtime_initialize(const std::filesystem::path &root, const std::string &target_id,
                            const std::string &sha256, std::string *error);
bool mod_runtime_commit(const std::string &rom_path, std::string *error);
// The runtime's provider table (a constant; callers may copy it).
const mod_provider &mod_runtime_provider_table();
// Prints "mods: <entry> failed: <message>" and sets the last error.
void mod_report_error(const char *entry, const char *message);

// Runs body under the error convention: any exception is reported with the
// entry's name and the failure value is returned.
template <typename Result, typename Body>
Result mod_guard(const char *entry, Result failure, Body &&body) {
    try {
        return body();
    } catch (const std::exception &e) {
        mod_report_error(entry, e.what());
    } catch (...) {
        mod_report_error(entry, "unknown exception");
    }
    return failure;
}

#endif
