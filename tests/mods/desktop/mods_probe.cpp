// A title for the mod tests: runs the desktop main with a descriptor that
// names the stock ROM (PROBE_ROM_SHA256, PROBE_ROM_CRC32) and a mods target,
// with one trusted plugin linked in. After the run it prints the plan's
// diagnostics as the launcher's mods page would read them.
#include "host/host.h"
#include "mods/mod_runtime_c.h"
#include "tests/stand_in/game_stand_in.h"

#include <cstdio>
#include <cstdlib>

namespace {

void probe_tick(void *) { std::printf("[probe] tick\n"); }

void probe_activate()
{
    std::printf("[probe] plugin activated\n");
    snes_mod_runtime_add_frame_tick_c(probe_tick, nullptr);
}

void print_diagnostics()
{
    const mod_provider *p = snes_mod_runtime_launcher_provider_c();
    if (!p)
        return;
    for (int i = 0; i < p->provider_feature_count(p->context); ++i) {
        mod_feature_info feature;
        if (!p->provider_feature_get(p->context, i, &feature))
            continue;
        for (int k = 0; k < p->provider_diagnostic_count(p->context, feature.package_id, feature.feature_id); ++k) {
            mod_diagnostic_info d;
            if (p->provider_diagnostic_get(p->context, feature.package_id, feature.feature_id, k, &d))
                std::printf("[probe] diagnostic %s/%s %s: %s\n", feature.package_id, feature.feature_id, d.code,
                            d.message);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    static vendrel_desktop_descriptor d = {};
    d.display_name = "Probe";
    d.game_info = &stand_in_game;
    d.rom_sha256 = std::getenv("PROBE_ROM_SHA256");
    d.rom_crc32 = std::getenv("PROBE_ROM_CRC32");
    d.mods_target_id = "probe-game";
    snes_mod_runtime_register_trusted_plugin_c("probe.plugin", probe_activate);
    int code = vendrel_desktop_main(&d, argc, argv);
    print_diagnostics();
    std::fflush(stdout);
    return code;
}
