// Resource checks (with the ROM identity cache), the trusted plugin
// registry, the packages the launcher lists, and plan resolution: every
// enabled feature tested against the stock ROM, its requirements, its
// resources and the plugins this executable provides.
#include "mods/mod_runtime.h"

#include "core/runtime/links.h"
#include "mods/mod_install.h"
#include "mods/mod_manifest.h"

namespace fs = std::filesystem;

namespace {

// A ROM resource larger than this is refused without reading it.
constexpr uint64_t kRomCheckMaxBytes = 67108864;
constexpr const char *kMsu1PackIdentity = "snes.msu1.pack";

// Holds the pointer it was handed, not a copy of the entries, so the array must outlive its use
// here.
mod_rom_catalog g_catalog;
// Goes up before each hash attempt and each identifier call, so failed attempts count as well. It
// shows whether the cache spared a read.
uint64_t g_rom_reads;

// Sets the text and passes the result through, which lets each check end in one return statement.
// A null status asks for the verdict only.
bool say(std::string *status, const char *text, bool result) {
    if (status)
        *status = text;
    return result;
}

// Tests a file against the expected SHA-256 and explains a mismatch. The digest is cached by path
// and the explanation beside it, since the page and the plan ask repeatedly and hashing reads the
// whole file.
bool rom_identity_status(const mod_resource &resource, const std::string &path, std::string *status) {
    const fs::path file = mod_extended_path(fs::path(path));
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    // The limit itself is allowed: 67108864 bytes pass and 67108865 are refused. Testing the size
    // first keeps a huge file from being loaded into memory.
    if (ec || size > kRomCheckMaxBytes)
        return say(status, "ROM size is invalid", false);
    const fs::file_time_type written = fs::last_write_time(file, ec);
    if (ec)
        return say(status, "Cannot read ROM", false);
    const int64_t mtime = static_cast<int64_t>(written.time_since_epoch().count());

    mod_rom_check_entry &entry = mod_rom_check_cache()[path];
    // A new path gets an empty entry from the map, and its empty digest forces the first read.
    // Later a change in size or write time does so; contents changed with both left equal would
    // not be noticed.
    if (entry.sha256.empty() || entry.size != size || entry.mtime != mtime) {
        std::string digest;
        ++g_rom_reads;
        // Clearing the digest makes the next call try again, even if the file's size and time
        // match what the entry holds.
        if (!mod_rom_file_sha256(path, digest, nullptr)) {
            entry.sha256.clear();
            return say(status, "Cannot read ROM", false);
        }
        // A message made for other contents does not describe these.
        if (digest != entry.sha256)
            entry.message.clear();
        entry.size = size;
        entry.mtime = mtime;
        entry.sha256 = digest;
    }
    // The digest leaves out a copier header, so a headered dump and a bare one of the same ROM
    // both match.
    if (entry.sha256 == resource.normalized_sha256)
        return say(status, "ROM verified", true);
    if (!status)
        return false;
    // The explanation depends on the contents, the expected digest and the catalogue, so a change
    // in any of them makes a new one. Two resources that share a path but expect different digests
    // therefore replace each other's message.
    if (entry.message.empty() || entry.expected != resource.normalized_sha256 ||
        entry.generation != g_catalog.generation) {
        std::string message = "Wrong ROM: select the original supported version";
        // The identifier is optional. Its text replaces the general message only if the verdict is
        // non-zero and the buffer is not empty.
        if (snes_mod_rom_identify_fn identify = mod_rom_identifier()) {
            char text[256] = "";
            ++g_rom_reads;
            int32_t verdict = identify(path.c_str(), g_catalog.entries, g_catalog.count,
                                       resource.normalized_sha256.c_str(), nullptr, nullptr, nullptr, text,
                                       sizeof text);
            if (verdict != 0 && text[0])
                message = text;
        }
        // The general message is cached as well, so a file that the identifier cannot explain is
        // not read again on each query.
        entry.message = message;
        entry.expected = resource.normalized_sha256;
        entry.generation = g_catalog.generation;
    }
    *status = entry.message;
    return false;
}

// Every diagnostic goes with `ok` turning false, which is what makes mod_runtime_commit refuse the
// plan. The related ids are empty when no other feature is involved.
void add(mod_plan &plan, const mod_package &package, const mod_feature &feature, std::string related_package,
         std::string related_feature, std::string code, std::string message) {
    plan.ok = false;
    plan.diagnostics.push_back({package.id, feature.id, std::move(related_package), std::move(related_feature),
                                std::move(code), std::move(message)});
}

// Game id and digest must match within the same target entry. A package that lists no targets
// supports nothing.
bool target_matches(const mod_runtime &runtime, const mod_package &package) {
    for (const mod_target &target : package.targets)
        if (target.game_id == runtime.target_id && target.rom_sha256 == runtime.expected_sha256)
            return true;
    return false;
}

} // namespace

const mod_rom_catalog &mod_rom_catalog_get() { return g_catalog; }

// The C interface's catalogue handover lives beside the values it sets.
extern "C" void snes_mod_runtime_set_rom_catalog_c(const rom_catalog_entry *catalog, int32_t count) {
    mod_guard("snes_mod_runtime_set_rom_catalog_c", 0, [&] {
        // A count below 1 or a null catalogue leaves a null pointer with count 0, so the pair
        // never disagrees. The generation rises on every call, which retires mismatch messages
        // made with the earlier catalogue.
        g_catalog.entries = count >= 1 ? catalog : nullptr;
        g_catalog.count = (count >= 1 && catalog) ? count : 0;
        ++g_catalog.generation;
        return 0;
    });
}

std::map<std::string, mod_rom_check_entry> &mod_rom_check_cache() {
    static std::map<std::string, mod_rom_check_entry> cache;
    return cache;
}

uint64_t mod_rom_check_reads() { return g_rom_reads; }

snes_mod_rom_identify_fn &mod_rom_identifier() {
    static snes_mod_rom_identify_fn identify = nullptr;
    return identify;
}

// Being a local static, the map is built on first use, so even a registration made during static
// initialisation finds it ready.
std::map<std::string, mod_plugin_activate_fn> &trusted_plugin_registry() {
    static std::map<std::string, mod_plugin_activate_fn> registry;
    return registry;
}

// A second registration under the same id replaces the first. A null function leaves the id
// listed, but plan resolution treats it as not provided.
void trusted_plugin_register(const std::string &plugin_id, mod_plugin_activate_fn activate) {
    trusted_plugin_registry()[plugin_id] = activate;
}

// Goes from cheap tests to costly ones: path chosen, kind of target, declared size, then the
// digest. The first failure decides the text.
bool mod_resource_status(const mod_resource &resource, const std::string &path, std::string *status) {
    const bool folder = mod_resource_is_directory(resource);
    if (path.empty()) {
        if (!resource.required)
            return say(status, "Not selected", true);
        return say(status, folder ? "Required: select a folder" : "Required: select a file", false);
    }
    const fs::path target = mod_extended_path(fs::path(path));
    std::error_code ec;
    const fs::file_status kind = fs::status(target, ec);
    if (folder && !fs::is_directory(kind))
        return say(status, "Folder not found", false);
    // A folder picked where a file is needed is also reported as not found.
    if (!folder && (!fs::exists(kind) || fs::is_directory(kind)))
        return say(status, "File not found", false);
    // A size of 0 in the manifest sets no requirement and skips this test.
    if (!folder && resource.size > 0) {
        const uintmax_t size = fs::file_size(target, ec);
        if (ec || size != static_cast<uintmax_t>(resource.size))
            return say(status, "File size does not match", false);
    }
    if (!resource.normalized_sha256.empty())
        return rom_identity_status(resource, path, status);
    // A SHA-1 is not compared here; the text only says that the check is still to come.
    return say(status, resource.normalized_sha1.empty() ? "Selected" : "Selected; identity verified at launch",
               true);
}

// Leaves an engine-owned package out of the list unless the coverage mod is exposed or capture is
// running. Its features still appear in mod_list_features, which does not filter.
std::vector<const mod_package *> mod_list_visible_packages(mod_runtime &runtime) {
    std::vector<const mod_package *> visible;
    for (const mod_package *package : mod_list_packages(runtime)) {
        if (package->engine_owned && !coverage_mod_exposed() && !coverage_is_capturing())
            continue;
        visible.push_back(package);
    }
    return visible;
}

// Collects every problem instead of stopping at the first, so the page can mark all affected
// features at once. The runtime is not const because mod_resource_path may create a state or
// record an adopted shared path.
mod_plan mod_resolve_plan(mod_runtime &runtime) {
    mod_plan plan;
    std::map<std::string, mod_plugin_binding> claims;
    const auto &registry = trusted_plugin_registry();
    for (const mod_package *package_ptr : mod_list_packages(runtime)) {
        const mod_package &package = *package_ptr;
        for (const mod_feature &feature : package.features) {
            if (!mod_feature_enabled(runtime, package, feature))
                continue;
            // A feature for another ROM gets this single diagnostic; its requirements, resources
            // and plugins no longer matter. It also claims no plugin, so it cannot clash with one
            // that fits.
            if (!target_matches(runtime, package)) {
                add(plan, package, feature, "", "", "target:" + runtime.target_id,
                    "This feature does not support the selected stock ROM.");
                continue;
            }
            for (const std::string &reference : feature.requires_refs) {
                mod_feature_ref required = mod_resolve_feature_ref(runtime, reference);
                // The two failures differ in what they can name. A missing feature is quoted as
                // the manifest wrote it, while one that is off supplies its ids and label.
                if (!required.feature) {
                    add(plan, package, feature, "", "", "requires:" + reference,
                        "Requires " + reference + ", which is not installed.");
                } else if (!mod_feature_enabled(runtime, *required.package, *required.feature)) {
                    add(plan, package, feature, required.package->id, required.feature->id, "requires:" + reference,
                        "Requires " + mod_feature_ref_label(runtime, reference) + ", which is turned off.");
                }
            }
            for (const mod_resource &resource : package.resources) {
                if (resource.feature != feature.id)
                    continue;
                const std::string path = mod_resource_path(runtime, package, feature, resource);
                // A chosen MSU-1 pack is checked even when optional: the
                // commit exports it, and a wrong one must stop the commit
                // before state.toml is written.
                const bool chosen_pack = resource.identity == kMsu1PackIdentity && !path.empty();
                if (!resource.required && !chosen_pack)
                    continue;
                std::string status;
                if (!mod_resource_status(resource, path, &status))
                    add(plan, package, feature, "", "", "resource:" + resource.id, status);
            }
            for (const std::string &plugin : feature.plugins) {
                auto provided = registry.find(plugin);
                if (provided == registry.end() || !provided->second) {
                    add(plan, package, feature, "", "", "plugin:" + plugin,
                        "The executable does not provide this trusted plugin.");
                    continue;
                }
                auto claimed = claims.find(plugin);
                // The first feature in package order keeps the claim, and a clash is recorded from
                // both sides so that each row shows it. A third claimant is paired with the first
                // again, not with the second.
                if (claimed != claims.end()) {
                    const mod_plugin_binding &earlier = claimed->second;
                    const char *message = "Two enabled features claim the same trusted plugin.";
                    add(plan, package, feature, earlier.package_id, earlier.feature_id, "plugin:" + plugin, message);
                    // Pushed directly because the claim holds only ids, while add() wants the
                    // package and feature records. The add() call above has already made the plan
                    // fail.
                    plan.diagnostics.push_back(
                        {earlier.package_id, earlier.feature_id, package.id, feature.id, "plugin:" + plugin, message});
                    continue;
                }
                claims[plugin] = {plugin, package.id, feature.id, provided->second};
            }
        }
    }
    // The map hands the bindings over sorted by plugin id. Activation follows that order, not the
    // order of packages or features.
    for (auto &claim : claims)
        plan.bindings.push_back(std::move(claim.second));
    return plan;
}
