/*
 * The launcher's view of mods: one table of plain functions and texts
 * (mod_provider) and the fixed-size records its getters fill. The launcher is
 * shared with other consoles and knows nothing else of the mod runtime.
 *
 * Conventions every provider keeps: slot 0 is the context and every function
 * takes it first; texts are NUL-terminated UTF-8; records are zero-filled and
 * every text is cut to its field; ints are 1 for success or a filled record
 * and 0 otherwise, the reason of a failure being provider_error's text; no
 * call ever lets an exception out. A null slot means the operation is absent.
 *
 * Plain C: the launcher and rebuilt games include it from C.
 */
#ifndef VENDREL_MODS_MOD_PROVIDER_H
#define VENDREL_MODS_MOD_PROVIDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mod_author_link {
    char name[64];
    char url[256];
} mod_author_link;

typedef struct mod_package_info {
    char id[96];
    char version[32]; /* the active version */
    char name[128];
    char author[96];
    mod_author_link author_links[8];
    int32_t author_link_count;
    char description[512];
    char license[64];
    char project_label[128];
    char project_url[256];
    char status[256]; /* "Needs attention", "Enabled" or "Installed" */
    int32_t enabled;         /* a feature of the active version is on */
    int32_t option_count;    /* options of the package's features */
    int32_t removable;       /* 0 for the engine-owned package */
    int32_t needs_attention; /* a plan diagnostic names the package */
} mod_package_info;

typedef struct mod_version_info {
    char version[32];
    int32_t active;
    int32_t removable; /* 0 for the active version while a feature of it is on */
} mod_version_info;

typedef struct mod_feature_info {
    char feature_id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char name[128];
    char package_author[96];
    mod_author_link author_links[8];
    int32_t author_link_count;
    char description[512]; /* followed by the feature's requirement sentences */
    char source_label[128];
    char source_url[256];
    char group[96];
    char status[256];
    int32_t enabled;
    int32_t option_count;
    int32_t needs_attention;
    int32_t camera_controls;
    int32_t engine_owned; /* engine-owned feature while the coverage mod is hidden */
    int32_t maturity;     /* 0 none, 1 experimental, 2 developer */
    int32_t quick_mod;
    int32_t turns_vsync_off;
} mod_feature_info;

enum {
    MOD_OPTION_INFO_BOOLEAN = 0,
    MOD_OPTION_INFO_CHOICE = 1,
    MOD_OPTION_INFO_INTEGER = 2,
};

typedef struct mod_option_info {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128]; /* the current value */
    char default_value[128];
    int32_t type; /* 0 boolean, 1 choice, 2 integer */
    int64_t min;
    int64_t max;
    int64_t step;
    int32_t choice_count;
    int32_t read_only;
    int32_t slider;
    int32_t wheel_allowed;
    int64_t display_divisor;
} mod_option_info;

typedef struct mod_choice_info {
    char value[128];
    char label[128];
} mod_choice_info;

typedef struct mod_diagnostic_info {
    int32_t severity; /* 2: an error */
    char code[192];   /* "target:", "requires:", "resource:" or "plugin:" and an id */
    char message[512];
    char related_package[96];
    char related_feature[96];
} mod_diagnostic_info;

typedef struct mod_resource_info {
    char id[96];
    char label[128];
    char description[512];
    char path[1024]; /* the chosen path, empty when none */
    char status[256];
    char file_patterns[128]; /* comma-separated */
    char file_description[128];
    int32_t required;
    int32_t ok; /* the status is ok */
    char format[64]; /* "directory" or "folder" for folder resources */
    int32_t importable;
} mod_resource_info;

/* Progress report of a long provider call: fraction 0..1 or negative when
 * unknown; returning 0 asks the provider to stop. */
typedef int (*mod_provider_report_fn)(void *user, float fraction, const char *text);
/* Progress of the launcher job that runs a content import. */
typedef void (*mod_provider_job_progress_fn)(void *job, float fraction, const char *text);

/* 36 pointer-sized slots, in this order; the two switches share slot 30. */
typedef struct mod_provider {
    void *context; /* 0 */
    int (*provider_package_count)(void *ctx);
    int (*provider_package_get)(void *ctx, int index, mod_package_info *out);
    int (*provider_option_get)(void *ctx, const char *package_id, int index, mod_option_info *out);
    int (*provider_choice_get)(void *ctx, const char *package_id, const char *option_id, int index,
                               mod_choice_info *out);
    int (*provider_version_count)(void *ctx, const char *package_id); /* 5 */
    int (*provider_version_get)(void *ctx, const char *package_id, int index, mod_version_info *out);
    int (*provider_install)(void *ctx, const char *archive_path);
    int (*provider_remove)(void *ctx, const char *package_id, const char *version);
    int (*provider_enable)(void *ctx, const char *package_id, int enable);
    int (*provider_select)(void *ctx, const char *package_id, const char *version); /* 10 */
    int (*provider_set_option)(void *ctx, const char *package_id, const char *option_id, const char *value);
    int (*provider_commit)(void *ctx, const char *rom_path);
    const char *(*provider_error)(void *ctx);
    int (*provider_feature_count)(void *ctx);
    int (*provider_feature_get)(void *ctx, int index, mod_feature_info *out); /* 15 */
    int (*provider_feature_option_get)(void *ctx, const char *package_id, const char *feature_id, int index,
                                       mod_option_info *out);
    int (*provider_feature_choice_get)(void *ctx, const char *package_id, const char *feature_id,
                                       const char *option_id, int index, mod_choice_info *out);
    int (*provider_feature_enable)(void *ctx, const char *package_id, const char *feature_id, int enable);
    int (*provider_feature_set_option)(void *ctx, const char *package_id, const char *feature_id,
                                       const char *option_id, const char *value);
    int (*provider_diagnostic_count)(void *ctx, const char *package_id, const char *feature_id); /* 20 */
    int (*provider_diagnostic_get)(void *ctx, const char *package_id, const char *feature_id, int index,
                                   mod_diagnostic_info *out);
    const char *package_extension; /* ".snesmod" */
    const char *package_label;     /* the install picker's file-type label */
    int (*provider_match_mods_apply)(void *ctx, const char *content_path);
    int (*provider_feature_resource_count)(void *ctx, const char *package_id, const char *feature_id); /* 25 */
    int (*provider_feature_resource_get)(void *ctx, const char *package_id, const char *feature_id, int index,
                                         mod_resource_info *out);
    int (*provider_feature_resource_set_path)(void *ctx, const char *package_id, const char *feature_id,
                                              const char *resource_id, const char *path);
    int (*provider_load_failure_count)(void *ctx);
    int (*provider_load_failure_get)(void *ctx, int index, mod_diagnostic_info *out);
    /* 30: engine-owned features hidden and kept out of "disable all"; PLAY
     * prepares through the launcher's preparation worker. */
    int32_t engine_features_locked;
    int32_t async_prepare;
    int (*provider_prepare_step)(void *ctx, const char *path);
    void *(*provider_prepare_context)(void *ctx);
    int (*provider_set_quick_mod)(void *ctx, const char *package_id, const char *feature_id, int show);
    int (*provider_commit_with_progress)(void *ctx, const char *path, mod_provider_report_fn report,
                                         void *report_user);
    /* 35: a content import, run by the launcher job: the three identifying
     * texts, the resource path, the content path, progress, the job and a
     * message buffer. */
    int (*provider_import_content)(void *ctx, const char *text_a, const char *text_b, const char *text_c,
                                   const char *resource_path, const char *content_path,
                                   mod_provider_job_progress_fn progress, void *job, char *message,
                                   int message_size);
} mod_provider;

#ifdef __cplusplus
#define MOD_PROVIDER_ASSERT(cond, text) static_assert(cond, text)
#else
#define MOD_PROVIDER_ASSERT(cond, text) _Static_assert(cond, text)
#endif
MOD_PROVIDER_ASSERT(sizeof(mod_package_info) == 4148, "mod_package_info layout");
MOD_PROVIDER_ASSERT(sizeof(mod_feature_info) == 4420, "mod_feature_info layout");
MOD_PROVIDER_ASSERT(sizeof(mod_option_info) == 1144, "mod_option_info layout");
MOD_PROVIDER_ASSERT(sizeof(mod_choice_info) == 256, "mod_choice_info layout");
MOD_PROVIDER_ASSERT(sizeof(mod_diagnostic_info) == 900, "mod_diagnostic_info layout");
MOD_PROVIDER_ASSERT(sizeof(mod_resource_info) == 2348, "mod_resource_info layout");
MOD_PROVIDER_ASSERT(sizeof(mod_version_info) == 40, "mod_version_info layout");
MOD_PROVIDER_ASSERT(sizeof(mod_provider) == 36 * sizeof(void *), "mod_provider has 36 slots");
#undef MOD_PROVIDER_ASSERT

/* ---- The built-in HD Mode 7 package ------------------------------------
 * High-resolution Mode 7 is a host setting that the mods page shows as one
 * more package ("snes-hd-mode7") with one feature ("gpu-mode7") and two
 * options. The wrapper answers for it from the host's settings and passes
 * every other call to the previous table. */

/* Where the host keeps the settings the wrapper edits. */
typedef struct hdm7_settings_binding {
    uint8_t *enabled;
    uint32_t *scale;       /* 1..64 */
    uint32_t *supersample; /* 1..4 */
    uint8_t *dirty;        /* set on every change, so config.ini is written */
} hdm7_settings_binding;

/* Keeps a copy of `previous` (null: a table of null slots) and the binding,
 * and fills `out` with the previous table, eleven slots replaced. */
void hdm7_provider_install(const mod_provider *previous, const hdm7_settings_binding *settings,
                           mod_provider *out);

/* Fills the HD Mode 7 option record for index 0 (scale) or 1 (supersample). */
int hdm7_package_option_describe(uint32_t scale, uint32_t supersample, int index, mod_option_info *out);

#ifdef __cplusplus
}
#endif

#endif
