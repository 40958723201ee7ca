// Message boxes and the open-file dialog through SDL, for the OS layer.
#include "host/desktop/desktop.h"
#include "base/os/dialogs.h"
#include "base/os/os.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool window_system_present()
{
    const char *driver = SDL_GetHint(SDL_HINT_VIDEO_DRIVER);
    if (!driver)
        driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (!SDL_strcmp(driver, "dummy") || !SDL_strcmp(driver, "offscreen")))
        return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

int sdl_message_box(int kind, const char *title, const char *text)
{
    if (!window_system_present())
        return 0;
    SDL_MessageBoxFlags flags = kind == OS_BOX_WARNING ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_ERROR;
    return SDL_ShowSimpleMessageBox(flags, title, text, nullptr) ? 1 : 0;
}

// An information box with the caller's buttons; -1 when none can be shown.
int sdl_choice_box(const char *title, const char *text, const os_choice_button *buttons, int count)
{
    if (!window_system_present() || count < 1 || count > 4)
        return -1;
    SDL_MessageBoxButtonData data[4] = {};
    for (int i = 0; i < count; ++i) {
        data[i].buttonID = buttons[i].id;
        data[i].text = buttons[i].label;
        if (buttons[i].flags & OS_CHOICE_RETURN)
            data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (buttons[i].flags & OS_CHOICE_ESCAPE)
            data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
    SDL_MessageBoxData box = {};
    box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.title = title;
    box.message = text;
    box.numbuttons = count;
    box.buttons = data;
    int chosen = -1;
    if (!SDL_ShowMessageBox(&box, &chosen))
        return -1;
    // A box closed without a button counts as the Escape button.
    if (chosen < 0)
        for (int i = 0; i < count; ++i)
            if (buttons[i].flags & OS_CHOICE_ESCAPE)
                chosen = buttons[i].id;
    return chosen;
}

struct dialog_result {
    bool done = false;
    std::string path;
};

void SDLCALL dialog_done(void *user, const char *const *files, int)
{
    dialog_result *r = static_cast<dialog_result *>(user);
    if (files && files[0])
        r->path = files[0];
    else if (!files)
        std::fprintf(stderr, "[Launcher] The file dialog failed: %s\n", SDL_GetError());
    r->done = true;
}

int sdl_open_file(const char *title, const dialog_filter *filters, int count, char *out, size_t size)
{
    if (!window_system_present())
        return -1;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "[Launcher] The file dialog failed: %s\n", SDL_GetError());
        return -1;
    }
    std::vector<SDL_DialogFileFilter> sdl_filters;
    for (int i = 0; i < count; ++i)
        sdl_filters.push_back({filters[i].label, filters[i].pattern});
    dialog_result result;
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, sdl_filters.data());
    SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, count);
    SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, title);
    SDL_ShowFileDialogWithProperties(SDL_FILEDIALOG_OPENFILE, dialog_done, &result, props);
    while (!result.done) {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    SDL_DestroyProperties(props);
    if (result.path.empty() || result.path.size() + 1 > size)
        return 0;
    std::snprintf(out, size, "%s", result.path.c_str());
    return 1;
}

} // namespace

extern "C" void desktop_install_sdl_ui(void)
{
    os_set_message_box_hook(sdl_message_box);
    os_set_choice_box_hook(sdl_choice_box);
    dialog_set_open_file_backend(sdl_open_file);
}
