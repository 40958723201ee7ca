/*
 * The signals that ask the program to end: SIGTERM, SIGINT and SIGHUP. The
 * handler only notes the signal; the program's own loops, long readers and
 * the message-box wait look at the note and take the normal exit path (its
 * exit hooks write the last-run report). A watchdog ends the process hard
 * when nothing took the note within a second, or when the exit path itself
 * does not end within a minute; a second signal ends it at once. Each hard
 * end uses 128 + the signal as the exit code.
 */
#ifndef VENDREL_BASE_OS_STOP_SIGNAL_H
#define VENDREL_BASE_OS_STOP_SIGNAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Seconds from the signal to the hard end while no check took it, and from
 * a check that took it to the hard end while the exit path runs. The exit
 * path's time is well above the longest wait of its own (the last-run
 * report's thread walk gives up after half a minute), so on a busy machine
 * the watchdog ends only an exit path that hangs, never a report that the
 * writer would have finished. */
#define STOP_SIGNAL_GRACE_SECONDS 1
#define STOP_SIGNAL_EXIT_SECONDS 60

/* Installs the handlers (once; later calls do nothing). */
void stop_signal_install(void);
/* The signal that asked the program to end, 0 while none did. Cheap and safe
 * from any thread. */
int stop_signal_pending(void);
/* For a check that takes the note and starts an orderly end: logs it once
 * and gives the exit path its own time before the watchdog ends the process.
 * Returns the signal, 0 when none came (then nothing happens). */
int stop_signal_take(void);
/* For a long read or wait with no loop of its own to end: when a signal came,
 * takes it and ends the process through exit() with 128 + the signal, so the
 * exit hooks run. Returns when none came (and when the process is already
 * ending, so that a check inside the exit hooks does not exit twice). */
void stop_signal_exit_if_pending(void);

/* Tests: forgets the note, stops the watchdog and puts the handlers that
 * were there before the install back. */
void stop_signal_forget(void);

#ifdef __cplusplus
}
#endif

#endif
