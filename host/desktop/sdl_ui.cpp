// Message boxes and the open, save and folder dialogs through SDL, for the OS
// layer.
#include "host/desktop/desktop.h"
#include "base/os/dialogs.h"
#include "base/os/os.h"
#include "base/os/process.h"
#include "base/os/stop_signal.h"
#include "base/services.h"
#include "base/text/text.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A box waits for its button inside SDL's own event loop, where nothing
// would see a stop signal: it is shown from a thread of its own while this
// thread waits, and a stop signal ends the program from the wait (the box
// closes with the process, the exit hooks write the report).
int desktop_box_wait(std::function<int()> show)
{
    struct outcome {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        int result = 0;
    };
    auto o = std::make_shared<outcome>();
    std::thread([o, show = std::move(show)] {
        const int r = show();
        std::lock_guard<std::mutex> lock(o->m);
        o->result = r;
        o->done = true;
        o->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(o->m);
    while (!o->done) {
        if (stop_signal_pending()) {
            lock.unlock();
            stop_signal_exit_if_pending();
            lock.lock();
        }
        o->cv.wait_for(lock, std::chrono::milliseconds(20));
    }
    return o->result;
}

namespace {

// X11's message box draws every line as it is, however wide: the text goes
// in lines a reader can take in, broken at spaces.
constexpr size_t kBoxLineWidth = 70;

std::string box_text(const char *text)
{
    std::string wrapped = text ? text : "";
    text_wrap_at_spaces(wrapped.data(), kBoxLineWidth);
    return wrapped;
}

// One attempt is one SDL box, on a thread of its own (see desktop_box_wait)
// where SDL's error for it is read. SDL's X11 box is drawn by a child
// process, which fails on a display that refuses it for a moment and tells
// nothing but "No message system available": the attempt is made again, and
// a box that cannot be shown is told with SDL's reason.
bool show_box(const char *title, const std::function<bool()> &attempt)
{
    const std::function<bool(std::string &)> once = [&attempt](std::string &reason) {
        if (attempt())
            return true;
        reason = SDL_GetError();
        return false;
    };
    std::string why;
    if (desktop_box_wait([&once, &why] { return os_show_box(once, why) ? 1 : 0; }))
        return true;
    host_log("the message box \"%s\" could not be shown: %s", title ? title : "", why.c_str());
    return false;
}

int sdl_message_box(int kind, const char *title, const char *text)
{
    if (!os_window_system_named())
        return 0;
    SDL_MessageBoxFlags flags = kind == OS_BOX_WARNING ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_ERROR;
    const std::string caption = title ? title : "";
    const std::string wrapped = box_text(text);
    const bool shown = show_box(caption.c_str(), [flags, &caption, &wrapped] {
        return SDL_ShowSimpleMessageBox(flags, caption.c_str(), wrapped.c_str(), nullptr);
    });
    return shown ? 1 : 0;
}

// An information box with the caller's buttons; -1 when none can be shown.
int sdl_choice_box(const char *title, const char *text, const os_choice_button *buttons, int count)
{
    if (!os_window_system_named() || count < 1 || count > 4)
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
    const std::string wrapped = box_text(text);
    box.message = wrapped.c_str();
    box.numbuttons = count;
    box.buttons = data;
    int chosen = -1;
    if (!show_box(title, [&box, &chosen] { return SDL_ShowMessageBox(&box, &chosen); }))
        return -1;
    // A box closed without a button counts as the Escape button.
    if (chosen < 0)
        for (int i = 0; i < count; ++i)
            if (buttons[i].flags & OS_CHOICE_ESCAPE)
                chosen = buttons[i].id;
    return chosen;
}

bool dialog_driver_is(const char *name)
{
    const char *driver = SDL_GetHint(SDL_HINT_FILE_DIALOG_DRIVER);
    return driver && !SDL_strcmp(driver, name);
}

// An executable of that name in a folder of PATH.
bool on_path(const char *name)
{
    const char *path = std::getenv("PATH");
    char found[1024];
    return path && os_find_program(name, path, found, sizeof found);
}

// The desktop's dialogs come from the portal (over the D-Bus session) or
// from zenity; without a display, or on the offscreen and dummy drivers,
// there is nothing to show them on.
int sdl_dialogs_available(void)
{
    if (!os_window_system_named())
        return 0;
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        const char *current = SDL_GetCurrentVideoDriver();
        if (current && (!SDL_strcmp(current, "dummy") || !SDL_strcmp(current, "offscreen")))
            return 0;
    }
    const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return (bus && *bus) || on_path("zenity") ? 1 : 0;
}

// The dialog's answer, written by SDL's callback (on a thread of its own for
// some drivers) and read by the waiting main thread once done is set.
struct dialog_result {
    std::atomic<bool> done{false};
    int status = DIALOG_CANCELLED;
    std::string path;
};

void SDLCALL dialog_done(void *user, const char *const *files, int)
{
    dialog_result *r = static_cast<dialog_result *>(user);
    if (!files) {
        std::fprintf(stderr, "[Launcher] The file dialog failed: %s\n", SDL_GetError());
        r->status = DIALOG_UNAVAILABLE;
    } else if (files[0]) {
        r->path = files[0];
        r->status = DIALOG_CHOSEN;
    }
    r->done.store(true, std::memory_order_release);
}

int sdl_show_dialog(int kind, const char *title, const dialog_filter *filters, int count, const char *default_path,
                    char *out, size_t size)
{
    if (!sdl_dialogs_available())
        return DIALOG_UNAVAILABLE;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "[Launcher] The file dialog failed: %s\n", SDL_GetError());
        return DIALOG_UNAVAILABLE;
    }
    SDL_FileDialogType type = kind == DIALOG_SAVE     ? SDL_FILEDIALOG_SAVEFILE
                              : kind == DIALOG_FOLDER ? SDL_FILEDIALOG_OPENFOLDER
                                                      : SDL_FILEDIALOG_OPENFILE;
    std::vector<SDL_DialogFileFilter> sdl_filters;
    for (int i = 0; i < count && kind != DIALOG_FOLDER; ++i)
        sdl_filters.push_back({filters[i].label ? filters[i].label : "", filters[i].pattern});
    dialog_result result;
    SDL_PropertiesID props = SDL_CreateProperties();
    if (!sdl_filters.empty()) {
        SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, sdl_filters.data());
        SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, (Sint64)sdl_filters.size());
    }
    if (title && *title)
        SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, title);
    if (default_path && *default_path)
        SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_LOCATION_STRING, default_path);
    SDL_SetBooleanProperty(props, SDL_PROP_FILE_DIALOG_MANY_BOOLEAN, false);
    SDL_ShowFileDialogWithProperties(type, dialog_done, &result, props);
    // Modal: the caller's frame loop waits here until the dialog answers.
    while (!result.done.load(std::memory_order_acquire)) {
        stop_signal_exit_if_pending();
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    SDL_DestroyProperties(props);
    if (result.status != DIALOG_CHOSEN)
        return result.status;
    if (result.path.empty())
        return DIALOG_CANCELLED;
    if (result.path.size() + 1 > size)
        return DIALOG_TOO_LONG;
    std::memcpy(out, result.path.c_str(), result.path.size() + 1);
    return DIALOG_CHOSEN;
}

// With zenity serving the dialogs, the warning is zenity's as well; the
// title and text go in as argument-vector elements, never through a shell.
int sdl_dialog_warn(const char *title, const char *text)
{
    const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    bool zenity = dialog_driver_is("zenity") || (!dialog_driver_is("portal") && !(bus && *bus));
    if (!sdl_dialogs_available() || !zenity || !on_path("zenity"))
        return sdl_message_box(OS_BOX_WARNING, title, text);
    std::string title_arg = std::string("--title=") + (title ? title : "");
    std::string text_arg = std::string("--text=") + (text ? text : "");
    const char *args[] = {"zenity", "--warning", "--no-markup", title_arg.c_str(), text_arg.c_str(), nullptr};
    SDL_Process *process = SDL_CreateProcess(args, false);
    if (!process)
        return sdl_message_box(OS_BOX_WARNING, title, text);
    int status = 0;
    SDL_WaitProcess(process, true, &status);
    SDL_DestroyProcess(process);
    return 1;
}

} // namespace

extern "C" void desktop_stop_signal_as_quit(void)
{
    if (!stop_signal_take() || SDL_HasEvent(SDL_EVENT_QUIT))
        return;
    SDL_Event quit = {};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
}

extern "C" void desktop_install_sdl_ui(void)
{
    os_set_message_box_hook(sdl_message_box);
    os_set_choice_box_hook(sdl_choice_box);
    static const dialog_backend backend = {sdl_dialogs_available, sdl_show_dialog, sdl_dialog_warn};
    dialog_set_backend(&backend);
}
