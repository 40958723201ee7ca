// Frame-tick and APU-write-filter hook lists. Hooks run in registration
// order; an exception from one is reported and never crosses into C.
#include "mods/mod_runtime_c.h"

#include <cstdio>
#include <exception>
#include <vector>

namespace {

struct frame_tick_hook {
    snes_mod_frame_tick_fn fn;
    void *user;
};
struct apu_filter_hook {
    snes_mod_apu_filter_fn fn;
    void *user;
};

std::vector<frame_tick_hook> &frame_ticks()
{
    static std::vector<frame_tick_hook> hooks;
    return hooks;
}
std::vector<apu_filter_hook> &apu_filters()
{
    static std::vector<apu_filter_hook> hooks;
    return hooks;
}

void report(const char *entry, const char *what)
{
    std::fprintf(stderr, "mods: %s failed: %s\n", entry, what);
}

} // namespace

extern "C" void snes_mod_runtime_frame_tick_c(void)
{
    try {
        for (const frame_tick_hook &h : frame_ticks())
            h.fn(h.user);
    } catch (const std::exception &e) {
        report("snes_mod_runtime_frame_tick_c", e.what());
    } catch (...) {
        report("snes_mod_runtime_frame_tick_c", "unknown exception");
    }
}

extern "C" int snes_mod_runtime_filter_apu_write_c(uint16_t addr, uint8_t value)
{
    try {
        for (const apu_filter_hook &h : apu_filters())
            if (h.fn(h.user, addr, value))
                return 1;
    } catch (const std::exception &e) {
        report("snes_mod_runtime_filter_apu_write_c", e.what());
    } catch (...) {
        report("snes_mod_runtime_filter_apu_write_c", "unknown exception");
    }
    return 0;
}

extern "C" int snes_mod_runtime_add_frame_tick_c(snes_mod_frame_tick_fn fn, void *user)
{
    try {
        frame_ticks().push_back({fn, user});
        return 1;
    } catch (...) {
        report("snes_mod_runtime_add_frame_tick_c", "unknown exception");
        return 0;
    }
}

extern "C" int snes_mod_runtime_add_apu_filter_c(snes_mod_apu_filter_fn fn, void *user)
{
    try {
        apu_filters().push_back({fn, user});
        return 1;
    } catch (...) {
        report("snes_mod_runtime_add_apu_filter_c", "unknown exception");
        return 0;
    }
}

extern "C" void snes_mod_runtime_clear_hooks_c(void)
{
    frame_ticks().clear();
    apu_filters().clear();
}
