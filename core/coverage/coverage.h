/*
 * Tier-2 coverage capture: whether capture is on (from the title's default,
 * the Coverage Capture mod, config.ini, the environment and the command
 * line), the capture identity and file paths, the records of interpreted
 * instruction costs, fallback sites and routines run from work RAM, and the
 * files they leave: a JSON manifest rewritten whole at each checkpoint and a
 * JSON-lines journal of fallback sites in the order they were found.
 *
 * Everything runs on the main thread; nothing is locked. Plain C so that
 * generated code and the coprocessors can record.
 */
#ifndef VENDREL_CORE_COVERAGE_COVERAGE_H
#define VENDREL_CORE_COVERAGE_COVERAGE_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define COVERAGE_COST_SLOTS 131072u
#define COVERAGE_COST_PROBES 32u
#define COVERAGE_SITES_MAX 65536u
#define COVERAGE_SITE_INDEX_SLOTS 131072u
#define COVERAGE_RAM_ROUTINES 64u
#define COVERAGE_RAM_BYTES 512u

typedef struct coverage_cost {
    uint32_t address;   /* 24 bits */
    uint8_t width_mode; /* bit 1 M, bit 0 X */
    uint8_t emulation;
    uint8_t used;
    uint8_t processor;  /* 0 S-CPU, 1 SA-1 */
    uint64_t instructions;
    uint64_t guest_cycles;
} coverage_cost;

enum coverage_site_kind {
    COVERAGE_KIND_INDIRECT_GOTO = 1,
    COVERAGE_KIND_BANK_MISS = 2,
    COVERAGE_KIND_CALL_GAP = 3,
    COVERAGE_KIND_GOTO_GAP = 4,
};

/* Journal flags of a site: which path has journalled it. */
#define COVERAGE_JOURNALLED_PENDING 0x01u
#define COVERAGE_JOURNALLED_BRIDGE 0x08u

typedef struct coverage_site {
    uint32_t site, target; /* 24 bits each */
    uint8_t entry_mode;    /* bit 2 emulation, bit 1 M, bit 0 X */
    uint8_t kind;
    uint8_t journal_flags;
    uint64_t observed, completed, yielded, pending, bail;
    uint64_t sequence;
    const char *fallback_reason;
    int32_t first_frame, last_frame;
} coverage_site;

typedef struct coverage_ram_routine {
    uint32_t entry;        /* 24 bits, bank $7E or $7F */
    uint32_t first_caller; /* the site that first reached it */
    uint8_t entry_mode;
    uint8_t nondeterministic;
    uint16_t likely_len; /* 0: the whole capture */
    uint32_t hash;       /* FNV-1a of the captured bytes */
    uint64_t hits;
    int32_t first_frame;
    uint8_t bytes[COVERAGE_RAM_BYTES];
} coverage_ram_routine;

/* Read directly by the interpreter bridge and the SA-1 before they record. */
extern int32_t coverage_capturing;

/* ---- Decision (every setter decides again at once) ---------------------- */
void coverage_configure(int expose_mod, int config_capture, int launch_capture);
void coverage_set_game_default(int flag);
void coverage_set_mod_enabled(int flag);
int coverage_is_capturing(void);
int coverage_mod_exposed(void);
/* "default", "mod", "config", "environment", "journal environment" or "launch". */
const char *coverage_decision_source(void);

/* ---- Identity ------------------------------------------------------------- */
/* The texts every header carries; a null argument keeps the text as it is.
 * A checkpoint is written only once rom_sha256 is set. */
void coverage_set_identity(const char *rom_sha256, const char *module_id, const char *program_digest,
                           const char *generation_digest, const char *mapper);

/* ---- Records (each does nothing unless capturing) ------------------------------ */
void coverage_record_cpu_cost(uint32_t address, uint8_t width_mode, uint8_t emulation, uint32_t cycles);
void coverage_record_sa1_cost(uint8_t processor, uint32_t address, uint8_t width_mode, uint8_t emulation,
                              uint32_t cycles);
/* Finds or creates the record of a fallback tuple: its number, or -1 when
 * refused. A negative mode also counts a pending hit and journals the
 * record once. */
int32_t coverage_record_fallback_site(uint32_t site, uint32_t target, uint8_t entry_mode, uint8_t kind, int mode);
/* The interpreter bridge's observation of a call or jump without a
 * translated body: the record, a hit, the target as a RAM routine and one
 * journal row per site. */
void coverage_observe_fallback(uint32_t site, uint32_t target, uint8_t entry_mode, uint8_t kind);
void coverage_record_ram_routine(uint32_t entry, uint32_t caller, uint8_t entry_mode);
void coverage_journal_site(int32_t record);
uint64_t coverage_next_sequence(void);
const char *coverage_fallback_reason(uint32_t target, uint8_t entry_mode);
/* The text a new site record gets for its target and entry mode byte; it
 * must return a constant text (the record keeps the pointer). Null removes
 * it ("exact_entry_unavailable" again). */
typedef const char *(*coverage_reason_provider)(uint32_t target, uint8_t entry_mode);
void coverage_set_fallback_reason_provider(coverage_reason_provider provider);

/* ---- Files and timing ----------------------------------------------------------- */
void coverage_paths_init(const char *game);
/* Per-capture manifest: the next computation of the paths (the setter asks
 * for one) names the manifest "<VENDREL_TIER2_MANIFEST>.<capture id>.json",
 * then the flag clears. Without VENDREL_TIER2_MANIFEST nothing changes. */
void coverage_set_per_capture_manifest(int flag);
const char *coverage_manifest_path(const char *game);
const char *coverage_journal_path(void);
const char *coverage_capture_id(void);
FILE *coverage_journal_open(const char *game);
void coverage_journal_flush(void);
/* Once per frame from the frame runner. */
void coverage_frame_tick(void);
/* The bridge's own tick, after every 16,384 cost records it adds. */
void coverage_bridge_tick(void);
void coverage_checkpoint_if_due(const char *game);

/* ---- Formats --------------------------------------------------------------------- */
/* kind 0: "coverage" (the manifest), 1: "discovery" (a journal line). */
void coverage_write_header(FILE *stream, const char *game, int kind);
void coverage_write_site_row(FILE *stream, const coverage_site *site);
void coverage_write_discoveries(FILE *stream, const char *indent);
void coverage_write_costs(FILE *stream);
/* 1 when the manifest was replaced by the new one. */
int coverage_write_checkpoint(const char *manifest_path, const char *game);
/* The numbers of a crash report's "execution_share" member: counters only,
 * no I/O, so a signal handler may take them too. */
typedef struct coverage_execution_share {
    int32_t frame;
    uint64_t interp_insns, interp_cycles, cpu_cycles, master_cycles;
    double interp_cycle_pct, aot_cycle_pct; /* both 0 before the CPU ran */
} coverage_execution_share;
void coverage_execution_share_get(coverage_execution_share *out);
/* The "execution_share" member of a crash report. */
void coverage_report_execution_share(FILE *stream);

/* ---- Inspection ------------------------------------------------------------------- */
typedef struct coverage_counters {
    int32_t distinct_sites;
    uint64_t overflowed_tuples;
    uint64_t journal_write_failures;
    uint64_t dropped_cost_samples;
    uint32_t ram_routines;
    uint64_t ram_routine_overflow;
    uint64_t sequence;
    int32_t failed; /* path or journal failure */
} coverage_counters;
coverage_counters coverage_get_counters(void);
const coverage_site *coverage_site_at(int32_t record);
const coverage_ram_routine *coverage_ram_routine_at(uint32_t slot);
/* The cost slot of a key, or null when it has none. */
const coverage_cost *coverage_cost_find(uint8_t processor, uint32_t address, uint8_t width_mode, uint8_t emulation);
/* Tests only: every record, path, identity text and input back to start. */
void coverage_reset_for_test(void);

#ifdef __cplusplus
}
#endif

#endif
