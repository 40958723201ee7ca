// The process-wide mod runtime: initialisation, the commit that accepts a
// plan for a game run, plugin activation, and the C interface's entries,
// each under the error convention (no exception ever leaves the runtime).
#include "mods/mod_runtime.h"

#include <cstdio>

#include "mods/mod_install.h"
#include "mods/mod_state.h"

namespace {

// Keeps the message in the runtime for the C interface, whose entries pass no error string, and
// returns false so that callers can return the call itself.
bool fail_with_last_error(mod_runtime &runtime, std::string *error, const std::string &message) {
    runtime.last_error = message;
    if (error)
        *error = message;
    return false;
}

} // namespace

mod_runtime &mod_runtime_get() {
    static mod_runtime runtime;
    return runtime;
}

// Printing comes first, so the message reaches stderr even if building the runtime or the string
// below fails.
void mod_report_error(const char *entry, const char *message) {
    std::fprintf(stderr, "mods: %s failed: %s\n", entry, message);
    // The last error is a member of the runtime, which exists from here on.
    mod_runtime_get().last_error = std::string("Mods are unavailable: ") + message;
}

// Can be called again to start over. The order is fixed: packages are scanned before the user's
// state is read, and the plan needs both.
bool mod_runtime_initialize(const std::filesystem::path &root, const std::string &target_id,
                            const std::string &sha256, std::string *error) {
    mod_runtime &runtime = mod_runtime_get();
    // Drops all earlier packages, states and plans, so pointers obtained from the lookups before
    // this call are no longer valid.
    runtime = mod_runtime{};
    runtime.mods_root = root;
    runtime.target_id = target_id;
    runtime.expected_sha256 = sha256;
    if (target_id.empty() || !mod_is_sha256_hex(sha256))
        return fail_with_last_error(runtime, error, "invalid SNES mod target identity");
    std::string message;
    if (!mod_scan_packages(runtime, &message))
        return fail_with_last_error(runtime, error, message);
    if (!mod_read_state(runtime, &message))
        return fail_with_last_error(runtime, error, message);
    runtime.current_plan = mod_resolve_plan(runtime);
    mod_register_variants(runtime);
    // Set only after every step has succeeded. Until then commit does nothing, activation returns
    // early and the launcher gets no provider table.
    runtime.available = true;
    runtime.last_error.clear();
    return true;
}

bool mod_runtime_commit(const std::string &rom_path, std::string *error) {
    mod_runtime &runtime = mod_runtime_get();
    // Mods that never became available do not block the game: there is nothing to commit, and that
    // counts as success.
    if (!runtime.available)
        return true;
    std::string message;
    // An empty path skips the ROM comparison. Otherwise the file is hashed afresh, not taken from
    // the resource check's cache.
    if (!rom_path.empty()) {
        std::string digest;
        if (!mod_rom_file_sha256(rom_path, digest, &message))
            return fail_with_last_error(runtime, error, message);
        if (digest != runtime.expected_sha256)
            return fail_with_last_error(runtime, error, "The selected ROM does not match this mod catalog target.");
    }
    // Resolved again because files may have moved or changed since the last plan was made.
    runtime.current_plan = mod_resolve_plan(runtime);
    if (!runtime.current_plan.ok)
        return fail_with_last_error(runtime, error, "Resolve the highlighted mod conflicts before Play.");
    // The state is written only for a plan without diagnostics, so a refused commit leaves the
    // stored state as it was.
    if (!mod_write_state(runtime, &message))
        return fail_with_last_error(runtime, error, message);
    // Activation reads this copy. Later changes on the mods page replace current_plan only and
    // take effect for a game at the next commit.
    runtime.committed_plan = runtime.current_plan;
    if (!mod_apply_enabled_features(runtime, &message))
        return fail_with_last_error(runtime, error, message);
    mod_register_variants(runtime);
    runtime.last_error.clear();
    return true;
}

// A null root means the relative folder "mods". A null id or digest becomes an empty string, which
// the identity test then rejects.
extern "C" int snes_mod_runtime_initialize_c(const char *root, const char *target_id, const char *sha256) {
    return mod_guard("snes_mod_runtime_initialize_c", 0, [&] {
        return mod_runtime_initialize(root ? std::filesystem::path(root) : std::filesystem::path("mods"),
                                      target_id ? target_id : "", sha256 ? sha256 : "", nullptr)
                   ? 1
                   : 0;
    });
}

// The pointer leads into the runtime's own string. It must be copied if it is needed after another
// call that may set or clear the error.
extern "C" const char *snes_mod_runtime_last_error_c(void) {
    return mod_guard("snes_mod_runtime_last_error_c", static_cast<const char *>(""),
                     [] { return mod_runtime_get().last_error.c_str(); });
}

// A null path acts like an empty one and skips the ROM comparison.
extern "C" int snes_mod_runtime_commit_c(const char *rom_path) {
    return mod_guard("snes_mod_runtime_commit_c", 0,
                     [&] { return mod_runtime_commit(rom_path ? rom_path : "", nullptr) ? 1 : 0; });
}

extern "C" void snes_mod_runtime_activate_plugins_c(void) {
    mod_guard("snes_mod_runtime_activate_plugins_c", 0, [] {
        const mod_runtime &runtime = mod_runtime_get();
        if (!runtime.available)
            return 0;
        // The lists then hold exactly what the activated code registers.
        snes_mod_runtime_clear_hooks_c();
        const std::vector<mod_plugin_activate_fn> &hooks = mod_activation_hooks();
        // The size is read again on each pass and the function is copied out before the call, so
        // the loop does not rely on iterators that an addition to the vector would invalidate.
        for (std::size_t i = 0; i < hooks.size(); ++i)
            if (mod_plugin_activate_fn hook = hooks[i])
                hook();
        // A copy: a callback may not change the plan, but nothing stops it
        // from calling back into the runtime.
        const std::vector<mod_plugin_binding> bindings = runtime.committed_plan.bindings;
        for (const mod_plugin_binding &binding : bindings)
            if (binding.activate)
                binding.activate();
        return 0;
    });
}

// Returns null until initialisation has succeeded, so the launcher must test the result before
// using the table.
extern "C" const mod_provider *snes_mod_runtime_launcher_provider_c(void) {
    return mod_guard("snes_mod_runtime_launcher_provider_c", static_cast<const mod_provider *>(nullptr),
                     []() -> const mod_provider * {
                         return mod_runtime_get().available ? &mod_runtime_provider_table() : nullptr;
                     });
}
