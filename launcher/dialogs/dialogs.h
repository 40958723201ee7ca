/*
 * The launcher's file dialogs: the desktop pickers (through the OS layer's
 * dialog service), the file-request service that every page asks for a file
 * or folder through, the one deferred dialog, the folder check and file
 * URLs, and the state of the built-in browser that serves a request when no
 * desktop picker can be shown.
 *
 * Main thread only.
 */
#ifndef VENDREL_LAUNCHER_DIALOGS_DIALOGS_H
#define VENDREL_LAUNCHER_DIALOGS_DIALOGS_H

#include "launcher/model/model.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Desktop pickers ---- */

/* A picker's result when the chosen path does not fit the output buffer. */
#define PICKER_PATH_TOO_LONG (-2)

int platform_native_picker_available(void);
/* 1 chosen (UTF-8 path in out), 0 cancelled or refused by the pattern check,
 * -1 no dialog could be shown (or no out buffer), PICKER_PATH_TOO_LONG. */
int picker_open_file(const char *title, const char *const *patterns, int count, const char *description, char *out,
                     size_t size);
int picker_save_file(const char *title, const char *const *patterns, int count, const char *description, char *out,
                     size_t size);
int picker_select_folder(const char *title, const char *default_folder, char *out, size_t size);
/* 1 when the path matched no pattern: the warning was shown and the path
 * cleared. 0 when it is allowed. */
int picker_filter_enforce(const char *title, const char *const *patterns, int count, char *path);
/* 1 when DRAVIK_UI_PICKER_SELFTEST asked for the self-test and it ran. */
int picker_selftest(void);

#ifdef __cplusplus
}

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

/* ---- File requests ---- */

enum { FILE_REQUEST_OPEN = 0, FILE_REQUEST_SAVE = 1, FILE_REQUEST_FOLDER = 2 };

/* Called once per served request: the chosen UTF-8 path, or null. The path
 * lives only for the call. */
using file_completion = std::function<void(const char *path)>;

struct file_request {
    int32_t kind = FILE_REQUEST_OPEN;
    std::string title;
    std::vector<std::string> filters;
    std::string description;
    std::string default_path;
    bool in_setup_wizard = false;
    file_completion completion;
};

/* Set the first time a desktop dialog could not be shown. */
extern bool native_picker_failed;

void file_dialog_open_file(launcher_model *model, const char *title, std::vector<std::string> filters,
                           const char *description, file_completion completion);
void file_dialog_save_file(launcher_model *model, const char *title, std::vector<std::string> filters,
                           const char *description, file_completion completion);
void file_dialog_select_folder(launcher_model *model, const char *title, file_completion completion);
file_request file_request_build(launcher_model *model, const char *title, const char *const *patterns, int count,
                                const char *description, bool in_setup_wizard);
/* Selects and identifies the picked content. */
void file_dialog_open_content(launcher_model *model, const char *title, const char *const *patterns, int count,
                              const char *description, bool in_setup_wizard);
void file_dialog_dispatch(launcher_model *model, file_request request);

/* ---- The deferred dialog ---- */

using native_dialog_completion = std::function<void(const std::filesystem::path &path)>;
/* Runs one deferred dialog (its kind and initial path): the chosen path or
 * an error text, both empty when cancelled. Installed by the dialog's owner. */
using native_dialog_runner = std::function<void(int kind, const std::filesystem::path &initial,
                                                std::filesystem::path &chosen, std::string &error)>;
/* Where a failed deferred dialog's error text goes. */
using native_dialog_error_sink = std::function<void(const char *text)>;

void file_dialog_set_native_runner(native_dialog_runner runner, native_dialog_error_sink sink);
/* False with "A file selection is already pending" in error (the pending
 * request stays). */
bool file_dialog_queue_native(int kind, const std::filesystem::path &initial, native_dialog_completion completion,
                              std::string *error);
/* Serves the pending request, if any: once per frame, after the swap. */
void file_dialog_deliver(void);
/* Forgets the pending request uncalled. */
void file_dialog_clear_native(void);

/* ---- Folders and URLs ---- */

bool file_dialog_check_folder(const char *path, std::string *url, std::string *error);
std::string file_url_from_path(const std::string &path);

/* ---- The built-in browser ---- */

typedef struct launcher_theme launcher_theme;

struct file_browser_state {
    bool open = false;
    bool in_setup_wizard = false;
    bool focus_name = false;
    int32_t kind = FILE_REQUEST_OPEN;
    char title[96] = "Select file";
    char folder[1024] = "";
    char name[1024] = "";
    char message[256] = "";
    bool overwrite_armed = false;
    std::vector<std::string> filters;
    std::string description;
    file_completion completion;
};

struct file_browser_entry {
    std::filesystem::path path;
    bool folder = false;
};

extern file_browser_state g_file_browser;

void file_browser_open(launcher_model *model, file_request request);
void file_browser_finish(const char *path);
std::filesystem::path file_browser_start_path(const launcher_model *model, const std::string &default_path);
bool file_browser_filter_match(const std::filesystem::path &path);
bool file_browser_entry_less(const file_browser_entry &a, const file_browser_entry &b);

/* The listed folder's entries, sorted and filtered by the mode; a folder that
 * cannot be opened sets the message (unless one shows). */
std::vector<file_browser_entry> file_browser_list(void);
/* The action button: true with the accepted UTF-8 path, else the message
 * says why. */
bool file_browser_action(std::string *accepted);
/* A listing row was clicked. */
void file_browser_pick_entry(const file_browser_entry &entry);
void file_browser_up(void);
void file_browser_home(void);
/* Enter in the folder field. */
void file_browser_folder_entered(void);
void file_browser_set_message(const char *text);

/* Draws the browser's body; own_popup: the caller opened the browser's own
 * modal, which accepting or cancelling closes. */
void file_browser_draw(launcher_model *model, const launcher_theme *theme, bool own_popup);

#endif

#endif
