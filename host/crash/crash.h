/* Crash hooks: the abort and fatal-signal handlers, the exit hook and the
 * crash drill. */
#ifndef VENDREL_HOST_CRASH_CRASH_H
#define VENDREL_HOST_CRASH_CRASH_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the fault handler knows about a fault, in the exception codes the
 * crash report uses on every system (0xC0000005 for an access violation).
 * For an access violation params[0] is 0 read, 1 write, 8 execute and
 * params[1] the faulting address. */
typedef struct crash_exception {
    unsigned long code;
    unsigned long long address; /* instruction */
    int param_count;
    unsigned long long params[2];
    const void *context; /* the signal's ucontext_t, or null */
} crash_exception;

/* Installs the handlers (on an alternate stack) and the exit hook, then
 * gives stdout and stderr 4 KiB fully buffered stream buffers. */
void crash_install_hooks(void);
void crash_signal_handler(int signum);
void crash_print_cpu_state(void);
void crash_atexit(void);
/* Once per game-loop iteration: the call count while the drill has not
 * fired, 0 when it is off. */
unsigned crash_test_tick(void);
/* The crash-report writer; reason "signal", "seh" (with a crash_exception)
 * or "atexit". Writes last_run_report.json in the working folder through a
 * temporary of its own, and a dated copy after a crash or a recorded fatal
 * error. Safe in a signal
 * handler for the crash reasons: fixed buffers and system calls only. */
void post_mortem(const char *reason, const void *exception);
/* No minidump writer exists on this system: always null. */
const char *crash_write_minidump(const void *exception);
/* Copies the report to "crash_report_<UTC stamp>.json", whole or not at
 * all (through a temporary, never over an existing copy); the copy's path
 * (a static buffer) or null. */
const char *crash_report_path(const char *report_path);
/* The build, os, sdl, modules and breadcrumbs members (and "fatal"). */
void crash_environment_json(int fd);
/* Game code may add whole members, each followed by ",\n" (not called
 * from a signal handler, where no stdio stream may be made). */
extern void (*crash_report_section_hook)(FILE *report);
/* The SDL versions (major * 1000000 + minor * 1000 + patch) and the
 * driver-name lookups for the "sdl" member; set by the desktop layer. */
void crash_set_sdl_info(int compiled, int linked, const char *(*video_driver)(void),
                        const char *(*audio_driver)(void));
/* Reads what a signal handler cannot (processor count, program path) and
 * loads the stack walker; called by crash_install_hooks. */
void crash_prime(void);

#ifdef __cplusplus
}
#endif

#endif
