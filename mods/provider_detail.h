// What the provider table's package and feature slots share: filling fixed
// text fields, finding the active package and feature a call names, and the
// end of every successful change.
#ifndef VENDREL_MODS_PROVIDER_DETAIL_H
#define VENDREL_MODS_PROVIDER_DETAIL_H

#include <cstdio>
#include <cstring>
#include <string>

#include "mods/mod_runtime.h"

namespace mod_provider_detail {

// Cut to the field and NUL-terminated.
template <std::size_t N>
void put(char (&field)[N], const std::string &text) {
    std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

template <typename Record>
void zero(Record *record) {
    std::memset(record, 0, sizeof *record);
}

inline const mod_package *active(const char *package_id) {
    return package_id ? mod_active_package(mod_runtime_get(), package_id) : nullptr;
}

inline const mod_feature *feature_of(const mod_package *package, const char *feature_id) {
    return package && feature_id ? mod_package_find_feature(*package, feature_id) : nullptr;
}

// The plan shows the change's result, and the change succeeded.
inline int changed() {
    mod_runtime &runtime = mod_runtime_get();
    runtime.current_plan = mod_resolve_plan(runtime);
    runtime.last_error.clear();
    return 1;
}

inline int refuse(const std::string &message) {
    mod_runtime_get().last_error = message;
    return 0;
}

// Any feature of the package effectively on.
inline bool any_feature_on(const mod_package &package) {
    bool on = false;
    for (const mod_feature &feature : package.features)
        on = mod_feature_enabled(mod_runtime_get(), package, feature) || on;
    return on;
}

} // namespace mod_provider_detail

// The feature, option, diagnostic and resource slots (provider_features.cpp).
int provider_feature_count(void *ctx);
int provider_feature_get(void *ctx, int index, mod_feature_info *out);
int provider_feature_option_get(void *ctx, const char *package_id, const char *feature_id, int index,
                                mod_option_info *out);
int provider_feature_choice_get(void *ctx, const char *package_id, const char *feature_id, const char *option_id,
                                int index, mod_choice_info *out);
int provider_feature_enable(void *ctx, const char *package_id, const char *feature_id, int enable);
int provider_feature_set_option(void *ctx, const char *package_id, const char *feature_id, const char *option_id,
                                const char *value);
int provider_diagnostic_count(void *ctx, const char *package_id, const char *feature_id);
int provider_diagnostic_get(void *ctx, const char *package_id, const char *feature_id, int index,
                            mod_diagnostic_info *out);
int provider_feature_resource_count(void *ctx, const char *package_id, const char *feature_id);
int provider_feature_resource_get(void *ctx, const char *package_id, const char *feature_id, int index,
                                  mod_resource_info *out);
int provider_feature_resource_set_path(void *ctx, const char *package_id, const char *feature_id,
                                       const char *resource_id, const char *path);

#endif
