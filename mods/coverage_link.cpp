// The mod runtime's view of the coverage-capture decision.
#include "mods/mod_records.h"

namespace {

mod_coverage_link g_link;
bool g_mod_input = false; // stands in for the decision until a link exists

} // namespace

void mod_coverage_link_install(const mod_coverage_link &link) { g_link = link; }

void mod_coverage_set_mod_enabled(bool on) {
    g_mod_input = on;
    if (g_link.set_mod_enabled)
        g_link.set_mod_enabled(on ? 1 : 0);
}

bool mod_coverage_is_capturing() {
    if (g_link.is_capturing)
        return g_link.is_capturing() != 0;
    return g_mod_input;
}
