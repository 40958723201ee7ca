// The provider table's feature slots: the mods page lists features, each
// with its switch, options, diagnostics and the files or folders it needs.
#include "mods/provider_detail.h"

#include "core/runtime/links.h"
#include "mods/mod_manifest.h"

using namespace mod_provider_detail;

namespace {

// Compares text, not addresses, and both ids must match. A null id must not get here: comparing a
// string with a null C string is undefined, so the diagnostic slots test both arguments before
// their loops.
bool names(const mod_diagnostic &diagnostic, const char *package_id, const char *feature_id) {
    return diagnostic.package_id == package_id && diagnostic.feature_id == feature_id;
}

// The package's options (or resources) that belong to one feature, in
// manifest order.
template <typename Item>
std::vector<const Item *> of_feature(const std::vector<Item> &items, const std::string &feature_id) {
    // The pointers lead into the package's own vector, so the result lasts only as long as that
    // package stays put. Position in this filtered list is the index the launcher uses: if a
    // manifest holds options for features a, b, a, index 1 of feature a is the third option.
    std::vector<const Item *> found;
    for (const Item &item : items)
        if (item.feature == feature_id)
            found.push_back(&item);
    return found;
}

// Shared shape of an option record. The caller has already matched the option to the feature;
// nothing here tests that, and `out` must not be null.
void fill_option(mod_option_info *out, const mod_package &package, const mod_feature &feature,
                 const mod_option &option) {
    zero(out);
    put(out->id, option.id);
    put(out->label, option.label);
    put(out->description, option.description);
    put(out->group, option.group);
    // The value in force goes beside the manifest default, so the page can show both without a
    // second call.
    put(out->value, mod_option_value(mod_runtime_get(), package, feature, option));
    put(out->default_value, option.default_value);
    // Boolean and choice types pass through unchanged; whatever else the manifest reader produced
    // is reported as an integer, so the page has just three kinds to draw.
    out->type = option.type == MOD_OPTION_BOOLEAN || option.type == MOD_OPTION_CHOICE ? option.type
                                                                                      : MOD_OPTION_INTEGER;
    out->min = option.min;
    out->max = option.max;
    out->step = option.step;
    // This count is the exclusive upper bound for the index of provider_feature_choice_get.
    out->choice_count = static_cast<int32_t>(option.choices.size());
}

} // namespace

int provider_feature_count(void *) {
    // Every feature of every active version, whatever the package list shows.
    return mod_guard("provider_feature_count", 0,
                     [] { return static_cast<int>(mod_list_features(mod_runtime_get()).size()); });
}

// Fills one row of the feature list. The index runs over the same list that provider_feature_count
// measures, so 0 to count - 1 is valid. A null record or an index out of range returns 0 and
// leaves the record untouched.
int provider_feature_get(void *, int index, mod_feature_info *out) {
    return mod_guard("provider_feature_get", 0, [&] {
        mod_runtime &runtime = mod_runtime_get();
        // The list is rebuilt on every call and an index is only a position in it. Switching a
        // package to another version can shift the rows, so the page has to count again after such
        // a change.
        const std::vector<mod_feature_ref> features = mod_list_features(runtime);
        if (!out || index < 0 || static_cast<std::size_t>(index) >= features.size())
            return 0;
        const mod_package &package = *features[static_cast<std::size_t>(index)].package;
        const mod_feature &feature = *features[static_cast<std::size_t>(index)].feature;
        // Clearing comes first because needs_attention is only ever set to 1 below, and the status
        // text then reads it back.
        zero(out);
        put(out->feature_id, feature.id);
        put(out->package_id, package.id);
        put(out->package_version, package.version);
        put(out->package_name, package.name);
        put(out->name, feature.name);
        put(out->package_author, package.author);
        put(out->group, feature.group);
        std::string description = feature.description;
        // Each requirement becomes a sentence after the manifest's text. With an empty description
        // and two references labelled A and B the result is "Requires A. Requires B."; the space
        // is left out only while the text is still empty. put() cuts whatever exceeds the field.
        for (const std::string &reference : feature.requires_refs)
            description += (description.empty() ? "Requires " : " Requires ") +
                           mod_feature_ref_label(runtime, reference) + ".";
        put(out->description, description);
        const bool on = mod_feature_enabled(runtime, package, feature);
        out->enabled = on ? 1 : 0;
        out->maturity = feature.experimental ? 1 : 0;
        // The flag is dropped once the coverage mod is exposed, so an engine-owned package is then
        // presented like an ordinary one.
        out->engine_owned = package.engine_owned && !coverage_mod_exposed() ? 1 : 0;
        out->option_count = static_cast<int32_t>(of_feature(package.options, feature.id).size());
        // Diagnostics come from the plan as last resolved, not from a new check. Every successful
        // change ends in changed(), which resolves the plan again and so keeps this mark current.
        for (const mod_diagnostic &diagnostic : runtime.current_plan.diagnostics)
            if (names(diagnostic, package.id.c_str(), feature.id.c_str()))
                out->needs_attention = 1;
        // A diagnostic outranks the switch: a feature that is on but lacks a required file reads
        // "Needs attention", not "Enabled".
        std::string status = out->needs_attention ? "Needs attention" : on ? "Enabled" : "Disabled";
        // Engine-owned packages replace that text altogether and name what decided the capture.
        // needs_attention keeps its value, so the flag and the text can differ here.
        if (package.engine_owned)
            status = std::string(on ? "Capturing" : "Disabled") + " (" + coverage_decision_source() + ")";
        put(out->status, status);
        return 1;
    });
}

// Reads one option by its position among the feature's own options; provider_feature_get reports
// how many there are in option_count.
int provider_feature_option_get(void *, const char *package_id, const char *feature_id, int index,
                                mod_option_info *out) {
    return mod_guard("provider_feature_option_get", 0, [&] {
        const mod_package *package = active(package_id);
        const mod_feature *feature = feature_of(package, feature_id);
        // feature_of() returns null for a null package, so a non-null feature also proves that the
        // package may be dereferenced below.
        if (!feature || !out || index < 0)
            return 0;
        const std::vector<const mod_option *> options = of_feature(package->options, feature->id);
        if (static_cast<std::size_t>(index) >= options.size())
            return 0;
        fill_option(out, *package, *feature, *options[static_cast<std::size_t>(index)]);
        return 1;
    });
}

int provider_feature_choice_get(void *, const char *package_id, const char *feature_id, const char *option_id,
                                int index, mod_choice_info *out) {
    return mod_guard("provider_feature_choice_get", 0, [&] {
        const mod_package *package = active(package_id);
        // The ids are turned into std::string by the lookup, which must not be given a null
        // pointer; hence the tests before it.
        if (!package || !feature_id || !option_id || !out || index < 0)
            return 0;
        const mod_option *option = mod_package_find_option(*package, feature_id, option_id);
        if (!option || static_cast<std::size_t>(index) >= option->choices.size())
            return 0;
        const mod_choice &choice = option->choices[static_cast<std::size_t>(index)];
        zero(out);
        put(out->value, choice.value);
        put(out->label, choice.label);
        return 1;
    });
}

// Any non-zero `enable` switches the feature on. Only an unknown package or feature returns 0.
int provider_feature_enable(void *, const char *package_id, const char *feature_id, int enable) {
    return mod_guard("provider_feature_enable", 0, [&] {
        mod_runtime &runtime = mod_runtime_get();
        const mod_package *package = active(package_id);
        const mod_feature *feature = feature_of(package, feature_id);
        if (!feature)
            return 0;
        if (enable)
            mod_enable_feature(runtime, *package, *feature, 0);
        else
            mod_disable_feature(runtime, *package, *feature);
        // Switching a feature can leave others without something they require, so dependents are
        // settled before changed() resolves the plan. In the other order the plan would describe
        // switches that no longer hold.
        mod_disable_unmet_dependents(runtime);
        return changed();
    });
}

// Stores a value only after it passes the option's validation. Unknown ids and null arguments
// return 0 without a message; a rejected value also returns 0 but leaves its reason in last_error.
int provider_feature_set_option(void *, const char *package_id, const char *feature_id, const char *option_id,
                                const char *value) {
    return mod_guard("provider_feature_set_option", 0, [&] {
        mod_runtime &runtime = mod_runtime_get();
        const mod_package *package = active(package_id);
        const mod_feature *feature = feature_of(package, feature_id);
        if (!feature || !option_id || !value)
            return 0;
        const mod_option *option = mod_package_find_option(*package, feature->id, option_id);
        if (!option)
            return 0;
        std::string message;
        // A refusal returns before any state is touched, so the earlier value and the current plan
        // both stay.
        if (!mod_validate_option_value(*option, value, &message))
            return refuse(message);
        // mod_package_state_get creates the user's state if there is none and records the active
        // version in it, so setting an option also fixes which version stays selected.
        mod_package_state_get(runtime, *package).features[feature->id].values[option->id] = value;
        return changed();
    });
}

// Counts over the current plan without looking up the package: an unknown id simply matches
// nothing and gives 0.
int provider_diagnostic_count(void *, const char *package_id, const char *feature_id) {
    return mod_guard("provider_diagnostic_count", 0, [&] {
        if (!package_id || !feature_id)
            return 0;
        int count = 0;
        for (const mod_diagnostic &diagnostic : mod_runtime_get().current_plan.diagnostics)
            if (names(diagnostic, package_id, feature_id))
                ++count;
        return count;
    });
}

int provider_diagnostic_get(void *, const char *package_id, const char *feature_id, int index,
                            mod_diagnostic_info *out) {
    return mod_guard("provider_diagnostic_get", 0, [&] {
        if (!package_id || !feature_id || !out || index < 0)
            return 0;
        for (const mod_diagnostic &diagnostic : mod_runtime_get().current_plan.diagnostics) {
            // The order of the two tests matters. Only a matching diagnostic reaches the
            // decrement, so `index` counts matches still to be skipped: with index 1 the first
            // match lowers it to 0 and is passed over, and the second is returned.
            if (!names(diagnostic, package_id, feature_id) || index-- > 0)
                continue;
            zero(out);
            out->severity = 2;
            put(out->code, diagnostic.code);
            put(out->message, diagnostic.message);
            put(out->related_package, diagnostic.related_package_id);
            put(out->related_feature, diagnostic.related_feature_id);
            return 1;
        }
        // Reached when fewer than index + 1 diagnostics match; the record has not been touched.
        return 0;
    });
}

int provider_feature_resource_count(void *, const char *package_id, const char *feature_id) {
    return mod_guard("provider_feature_resource_count", 0, [&] {
        const mod_package *package = active(package_id);
        const mod_feature *feature = feature_of(package, feature_id);
        return feature ? static_cast<int>(of_feature(package->resources, feature->id).size()) : 0;
    });
}

// Reports one resource with its path and the outcome of checking it now, so a file moved since the
// last call shows at once. For a ROM resource the check may read the whole file, though an
// unchanged file is answered from the cache.
int provider_feature_resource_get(void *, const char *package_id, const char *feature_id, int index,
                                  mod_resource_info *out) {
    return mod_guard("provider_feature_resource_get", 0, [&] {
        mod_runtime &runtime = mod_runtime_get();
        const mod_package *package = active(package_id);
        const mod_feature *feature = feature_of(package, feature_id);
        if (!feature || !out || index < 0)
            return 0;
        const std::vector<const mod_resource *> resources = of_feature(package->resources, feature->id);
        if (static_cast<std::size_t>(index) >= resources.size())
            return 0;
        const mod_resource &resource = *resources[static_cast<std::size_t>(index)];
        const std::string path = mod_resource_path(runtime, *package, *feature, resource);
        std::string status;
        // `ok` is about acceptability, not presence: an optional resource with no path gives true
        // and "Not selected".
        const bool ok = mod_resource_status(resource, path, &status);
        zero(out);
        put(out->id, resource.id);
        put(out->label, resource.label);
        put(out->description, resource.description);
        put(out->path, path);
        put(out->status, status);
        put(out->file_patterns, resource.file_patterns);
        put(out->file_description, resource.file_description);
        out->required = resource.required ? 1 : 0;
        out->ok = ok ? 1 : 0;
        put(out->format, resource.format);
        return 1;
    });
}

// Records a picked path, or clears it when given an empty string. The return value tells that the
// path was stored, not that the file is acceptable.
int provider_feature_resource_set_path(void *, const char *package_id, const char *feature_id,
                                       const char *resource_id, const char *path) {
    return mod_guard("provider_feature_resource_set_path", 0, [&] {
        mod_runtime &runtime = mod_runtime_get();
        const mod_package *package = active(package_id);
        const mod_feature *feature = feature_of(package, feature_id);
        if (!feature || !resource_id || !path)
            return 0;
        // A resource with a shared key has one path for all resources with that key, so a pick
        // here changes each of them. An empty path stored under the key still counts as an entry,
        // which keeps mod_resource_path from adopting an older per-feature path again.
        const mod_resource *resource = mod_package_find_resource(*package, feature->id, resource_id);
        if (!resource)
            return 0;
        // Not tested here: the status shows in the next record and the plan.
        if (!resource->shared_key.empty())
            runtime.shared_resource_paths[resource->shared_key] = path;
        else
            mod_package_state_get(runtime, *package).features[feature->id].resource_paths[resource->id] = path;
        return changed();
    });
}
