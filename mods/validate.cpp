// The identifier, digest, version and option-value rules that the manifest
// reader, the state reader and the launcher's edits share.
#include "mods/mod_records.h"

#include "mods/mod_toml.h"

bool mod_is_valid_id(const std::string &text) {
    if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.')
        return false;
    for (unsigned char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool mod_is_sha256_hex(const std::string &text) {
    if (text.size() != 64)
        return false;
    for (unsigned char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool mod_is_safe_version(const std::string &text) {
    // The version becomes a folder name under packages/<id>/, so it must never
    // be able to name a parent, a root or a hidden folder.
    if (text.empty() || text.size() > 64 || text.front() == '.')
        return false;
    for (unsigned char c : text) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                  c == '_' || c == '+' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

static bool fail_option(const mod_option &option, const char *suffix, std::string *message) {
    if (message)
        *message = option.label + suffix;
    return false;
}

bool mod_validate_option_value(const mod_option &option, const std::string &value, std::string *message) {
    switch (option.type) {
    case MOD_OPTION_BOOLEAN:
        if (value == "true" || value == "false")
            return true;
        return fail_option(option, " must be true or false", message);
    case MOD_OPTION_CHOICE:
        for (const mod_choice &choice : option.choices)
            if (choice.value == value)
                return true;
        return fail_option(option, " has an unknown choice", message);
    case MOD_OPTION_INTEGER: {
        int64_t v = 0;
        if (toml_parse_i64(value, v) && option.step > 0 && option.min <= v && v <= option.max) {
            // min <= v, so the distance fits an unsigned 64-bit value.
            uint64_t distance = static_cast<uint64_t>(v) - static_cast<uint64_t>(option.min);
            if (distance % static_cast<uint64_t>(option.step) == 0)
                return true;
        }
        return fail_option(option, " is outside its allowed range", message);
    }
    default:
        // A type outside the three kinds cannot be read from a manifest.
        return fail_option(option, " is outside its allowed range", message);
    }
}

bool mod_resource_is_directory(const mod_resource &resource) {
    return resource.format == "directory" || resource.format == "folder";
}
