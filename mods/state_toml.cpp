// Reading and writing state.toml.
#include "mods/mod_state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/text/text.h"
#include "mods/mod_toml.h"

namespace fs = std::filesystem;

namespace {

// Far more than any state file holds; a larger one is not ours.
constexpr uint64_t kStateReadMax = 16ull * 1024 * 1024;

bool fail(std::string *error, const std::string &message) {
    if (error)
        *error = message;
    return false;
}

// The block the reader is in decides what a key means: "id" names a package, a feature, a resource
// or a shared resource. It stays none until the first known header.
enum class block { none, package, feature, values, resource, shared_resource };

// Remembers the current block and the ids read so far, and writes straight into the runtime. Lines
// must arrive in file order, because a key is kept only once the ids it depends on are known: in a
// [[feature]] block, "enabled" before "id" is dropped.
struct state_reader {
    mod_runtime &runtime;
    block current = block::none;
    std::string package_id, feature_id, resource_id, shared_key;

    // Indexing creates a missing entry, and some callers use it for just that effect. The lines
    // that store a value test the ids first, so that nothing is stored under an empty id.
    mod_package_state &package_state() { return runtime.package_states[package_id]; }
    mod_feature_state &feature_state() { return package_state().features[feature_id]; }

    bool header(const std::string &line) {
        if (line == "[[package]]" || line == "[[feature]]" || line == "[[resource]]") {
            current = line == "[[package]]" ? block::package : line == "[[feature]]" ? block::feature : block::resource;
            // Without this reset, a block that leaves out its package_id would write into the
            // package of the block before it. The shared key needs no reset here, since its own
            // header clears it.
            package_id.clear();
            feature_id.clear();
            resource_id.clear();
            return true;
        }
        if (line == "[[shared_resource]]") {
            current = block::shared_resource;
            resource_id.clear();
            shared_key.clear();
            return true;
        }
        // The ids are kept on purpose: this table belongs to the feature read just before it, and
        // clearing them would leave its values without an owner.
        if (line == "[feature.values]") {
            current = block::values;
            return true;
        }
        // Not a known header, so the caller goes on to try the text as a key line.
        return false;
    }

    // The package and feature keys of [[feature]] (package_id, id) and
    // [[resource]] (package_id, feature_id).
    bool ids(const std::string &key, const std::string &value) {
        std::string text;
        if (key == "package_id") {
            // The key counts as handled even if its value does not parse; the id then keeps what
            // it held, and the caller does not try the key as something else.
            if (toml_parse_string(value, text)) {
                package_id = text;
                package_state();
            }
            return true;
        }
        // The same id goes by two names: "id" inside [[feature]], but "feature_id" inside
        // [[resource]], where "id" names the resource.
        if (key == (current == block::feature ? "id" : "feature_id")) {
            if (toml_parse_string(value, text)) {
                feature_id = text;
                // If the feature id comes before the package id, no entry is made yet; a later key
                // that stores a value creates it.
                if (!package_id.empty())
                    feature_state();
            }
            return true;
        }
        return false;
    }

    // Applies one key to the current block. Unknown keys, values that do not parse and keys that
    // come before their ids are skipped without an error, so the rest of the file still loads.
    void key_line(const std::string &key, const std::string &value) {
        std::string text;
        bool flag = false;
        switch (current) {
        case block::none: break; // top-level keys are not read back
        case block::package:
            if (key == "id" && toml_parse_string(value, text)) {
                package_id = text;
                package_state();
            } else if (key == "version" && !package_id.empty() && toml_parse_string(value, text)) {
                package_state().version = text;
            }
            break;
        case block::feature:
            if (ids(key, value))
                break;
            if (key == "enabled" && !package_id.empty() && !feature_id.empty() && toml_parse_bool(value, flag)) {
                mod_feature_state &state = feature_state();
                state.enabled = flag;
                // Marks a choice that was really read. An entry created by the ids alone does not
                // get this mark here.
                state.explicit_choice = true;
            }
            break;
        case block::values:
            // A key with a NUL byte could not be written back as it is.
            if (!package_id.empty() && !feature_id.empty() && key.find('\0') == std::string::npos &&
                toml_parse_string(value, text))
                feature_state().values[key] = text;
            break;
        case block::resource:
            if (key == "package_id" || key == "feature_id") {
                ids(key, value);
            } else if (key == "id" && toml_parse_string(value, text)) {
                resource_id = text;
                // A block with no feature_id so far finds its feature through the resource id.
                // This needs package_id first: the order package_id, id, path works, but with id
                // ahead of package_id the lookup is skipped and the path is dropped unless a
                // feature_id comes before it.
                if (!package_id.empty() && feature_id.empty())
                    feature_id = feature_declaring(resource_id);
                if (!package_id.empty() && !feature_id.empty())
                    feature_state().resource_paths[resource_id];
            } else if (key == "path" && !package_id.empty() && !feature_id.empty() && !resource_id.empty() &&
                       toml_parse_string(value, text)) {
                feature_state().resource_paths[resource_id] = text;
            }
            break;
        case block::shared_resource:
            if (key == "id" && toml_parse_string(value, text))
                shared_key = text;
            else if (key == "path" && !shared_key.empty() && toml_parse_string(value, text))
                runtime.shared_resource_paths[shared_key] = text;
            break;
        }
    }

    // The first feature of the active package that declares the resource.
    std::string feature_declaring(const std::string &resource) {
        // With no active package, or no feature that declares the resource, the answer is empty.
        // The caller's tests then store nothing for the resource.
        const mod_package *package = mod_active_package(runtime, package_id);
        if (!package)
            return std::string();
        for (const mod_feature &feature : package->features)
            if (mod_package_find_resource(*package, feature.id, resource))
                return feature.id;
        return std::string();
    }
};

// The value must already be in its written form. No quotes are added here, which is what lets true
// and false go out bare.
void put(std::string &out, const char *key, const std::string &quoted) {
    out += key;
    out += " = ";
    out += quoted;
    out += '\n';
}

} // namespace

// Replaces both maps with what the file holds. A missing file is a success with no saved state, an
// unreadable one returns false with the maps already cleared, and a failed status query other than
// absence throws instead of using the error text.
bool mod_read_state(mod_runtime &runtime, std::string *error) {
    runtime.package_states.clear();
    runtime.shared_resource_paths.clear();
    const fs::path path = runtime.mods_root / "state.toml";
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("cannot test mod state", path, ec);
    if (!fs::exists(status))
        return true;
    // Never a FIFO, device or folder, and never more than a state file may hold.
    char *data = nullptr;
    uint64_t size = 0;
    if (file_read_whole(path.c_str(), kStateReadMax, &data, &size) != FILE_READ_OK)
        return fail(error, "cannot read mod state: " + path.string() + ": " + file_last_problem());
    // The copy starts after a byte order mark if there is one but ends at the true end of the
    // buffer. The buffer is ours to free, through the original pointer and not the advanced one.
    std::string text(text_skip_bom(data), data + size);
    std::free(data);

    state_reader reader{runtime, block::none, {}, {}, {}, {}};
    for (const std::string &raw : toml_split_lines(text)) {
        // The comment goes first, so that the blanks before it are trimmed as well: "[[package]] #
        // mine" must become exactly "[[package]]", because header() compares the whole line.
        const std::string line = toml_trim(toml_strip_comment(raw));
        if (line.empty() || reader.header(line))
            continue;
        std::string key, value;
        if (toml_split_key_line(line, key, value))
            reader.key_line(key, value);
    }
    return true;
}

std::string mod_format_state(const mod_runtime &runtime) {
    std::string out = "format_version = 1\n";
    for (const auto &[key, path] : runtime.shared_resource_paths) {
        out += "\n[[shared_resource]]\n";
        put(out, "id", toml_quote_string(key));
        put(out, "path", toml_quote_string(path));
    }
    for (const auto &[id, state] : runtime.package_states) {
        out += "\n[[package]]\n";
        put(out, "id", toml_quote_string(id));
        put(out, "version", toml_quote_string(state.version));
    }
    // A second pass over the same map puts every [[package]] block ahead of the first [[feature]]
    // block.
    for (const auto &[id, state] : runtime.package_states) {
        for (const auto &[feature_id, feature] : state.features) {
            out += "\n[[feature]]\n";
            put(out, "package_id", toml_quote_string(id));
            put(out, "id", toml_quote_string(feature_id));
            put(out, "enabled", feature.enabled ? "true" : "false");
            // This table comes after the feature's own keys, because the reader takes each key up
            // to the next header as an option. An "enabled" line written below it would no longer
            // reach the feature.
            if (!feature.values.empty()) {
                out += "\n[feature.values]\n";
                for (const auto &[option_id, value] : feature.values)
                    put(out, option_id.c_str(), toml_quote_string(value));
            }
            // Empty paths are entries the reader made for a resource that had an id but no path;
            // they carry nothing worth writing.
            for (const auto &[resource_id, path] : feature.resource_paths) {
                if (path.empty())
                    continue;
                out += "\n[[resource]]\n";
                // The reader forgets its ids at each [[resource]] header, so both are repeated,
                // and they precede the path because a path without them is ignored.
                put(out, "package_id", toml_quote_string(id));
                put(out, "feature_id", toml_quote_string(feature_id));
                put(out, "id", toml_quote_string(resource_id));
                put(out, "path", toml_quote_string(path));
            }
        }
    }
    return out;
}

// One unusable option key refuses the whole write before anything on disk is touched. On false,
// the message depends on the stage at which the file writer stopped.
bool mod_write_state(mod_runtime &runtime, std::string *error) {
    // An option key is written bare: one with a NUL byte would be cut short
    // and name another option when read back.
    for (const auto &[id, state] : runtime.package_states)
        for (const auto &[feature_id, feature] : state.features)
            for (const auto &[option_id, value] : feature.values)
                if (option_id.find('\0') != std::string::npos)
                    return fail(error, "cannot write mod state: option key of " + id + "/" + feature_id +
                                           " holds a NUL byte");
    // Format first: the text is a snapshot of the states as they are now.
    const std::string text = mod_format_state(runtime);
    // The code is not tested: if the folder is missing and cannot be made, the write below fails
    // and that failure is reported.
    std::error_code ec;
    fs::create_directories(runtime.mods_root, ec);
    // Through an exclusive temporary beside it ("state.toml.tmp" unless that
    // name is taken), never through a link, and only over a regular file.
    const fs::path final_path = runtime.mods_root / "state.toml";
    if (file_write_replace(final_path.c_str(), text.data(), text.size()))
        return true;
    // The writer says which stage failed: the temporary could not be made,
    // could not be written whole, or could not be put in place.
    switch (file_last_stage()) {
    case FILE_STAGE_CREATE_TEMP:
        return fail(error, "cannot write mod state");
    case FILE_STAGE_WRITE_TEMP:
        return fail(error, "cannot finish writing mod state");
    case FILE_STAGE_PUBLISH:
        return fail(error, std::string("cannot publish mod state: ") + std::strerror(file_last_errno()));
    default:
        return fail(error, std::string("cannot write mod state: ") + file_last_problem());
    }
}
