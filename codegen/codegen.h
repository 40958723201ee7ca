/*
 * The rebuild pipeline: turns a setup build into the playable game. It finds
 * the project tree shipped with the setup build, makes sure a toolchain pack
 * exists, runs the project's Python generator on the player's ROM and hands
 * its callbacks and texts to the launcher through codegen_hooks.
 *
 * Plain C records and functions. Operations return 1 on success and 0 on
 * failure with a readable message in the caller's (text, size) buffer.
 */
#ifndef VENDREL_CODEGEN_CODEGEN_H
#define VENDREL_CODEGEN_CODEGEN_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records --------------------------------------------------------------- */

/* What the title tells the pipeline; borrowed for the rest of the process.
 * A null or empty text means its default (for the two hints only null). */
typedef struct codegen_descriptor {
    const char *display_name;       /* "Game" */
    const char *project_root_env;   /* VENDREL_PROJECT_ROOT */
    const char *build_dir_env;      /* VENDREL_BUILD_DIR */
    const char *force_setup_env;    /* VENDREL_FORCE_SETUP */
    const char *cli_script;         /* "vendrel/vendrel_cli.py" */
    const char *root_marker;        /* "dravik/bank00.cfg" */
    const char *cfg_dir;            /* "dravik" */
    const char *out_dir;            /* "src/gen" */
    const char *funcs_h;            /* null: "dravik/funcs.h"; empty: no --funcs-h */
    const char *generated_marker;   /* "src/gen/dispatch_v2.c" */
    const char *build_dir_name;     /* "build" */
    const char *build_target;       /* required */
    const char *exe_name;           /* required */
    const char *expected_crc32;
    const char *expected_sha256;
    int32_t cfg_roots;
    void *reserved;
    const char *rebuild_hint;
    const char *generate_only_hint;
} codegen_descriptor;

/* fraction in 0..1 replaces the shown progress, negative leaves it; a null or
 * empty text leaves the shown text. */
typedef void (*codegen_progress_callback)(void *user, float fraction, const char *text);

typedef int32_t (*codegen_job_callback)(const char *rom_path, char *out, size_t out_size, char *message,
                                        size_t message_size, codegen_progress_callback progress, void *user);
typedef int32_t (*codegen_ensure_callback)(int32_t mode, const char *zip_path, char *message, size_t message_size,
                                           codegen_progress_callback progress, void *user);
typedef int32_t (*codegen_usable_callback)(void);
typedef int32_t (*codegen_update_callback)(char *installed, size_t installed_size, char *latest,
                                           size_t latest_size);

/* The callbacks, flags and texts configuration hands to the launcher, in the
 * order the launcher's host configuration keeps them. Zero-filled by the
 * caller; a field configuration does not write stays 0 or null. */
typedef struct codegen_hooks {
    int32_t setup_required;
    const char *generate_label;
    const char *generate_hint;
    int32_t generate_uses_selection;
    const char *generate_title;
    const char *generate_job_text;
    const char *generate_done_text;
    codegen_job_callback generate;
    codegen_job_callback rebuild;
    int32_t build_after_generate;
    int32_t restart_after_build;
    const char *rebuild_job_text;
    const char *rebuild_done_text;
    int32_t generate_required;
    int32_t toolchain_managed;
    codegen_usable_callback toolchain_usable;
    codegen_ensure_callback ensure_toolchain;
    int32_t codegen_available;
    codegen_update_callback toolchain_update_check;
} codegen_hooks;

#define CODEGEN_RING_LINES 6
#define CODEGEN_RING_LINE_BYTES 200
#define CODEGEN_HINT_BYTES 240
#define CODEGEN_LOG_PATH_BYTES 1400

/* The pipeline's one process-wide state. */
typedef struct codegen_state {
    const codegen_descriptor *descriptor;
    int configured;
    int rebuild_scheduled;
    char root[1024];
    char script_path[1100];
    char interpreter_path[512];
    char cmake_path[512];
    char build_dir[1100];
    char rebuilt_exe_path[1100];
    char deferred_script_path[1100];
    char exe_folder[1100];
    char pack[1100];
    char installed_pack[1100]; /* the pack the last install or update put in place */
    char pending_rom[1100];
    char display_name[128];
    char cfg_dir[256];
    char out_dir[256];
    char funcs_h[256];
    int funcs_h_wanted;
    int cfg_roots;
    char build_target[256];
    int headless;
    FILE *log_file;
    char log_path[CODEGEN_LOG_PATH_BYTES];
    char ring[CODEGEN_RING_LINES][CODEGEN_RING_LINE_BYTES];
    int ring_count;
    char hint[CODEGEN_HINT_BYTES];
} codegen_state;

codegen_state *codegen_state_get(void);

/* ---- Configuration ------------------------------------------------------------ */

/* Fills a static descriptor for the running executable and configures. */
void codegen_attach_host(codegen_hooks *hooks, const char *display_name);
void codegen_configure(codegen_hooks *hooks, const codegen_descriptor *descriptor);
int codegen_find_project_root(char *out, size_t size);
/* 1 when the running program stands in a setup pack (a project root is
 * found from its folder or the working folder). */
int codegen_setup_pack_found(void);
int codegen_is_project_root(const char *folder);
int codegen_path_join(char *out, size_t size, const char *folder, const char *name);
void codegen_mkdir_p(const char *path);

/* ---- Private environment of the children ---------------------------------------- */

/* Variables the pipeline exports reach the programs it starts, never this
 * process's own environment. */
void codegen_env_set(const char *name, const char *value);
/* The exported value, else this process's; null when neither is set. */
const char *codegen_env_get(const char *name, char *out, size_t size);
/* A NULL-terminated "NAME=value" vector for a child; freed with the next. */
char *const *codegen_env_block(void);
void codegen_env_reset(void);
/* Puts a folder in front of the children's PATH unless an entry equals it. */
void codegen_path_prepend(const char *folder);

/* ---- Cancellation ------------------------------------------------------------- */

/* Ends a running generator or download; the job then fails with "Cancelled.".
 * Safe from any thread; stays set until codegen_cancel_reset. */
void codegen_cancel_request(void);
void codegen_cancel_reset(void);
int codegen_cancelled(void);

/* ---- Toolchain pack ---------------------------------------------------------- */

int codegen_locate_toolchain(char *out, size_t size);
int codegen_find_pack_in(const char *folder, char *out, size_t size);
int codegen_pack_has_cmake(const char *folder);
int codegen_pack_tool_path(const char *folder, const char *tool, char *out, size_t size);
#define CODEGEN_CACHE_SLOT_BYTES 1400
int codegen_cache_candidates(char (*slots)[CODEGEN_CACHE_SLOT_BYTES], int max_count);
int codegen_toolchain_cache_dir(char *out, size_t size);
void codegen_apply_pack_environment(void);
int codegen_probe_tools(char *message, size_t size);
int32_t codegen_toolchain_usable(void);
int32_t codegen_ensure_toolchain(int32_t mode, const char *zip_path, char *message, size_t size,
                                 codegen_progress_callback progress, void *user);
int codegen_download(const char *address, const char *destination, char *message, size_t size);
int codegen_unpack_zip(const char *zip_path, const char *destination, char *message, size_t size);
int32_t codegen_toolchain_update_available(char *installed, size_t installed_size, char *latest,
                                           size_t latest_size);
/* The pack's release repository as the setup pages show it: its name, short
 * name, page and releases page. Settings (VENDREL_TOOLCHAIN_REPO_NAME,
 * _REPO_SHORT_NAME, _REPO_URL, _RELEASES_PAGE_URL) beside the download
 * address; the texts live until those settings change. The two addresses
 * are empty unless set. */
typedef struct codegen_repository {
    const char *name;
    const char *short_name;
    const char *page_url;
    const char *releases_url;
} codegen_repository;
void codegen_toolchain_repository(codegen_repository *out);
/* 1 when a download address is set (VENDREL_TOOLCHAIN_URL; the download
 * itself takes only https); without one no download is offered and only a
 * zip or the system's tools serve. */
int codegen_toolchain_download_offered(void);
/* 1 when latest names a newer version than installed. */
int codegen_version_newer(const char *installed, const char *latest);

/* ---- Generator run ----------------------------------------------------------- */

/* The generate hook. Holds the build folder's lock while it runs; refused
 * with the lock's message while another process holds it. */
int32_t codegen_generate(const char *rom_path, char *out, size_t out_size, char *message, size_t message_size,
                         codegen_progress_callback progress, void *user);
int codegen_run_generator(const char *rom_path, codegen_progress_callback progress, void *user, char *message,
                          size_t message_size);
void codegen_handle_progress_line(const char *line, codegen_progress_callback progress, void *user);
void codegen_log_line(const char *line);
void codegen_format_failure(char *message, size_t size, const char *step, int exit_code);
int codegen_json_get_string(const char *json, const char *name, char *out, size_t size);
/* Runs argv with the children's environment in the current folder, its
 * output lines going to the log sink; cancellable. 1 when it started, and
 * *exit_code then holds its exit code. */
int codegen_run_hidden(char *const argv[], int *exit_code);

/* ---- Rebuild and hand-over ------------------------------------------------------ */

int32_t codegen_schedule_rebuild(const char *rom_path, char *out, size_t out_size, char *message,
                                 size_t message_size, codegen_progress_callback progress, void *user);
/* Takes BUILD_DIR/dravik_rebuild.lock for the rest of this process: 1 taken
 * (or already held), 0 another process holds it, -1 it cannot be taken;
 * message says why on 0 and -1. */
int codegen_take_build_lock(char *message, size_t message_size);
/* 1 when this process holds the lock of the current build folder. */
int codegen_build_lock_held(void);
/* Lets go of the rebuild lock when this process holds one. */
void codegen_release_build_lock(void);
/* Writes BUILD_DIR/dravik_deferred_rebuild.sh and takes the rebuild lock,
 * which this process holds until it ends: the script waits for it. */
int32_t codegen_write_deferred_rebuild(char *message, size_t message_size);
/* Writes BUILD_DIR/dravik_prepare_build.sh and runs it now, printing the
 * build's progress lines on standard output. */
int32_t codegen_build_now(char *message, size_t message_size);
/* The script text the two writers put on disk; rom may be null. */
int codegen_prepare_script_text(char *out, size_t size);
int codegen_deferred_script_text(const char *rom, char *out, size_t size);
void codegen_handoff_if_rebuilt(void);
/* After remembering rom_path: starts the deferred rebuild helper when
 * relaunch_argument names the one this run wrote, else the program it names
 * (with --rom and the ROM, or --launcher); ends the process (0 started, 1
 * not). */
void codegen_relaunch_helper(const char *relaunch_argument, const char *rom_path);

/* rom.cfg belongs to the host; it hands its reader and writer over. */
typedef int (*codegen_rom_cfg_read_fn)(char *out, size_t size);
typedef int (*codegen_rom_cfg_write_fn)(const char *path);
void codegen_use_rom_cfg(codegen_rom_cfg_read_fn read, codegen_rom_cfg_write_fn write);
int codegen_rom_cfg_read(char *out, size_t size);
int codegen_rom_cfg_write(const char *path);

/* ---- Headless prepare -------------------------------------------------------- */

typedef struct prepare_progress_range {
    float from;
    float to;
} prepare_progress_range;

/* user is a prepare_progress_range. */
void codegen_prepare_progress(void *user, float fraction, const char *text);
/* Prints one "progress" line on standard output and flushes it. */
void codegen_print_progress(double fraction, const char *text);
/* The headless prepare; returns the process exit code. */
int codegen_prepare(const char *display_name, const char *rom_path);

#ifdef __cplusplus
}
#endif

#endif
