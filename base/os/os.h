/*
 * The small operating-system layer: the executable's path,
 * absolute paths, the temporary folder, handle checks, message boxes and
 * starting programs by argument vector (never through a shell).
 */
#ifndef VENDREL_BASE_OS_H
#define VENDREL_BASE_OS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The running executable's full path; 0 when unknown or too long. */
int os_exe_path(char *out, size_t size);
/* An absolute, lexically normalised form of path; 0 when it does not fit. */
int os_full_path(const char *path, char *out, size_t size);
/* The folder for temporary files, without a trailing separator. */
int os_temp_dir(char *out, size_t size);
int os_current_dir(char *out, size_t size);
/* The working folder the process was started in, before anything changed
 * it (the program moves into its own folder at start-up); 0 when unknown
 * or too long. */
int os_start_dir(char *out, size_t size);
/* Writes all size bytes to fd, retrying short writes and EINTR; 0 on any
 * other failure. */
int os_write_all(int fd, const void *data, size_t size);
/* Copies what from_fd reads, to its end, into the new file `to` (created
 * exclusively, never through a link) with the permission bits `mode`; with
 * sync, flushed to disk before it is closed. 0 when copied, else the errno
 * of the call that failed (a full disk is ENOSPC), the new file removed. */
int os_copy_to_new_file(int from_fd, const char *to, unsigned mode, int sync);
/* The same for the new file `to` in the folder open as dir (AT_FDCWD: the
 * working folder). */
int os_copy_to_new_file_at(int from_fd, int dir, const char *to, unsigned mode, int sync);
/* Whether the standard handle (1 or 2) is open. */
int os_std_handle_open(int fd);
/* Whether the standard handle (1 or 2) has no console behind it, as when the
 * program was started from a desktop menu or as a service: closed, on the
 * null device, or on the system journal's stream (the socket whose device
 * and inode JOURNAL_STREAM names, or one connected to the journal's
 * socket). A terminal, a pipe, a file or any other socket is someone's
 * choice and counts as a console. */
int os_std_handle_without_console(int fd);

enum { OS_BOX_ERROR = 0, OS_BOX_WARNING = 1 };
/* Shown through the installed window-system hook; 0 when none could show it
 * (headless), and the caller's own stderr line is all there is. */
int os_message_box(int kind, const char *title, const char *text);
void os_set_message_box_hook(int (*hook)(int kind, const char *title, const char *text));

/* A box with up to four buttons (left to right), one taken by Return and one
 * by Escape; the chosen button's id, or -1 when no window system could show
 * it (the caller then prints the text). */
typedef struct os_choice_button {
    int id;
    const char *label;
    int flags; /* OS_CHOICE_RETURN, OS_CHOICE_ESCAPE */
} os_choice_button;
enum { OS_CHOICE_RETURN = 1, OS_CHOICE_ESCAPE = 2 };
int os_choice_box(const char *title, const char *text, const os_choice_button *buttons, int count);
void os_set_choice_box_hook(int (*hook)(const char *title, const char *text, const os_choice_button *buttons,
                                        int count));

/* Whether a window system is named for a box to go to: DISPLAY or
 * WAYLAND_DISPLAY set, and no video driver asked for that draws nowhere
 * ("dummy" or "offscreen" in SDL_VIDEO_DRIVER, else in SDL_VIDEODRIVER). */
int os_window_system_named(void);

/* Once SDL's video runs on X11: an error for a read of a window that is gone
 * (a window manager's frame destroyed while SDL asks about it) no longer ends
 * the process, as Xlib's own handler would; other errors go to the handler
 * before. 1 when installed (or already), 0 when libX11 is not loaded. */
int os_x11_ignore_vanished_windows(void);

/* Starts argv[0] with the arguments; returns the process id, or -1. */
long os_spawn(char *const argv[]);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <functional>
#include <string>
/* Shows a box through show, which returns true once the box was shown (and
 * answered), else false with the reason in why. A failure is tried again for
 * a few seconds: an X server refuses new connections for a moment while it
 * resets (which it does each time its last client leaves) or while its queue
 * of connections is full, longer on a busy machine. A box bound for X is
 * asked for only once the display answered a new connection (within 5 s):
 * one that takes it and says nothing, as a stopped server does, would hold
 * show for good. False, with the last reason (no X server at DISPLAY, no
 * display answered, or show's) and the attempts made, when none showed it,
 * within 10 s. */
bool os_show_box(const std::function<bool(std::string &why)> &show, std::string &why);
#endif

#endif
