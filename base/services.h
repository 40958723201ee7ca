/*
 * The services every component uses: the emulation lock, the fatal-error
 * routine, environment switches, the host log and report, and time.
 * C-callable so the machine core and generated code can use them.
 */
#ifndef VENDREL_BASE_SERVICES_H
#define VENDREL_BASE_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__cplusplus)
#define VENDREL_NORETURN [[noreturn]]
#elif defined(__GNUC__)
#define VENDREL_NORETURN __attribute__((noreturn))
#else
#define VENDREL_NORETURN _Noreturn
#endif

#if defined(__GNUC__)
#define VENDREL_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define VENDREL_PRINTF(f, a)
#endif

/* ---- Emulation lock: one recursive mutex plus a per-thread depth -------- */
void host_lock(void);
void host_unlock(void);
int host_lock_depth(void);
/* The game thread sets this while a guest frame runs with pacing and audio;
 * leaving the outermost lock level then runs the machine core's pump. */
void host_set_pump_enabled(int on);
int host_pump_enabled(void);
/* The routine that leaving the outermost level runs while the pump is
 * enabled; the machine core installs its own with its pump hook. */
void host_set_pump_routine(void (*pump)(void));
/* Lock the mutex without counting depth (the audio thread's way in). */
void host_mutex_lock_raw(void);
void host_mutex_unlock_raw(void);

/* ---- Fatal errors ------------------------------------------------------- */
/* Logs "FATAL: %s", shows a message box (when a window system is there),
 * prints "Error: %s" on stderr and ends the process with 1. */
VENDREL_NORETURN void host_fatal(const char *message);
/* The same end for a stop that is by design (the setup build's game entry)
 * or that the player's input calls for (a ROM file that cannot be read):
 * the box is a warning and the stop is no fatal error, so the host log
 * carries "stop: %s" and no crash report is kept for it. */
VENDREL_NORETURN void host_stop(const char *message);
void host_set_window_title(const char *title);
/* For the setup build's game entry: whether the program stands in a setup
 * pack (1), outside one (0), or nobody said (-1, when no query is set). The
 * query runs only when asked, so a game that never asks pays nothing. */
void host_set_setup_pack_query(int (*query)(void));
int host_setup_pack(void);
/* Whether the program holds game code: 1, unless the setup build's game
 * module, which holds none, answers 0 with a definition of its own that
 * takes the place of base's at link time. Generated code needs nothing for
 * it. */
int host_game_code_linked(void);

/* ---- Environment switches ---------------------------------------------- */
/* VENDREL_<name>, then <prefix>_<name> when a title prefix is set; an empty
 * value counts as unset. The bare name is never looked up. */
const char *host_getenv(const char *name);
void host_set_env_prefix(const char *prefix);
/* A switch that holds a positive whole number (a limit, a time); fallback
 * when it is unset or holds anything else. */
unsigned long long host_getenv_positive(const char *name, unsigned long long fallback);

/* ---- Host log ------------------------------------------------------------ */
#define HOST_LOG_RING_LINES 160
#define HOST_LOG_LINE_BYTES 192
typedef struct host_log_entry {
    uint32_t t_ms;
    char text[HOST_LOG_LINE_BYTES];
} host_log_entry;

void host_log(const char *fmt, ...) VENDREL_PRINTF(1, 2);
/* Copies the ring oldest first into out (up to max lines); returns the count. */
int host_log_snapshot(host_log_entry *out, int max);
/* The same for a crash report: waits a bounded time for the log's lock and
 * copies without it when the lock stays taken; never allocates. The ring's
 * write index goes to *write_index. */
int host_log_snapshot_try(host_log_entry *out, int max, uint32_t *write_index);
void host_report(const char *game_name, const char *version);
const char *host_report_game_name(void);
const char *host_report_version(void);
void crash_note_fatal(const char *text);
int crash_fatal_recorded(void);
const char *crash_fatal_text(void);

/* ---- Time ------------------------------------------------------------------ */
double host_seconds(void);

#ifdef __cplusplus
}
#endif

#endif
