// Feature switching: effective state, turning on with requirements and
// plugin rivals, turning off, unmet dependents and effective option values.
#include "mods/mod_records.h"

#include "core/runtime/links.h"

namespace {

// Requirement chains are followed this many levels below the switched feature.
constexpr int kMaxRequireDepth = 16;

// Callers write through the returned reference, so store_choice and mod_feature_enabled change the
// state the runtime keeps for this package.
mod_feature_state &feature_state(mod_runtime &runtime, const mod_package &package, const mod_feature &feature) {
    return mod_package_state_get(runtime, package).features[feature.id];
}

// Setting explicit_choice is what makes the switch last: without it the next mod_feature_enabled
// would overwrite enabled with the manifest default.
void store_choice(mod_runtime &runtime, const mod_package &package, const mod_feature &feature, bool on) {
    mod_feature_state &state = feature_state(runtime, package, feature);
    state.enabled = on;
    state.explicit_choice = true;
    if (package.engine_owned)
        coverage_set_mod_enabled(on ? 1 : 0);
}

bool shares_plugin(const mod_feature &a, const mod_feature &b) {
    for (const std::string &mine : a.plugins)
        for (const std::string &theirs : b.plugins)
            if (mine == theirs)
                return true;
    return false;
}

} // namespace

// A query that also writes: it refreshes the stored state and, for an engine-owned package, pushes
// that state to the coverage switch. There the answer is whether capture is really running, so it
// can stay false after the feature was switched on.
bool mod_feature_enabled(mod_runtime &runtime, const mod_package &package, const mod_feature &feature) {
    mod_feature_state &state = feature_state(runtime, package, feature);
    // Re-read at every query so a new manifest default reaches features the
    // user never switched.
    if (!state.explicit_choice)
        state.enabled = feature.default_enabled;
    if (!package.engine_owned)
        return state.enabled;
    coverage_set_mod_enabled(state.enabled ? 1 : 0);
    return coverage_is_capturing() != 0;
}

void mod_disable_feature(mod_runtime &runtime, const mod_package &package, const mod_feature &feature) {
    store_choice(runtime, package, feature, false);
}

void mod_disable_plugin_rivals(mod_runtime &runtime, const mod_package &package, const mod_feature &feature) {
    if (feature.plugins.empty())
        return;
    for (const mod_feature_ref &other : mod_list_features(runtime)) {
        // The feature shares its plugins with itself, so without this test it would switch itself
        // off right after mod_enable_feature stored it as on.
        if (other.package->id == package.id && other.feature->id == feature.id)
            continue;
        if (other.feature->plugins.empty() || !shares_plugin(*other.feature, feature))
            continue;
        // A rival that is already off is left alone, so no explicit choice is recorded for it and
        // it keeps following its manifest default.
        if (mod_feature_enabled(runtime, *other.package, *other.feature))
            mod_disable_feature(runtime, *other.package, *other.feature);
    }
}

void mod_enable_feature(mod_runtime &runtime, const mod_package &package, const mod_feature &feature, int depth) {
    // Stored before the requirements are walked, so a cycle back to this feature finds it on. The
    // depth test comes later still: counting from 0, a feature at depth 17 is switched on but its
    // requirements are not followed.
    store_choice(runtime, package, feature, true);
    mod_disable_plugin_rivals(runtime, package, feature);
    if (depth > kMaxRequireDepth)
        return;
    for (const std::string &reference : feature.requires_refs) {
        mod_feature_ref required = mod_resolve_feature_ref(runtime, reference);
        if (!required.feature)
            continue;
        // A feature already on is not entered again, which also ends cycles.
        if (mod_feature_enabled(runtime, *required.package, *required.feature))
            continue;
        mod_enable_feature(runtime, *required.package, *required.feature, depth + 1);
    }
}

// Repeats until a pass switches nothing off, because list order may show a dependent before its
// requirement. If A needs B, B needs C and C is off, the first pass can keep A and drop B, the
// second drops A, and the third ends the loop.
void mod_disable_unmet_dependents(mod_runtime &runtime) {
    bool changed = true;
    while (changed) {
        changed = false;
        for (const mod_feature_ref &ref : mod_list_features(runtime)) {
            if (!mod_feature_enabled(runtime, *ref.package, *ref.feature))
                continue;
            for (const std::string &reference : ref.feature->requires_refs) {
                mod_feature_ref required = mod_resolve_feature_ref(runtime, reference);
                // A reference that resolves to no feature does not count as unmet.
                if (!required.feature)
                    continue;
                if (!mod_feature_enabled(runtime, *required.package, *required.feature)) {
                    mod_disable_feature(runtime, *ref.package, *ref.feature);
                    changed = true;
                    break;
                }
            }
        }
    }
}

std::string mod_option_value(mod_runtime &runtime, const mod_package &package, const mod_feature &feature,
                             const mod_option &option) {
    const mod_feature_state &state = feature_state(runtime, package, feature);
    auto value = state.values.find(option.id);
    if (value != state.values.end())
        return value->second;
    return option.default_value;
}
