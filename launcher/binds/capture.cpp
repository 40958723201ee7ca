// Binding capture: the next key, mouse button, wheel step or pad input
// becomes a binding before the GUI sees it. The text capture serves widgets
// that keep bindings as text; the controller capture serves the controller
// page, the hotkeys and the assist shortcuts.
#include "launcher/binds/binds.h"
#include "launcher/binds/binds_internal.h"

#include "launcher/window/window.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

using namespace binds_detail;

namespace {

// Shared state of the text capture. binding_capture_text hands out this very object, so a widget
// opens a capture by writing to it; a nonzero owner means a capture is open. binding_capture_event
// fills result but leaves owner set, so a finished capture stays open until it is reset.
text_binding_capture g_text;
// One-shot note from binding_capture_key_hook that Escape ended a controller capture;
// binding_capture_take_escape reads and clears it.
bool g_escape_taken;

// A missing console counts as one slot. Two or more slots send keys through binds_set_keyboard_key
// with the captured slot, and only then can mouse buttons be bound.
int key_slots(const launcher_model *m) { return m->console && m->console->key_slots > 1 ? m->console->key_slots : 1; }

// Captured inputs go to the model's own table.
bool own_table(const launcher_model *m) { return m->host.host_action_table && !model_console_is(m, "psx"); }

// Zero-based and clamped, so a current_player of 9 gives 7. The binds_ setters count players from
// 1, hence the p + 1 in their calls.
int player_of(const launcher_model *m) { return clamp(m->current_player, 0, 7); }

// Button and axis events keep the pad id in different members of the SDL union, so the type
// decides which one may be read.
uint32_t event_pad(const SDL_Event &e)
{
    switch (e.type) {
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        return e.gbutton.which;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        return e.gaxis.which;
    default:
        return 0;
    }
}

bool pad_event(const SDL_Event &e)
{
    return e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.type == SDL_EVENT_GAMEPAD_BUTTON_UP ||
           e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION;
}

// The pad whose inputs count for the current player: 0 when any pad counts,
// -1 when none does.
int64_t player_pad(const launcher_model *m)
{
    // The result is 64 bits wide so that -1 stays apart from the unsigned 32-bit pad ids. PS1 and
    // N64 players without a pad of their own accept no pad input at all.
    if (uint32_t pad = launcher_player_pad(m, player_of(m)))
        return pad;
    return model_console_is(m, "psx") || model_console_is(m, "n64") ? -1 : 0;
}

// Ends a stored capture: Map All goes on to its next action.
bool finish(launcher_model *m)
{
    if (m->map_all_active)
        model_map_all_next(m);
    else
        model_cancel_capture(m);
    // The constant result lets callers end with "return finish(m)" and report the event as taken.
    return true;
}

// Clears the binding being captured by storing 0 along the same routes a captured input would
// take. The camera key and hotkey captures end on their own; the others go through finish, so
// during Map All a Backspace empties the action and moves on.
void backspace(launcher_model *m)
{
    int p = player_of(m);
    if (m->pad_button_capturing) {
        binds_nes_set_camera_key(m, m->pad_button_index, 0);
        model_end_pad_button_capture(m);
        return;
    }
    if (m->hotkey_capturing) {
        binds_write_hotkey(m, m->hotkey_index, 0, 0);
        model_end_hotkey_capture(m);
        return;
    }
    if (!m->capturing)
        return;
    // Device 1 is the pad. An input type of 0 tells binds_set_pad_input to unbind.
    if (m->capture_device == 1) {
        if (own_table(m) || m->capture_assist)
            model_store_pad_binding(m, 0);
        else
            binds_set_pad_input(m, p + 1, m->capture_action, 0, 0, 0);
    } else if (own_table(m) || m->capture_assist) {
        model_store_key_binding(m, 0);
        if (m->capture_assist)
            binds_write_assist_key(m, m->capture_action, 0);
    } else if (key_slots(m) >= 2) {
        // Only the captured slot is emptied; the action's other key is left alone.
        binds_set_keyboard_key(m, p + 1, m->capture_action, m->capture_slot, 0);
    } else {
        binds_set_key(m, p + 1, m->capture_action, 0);
    }
    finish(m);
}

// Stores one pad input or a button chord for an assist shortcut. The event's pad is not compared
// with the player's pad, and the capture is closed directly instead of through finish, so Map All
// does not advance.
bool assist_pad(launcher_model *m, const SDL_Event &e)
{
    int32_t code = 0;
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        int b = e.gbutton.button;
        // The mask has 32 bits; shifting by more than 31 would be undefined.
        if (b > 31)
            return true;
        uint32_t mask = platform_gamepad_buttons(e.gbutton.which) | (1u << b);
        // Clearing the lowest set bit leaves something only when two or more buttons are down.
        // With bit 4 held and button 0 pressed the mask is 17, 17 & 16 is 16, and the chord is
        // stored as 1017.
        if ((mask & (mask - 1)) != 0) {
            code = (int32_t)(1000u + mask);
        } else {
            // Back (shown as "select") alone is the chord key itself.
            if (b == SDL_GAMEPAD_BUTTON_BACK)
                return true;
            code = model_pad_button_code(m, m->capture_action, b);
        }
    } else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
        int v = e.gaxis.value;
        // Small stick movement must not bind. Past the threshold each axis has two codes: axis 1
        // at -25000 gives 102, at 25000 it gives 103.
        if (v >= -19999 && v <= 19999)
            return true;
        code = 100 + 2 * e.gaxis.axis + (v > 0 ? 1 : 0);
    } else {
        return true;
    }
    model_store_pad_binding(m, code);
    model_cancel_capture(m);
    return true;
}

// Filters the event by pad, then by release, then by console rules, and stores what is left. It
// returns true even for ignored events, which keeps them from the GUI while the capture waits.
bool player_pad_input(launcher_model *m, const SDL_Event &e)
{
    int64_t pad = player_pad(m);
    if (pad < 0 || !pad_event(e))
        return true;
    uint32_t which = event_pad(e);
    if (pad > 0 && which != (uint32_t)pad)
        return true;
    // An input still held from before must not become the binding. Events are dropped until the
    // pad is idle, and the event that finds it idle is dropped too; the next one can bind.
    if (m->capture_wait_release) {
        if (platform_gamepad_idle(which))
            m->capture_wait_release = 0;
        return true;
    }
    int p = player_of(m);
    const bool psx = model_console_is(m, "psx");
    const int action = m->capture_action;
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        int b = e.gbutton.button;
        if (psx) {
            bool dpad = b >= SDL_GAMEPAD_BUTTON_DPAD_UP && b <= SDL_GAMEPAD_BUTTON_DPAD_RIGHT;
            // PS1 actions 0 to 3 accept only their own d-pad button, so action 2 takes only d-pad
            // left; the other actions refuse the d-pad.
            if (action >= 0 && action <= 3 ? b != SDL_GAMEPAD_BUTTON_DPAD_UP + action : dpad)
                return true;
        }
        // The model's table keeps button + 1 because 0 means unbound: button 0 is stored as 1.
        if (own_table(m))
            model_store_pad_binding(m, b + 1);
        else
            binds_set_pad_input(m, p + 1, action, 1, b, 0);
        return finish(m);
    }
    if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
        int v = e.gaxis.value, a = e.gaxis.axis;
        if (v >= -19999 && v <= 19999)
            return true;
        // On the PS1 the stick axes, 0 to 3, serve only actions 16 to 23. The triggers are axes 4
        // and 5 and pass.
        if (psx && a <= 3 && !(action >= 16 && action <= 23))
            return true;
        if (own_table(m))
            model_store_pad_binding(m, 100 + 2 * a + (v > 0 ? 1 : 0));
        else
            binds_set_pad_input(m, p + 1, action, 2, a, v > 0 ? 1 : -1);
        return finish(m);
    }
    return true;
}

// Stores a key or mouse button for the current player. Events that cannot bind are still reported
// as taken, and the capture stays open.
bool key_input(launcher_model *m, const SDL_Event &e)
{
    int p = player_of(m);
    if (e.type == SDL_EVENT_MOUSE_BUTTON_UP)
        return true;
    if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN) {
        int b = e.button.button;
        if (key_slots(m) < 2 || !m->capture_mouse_allowed || b < 1 || b > 5)
            return true;
        // Mouse buttons sit above the scancode range, which ends at 511: button 1 becomes 513,
        // button 5 becomes 517.
        binds_set_keyboard_key(m, p + 1, m->capture_action, m->capture_slot, 512 + b);
        return finish(m);
    }
    if (e.type != SDL_EVENT_KEY_DOWN)
        return true;
    // Map All opens the next action at once, so the repeats of a key still held would fill that
    // one as well.
    if (m->map_all_active && e.key.repeat)
        return true;
    int32_t sc = (int32_t)e.key.scancode;
    if (own_table(m) || m->capture_assist) {
        model_store_key_binding(m, sc);
        // An assist key is kept in two places, the model's table and the assist store, and both
        // must change together.
        if (m->capture_assist)
            binds_write_assist_key(m, m->capture_action, sc);
    } else if (key_slots(m) >= 2) {
        binds_set_keyboard_key(m, p + 1, m->capture_action, m->capture_slot, sc);
    } else {
        binds_set_key(m, p + 1, m->capture_action, sc);
    }
    return finish(m);
}

} // namespace

extern "C" {

text_binding_capture *binding_capture_text(void) { return &g_text; }

void binding_capture_reset_text(void)
{
    std::memset(&g_text, 0, sizeof g_text);
    g_escape_taken = false;
}

// The drawing code has to set last_frame to the current frame before this call, or the capture is
// dropped.
void binding_capture_end_frame(int frame)
{
    // A capture lives only while its row is drawn: a row left behind (another
    // feature, another page) must not keep swallowing clicks and keys.
    if (g_text.owner != 0 && g_text.last_frame < frame)
        binding_capture_reset_text();
}

int binding_capture_take_escape(void)
{
    bool taken = g_escape_taken;
    g_escape_taken = false;
    return taken ? 1 : 0;
}

// Returns 1 when the event was taken. Events with no use as a binding, such as a key release, are
// taken too, so the GUI does not see half of a press.
int binding_capture_event(launcher_model *model, const SDL_Event *event)
{
    (void)model;
    if (!event || g_text.owner == 0)
        return 0;
    const SDL_Event &e = *event;
    switch (e.type) {
    case SDL_EVENT_KEY_DOWN:
        // Repeats of a held key are handed back and never reach result.
        if (e.key.repeat)
            return 0;
        if (e.key.key == SDLK_ESCAPE) {
            // Clearing the whole state also clears owner, so Escape closes the capture without a
            // result.
            std::memset(&g_text, 0, sizeof g_text);
            return 1;
        }
        // Scancode 4 is written as "key:4". A code outside the range is swallowed and leaves
        // result as it was.
        if (e.key.scancode >= 1 && e.key.scancode <= 511)
            std::snprintf(g_text.result, sizeof g_text.result, "key:%d", (int)e.key.scancode);
        return 1;
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        return 1;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        if (e.button.button >= 1 && e.button.button <= 5)
            std::snprintf(g_text.result, sizeof g_text.result, "mouse:%d", (int)e.button.button);
        return 1;
    case SDL_EVENT_MOUSE_WHEEL:
        if (g_text.wheel_allowed && e.wheel.y != 0.0f) {
            // SDL reverses the sign when the direction is flipped; undoing that gives a y of 1
            // reported as flipped the text "wheel:down". A purely horizontal step has y 0 and
            // writes nothing.
            float y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            std::snprintf(g_text.result, sizeof g_text.result, "%s", y > 0 ? "wheel:up" : "wheel:down");
        }
        return 1;
    default:
        return 0;
    }
}

// Order matters: Escape, then Backspace, then the three captures. While one is open the hook
// returns 1 for every event, so the GUI gets none of them.
int binding_capture_key_hook(launcher_model *model, const SDL_Event *event)
{
    if (!model || !event)
        return 0;
    launcher_model *m = model;
    if (!m->capturing && !m->pad_button_capturing && !m->hotkey_capturing)
        return 0;
    const SDL_Event &e = *event;
    if (e.type == SDL_EVENT_KEY_DOWN && e.key.key == SDLK_ESCAPE) {
        // All three captures are ended without asking which one is open. As this runs first,
        // Escape can never be bound here.
        model_cancel_capture(m);
        model_end_hotkey_capture(m);
        model_end_pad_button_capture(m);
        g_escape_taken = true;
        return 1;
    }
    if (e.type == SDL_EVENT_KEY_DOWN && e.key.key == SDLK_BACKSPACE && !e.key.repeat) {
        backspace(m);
        return 1;
    }
    if (m->pad_button_capturing) {
        if (e.type == SDL_EVENT_KEY_DOWN) {
            // The first key down ends this capture; other events are swallowed until then.
            binds_nes_set_camera_key(m, m->pad_button_index, (int32_t)e.key.scancode);
            model_end_pad_button_capture(m);
        }
        return 1;
    }
    if (m->capturing) {
        if (m->capture_device == 1)
            return m->capture_assist ? assist_pad(m, e) : player_pad_input(m, e);
        return key_input(m, e);
    }
    // Only the hotkey capture is left.
    if (e.type == SDL_EVENT_KEY_DOWN) {
        // A modifier alone is not a hotkey, so the capture waits. For Ctrl+F5 the Ctrl press is
        // swallowed, then F5 arrives with Ctrl in its mod field. Hotkeys store the keycode, while
        // the other key captures store the scancode.
        if (e.key.scancode >= SDL_SCANCODE_LCTRL && e.key.scancode <= SDL_SCANCODE_RGUI)
            return 1;
        binds_assign_hotkey(m, m->hotkey_index, (int32_t)e.key.key, (uint32_t)e.key.mod);
        model_end_hotkey_capture(m);
    }
    return 1;
}

} // extern "C"
