// Resources: the path chosen for each (its own, or one shared by key) and
// the identity of a ROM file as the stock-ROM check computes it.
#include "mods/mod_runtime.h"

#include "base/hash/hash.h"
#include "base/rom/rom_data.h"
#include "base/text/text.h"
#include "mods/mod_archive.h"

std::string mod_resource_path(mod_runtime &runtime, const mod_package &package, const mod_feature &feature,
                              const mod_resource &resource) {
    if (resource.shared_key.empty()) {
        const mod_feature_state &state = mod_package_state_get(runtime, package).features[feature.id];
        auto found = state.resource_paths.find(resource.id);
        return found == state.resource_paths.end() ? std::string() : found->second;
    }
    auto shared = runtime.shared_resource_paths.find(resource.shared_key);
    if (shared != runtime.shared_resource_paths.end())
        return shared->second;
    // Before a pick was recorded under the key, a path stored for any resource
    // with the same key (an older state file) is adopted for all of them.
    for (const mod_package *other : mod_list_packages(runtime)) {
        for (const mod_resource &candidate : other->resources) {
            if (candidate.shared_key != resource.shared_key)
                continue;
            const mod_feature_state &state = mod_package_state_get(runtime, *other).features[candidate.feature];
            auto found = state.resource_paths.find(candidate.id);
            if (found != state.resource_paths.end() && !found->second.empty()) {
                std::string path = found->second;
                runtime.shared_resource_paths[resource.shared_key] = path;
                return path;
            }
        }
    }
    return std::string();
}

bool mod_rom_file_sha256(const std::string &path, std::string &hex, std::string *error) {
    std::vector<uint8_t> bytes;
    if (!mod_read_file_bytes(path, bytes, error))
        return false;
    // The stricter header rule: a real dump, headered or not, has the same
    // identity here as in the host's check.
    const uint64_t skip = rom_bank_copier_header_size(bytes.size());
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_buffer(bytes.data() + skip, bytes.size() - skip, digest);
    char text[2 * SHA256_DIGEST_SIZE + 1];
    text_hex_lower(digest, sizeof digest, text);
    hex = text;
    return true;
}
