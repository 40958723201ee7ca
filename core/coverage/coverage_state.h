// Coverage capture's process-wide state, shared by its parts.
#ifndef VENDREL_CORE_COVERAGE_COVERAGE_STATE_H
#define VENDREL_CORE_COVERAGE_COVERAGE_STATE_H

#include <cstdio>

#include "core/coverage/coverage.h"

namespace vendrel::coverage {

// Holds the three process-wide records behind capture: the inputs and result of the on/off
// decision, the paths with the open journal and header texts, and the collected costs, sites and
// routines. The decision's resolved flag and the files' computed flag let their users work lazily
// and skip what is already done.
struct decision_state {
    int game_default = 0;
    int mod_enabled = 0;
    // -1 means no override; 0 and 1 force capture off or on. The same holds for launch_capture.
    int config_capture = -1;
    int launch_capture = -1;
    int expose_mod = 0;
    const char *source = "default";
    bool resolved = false;
};

struct file_state {
    char capture_id[160] = "";
    char manifest[1024] = "";
    char journal_path[1024] = "";
    uint32_t capture_count = 0;
    bool computed = false;
    // Set when the paths were worked out with capture off, when no folders were made; turning
    // capture on then asks for a recompute.
    bool computed_while_off = false;
    bool recompute = false;
    bool failed = false;
    bool per_capture = false;
    FILE *journal = nullptr;
    // Stays set after the first attempt, so a journal that failed to open is not tried again.
    bool journal_tried = false;
    char build_digest[65] = "";
    char rom_sha256[65] = "";
    char module_id[128] = "main";
    char program_digest[128] = "";
    char generation_digest[128] = "";
    char mapper[64] = "unknown";
    uint64_t sequence = 0;
    // The tick's clock, in whole seconds; 0: not started.
    long long last_tick = 0;
    long long last_checkpoint = 0;
};

struct record_state {
    coverage_cost *costs = nullptr;
    uint64_t dropped_cost_samples = 0;
    coverage_site *sites = nullptr;
    uint32_t site_capacity = 0;
    uint32_t *site_index = nullptr;
    int32_t distinct_sites = 0;
    uint64_t overflowed_tuples = 0;
    uint64_t journal_write_failures = 0;
    coverage_ram_routine routines[COVERAGE_RAM_ROUTINES];
    uint32_t routines_used = 0;
    uint64_t routine_overflow = 0;
    coverage_reason_provider reason_provider = nullptr;
};

decision_state &decision();
file_state &files();
record_state &records();

// The decision if none was made yet.
void ensure_decided();
// Drops every record (tests).
void reset_records();

} // namespace vendrel::coverage

#endif
