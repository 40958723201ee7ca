/*
 * File dialogs: the desktop's own open, save and folder pickers where the
 * window system offers them (installed by the desktop layer), else nothing
 * is chosen.
 */
#ifndef VENDREL_BASE_OS_DIALOGS_H
#define VENDREL_BASE_OS_DIALOGS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dialog_filter {
    const char *label;
    const char *pattern; /* extensions separated by ';' ("sfc;smc"), or "*" */
} dialog_filter;

enum { DIALOG_OPEN = 0, DIALOG_SAVE = 1, DIALOG_FOLDER = 2 };

/* Results of dialog_show. */
enum {
    DIALOG_CHOSEN = 1,
    DIALOG_CANCELLED = 0,
    DIALOG_UNAVAILABLE = -1, /* no dialog can be shown here */
    DIALOG_TOO_LONG = -2,    /* a path was chosen that does not fit the buffer (out is left empty) */
};

typedef struct dialog_backend {
    /* 1 when the desktop's dialogs can be shown at all. */
    int (*available)(void);
    /* One dialog, awaited: a DIALOG_* result. default_path is where it
     * starts: a folder, or for a save the file proposed (in its folder). */
    int (*show)(int kind, const char *title, const dialog_filter *filters, int filter_count,
                const char *default_path, char *out, size_t size);
    /* A warning box beside the dialogs; 0 when none was shown. */
    int (*warn)(const char *title, const char *text);
} dialog_backend;

/* The backend is copied; null removes it. */
void dialog_set_backend(const dialog_backend *backend);

int dialog_available(void);
/* DIALOG_UNAVAILABLE without a backend or an out buffer. */
int dialog_show(int kind, const char *title, const dialog_filter *filters, int filter_count, const char *default_path,
                char *out, size_t size);
/* The backend's warning box, else the OS layer's message box. */
int dialog_warn(const char *title, const char *text);

/* The host's ROM choice: 1 with the chosen path in out, 0 when cancelled or
 * unavailable (the latter told once on stderr). */
int dialog_open_file(const char *title, const dialog_filter *filters, int filter_count, char *out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
