// Applying a committed plan: the engine-owned feature's state reaches
// coverage capture (through the effective-state query) and the first enabled
// MSU-1 pack becomes VENDREL_MSU1, which the MSU-1 unit reads when the
// title's game_info is attached.
#include "mods/mod_runtime.h"

#include <cstdlib>

namespace {

bool fail(std::string *error, const std::string &message) {
    if (error)
        *error = message;
    return false;
}

} // namespace

bool mod_apply_enabled_features(mod_runtime &runtime, std::string *error) {
    std::string pack;
    for (const mod_feature_ref &ref : mod_list_features(runtime)) {
        if (!mod_feature_enabled(runtime, *ref.package, *ref.feature))
            continue;
        for (const mod_resource &resource : ref.package->resources) {
            if (resource.feature != ref.feature->id || resource.identity != "snes.msu1.pack")
                continue;
            const std::string path = mod_resource_path(runtime, *ref.package, *ref.feature, resource);
            std::string status;
            if (!mod_resource_status(resource, path, &status))
                return fail(error, status);
            // An optional pack left unselected takes nothing; the first
            // non-empty path wins.
            if (pack.empty())
                pack = path;
        }
    }
    if (!pack.empty()) {
        if (setenv("VENDREL_MSU1", pack.c_str(), 1) != 0)
            return fail(error, "cannot set MSU-1 resource environment");
    } else if (unsetenv("VENDREL_MSU1") != 0) {
        // A user's own setting goes too: a plan without a pack runs none.
        return fail(error, "cannot clear MSU-1 resource environment");
    }
    return true;
}
