// Stand-ins for machine parts that are not built yet. Each component removes
// its entries here when it lands; see core/runtime/links.h.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/runtime/links.h"

namespace {

// Coverage capture's decision until capture itself lands: the inputs in
// rising precedence, without its messages, paths or journal.
struct coverage_inputs {
    int game_default = 0, mod_enabled = 0, config = -1, launch = -1, expose = 0;
    int capturing = 0;
    const char *source = "default";
} g_coverage;

int env_switch(const char *name)
{
    const char *v = std::getenv(name);
    if (!v || !*v || std::strlen(v) >= 8)
        return -1;
    std::string t(v);
    for (char &c : t)
        c = (char)std::tolower((unsigned char)c);
    if (t == "1" || t == "true" || t == "on" || t == "yes")
        return 1;
    if (t == "0" || t == "false" || t == "off" || t == "no")
        return 0;
    return -1;
}

void coverage_decide()
{
    coverage_inputs &c = g_coverage;
    c.capturing = c.game_default || c.mod_enabled;
    c.source = c.mod_enabled ? "mod" : "default";
    if (c.config != -1) {
        c.capturing = c.config == 1;
        c.source = "config";
    }
    const char *primary = std::getenv("VENDREL_TIER2_CAPTURE");
    int env = env_switch(primary && *primary ? "VENDREL_TIER2_CAPTURE" : "VENDREL_TIER2");
    const char *journal = std::getenv("VENDREL_TIER2_JOURNAL");
    if (env != -1) {
        c.capturing = env;
        c.source = "environment";
    } else if (journal && *journal && std::strcmp(journal, "0") != 0) {
        c.capturing = 1;
        c.source = "journal environment";
    }
    if (c.launch != -1) {
        c.capturing = c.launch == 1;
        c.source = "launch";
    }
}

} // namespace

extern "C" {

int wlog_accepts_call(void) { return 0; }
void wlog_call_begin(const char *) {}
void wlog_call_end(void) {}

void coverage_frame_tick(void) {}

void coverage_configure(int expose_mod, int config_capture, int launch_capture)
{
    g_coverage.expose = expose_mod ? 1 : 0;
    g_coverage.config = config_capture;
    g_coverage.launch = launch_capture;
    coverage_decide();
}
void coverage_set_game_default(int on)
{
    g_coverage.game_default = on ? 1 : 0;
    coverage_decide();
}
void coverage_set_mod_enabled(int on)
{
    g_coverage.mod_enabled = on ? 1 : 0;
    coverage_decide();
}
int coverage_is_capturing(void)
{
    coverage_decide();
    return g_coverage.capturing;
}
int coverage_mod_exposed(void) { return g_coverage.expose; }
const char *coverage_decision_source(void) { return g_coverage.source; }

} // extern "C"

// Entry points the buses and the cartridge map call (core/bus/ports.h) whose
// components are not built yet: reads give 0, writes are dropped.
#include "core/bus/ports.h"

namespace {

// A coprocessor's block keeps its place and size in the cartridge block
// until the coprocessor itself exists: zeros are written, loads discarded.
void pending_block(state_stream *s, size_t size)
{
    static uint8_t scratch[4337];
    if (!s || !s->transfer || size > sizeof scratch)
        return;
    std::memset(scratch, 0, size);
    s->transfer(s, scratch, size);
}

} // namespace

extern "C" {



int wlog_call_armed(void) { return 0; }
void wlog_write_record(uint8_t, uint16_t, uint16_t, int) {}
int wlog_addr_init(void) { return 0; }
void wlog_addr_check(uint8_t, uint16_t, uint16_t, int, const char *) {}

uint8_t gsu_read_reg(gsu_state *, uint16_t) { return 0; }
void gsu_write_reg(gsu_state *, uint16_t, uint8_t) {}
uint8_t gsu_read_ram(gsu_state *, uint32_t, uint8_t) { return 0; }
void gsu_write_ram(gsu_state *, uint32_t, uint8_t) {}
uint8_t gsu_read_rom(gsu_state *, uint32_t) { return 0; }
void gsu_run_to(gsu_state *, uint64_t) {}
void gsu_reset(gsu_state *) {}
void gsu_serialize(gsu_state *, state_stream *s) { pending_block(s, 696); }

uint8_t sa1_read(sa1_state *, uint8_t, uint16_t, uint8_t open_bus) { return open_bus; }
void sa1_write(sa1_state *, uint8_t, uint16_t, uint8_t) {}
uint8_t *sa1_map(sa1_state *, uint8_t, uint16_t) { return nullptr; }
void sa1_set_cpu_address(sa1_state *, uint32_t) {}
void sa1_run_to(sa1_state *, uint64_t) {}
void sa1_reset(sa1_state *) {}
void sa1_serialize(sa1_state *, state_stream *s) { pending_block(s, 2238); }

} // extern "C"
