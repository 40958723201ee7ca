// The three hook lists trusted plugin code fills (activation hooks,
// frame-tick hooks and APU-write filters) and the two per-frame entries that
// walk them. Entries run in registration order; null entries are skipped.
#include "mods/mod_runtime.h"

std::vector<mod_plugin_activate_fn> &mod_activation_hooks() {
    static std::vector<mod_plugin_activate_fn> hooks;
    return hooks;
}

std::vector<mod_frame_tick_hook> &mod_frame_tick_hooks() {
    static std::vector<mod_frame_tick_hook> hooks;
    return hooks;
}

std::vector<mod_apu_write_filter> &mod_apu_write_filters() {
    static std::vector<mod_apu_write_filter> filters;
    return filters;
}

// These two run inside every emulated frame: with empty lists they cost one
// comparison, and they never allocate. Walked by index, so a hook that
// registers another one does not invalidate the walk.
extern "C" void snes_mod_runtime_frame_tick_c(void) {
    mod_guard("snes_mod_runtime_frame_tick_c", 0, [] {
        const std::vector<mod_frame_tick_hook> &hooks = mod_frame_tick_hooks();
        for (std::size_t i = 0; i < hooks.size(); ++i)
            if (snes_mod_frame_tick_fn fn = hooks[i].fn)
                fn(hooks[i].user);
        return 0;
    });
}

extern "C" int snes_mod_runtime_filter_apu_write_c(uint16_t addr, uint8_t value) {
    // A filter that throws lets the write through.
    return mod_guard("snes_mod_runtime_filter_apu_write_c", 0, [&] {
        const std::vector<mod_apu_write_filter> &filters = mod_apu_write_filters();
        for (std::size_t i = 0; i < filters.size(); ++i)
            if (snes_mod_apu_filter_fn fn = filters[i].fn)
                if (fn(filters[i].user, addr, value))
                    return 1;
        return 0;
    });
}

extern "C" int snes_mod_runtime_add_activation_hook_c(snes_mod_plugin_activate_fn hook) {
    return mod_guard("snes_mod_runtime_add_activation_hook_c", 0, [&] {
        mod_activation_hooks().push_back(hook);
        return 1;
    });
}

extern "C" int snes_mod_runtime_add_frame_tick_c(snes_mod_frame_tick_fn fn, void *user) {
    return mod_guard("snes_mod_runtime_add_frame_tick_c", 0, [&] {
        mod_frame_tick_hooks().push_back({fn, user});
        return 1;
    });
}

extern "C" int snes_mod_runtime_add_apu_filter_c(snes_mod_apu_filter_fn fn, void *user) {
    return mod_guard("snes_mod_runtime_add_apu_filter_c", 0, [&] {
        mod_apu_write_filters().push_back({fn, user});
        return 1;
    });
}

extern "C" void snes_mod_runtime_clear_hooks_c(void) {
    mod_frame_tick_hooks().clear();
    mod_apu_write_filters().clear();
}

extern "C" int snes_mod_runtime_register_trusted_plugin_c(const char *plugin_id,
                                                          snes_mod_plugin_activate_fn activate) {
    return mod_guard("snes_mod_runtime_register_trusted_plugin_c", 0, [&] {
        if (!plugin_id || !*plugin_id)
            return 0;
        trusted_plugin_register(plugin_id, activate);
        return 1;
    });
}

extern "C" void snes_mod_runtime_set_rom_identifier_c(snes_mod_rom_identify_fn identify) {
    mod_rom_identifier() = identify;
}
