// The runtime's provider table for the launcher, and its package and
// version slots: listing, installing, removing, switching and selecting.
// Choices stay in memory until a commit writes state.toml; installing and
// removing change the package folders at once.
#include "mods/provider_detail.h"

#include "mods/mod_install.h"

namespace fs = std::filesystem;
using namespace mod_provider_detail;

namespace {

// Rebuilds the visible list on each call, so the count is only good as an index limit while that
// list stays the same. An exception also answers 0, which a caller cannot tell from an empty list.
int provider_package_count(void *) {
    return mod_guard("provider_package_count", 0,
                     [] { return static_cast<int>(mod_list_visible_packages(mod_runtime_get()).size()); });
}

// The index refers to the same list provider_package_count measures, rebuilt here. With three
// visible packages, 0 to 2 are valid and 3 answers 0. On a rejected index nothing is written to
// out.
int provider_package_get(void *, int index, mod_package_info *out) {
    return mod_guard("provider_package_get", 0, [&] {
        mod_runtime &runtime = mod_runtime_get();
        const std::vector<const mod_package *> packages = mod_list_visible_packages(runtime);
        if (!out || index < 0 || static_cast<std::size_t>(index) >= packages.size())
            return 0;
        const mod_package &package = *packages[static_cast<std::size_t>(index)];
        // Must come before the fields are filled: the diagnostics loop below only ever sets
        // needs_attention to 1, so it relies on a cleared start.
        zero(out);
        put(out->id, package.id);
        put(out->version, package.version);
        put(out->name, package.name);
        put(out->author, package.author);
        put(out->description, package.description);
        put(out->license, package.license);
        out->enabled = any_feature_on(package) ? 1 : 0;
        // Options whose feature is not found in the package are left out: five options, one of
        // them naming a missing feature, give 4.
        int options = 0;
        for (const mod_option &option : package.options)
            if (mod_package_find_feature(package, option.feature))
                ++options;
        out->option_count = options;
        out->removable = package.engine_owned ? 0 : 1;
        // Reads the plan as it was last stored and resolves nothing itself. One diagnostic for
        // this package is enough to raise the flag.
        for (const mod_diagnostic &diagnostic : runtime.current_plan.diagnostics)
            if (diagnostic.package_id == package.id)
                out->needs_attention = 1;
        // Attention outranks enabled: a package with a feature on and a diagnostic reads "Needs
        // attention" while its enabled field stays 1.
        put(out->status, out->needs_attention ? "Needs attention" : out->enabled ? "Enabled" : "Installed");
        return 1;
    });
}

// Options belong to features; a package has none of its own.
int provider_option_get(void *, const char *, int, mod_option_info *) {
    return mod_guard("provider_option_get", 0, [] { return 0; });
}

int provider_choice_get(void *, const char *, const char *, int, mod_choice_info *) {
    return mod_guard("provider_choice_get", 0, [] { return 0; });
}

// Counts every installed version of the id, the active one included. An unknown id answers 0, as
// does a null one.
int provider_version_count(void *, const char *package_id) {
    return mod_guard("provider_version_count", 0, [&] {
        const mod_runtime &runtime = mod_runtime_get();
        if (!package_id)
            return 0;
        auto versions = runtime.installed.find(package_id);
        return versions == runtime.installed.end() ? 0 : static_cast<int>(versions->second.size());
    });
}

// The index counts along the inner container's own order, so it matches provider_version_count
// only until the installed set changes.
int provider_version_get(void *, const char *package_id, int index, mod_version_info *out) {
    return mod_guard("provider_version_get", 0, [&] {
        mod_runtime &runtime = mod_runtime_get();
        if (!package_id || !out || index < 0)
            return 0;
        auto versions = runtime.installed.find(package_id);
        if (versions == runtime.installed.end() || static_cast<std::size_t>(index) >= versions->second.size())
            return 0;
        // The range test above has to come first, since stepping an iterator past the end is
        // undefined.
        auto version = std::next(versions->second.begin(), index);
        zero(out);
        put(out->version, version->first);
        // Compares addresses, not version texts: the active package is expected to be the very
        // element stored in runtime.installed. Comparing against a copy would make every version
        // look inactive.
        const bool is_active = mod_active_package(runtime, package_id) == &version->second;
        out->active = is_active ? 1 : 0;
        // Only the active version with a feature on is held back, matching the refusal in
        // provider_remove. An active version with everything off still reports 1.
        out->removable = is_active && any_feature_on(version->second) ? 0 : 1;
        return 1;
    });
}

// Works in three steps: install the archive, rescan the folders, then select the new version. A
// failure at any step ends the call with that step's message, and the selection is changed only
// after the scan succeeded.
int provider_install(void *, const char *archive_path) {
    return mod_guard("provider_install", 0, [&] {
        mod_runtime &runtime = mod_runtime_get();
        if (!archive_path)
            return 0;
        std::string id, version, message;
        // An installed id and version is refused, never replaced.
        if (!mod_install_archive(runtime.mods_root, archive_path, id, version, &message, false))
            return refuse(message);
        if (!mod_scan_packages(runtime, &message))
            return refuse(message);
        // Creates the state entry when the id is new and otherwise replaces the version chosen
        // before. Feature switches are not touched here.
        runtime.package_states[id].version = version;
        return changed();
    });
}

// Runs every refusal before touching the disk, then deletes the folder and rescans. An
// engine-owned package is turned away whatever version is named.
int provider_remove(void *, const char *package_id, const char *version) {
    return mod_guard("provider_remove", 0, [&] {
        mod_runtime &runtime = mod_runtime_get();
        if (!package_id || !version)
            return 0;
        const mod_package *current = mod_active_package(runtime, package_id);
        if (current && current->engine_owned)
            return 0;
        // Protects just the version in use: with 1.2 active and a feature on, removing 1.2 is
        // refused while an installed 1.1 may go.
        if (current && current->version == version && any_feature_on(*current))
            return refuse("Disable this package's features before removing it.");
        auto versions = runtime.installed.find(package_id);
        // Both caller strings must match installed keys before they are joined into a path. This
        // matters because joining an absolute path with the / operator discards everything to its
        // left.
        if (versions == runtime.installed.end() || !versions->second.count(version))
            return refuse("Cannot remove package version.");
        const fs::path id_folder = runtime.mods_root / "packages" / package_id;
        const fs::path folder = id_folder / version;
        // Installed ids and versions name plain folders, but a delete is
        // only ever made below the package's own folder.
        if (!mod_path_is_inside(id_folder, folder))
            return refuse("Cannot remove package version.");
        // Nor through a link at packages/ or at the package's folder: the
        // delete would empty the folder it leads to.
        if (!mod_path_resolves_inside(runtime.mods_root, {runtime.mods_root / "packages", id_folder, folder}))
            return refuse("Cannot remove package version: the package folder lies outside the mods root.");
        std::error_code ec;
        const fs::file_status status = fs::status(mod_extended_path(folder), ec);
        // A missing folder is let through to the directory test below, which refuses it with a
        // message. Other errors are thrown, so mod_guard reports them and answers 0.
        if (ec && ec != std::errc::no_such_file_or_directory)
            throw fs::filesystem_error("cannot test the installed package", folder, ec);
        if (!fs::is_directory(status))
            return refuse("Cannot remove package version.");
        fs::remove_all(mod_extended_path(folder), ec);
        if (ec)
            return refuse("Cannot remove package version.");
        std::string message;
        // Brings the runtime's package list back in line with the disk after the delete.
        if (!mod_scan_packages(runtime, &message))
            return refuse(message);
        return changed();
    });
}

// Switches every feature of the active package in one go; without an active package it answers 0.
int provider_enable(void *, const char *package_id, int enable) {
    return mod_guard("provider_enable", 0, [&] {
        mod_runtime &runtime = mod_runtime_get();
        const mod_package *package = active(package_id);
        if (!package)
            return 0;
        for (const mod_feature &feature : package->features) {
            if (enable)
                mod_enable_feature(runtime, *package, feature, 0);
            else
                mod_disable_feature(runtime, *package, feature);
        }
        // Runs once after the loop, so dependents are judged against the final switches and not
        // against a half-switched package.
        mod_disable_unmet_dependents(runtime);
        return changed();
    });
}

int provider_select(void *, const char *package_id, const char *version) {
    return mod_guard("provider_select", 0, [&] {
        mod_runtime &runtime = mod_runtime_get();
        if (!package_id || !version)
            return 0;
        auto versions = runtime.installed.find(package_id);
        // Checked before the state is written, because operator[] below would otherwise create an
        // entry for an unknown id.
        if (versions == runtime.installed.end() || !versions->second.count(version))
            return refuse("Unknown package version.");
        runtime.package_states[package_id].version = version;
        return changed();
    });
}

int provider_set_option(void *, const char *, const char *, const char *) {
    return mod_guard("provider_set_option", 0,
                     [] { return refuse("Package-level options are not used; edit the feature."); });
}

int provider_commit(void *, const char *rom_path) {
    // A null path is replaced first, since a std::string cannot be built from a null pointer.
    return mod_guard("provider_commit", 0,
                     [&] { return mod_runtime_commit(rom_path ? rom_path : "", nullptr) ? 1 : 0; });
}

// Hands out the buffer of last_error itself, so the text must be copied if it is to outlast the
// next change of that string. An exception answers null.
const char *provider_error(void *) {
    return mod_guard("provider_error", static_cast<const char *>(nullptr),
                     [] { return mod_runtime_get().last_error.c_str(); });
}

// Slots the runtime does not fill (netplay match sets, load failures, launch
// preparation, quick mods, content import) stay null, and both switches 0:
// the launcher then commits through provider_commit when PLAY is pressed.
constexpr mod_provider kTable = {
    .context = nullptr,
    .provider_package_count = provider_package_count,
    .provider_package_get = provider_package_get,
    .provider_option_get = provider_option_get,
    .provider_choice_get = provider_choice_get,
    .provider_version_count = provider_version_count,
    .provider_version_get = provider_version_get,
    .provider_install = provider_install,
    .provider_remove = provider_remove,
    .provider_enable = provider_enable,
    .provider_select = provider_select,
    .provider_set_option = provider_set_option,
    .provider_commit = provider_commit,
    .provider_error = provider_error,
    .provider_feature_count = provider_feature_count,
    .provider_feature_get = provider_feature_get,
    .provider_feature_option_get = provider_feature_option_get,
    .provider_feature_choice_get = provider_feature_choice_get,
    .provider_feature_enable = provider_feature_enable,
    .provider_feature_set_option = provider_feature_set_option,
    .provider_diagnostic_count = provider_diagnostic_count,
    .provider_diagnostic_get = provider_diagnostic_get,
    .package_extension = ".snesmod",
    .package_label = "Vendrel mod package (.snesmod)",
    .provider_match_mods_apply = nullptr,
    .provider_feature_resource_count = provider_feature_resource_count,
    .provider_feature_resource_get = provider_feature_resource_get,
    .provider_feature_resource_set_path = provider_feature_resource_set_path,
    .provider_load_failure_count = nullptr,
    .provider_load_failure_get = nullptr,
    .engine_features_locked = 0,
    .async_prepare = 0,
    .provider_prepare_step = nullptr,
    .provider_prepare_context = nullptr,
    .provider_set_quick_mod = nullptr,
    .provider_commit_with_progress = nullptr,
    .provider_import_content = nullptr,
};

} // namespace

// The table has static storage, so the reference stays valid for the whole run. Its context is
// null because the callbacks above ignore that argument and fetch the runtime through
// mod_runtime_get.
const mod_provider &mod_runtime_provider_table() { return kTable; }
