// ZOV_SCRIPT: the launcher drives itself, one command per frame, after the
// frame was drawn and before it is shown. Commands that look for a label in
// the item dump wait until it is there and still; "label[N]" is its Nth
// line in the frame. hover-item:, right-click-item: and
// drag-item:<from>=><to> take an item of the label, else a text.
#include "base/os/os.h"
#include "base/text/text.h"
#include "launcher/window/window.h"
#include "launcher/window/window_internal.h"

#include "launcher/jobs/jobs.h"
#include "mods/mod_provider.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <SDL3/SDL.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kMaxCommands = 64;
constexpr uint32_t kScriptGamepad = 42;

struct zov_script {
    char text[2048];
    const char *commands[kMaxCommands];
    int count;
    int next;
    int32_t wait;
    bool active;
    char text_event[256];
    // The wait on the item dump or a file now running: its start (SDL ticks)
    // and the rectangle it saw in the frame before.
    int waiting = -1;
    uint64_t wait_started;
    bool seen;
    float seen_rect[4];
    // A drag runs over several frames: its step (0 until it has begun) and
    // where it ends.
    int drag_step;
    float drag_from[2];
    float drag_to[2];
} g_script;

// A wait on the window's state gives up after this long: the script ends
// with a message rather than clicking into a window that is not there.
constexpr uint64_t kWaitDeadlineMs = 90000;

constexpr const char *kStateWaits[] = {"wait-item:", "wait-text:", "wait-gone:", "wait-file:"};

int read_int(const char *s) { return std::atoi(s); }

// "a<sep>b": both numbers must be there.
bool read_pair(const char *s, char sep, int *a, int *b)
{
    const char *split = std::strchr(s, sep);
    if (!split || split == s || !split[1])
        return false;
    *a = std::atoi(s);
    *b = std::atoi(split + 1);
    return true;
}

bool read_float_pair(const char *s, char sep, float *a, float *b)
{
    const char *split = std::strchr(s, sep);
    if (!split || split == s || !split[1])
        return false;
    *a = (float)std::atof(s);
    *b = (float)std::atof(split + 1);
    return true;
}

SDL_WindowID window_id(launcher_platform *p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

const char *after(const char *command, const char *prefix)
{
    size_t n = std::strlen(prefix);
    return std::strncmp(command, prefix, n) == 0 ? command + n : nullptr;
}

// Commands that wait for an item or text as wait-item: does, then point
// at it.
constexpr const char *kPointerCommands[] = {"click-item:", "hover-item:", "right-click-item:", "drag-item:"};

bool is_pointer_command(const char *c)
{
    for (const char *prefix : kPointerCommands)
        if (after(c, prefix))
            return true;
    return false;
}

// "label" or "label[N]": the label's first or Nth line of that kind in the
// last frame, for labels that stand more than once (a pane's button and a
// menu's item of one name).
bool find_labelled(const char *kind, const char *wanted, float rect[4])
{
    std::string label = wanted;
    int nth = 1;
    size_t open = label.rfind('[');
    if (label.size() > 2 && label.back() == ']' && open != std::string::npos && open + 2 < label.size() &&
        label.find_first_not_of("0123456789", open + 1) == label.size() - 1) {
        nth = std::atoi(label.c_str() + open + 1);
        label.resize(open);
    }
    return item_dump_find_nth(kind, label.c_str(), nth, rect) != 0;
}

// The new pointer commands take an item of that label, else a text: a
// save's title or a player's name is drawn text over a row.
bool find_item_or_text(const char *wanted, float rect[4])
{
    return find_labelled("item", wanted, rect) || find_labelled("text", wanted, rect);
}

// A drag's "<from>=><to>" split in two; false when either is missing.
bool drag_ends(const char *arg, std::string *from, std::string *to)
{
    const char *split = std::strstr(arg, "=>");
    if (!split || split == arg || !split[2])
        return false;
    from->assign(arg, (size_t)(split - arg));
    to->assign(split + 2);
    return true;
}

// A relative screenshot path names a file in the folder the program was
// started from, as whoever typed it expects: the start-up has moved the
// process into the program's own folder since.
std::string from_start_dir(const char *path)
{
    char start[4096];
    if (!path[0] || path[0] == '/' || !os_start_dir(start, sizeof start))
        return path;
    return (std::filesystem::path(start) / path).string();
}

bool is_state_wait(const char *c)
{
    for (const char *prefix : kStateWaits)
        if (after(c, prefix))
            return true;
    return false;
}

bool runs_without_model(const char *c)
{
    static const char *const kBare[] = {"size:", "click:", "key:", "text:", "wait:", "shot:"};
    for (const char *prefix : kBare)
        if (after(c, prefix))
            return true;
    // Waits only look, so they also run while a job or the preparation runs.
    return is_state_wait(c) || std::strcmp(c, "quit") == 0;
}

// Whether the state a wait command asks for is there in the frame just drawn.
// An item or text must also sit where it sat in the frame before, so that a
// click placed from it lands on it.
bool state_reached(const char *c)
{
    const char *arg;
    float rect[4];
    if ((arg = after(c, "wait-file:"))) {
        std::error_code ignored;
        return std::filesystem::exists(arg, ignored);
    }
    if ((arg = after(c, "wait-gone:")))
        return !item_dump_find("item", arg, nullptr) && !item_dump_find("text", arg, nullptr);
    bool found;
    if ((arg = after(c, "drag-item:"))) {
        // The source must have settled; the target only be there.
        std::string from, to;
        float target[4];
        found = drag_ends(arg, &from, &to) && find_item_or_text(from.c_str(), rect) &&
                find_item_or_text(to.c_str(), target);
        if (found) {
            g_script.drag_to[0] = (target[0] + target[2]) / 2;
            g_script.drag_to[1] = (target[1] + target[3]) / 2;
        }
    } else if ((arg = after(c, "hover-item:")) || (arg = after(c, "right-click-item:"))) {
        found = find_item_or_text(arg, rect);
    } else {
        const char *item = after(c, "wait-item:") ? after(c, "wait-item:") : after(c, "click-item:");
        const char *kind = item ? "item" : "text";
        arg = item ? item : after(c, "wait-text:");
        found = find_labelled(kind, arg, rect);
    }
    bool settled = found && g_script.seen && std::memcmp(rect, g_script.seen_rect, sizeof rect) == 0;
    g_script.seen = found;
    if (found)
        std::memcpy(g_script.seen_rect, rect, sizeof rect);
    return settled;
}

// A wait command: true once its state is reached; until then it runs again
// in the next step. Past the deadline it ends the script (true in *ended).
bool state_wait(const char *c, bool *ended)
{
    uint64_t now = SDL_GetTicks();
    if (g_script.waiting != g_script.next - 1) {
        g_script.waiting = g_script.next - 1;
        g_script.wait_started = now;
        g_script.seen = false;
    }
    if (state_reached(c)) {
        g_script.waiting = -1;
        return true;
    }
    if (now - g_script.wait_started >= kWaitDeadlineMs) {
        std::fprintf(stderr, "[dbg] wait timed out: %s\n", c);
        g_script.waiting = -1;
        *ended = true;
        return true;
    }
    --g_script.next; // again next step
    return false;
}


void pointer_move(launcher_platform *p, float x, float y)
{
    if (p && p->window)
        SDL_WarpMouseInWindow(p->window, x, y);
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = window_id(p);
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

void pointer_button(launcher_platform *p, uint8_t button, bool down, float x, float y)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.windowID = window_id(p);
    e.button.button = button;
    e.button.down = down;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

void click(launcher_platform *p, float x, float y, uint8_t button = SDL_BUTTON_LEFT)
{
    pointer_move(p, x, y);
    pointer_button(p, button, true, x, y);
    pointer_button(p, button, false, x, y);
}

// One step of a drag, one per frame, so that Dear ImGui sees the press, the
// drag beginning past its threshold, the target hovered with the payload in
// two frames (it delivers only to a target that took it the frame before)
// and the release there. True when the script ends (the wait gave up).
bool drag_step(launcher_platform *p, const char *c)
{
    const float *from = g_script.drag_from, *to = g_script.drag_to;
    switch (g_script.drag_step) {
    case 0: {
        bool ended = false;
        if (!state_wait(c, &ended))
            return false;
        if (ended)
            return true;
        g_script.drag_from[0] = (g_script.seen_rect[0] + g_script.seen_rect[2]) / 2;
        g_script.drag_from[1] = (g_script.seen_rect[1] + g_script.seen_rect[3]) / 2;
        std::fprintf(stderr, "[dbg] drag-item from %.1f,%.1f to %.1f,%.1f\n", from[0], from[1], to[0], to[1]);
        pointer_move(p, from[0], from[1]);
        pointer_button(p, SDL_BUTTON_LEFT, true, from[0], from[1]);
        break;
    }
    case 1:
        pointer_move(p, (from[0] + to[0]) / 2, (from[1] + to[1]) / 2);
        break;
    case 2:
    case 3:
        pointer_move(p, to[0] + (float)(g_script.drag_step - 2), to[1]);
        break;
    default:
        pointer_button(p, SDL_BUTTON_LEFT, false, to[0] + 1.0f, to[1]);
        g_script.drag_step = 0;
        return false;
    }
    ++g_script.drag_step;
    --g_script.next; // again next step
    return false;
}

void set_page_by_name(launcher_model *m, const char *name)
{
    static const char *const kPages[] = {"dashboard", "settings", "controller", "netplay", "mods",
                                         "assist_tools", "credits", "lobby", "netplay_mode"};
    for (int i = 0; i < (int)(sizeof kPages / sizeof kPages[0]); ++i) {
        if (std::strcmp(name, kPages[i]) != 0)
            continue;
        if (i == LAUNCHER_PAGE_NETPLAY)
            model_clear_lobby_started(m);
        model_set_page(m, i);
        return;
    }
}

void resource_import(launcher_model *m, const char *rest)
{
    const char *colon = std::strchr(rest, ':');
    if (!colon || (size_t)(colon - rest) >= 96)
        return;
    char resource[96];
    std::memcpy(resource, rest, (size_t)(colon - rest));
    resource[colon - rest] = '\0';
    const mod_provider *provider = m->host.mod_provider;
    if (!provider || !provider->provider_feature_get)
        return;
    mod_feature_info info;
    std::memset(&info, 0, sizeof info);
    if (!provider->provider_feature_get(provider->context, model_mods_selected_feature(m), &info))
        return;
    model_start_content_import_job(m, info.package_id, info.feature_id, resource, colon + 1);
}

// A press and a release of the key.
void send_key_events(launcher_platform *p, SDL_Keycode key, SDL_Scancode scancode)
{
    for (bool down : {true, false}) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        e.key.windowID = window_id(p);
        e.key.key = key;
        e.key.scancode = scancode;
        e.key.down = down;
        SDL_PushEvent(&e);
    }
}

// One command; true for "quit".
bool run_command(launcher_platform *p, launcher_model *m, const char *c)
{
    const char *arg;
    int a = 0, b = 0;
    if ((arg = after(c, "view:"))) {
        set_page_by_name(m, arg);
    } else if ((arg = after(c, "mod-select:"))) {
        model_set_mods_selected_feature(m, read_int(arg));
    } else if ((arg = after(c, "resource-import:"))) {
        resource_import(m, arg);
    } else if (is_state_wait(c)) {
        bool ended = false;
        state_wait(c, &ended);
        return ended;
    } else if (std::strcmp(c, "wait-ready") == 0) {
        if (m->job_running)
            --g_script.next; // again next step
    } else if ((arg = after(c, "player:"))) {
        int n = read_int(arg);
        m->current_player = n < 0 ? 0 : n > 7 ? 7 : n;
    } else if ((arg = after(c, "capbtn:"))) {
        model_begin_key_capture(m, read_int(arg));
    } else if ((arg = after(c, "cappad:"))) {
        model_begin_pad_capture(m, read_int(arg));
    } else if ((arg = after(c, "padbutton:"))) {
        int n = read_int(arg);
        if (n >= 0 && n <= 31) {
            for (bool down : {true, false}) {
                SDL_Event e;
                std::memset(&e, 0, sizeof e);
                e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
                e.gbutton.which = kScriptGamepad;
                e.gbutton.button = (uint8_t)n;
                e.gbutton.down = down;
                SDL_PushEvent(&e);
            }
        }
    } else if ((arg = after(c, "padaxis:"))) {
        if (read_pair(arg, ',', &a, &b) && a >= 0 && a <= 5 && b >= -32768 && b <= 32767) {
            SDL_Event e;
            std::memset(&e, 0, sizeof e);
            e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
            e.gaxis.which = kScriptGamepad;
            e.gaxis.axis = (uint8_t)a;
            e.gaxis.value = (int16_t)b;
            SDL_PushEvent(&e);
        }
    } else if ((arg = after(c, "caphk:"))) {
        model_begin_hotkey_capture(m, read_int(arg));
    } else if ((arg = after(c, "capassist:"))) {
        if (read_pair(arg, ',', &a, &b))
            model_begin_assist_capture(m, a, b != 0);
    } else if ((arg = after(c, "size:"))) {
        if (read_pair(arg, 'x', &a, &b) && a > 0 && b > 0 && p && p->window) {
            SDL_SetWindowSize(p->window, a, b);
            SDL_SyncWindow(p->window);
            platform_refresh_metrics(p);
        }
    } else if ((arg = after(c, "drag-item:"))) {
        std::string from, to;
        if (!drag_ends(arg, &from, &to))
            std::fprintf(stderr, "[dbg] drag-item needs <from>=><to>: %s\n", c);
        else if (drag_step(p, c))
            return true;
    } else if ((arg = after(c, "hover-item:")) || (arg = after(c, "right-click-item:"))) {
        // As click-item:, for an item or a text: the pointer moves onto it,
        // and right-click-item: then presses the right button there.
        bool ended = false;
        if (state_wait(c, &ended)) {
            if (ended)
                return true;
            const float x = (g_script.seen_rect[0] + g_script.seen_rect[2]) / 2;
            const float y = (g_script.seen_rect[1] + g_script.seen_rect[3]) / 2;
            std::fprintf(stderr, "[dbg] %.*s %s at %.1f,%.1f\n", (int)(arg - c - 1), c, arg, x, y);
            if (after(c, "hover-item:"))
                pointer_move(p, x, y);
            else
                click(p, x, y, SDL_BUTTON_RIGHT);
        }
    } else if ((arg = after(c, "click-item:"))) {
        // Waits as wait-item: does, then clicks the item's centre.
        bool ended = false;
        if (state_wait(c, &ended)) {
            if (ended)
                return true;
            const float x = (g_script.seen_rect[0] + g_script.seen_rect[2]) / 2;
            const float y = (g_script.seen_rect[1] + g_script.seen_rect[3]) / 2;
            std::fprintf(stderr, "[dbg] click-item %s at %.1f,%.1f\n", arg, x, y);
            click(p, x, y);
        }
    } else if ((arg = after(c, "click:"))) {
        float x, y;
        if (read_float_pair(arg, ',', &x, &y))
            click(p, x, y);
    } else if ((arg = after(c, "key:"))) {
        if (std::strcmp(arg, "escape") == 0) {
            zov_script_send_key(p, SDLK_ESCAPE);
        } else {
            SDL_Keycode key = SDL_GetKeyFromName(arg);
            // A key the keyboard map gives no keycode (the ISO key beside
            // the left Shift, media keys) goes by its scancode's name.
            SDL_Scancode scancode = key == SDLK_UNKNOWN ? SDL_GetScancodeFromName(arg) : SDL_SCANCODE_UNKNOWN;
            if (key != SDLK_UNKNOWN)
                zov_script_send_key(p, (int)key);
            else if (scancode != SDL_SCANCODE_UNKNOWN)
                send_key_events(p, SDL_GetKeyFromScancode(scancode, SDL_KMOD_NONE, false), scancode);
            else
                std::fprintf(stderr, "[dbg] unknown key: %s\n", arg);
        }
    } else if ((arg = after(c, "text:"))) {
        std::snprintf(g_script.text_event, sizeof g_script.text_event, "%s", arg);
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_EVENT_TEXT_INPUT;
        e.text.windowID = window_id(p);
        e.text.text = g_script.text_event;
        SDL_PushEvent(&e);
    } else if ((arg = after(c, "wait:"))) {
        g_script.wait = read_int(arg);
    } else if ((arg = after(c, "shot:"))) {
        zov_script_shot(from_start_dir(arg).c_str(), p ? p->pixel_width : 0, p ? p->pixel_height : 0);
    } else if (std::strcmp(c, "quit") == 0) {
        return true;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", c);
    }
    return false;
}

void write_png(void *context, void *data, int size)
{
    auto *out = static_cast<std::vector<unsigned char> *>(context);
    auto *bytes = static_cast<unsigned char *>(data);
    out->insert(out->end(), bytes, bytes + size);
}

} // namespace

extern "C" {

void zov_script_load(void)
{
    g_script = zov_script{};
    const char *value = SDL_getenv("ZOV_SCRIPT");
    if (!value || !*value)
        return;
    std::snprintf(g_script.text, sizeof g_script.text, "%s", value);
    char *cursor = g_script.text;
    while (*cursor && g_script.count < kMaxCommands) {
        char *end = std::strchr(cursor, ';');
        if (end)
            *end = '\0';
        char *piece = cursor;
        while (*piece == ' ')
            ++piece;
        if (*piece)
            g_script.commands[g_script.count++] = piece;
        if (!end)
            break;
        cursor = end + 1;
    }
    g_script.active = g_script.count > 0;
    if (g_script.active)
        std::fprintf(stderr, "[dbg] script: %d commands\n", g_script.count);
}

int zov_script_command_count(void) { return g_script.count; }

const char *zov_script_waiting_on(void)
{
    return g_script.waiting >= 0 && g_script.waiting < g_script.count ? g_script.commands[g_script.waiting] : nullptr;
}

int zov_script_waits_for_items(void)
{
    for (int i = 0; i < g_script.count; ++i)
        if ((is_state_wait(g_script.commands[i]) && !after(g_script.commands[i], "wait-file:")) ||
            is_pointer_command(g_script.commands[i]))
            return 1;
    return 0;
}

const char *zov_script_command(int index)
{
    return index >= 0 && index < g_script.count ? g_script.commands[index] : nullptr;
}

int zov_script_step(launcher_platform *p, launcher_model *m)
{
    if (!g_script.active || (m && m->action != 0))
        return 0;
    if (g_script.wait > 0) {
        --g_script.wait;
        return 0;
    }
    if (g_script.next >= g_script.count)
        return 1;
    const char *c = g_script.commands[g_script.next];
    if (!m && !runs_without_model(c))
        return 0;
    ++g_script.next;
    return run_command(p, m, c) ? 1 : 0;
}

int zov_script_step_model(launcher_platform *p, launcher_model *m)
{
    int done = zov_script_step(p, m);
    if (done && m)
        m->action = MODEL_ACTION_QUIT;
    return done;
}

int zov_script_step_bare(launcher_platform *p) { return zov_script_step(p, nullptr); }

void zov_script_send_key(launcher_platform *p, int key_code)
{
    SDL_Keycode key = (SDL_Keycode)key_code;
    send_key_events(p, key, SDL_GetScancodeFromKey(key, nullptr));
}

int zov_script_shot(const char *path, int width, int height)
{
    if (width <= 0 || height <= 0 || !path)
        return 0;
    size_t row = (size_t)width * 4;
    std::vector<unsigned char> rgba, rgb;
    try {
        rgba.resize(row * (size_t)height);
        rgb.resize((size_t)width * 3 * (size_t)height);
    } catch (...) {
        return 0;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL's first row is the bottom one; the picture's is the top.
    for (int y = 0; y < height; ++y) {
        const unsigned char *src = rgba.data() + (size_t)(height - 1 - y) * row;
        unsigned char *dst = rgb.data() + (size_t)y * width * 3;
        for (int x = 0; x < width; ++x) {
            dst[x * 3 + 0] = src[x * 4 + 0];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    std::vector<unsigned char> png;
    bool ok = stbi_write_png_to_func(write_png, &png, width, height, 3, rgb.data(), width * 3) != 0;
    if (ok) {
        ok = file_write_replace(path, png.data(), png.size()) != 0;
    }
    if (!ok) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return 0;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}

} // extern "C"
