// manifest.toml: line reader, per-section keys and whole-package validation.
#include "mods/mod_manifest.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "base/text/text.h"
#include "mods/mod_install.h"
#include "mods/mod_toml.h"

namespace {

// Far more than any manifest holds; a larger one is not a manifest.
constexpr uint64_t kManifestReadMax = 4ull * 1024 * 1024;

// The state of the line reader: which record the next key belongs to. Reading starts in top, and
// since each accepted header moves to another state, package keys must stand before the first
// header.
enum class section {
    top,
    target,
    feature,
    option,
    option_choice,
    plugin,
    resource,
    variant,
    patch,
};

bool assign_bool(const std::string &value, bool &field) { return toml_parse_bool(value, field); }

bool assign_i64(const std::string &value, int64_t &field) { return toml_parse_i64(value, field); }

// Looks the key up in a table of string fields and reads it.
bool assign_named_string(const std::string &key, const std::string &value,
                         std::initializer_list<std::pair<const char *, std::string *>> fields, bool &known) {
    // The result and known answer two questions. known says whether the key is in the table, the
    // result whether its value could be read. Callers with further keys must test known first, so
    // that a listed key with a bad value is an error and is not tried against the keys that
    // follow.
    for (const auto &field : fields) {
        if (key == field.first) {
            known = true;
            return manifest_assign_string(value, *field.second);
        }
    }
    known = false;
    return false;
}

// Package keys. A false result makes the parser refuse the whole manifest, so a misspelled key is
// reported and not ignored.
bool top_key(mod_package &p, const std::string &key, const std::string &value) {
    bool known = false;
    bool ok = assign_named_string(key, value,
                                  {{"id", &p.id},
                                   {"version", &p.version},
                                   {"name", &p.name},
                                   {"author", &p.author},
                                   {"description", &p.description},
                                   {"license", &p.license}},
                                  known);
    if (known)
        return ok;
    std::string text;
    if (key == "format_version") {
        int64_t v = 0;
        // Version 1 is the one format accepted, and validate_package tests the stored number
        // again.
        if (!toml_parse_i64(value, v) || v != 1)
            return false;
        p.format_version = 1;
        return true;
    }
    // Checked but not stored: "declarative" is the one accepted value.
    if (key == "resolver")
        return toml_parse_string(value, text) && text == "declarative";
    // Must be a string, but its content is neither checked nor kept.
    if (key == "save_compatibility")
        return toml_parse_string(value, text);
    return false;
}

bool target_key(mod_target &t, const std::string &key, const std::string &value) {
    bool known = false;
    // known can be ignored here because there are no further keys to try: an unknown key and an
    // unreadable value both end as false.
    return assign_named_string(key, value, {{"game_id", &t.game_id}, {"rom_sha256", &t.rom_sha256}}, known);
}

bool feature_key(mod_feature &f, const std::string &key, const std::string &value) {
    bool known = false;
    bool ok = assign_named_string(
        key, value, {{"id", &f.id}, {"name", &f.name}, {"description", &f.description}, {"group", &f.group}},
        known);
    if (known)
        return ok;
    if (key == "default_enabled")
        return assign_bool(value, f.default_enabled);
    if (key == "presentation_only")
        return assign_bool(value, f.presentation_only);
    if (key == "experimental")
        return assign_bool(value, f.experimental);
    if (key == "requires") {
        // Two steps: the value is first read as a string, then the array is parsed from that
        // string's content. The references are resolved later against the runtime, not while
        // parsing.
        std::string content;
        return toml_parse_string(value, content) && toml_parse_string_array(content, f.requires_refs);
    }
    return false;
}

bool option_key(mod_option &o, const std::string &key, const std::string &value) {
    bool known = false;
    bool ok = assign_named_string(key, value,
                                  {{"feature", &o.feature},
                                   {"id", &o.id},
                                   {"label", &o.label},
                                   {"description", &o.description},
                                   {"group", &o.group}},
                                  known);
    if (known)
        return ok;
    if (key == "type") {
        // An unknown type name fails the line, so a new option type has to be added here before a
        // manifest can use it.
        std::string text;
        if (!toml_parse_string(value, text))
            return false;
        if (text == "boolean")
            o.type = MOD_OPTION_BOOLEAN;
        else if (text == "choice")
            o.type = MOD_OPTION_CHOICE;
        else if (text == "integer")
            o.type = MOD_OPTION_INTEGER;
        else
            return false;
        return true;
    }
    // The default may be written as a string, a boolean or an integer and is kept as text: true
    // becomes "true" and 5 becomes "5". It is not compared with the option's type here, because
    // the type line may come later; validate_package does that once the whole option is known.
    if (key == "default") {
        std::string text;
        bool flag = false;
        int64_t number = 0;
        if (toml_parse_string(value, text))
            o.default_value = text;
        else if (toml_parse_bool(value, flag))
            o.default_value = flag ? "true" : "false";
        else if (toml_parse_i64(value, number))
            o.default_value = std::to_string(number);
        else
            return false;
        return true;
    }
    if (key == "min")
        return assign_i64(value, o.min);
    if (key == "max")
        return assign_i64(value, o.max);
    if (key == "step")
        return assign_i64(value, o.step);
    return false;
}

bool choice_key(mod_choice &c, const std::string &key, const std::string &value) {
    bool known = false;
    return assign_named_string(key, value, {{"value", &c.value}, {"label", &c.label}}, known);
}

bool resource_key(mod_resource &r, const std::string &key, const std::string &value) {
    bool known = false;
    bool ok = assign_named_string(key, value,
                                  {{"feature", &r.feature},
                                   {"id", &r.id},
                                   {"label", &r.label},
                                   {"description", &r.description},
                                   {"format", &r.format},
                                   {"identity", &r.identity},
                                   {"normalized_sha1", &r.normalized_sha1},
                                   {"sha256", &r.sha256},
                                   {"normalized_sha256", &r.normalized_sha256},
                                   {"shared_key", &r.shared_key},
                                   {"file_patterns", &r.file_patterns},
                                   {"file_description", &r.file_description}},
                                  known);
    if (known)
        return ok;
    if (key == "size") {
        int64_t size = 0;
        // A size that is written must be positive; zero is refused and not read as "unknown".
        if (!toml_parse_i64(value, size) || size <= 0)
            return false;
        r.size = size;
        return true;
    }
    if (key == "required")
        return assign_bool(value, r.required);
    return false;
}

// Keys of one variant. The names in source_rom and patch are only stored here; validate_package
// checks that they point to records of the same feature.
bool variant_key(mod_variant &v, const std::string &key, const std::string &value) {
    bool known = false;
    bool ok = assign_named_string(key, value,
                                  {{"feature", &v.feature},
                                   {"id", &v.id},
                                   {"display_name", &v.display_name},
                                   {"module", &v.module},
                                   {"save_namespace", &v.save_namespace},
                                   {"selector_group", &v.selector_group},
                                   {"source_rom", &v.source_rom},
                                   {"patch", &v.patch}},
                                  known);
    if (known)
        return ok;
    if (key == "selector_order")
        return assign_i64(value, v.selector_order);
    std::string content;
    if (key == "selector_wram") {
        if (!toml_parse_string(value, content) ||
            !toml_parse_selector_wram(content, v.selector_wram.address, v.selector_wram.value))
            return false;
        // Set after both parts were parsed, so present never stands beside a half-read address and
        // value.
        v.selector_wram.present = true;
        return true;
    }
    if (key == "boot_pokes")
        return toml_parse_string(value, content) && toml_parse_boot_pokes(content, v.boot_pokes);
    if (key == "boot_entry") {
        uint32_t entry = 0;
        // The entry must fit in 24 bits: 0xFFFFFF is accepted, 0x1000000 is refused.
        if (!toml_parse_u32(value, entry) || entry > 0xFFFFFFu)
            return false;
        v.boot_entry = entry;
        return true;
    }
    return false;
}

bool patch_key(mod_patch &p, const std::string &key, const std::string &value) {
    bool known = false;
    return assign_named_string(
        key, value,
        {{"feature", &p.feature}, {"id", &p.id}, {"file", &p.file}, {"target_sha256", &p.target_sha256}}, known);
}

bool fail(std::string *error, const std::string &message) {
    if (error)
        *error = message;
    return false;
}

// Forty digits are the 20 bytes of a SHA-1. Capital letters are refused, so a manifest must write
// its digests in lower case.
bool is_sha1_hex(const std::string &text) {
    if (text.size() != 40)
        return false;
    for (unsigned char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The file must be named by a relative path. Two dots are refused wherever they stand, so "a..b"
// fails as well as "../b"; the colon rule refuses drive forms such as "C:b". The empty test must
// stay first because file[0] is read after it.
bool patch_file_is_safe(const std::string &file) {
    return !file.empty() && file.find("..") == std::string::npos && file[0] != '/' && file[0] != '\\' &&
           file.find(':') == std::string::npos;
}

// Runs on the complete package and stops at the first problem. The order matters: feature_ids is
// filled before the records that name a feature, and patch_keys before the variants that name a
// patch. The package is not const because empty resource and variant fields get their defaults
// here, so a caller should not use a package for which this returned false.
bool validate_package(mod_package &p, std::string *error) {
    if (p.format_version != 1 || !mod_is_valid_id(p.id) || p.version.empty() || p.name.empty() ||
        p.targets.empty() || p.features.empty())
        return fail(error, "manifest is missing required package fields");
    // The version names the package's folder, so it must stay one plain element.
    if (!mod_is_safe_version(p.version))
        return fail(error, "manifest has an invalid package version");

    for (const mod_target &target : p.targets)
        if (target.game_id.empty() || !mod_is_sha256_hex(target.rom_sha256))
            return fail(error, "manifest has an invalid target");

    std::set<std::string> feature_ids;
    for (const mod_feature &feature : p.features)
        if (!mod_is_valid_id(feature.id) || feature.name.empty() || !feature_ids.insert(feature.id).second)
            return fail(error, "manifest has an invalid or duplicate feature");

    // Option ids are unique within a feature, not within the package: {"a", "size"} and {"b",
    // "size"} may both exist, while a second {"a", "size"} is refused.
    std::set<std::pair<std::string, std::string>> option_keys;
    for (const mod_option &option : p.options) {
        std::string message;
        // The default value is tested last, so message is filled at most when the earlier tests
        // passed. An empty message means the general text is used.
        bool ok = feature_ids.count(option.feature) && mod_is_valid_id(option.id) && !option.label.empty() &&
                  option_keys.insert({option.feature, option.id}).second &&
                  mod_validate_option_value(option, option.default_value, &message);
        if (!ok)
            return fail(error, message.empty() ? "manifest has an invalid option" : message);
        if (option.type == MOD_OPTION_CHOICE) {
            // Starts false for an empty list, so a choice option without choices fails just like
            // one with an empty value or label.
            bool choices_ok = !option.choices.empty();
            for (const mod_choice &choice : option.choices)
                choices_ok = choices_ok && !choice.value.empty() && !choice.label.empty();
            if (!choices_ok)
                return fail(error, "choice option has no valid choices");
        }
    }

    std::set<std::pair<std::string, std::string>> resource_keys;
    // Taken by non-const reference because missing file patterns and descriptions are filled in
    // below.
    for (mod_resource &resource : p.resources) {
        if ((!resource.shared_key.empty() && !mod_is_valid_id(resource.shared_key)) ||
            (!resource.normalized_sha256.empty() && !mod_is_sha256_hex(resource.normalized_sha256)))
            return fail(error, "manifest has an invalid shared resource key or sha256");
        if (!feature_ids.count(resource.feature) || !mod_is_valid_id(resource.id) || resource.label.empty() ||
            !resource_keys.insert({resource.feature, resource.id}).second)
            return fail(error, "manifest has an invalid resource");
        if (!resource.normalized_sha1.empty() && !is_sha1_hex(resource.normalized_sha1))
            return fail(error, "manifest has an invalid resource sha1");
        if (!resource.sha256.empty() && !mod_is_sha256_hex(resource.sha256))
            return fail(error, "manifest has an invalid resource sha256");
        // Has to run before the general defaults: those fill whatever is still empty, and "*"
        // would otherwise take the place of the Nintendo 64 patterns. Texts given by the manifest
        // are kept in both steps.
        if (resource.format == "n64") {
            if (resource.file_patterns.empty())
                resource.file_patterns = "*.z64,*.v64,*.n64";
            if (resource.file_description.empty())
                resource.file_description = "Nintendo 64 ROM";
        }
        // A directory resource gets no general file pattern or description; its fields stay as
        // they are.
        if (!mod_resource_is_directory(resource)) {
            if (resource.file_patterns.empty())
                resource.file_patterns = "*";
            if (resource.file_description.empty())
                resource.file_description = "Owner resource";
        }
    }

    std::set<std::pair<std::string, std::string>> patch_keys;
    for (const mod_patch &patch : p.patches) {
        if (!patch_file_is_safe(patch.file) || !feature_ids.count(patch.feature) || !mod_is_valid_id(patch.id) ||
            !patch_keys.insert({patch.feature, patch.id}).second)
            return fail(error, "manifest has an invalid patch");
        // The digest is optional, but one that is given must be well formed.
        if (!patch.target_sha256.empty() && !mod_is_sha256_hex(patch.target_sha256))
            return fail(error, "manifest has an invalid patch target_sha256");
    }

    // Unlike options, resources and patches, variant ids are unique across the whole package, so
    // two features cannot both have a variant "hard".
    std::set<std::string> variant_ids;
    for (mod_variant &variant : p.variants) {
        if (!feature_ids.count(variant.feature) || !mod_is_valid_id(variant.id) || variant.module.empty() ||
            !variant_ids.insert(variant.id).second)
            return fail(error, "manifest has an invalid or duplicate variant");
        // A variant "hard" without these fields is shown as "hard" and uses "hard" as its save
        // namespace. Changing the id of such a variant therefore changes its save namespace too.
        if (variant.display_name.empty())
            variant.display_name = variant.id;
        if (variant.save_namespace.empty())
            variant.save_namespace = variant.id;
        // The lookup is limited to the variant's own feature, so a resource declared by another
        // feature of the package does not count.
        if (!variant.source_rom.empty() && !mod_package_find_resource(p, variant.feature, variant.source_rom))
            return fail(error, "variant '" + variant.id +
                                   "' names a source_rom that is not an external_rom of its feature");
        if (!variant.patch.empty() && !patch_keys.count({variant.feature, variant.patch}))
            return fail(error, "variant '" + variant.id + "' names a patch that is not declared by its feature");
    }

    // A notice, not an error. It stands after the checks so that a package refused above does not
    // print it.
    if (!p.patches.empty())
        std::fprintf(stderr,
                     "vendrel: package '%s': [[patch]] patched-ROM recompilation is deprecated; reimplement "
                     "ROM-hack behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n",
                     p.id.c_str());
    return true;
}

} // namespace

// Parses into a local first, so a value that cannot be read leaves field unchanged.
bool manifest_assign_string(const std::string &value, std::string &field) {
    std::string text;
    if (!toml_parse_string(value, text))
        return false;
    field = std::move(text);
    return true;
}

// Closes a [[plugin]] section. Its feature and id may come in either order, so the parser collects
// both and hands them over when the section ends. An empty section is accepted and adds nothing;
// if the feature is not found or the id is not valid, the manifest is refused.
bool manifest_attach_plugin(std::string &feature_id, std::string &plugin_id, mod_package &package,
                            std::string *error) {
    if (feature_id.empty() && plugin_id.empty())
        return true;
    // Searches the features read so far, so a plugin's feature must be declared before the plugin
    // section ends. Other records may name a feature that comes later, since they are checked
    // after the last line.
    for (mod_feature &feature : package.features) {
        if (feature.id != feature_id)
            continue;
        if (!mod_is_valid_id(plugin_id))
            break;
        feature.plugins.push_back(plugin_id);
        // Cleared for the next [[plugin]] section, which would otherwise inherit these values and
        // could attach the same plugin twice.
        feature_id.clear();
        plugin_id.clear();
        return true;
    }
    return fail(error, "plugin has an invalid feature or id");
}

// Reads line by line: a [[name]] header adds a record and sets current, and the key lines after it
// go to the newest record of that kind. The first bad line ends the parse with false, leaving p
// partly filled. Records are appended, so p should be a fresh package.
bool mod_parse_manifest_text(const std::string &text, mod_package &p, std::string *error) {
    section current = section::top;
    std::string plugin_feature, plugin_id;
    const std::vector<std::string> lines = toml_split_lines(text);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string line = toml_trim(toml_strip_comment(lines[index]));
        if (line.empty())
            continue;
        // Counted from 1, as editors show it, and over all lines, including blank ones and
        // comments.
        const std::string number = std::to_string(index + 1);
        // The length test must come first: size() is unsigned, so size() - 2 and size() - 4 would
        // wrap on a shorter line. For "[[target]]", ten characters, the substring starts at 2 and
        // takes 6, giving "target".
        if (line.size() >= 4 && line.compare(0, 2, "[[") == 0 && line.compare(line.size() - 2, 2, "]]") == 0) {
            // The open plugin section has to be attached before current changes, also when the
            // next header is another [[plugin]].
            if (current == section::plugin && !manifest_attach_plugin(plugin_feature, plugin_id, p, error))
                return false;
            const std::string name = toml_trim(line.substr(2, line.size() - 4));
            if (name == "target") {
                p.targets.emplace_back();
                current = section::target;
            } else if (name == "feature") {
                p.features.emplace_back();
                current = section::feature;
            } else if (name == "option") {
                p.options.emplace_back();
                current = section::option;
            } else if (name == "option.choice") {
                // A choice belongs to the last option read, even if other sections stand between
                // them. Without this test back() would be called on an empty vector.
                if (p.options.empty())
                    return fail(error, "option.choice appears before option");
                p.options.back().choices.emplace_back();
                current = section::option_choice;
            } else if (name == "plugin") {
                current = section::plugin;
            } else if (name == "resource" || name == "external_rom") {
                p.resources.emplace_back();
                current = section::resource;
            } else if (name == "variant") {
                p.variants.emplace_back();
                current = section::variant;
            } else if (name == "patch") {
                p.patches.emplace_back();
                current = section::patch;
            } else {
                return fail(error, "unsupported manifest section [[" + name + "]]");
            }
            continue;
        }
        std::string key, value;
        if (!toml_split_key_line(line, key, value))
            return fail(error, "invalid manifest line " + number);
        // Stays false when no branch below takes the key, which is how an unknown key in a plugin
        // section is refused.
        bool ok = false;
        // Calling back() is valid in these cases because the header code adds the record before it
        // sets current. A new section must keep that order.
        switch (current) {
        case section::top: ok = top_key(p, key, value); break;
        case section::target: ok = target_key(p.targets.back(), key, value); break;
        case section::feature: ok = feature_key(p.features.back(), key, value); break;
        case section::option: ok = option_key(p.options.back(), key, value); break;
        case section::option_choice: ok = choice_key(p.options.back().choices.back(), key, value); break;
        case section::plugin:
            if (key == "feature")
                ok = manifest_assign_string(value, plugin_feature);
            else if (key == "id")
                ok = manifest_assign_string(value, plugin_id);
            break;
        case section::resource: ok = resource_key(p.resources.back(), key, value); break;
        case section::variant: ok = variant_key(p.variants.back(), key, value); break;
        case section::patch: ok = patch_key(p.patches.back(), key, value); break;
        }
        if (!ok)
            return fail(error, "invalid or unsupported manifest field '" + key + "' on line " + number);
    }
    // The last plugin section has no header after it to close it, so it is attached here.
    if (current == section::plugin && !manifest_attach_plugin(plugin_feature, plugin_id, p, error))
        return false;
    return validate_package(p, error);
}

bool mod_parse_manifest(const std::filesystem::path &path, mod_package &package, std::string *error,
                        const std::string &shown_as) {
    char *data = nullptr;
    uint64_t size = 0;
    // Used in messages only. The installer passes the archive's path because the file it really
    // reads lies in a staging folder.
    const std::string name = shown_as.empty() ? path.string() : shown_as;
    const int status = file_read_whole(mod_extended_path(path).c_str(), kManifestReadMax, &data, &size);
    // A file that cannot be opened gets its own message; other failures, such as a file above
    // kManifestReadMax, add the reader's reason.
    if (status == FILE_READ_MISSING || status == FILE_READ_CANNOT_OPEN)
        return fail(error, "cannot open manifest: " + name);
    if (status != FILE_READ_OK)
        return fail(error, "cannot read manifest: " + name + ": " + file_last_problem());
    // An editor's byte-order mark is not part of the first key.
    const std::string text(text_skip_bom(data), data + size);
    // The buffer belongs to this function after a successful read. text holds its own copy by now,
    // so the buffer can go before parsing.
    std::free(data);
    return mod_parse_manifest_text(text, package, error);
}

// Builds the name shown for a requirement. A package "Pack" with the one feature "Fog" gives
// "Pack"; with two or more features it gives "Pack (Fog)", since the package name alone would not
// tell them apart. A reference that does not resolve is returned as written, so a message can
// still name it.
std::string mod_feature_ref_label(const mod_runtime &runtime, const std::string &reference) {
    mod_feature_ref ref = mod_resolve_feature_ref(runtime, reference);
    if (!ref.feature)
        return reference;
    if (ref.package->name.empty())
        return ref.feature->name;
    if (ref.package->features.size() >= 2)
        return ref.package->name + " (" + ref.feature->name + ")";
    return ref.package->name;
}
