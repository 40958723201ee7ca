/* Crash hooks: the abort and fatal-signal handlers, the exit hook and the
 * crash drill. */
#ifndef VENDREL_HOST_CRASH_CRASH_H
#define VENDREL_HOST_CRASH_CRASH_H

#ifdef __cplusplus
extern "C" {
#endif

/* Installs the handlers (on an alternate stack) and the exit hook, then
 * gives stdout and stderr 4 KiB fully buffered stream buffers. */
void crash_install_hooks(void);
void crash_signal_handler(int signum);
void crash_print_cpu_state(void);
void crash_atexit(void);
/* Once per game-loop iteration: the call count while the drill has not
 * fired, 0 when it is off. */
unsigned crash_test_tick(void);
/* The crash-report writer; reason "signal", "seh" or "atexit". */
void post_mortem(const char *reason, const void *exception);

#ifdef __cplusplus
}
#endif

#endif
