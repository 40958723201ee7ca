// Lookups over installed packages and the user's package states.
#include "mods/mod_records.h"

// Linear search returning the first match. The pointer leads into `package.features` and is valid
// only while that vector is unchanged.
const mod_feature *mod_package_find_feature(const mod_package &package, const std::string &feature_id) {
    for (const mod_feature &feature : package.features)
        if (feature.id == feature_id)
            return &feature;
    return nullptr;
}

// The feature id is part of the key, so two features of one package may each have an option with
// the same id.
const mod_option *mod_package_find_option(const mod_package &package, const std::string &feature_id,
                                          const std::string &option_id) {
    for (const mod_option &option : package.options)
        if (option.feature == feature_id && option.id == option_id)
            return &option;
    return nullptr;
}

const mod_resource *mod_package_find_resource(const mod_package &package, const std::string &feature_id,
                                              const std::string &resource_id) {
    for (const mod_resource &resource : package.resources)
        if (resource.feature == feature_id && resource.id == resource_id)
            return &resource;
    return nullptr;
}

// Picks the one version of a package that counts: the version in the user's state if it is still
// installed, otherwise the last one in the version map's order. Null means that no version is
// installed.
const mod_package *mod_active_package(const mod_runtime &runtime, const std::string &package_id) {
    auto versions = runtime.installed.find(package_id);
    if (versions == runtime.installed.end() || versions->second.empty())
        return nullptr;
    // Only look at the state here: a query must not create one.
    auto state = runtime.package_states.find(package_id);
    // A state naming a version that has since been removed falls through to the last entry instead
    // of failing, so the package stays usable.
    if (state != runtime.package_states.end() && !state->second.version.empty()) {
        auto selected = versions->second.find(state->second.version);
        if (selected != versions->second.end())
            return &selected->second;
    }
    return &versions->second.rbegin()->second;
}

// One entry for each package id, in the order of the installed map. Plan resolution and the
// feature list both inherit this order.
std::vector<const mod_package *> mod_list_packages(const mod_runtime &runtime) {
    std::vector<const mod_package *> packages;
    for (const auto &entry : runtime.installed)
        if (const mod_package *active = mod_active_package(runtime, entry.first))
            packages.push_back(active);
    return packages;
}

// Holds features that are switched off as well. Both pointers lead into `runtime.installed` and
// must not be kept across a rescan or a new initialisation.
std::vector<mod_feature_ref> mod_list_features(const mod_runtime &runtime) {
    std::vector<mod_feature_ref> features;
    for (const mod_package *package : mod_list_packages(runtime))
        for (const mod_feature &feature : package->features)
            features.push_back({package, &feature});
    return features;
}

// Reads "pack/feat" as feature feat of package pack, and a bare "pack" as the feature named pack
// in the package of the same name. Only the first slash splits, so "a/b/c" looks for feature "b/c"
// in package a.
mod_feature_ref mod_resolve_feature_ref(const mod_runtime &runtime, const std::string &reference) {
    std::string package_id = reference;
    std::string feature_id = reference;
    std::size_t slash = reference.find('/');
    if (slash != std::string::npos) {
        package_id = reference.substr(0, slash);
        feature_id = reference.substr(slash + 1);
    }
    // Filled only when both lookups succeed; a caller that finds a feature can use the package
    // too.
    mod_feature_ref found;
    const mod_package *package = mod_active_package(runtime, package_id);
    if (!package)
        return found;
    const mod_feature *feature = mod_package_find_feature(*package, feature_id);
    if (!feature)
        return found;
    found.package = package;
    found.feature = feature;
    return found;
}

// The writing counterpart of a lookup: it creates a missing state and gives it the package's
// version. A version already recorded is never replaced here, even if `package` is a different
// one.
mod_package_state &mod_package_state_get(mod_runtime &runtime, const mod_package &package) {
    mod_package_state &state = runtime.package_states[package.id];
    if (state.version.empty())
        state.version = package.version;
    return state;
}
