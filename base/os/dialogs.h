/*
 * File dialogs: the desktop's own picker where the window system offers
 * one (installed by the desktop layer), else nothing is chosen.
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

/* 1 with the chosen path in out, 0 when cancelled or unavailable. */
int dialog_open_file(const char *title, const dialog_filter *filters, int filter_count, char *out, size_t size);

/* A backend returns 1 with a path, 0 when cancelled, -1 when it cannot show
 * a dialog here (then the caller is told once, as without a backend). */
typedef int (*dialog_open_file_fn)(const char *title, const dialog_filter *filters, int filter_count, char *out,
                                   size_t size);
void dialog_set_open_file_backend(dialog_open_file_fn backend);

#ifdef __cplusplus
}
#endif

#endif
