// The file-dialog service and the built-in browser as the setup pages call
// them: one request record, the builders, the dispatch and the browser.
#ifndef VENDREL_LAUNCHER_PAGES_FILE_REQUESTS_H
#define VENDREL_LAUNCHER_PAGES_FILE_REQUESTS_H

#include "launcher/model/model.h"
#include "launcher/window/window.h"

#include <functional>
#include <string>
#include <vector>

struct file_request {
    int kind = 0; // 0 open, 1 save, 2 folder
    std::string title;
    std::vector<std::string> filters;
    std::string description;
    std::string default_path;
    bool in_setup_wizard = false;
    std::function<void(const char *path)> completion;
};

file_request file_request_build(launcher_model *model, const char *title, const char *const *patterns, int count,
                                const char *description, bool in_setup_wizard);
void file_dialog_dispatch(launcher_model *model, file_request request);
void file_dialog_open_content(launcher_model *model, const char *title, const char *const *patterns, int count,
                              const char *description, bool in_setup_wizard);
void file_browser_open(launcher_model *model, file_request request);
void file_browser_draw(launcher_model *model, const launcher_theme *theme, bool own_popup);
// The browser serves a request (and whether it is drawn in the wizard).
bool file_browser_is_open();
bool file_browser_in_setup_wizard();
// Set the first time a desktop dialog could not be shown.
extern bool native_picker_failed;
// The desktop's own dialogs can be shown here.
bool platform_native_picker_available();

#endif
