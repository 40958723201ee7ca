/*
 * Child processes started by argument vector, never through a shell: an
 * explicit environment and working folder, stdin on /dev/null, and stdout
 * and stderr either inherited or on pipes. Each child leads its own process
 * group, so ending it also ends whatever it started.
 */
#ifndef VENDREL_BASE_OS_PROCESS_H
#define VENDREL_BASE_OS_PROCESS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    OS_PROCESS_PIPE_STDOUT = 1,
    OS_PROCESS_PIPE_STDERR = 2,
    /* The child is killed when the thread that started it ends, however it
     * ends (a SIGKILL too): for helpers whose work means nothing without
     * their caller, such as a download. */
    OS_PROCESS_END_WITH_PARENT = 4,
};

typedef struct os_process {
    long pid;   /* also the process group id; -1 when not running */
    int out_fd; /* read end of the stdout pipe, or -1 */
    int err_fd; /* read end of the stderr pipe, or -1 */
} os_process;

/* Finds a bare program name in a ":"-separated search list (a name with a
 * "/" is only checked); 1 and the executable's path in out. */
int os_find_program(const char *name, const char *search_path, char *out, size_t size);

/* Starts argv[0] with argv and envp (null: this process's environment) in
 * workdir (null: the current folder). A bare argv[0] is searched in the PATH
 * that envp holds. The pipe read ends are close-on-exec. 1 started, 0 not
 * (nothing is left open then, and errno says why: the program's or the
 * folder's error as the start met it). */
int os_process_start(os_process *proc, char *const argv[], char *const envp[], const char *workdir, int flags);

/* Waits for the child and closes its pipes. The exit code, or 128 + the
 * signal that ended it; -1 when it cannot be waited for. */
int os_process_wait(os_process *proc);

/* Non-blocking wait: 1 and *code when the child has ended, else 0. */
int os_process_poll(os_process *proc, int *code);

/* Ends the child's process group: SIGTERM, then SIGKILL to whatever is
 * still there after two seconds. Reaps the child and closes its pipes;
 * returns what os_process_wait would. */
int os_process_end_group(os_process *proc);

/* A child whose stdout is written into a file with a cap: the answer of a
 * download, which is never longer on disk than the caller allows, whether or
 * not the child knew its length beforehand. */
enum {
    OS_CAPTURE_DONE = 0,         /* the child ended: exit_code */
    OS_CAPTURE_NOT_STARTED = 1,  /* the program could not be started */
    OS_CAPTURE_STOPPED = 2,      /* stop asked for the end */
    OS_CAPTURE_TIMED_OUT = 3,    /* past deadline_ms */
    OS_CAPTURE_TOO_LARGE = 4,    /* stdout passed max_bytes */
    OS_CAPTURE_WRITE_FAILED = 5, /* out_path cannot take it: write_errno */
};
typedef struct os_capture {
    char *const *envp;            /* the child's environment; null: this process's */
    const char *out_path;         /* made anew (0600), never through a link */
    unsigned long long max_bytes; /* 0: no bound */
    long long deadline_ms;        /* an os_monotonic_ms() time; 0: none */
    int (*stop)(void);            /* asked every 20 ms when given */
    /* Gets the child's stderr as it comes; null: dropped. */
    void (*err_sink)(void *user, const char *data, size_t n);
    void *user;
    int exit_code;   /* out: with OS_CAPTURE_DONE */
    int write_errno; /* out: with OS_CAPTURE_WRITE_FAILED */
} os_capture;

/* Runs argv (as os_process_start, ending with the calling thread) with its
 * stdout written to c->out_path until it ends. Whenever it ends early (cap,
 * stop, deadline, a failed write) the child is ended with everything it
 * started; what was written stays for the caller to remove. One of
 * OS_CAPTURE_*. */
int os_process_capture(char *const argv[], os_capture *c);

/* Milliseconds of the monotonic clock. */
long long os_monotonic_ms(void);

#ifdef __cplusplus
}
#endif

#endif
