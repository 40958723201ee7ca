// SDL's pad events into the slots: the left stick as a d-pad, the triggers
// as buttons, and each button through the pad binding table to an action.
#include "host/config/config.h"
#include "host/desktop/game_run.h"
#include "host/input/input_internal.h"

#include <SDL3/SDL.h>

#include <cmath>

using namespace input_detail;

namespace {

uint64_t g_event_time_ns;

// The event's time while what it presses is dispatched.
struct event_time_scope {
    // Any return from the handler resets the time to 0. The old value is not restored, so an inner
    // scope would clear the time of an outer one.
    explicit event_time_scope(uint64_t ns) { g_event_time_ns = ns; }
    ~event_time_scope() { g_event_time_ns = 0; }
};

constexpr uint16_t kUp = 1u << 4, kDown = 1u << 5, kLeft = 1u << 6, kRight = 1u << 7;
// The gap between the two limits keeps a trigger from flickering. A value of 14000 leaves it as it
// was: still pressed on the way back, not yet pressed on the way in.
constexpr int kTriggerPress = 16000, kTriggerRelease = 12000;
constexpr int kButtonsFromEvents = 15; // SDL's buttons 0-14

// Goes through host_pad_set_button so that the action behind each held button gets its release as
// well.
void release_all(int slot)
{
    for (int b = 0; b < HOST_PAD_BUTTONS; ++b)
        host_pad_set_button(slot, b, 0);
}

void button_event(uint32_t id, int button, bool down, bool raw_only)
{
    const int slot = host_pad_slot_of(id);
    // Slot 0 means that no player holds the device, and it must be ruled out before slot_at is
    // dereferenced. Indices 15 and up are refused because the triggers, which are read from axes,
    // use 15 and 16.
    if (!slot || button < 0 || button >= kButtonsFromEvents)
        return;
    // SDL reports a gamepad through joystick events as well. Matching the event's kind to the
    // slot's keeps one press from being handled twice under two numberings.
    if (raw_only != (slot_at(slot)->raw != 0))
        return;
    host_pad_set_button(slot, button, down);
}

void axis_event(uint32_t id, int axis, int value, bool raw_only)
{
    const int slot = host_pad_slot_of(id);
    if (!slot || raw_only != (slot_at(slot)->raw != 0))
        return;
    host_stick_to_dpad(slot, axis, value);
}

void removed(uint32_t id, bool raw_only)
{
    const int slot = host_pad_slot_of(id);
    if (!slot) {
        // A gamepad no player could take was kept open all the same.
        if (!raw_only)
            if (SDL_Gamepad *pad = SDL_GetGamepadFromID(id))
                SDL_CloseGamepad(pad);
        return;
    }
    // A gamepad's removal also arrives as a joystick removal; only the event of the slot's own
    // kind may free it.
    if (raw_only != (slot_at(slot)->raw != 0))
        return;
    // The buttons are released while the slot still knows its player and bound actions. Freed
    // first, it could leave a control held with no device to let it go.
    release_all(slot);
    host_pad_slot &s = *slot_at(slot);
    close_device(s);
    free_slot(s);
}

} // namespace

extern "C" {

// Turns a stick position into d-pad bits for one of eight equal sectors, or 0 inside a round dead
// zone. The centre gives 0 even when the dead zone is 0.
uint16_t host_stick_direction(int x, int y, int deadzone)
{
    // In 64 bits: (-32768, -32768) alone is 2^31.
    const int64_t xx = (int64_t)x * x, yy = (int64_t)y * y;
    const int64_t dz = (int64_t)deadzone * deadzone;
    if (xx + yy < dz || (x == 0 && y == 0))
        return 0;
    // Quarter turns from +x towards +y (downwards on screen), approximated
    // without atan2 closely enough for eight sectors.
    const double a = std::fabs(0.596227 * (double)x * (double)y);
    // The base counts quarter turns and r is the part of a turn beyond it, negated below where the
    // quadrant runs backwards. Straight up has base 4 and r of -1, giving 3 quarter turns or an
    // angle of 192.
    const int base = x < 0 ? 2 : y < 0 ? 4 : 0;
    double r = ((double)yy + a) / ((double)xx + (double)yy + 2.0 * a + 0.000001);
    if ((x < 0) != (y < 0))
        r = -r;
    const int angle = (int)((r + base) * 64.0 + 0.5);
    static const uint16_t kSectors[8] = {kUp,          kUp | kRight, kRight, kDown | kRight,
                                         kDown,        kDown | kLeft, kLeft,  kUp | kLeft};
    // A full circle is 256 units and a sector 32. Of the 80 added, 64 makes up the first entry and
    // 16 centres the sectors: right is (0 + 80) / 32 = 2, and up is (192 + 80) & 255 = 16, entry
    // 0.
    return kSectors[((angle + 80) & 255) / 32];
}

void host_stick_to_dpad(int slot, int axis, int value)
{
    host_pad_slot *s = slot_at(slot);
    if (!s)
        return;
    if (axis == 0 || axis == 1) {
        const int16_t v = (int16_t)(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
        (axis == 0 ? s->stick_x : s->stick_y) = v;
        // An event brings one axis only, so the direction is worked out from both stored values.
        s->stick_dpad = (uint8_t)host_stick_direction(s->stick_x, s->stick_y, g_config.GamepadDeadzone);
    } else if (axis == 4 || axis == 5) {
        const int button = axis == 4 ? HOST_PAD_LEFT_TRIGGER : HOST_PAD_RIGHT_TRIGGER;
        if (value >= kTriggerPress)
            host_pad_set_button(slot, button, 1);
        else if (value < kTriggerRelease)
            host_pad_set_button(slot, button, 0);
    }
}

// Every button change made in this code, the triggers included, passes through here. Controls are
// tried first and so stay up to date while an overlay is open, when hotkeys are held back. The
// result is 1 for a change even if no action is bound.
int host_pad_set_button(int slot, int button, int pressed)
{
    host_pad_slot *s = slot_at(slot);
    if (!s || button < 0 || button >= HOST_PAD_BUTTONS)
        return 0;
    const uint32_t bit = 1u << button;
    const bool down = pressed != 0;
    // A repeated state stops here, so an action sees one press and one release, and the XOR below
    // can only flip the bit the right way.
    if (((s->buttons & bit) != 0) == down)
        return 0;
    s->buttons ^= bit;
    int action;
    if (down) {
        // Looked up with the buttons now held, so a chord finds its own action.
        action = config_binding_lookup(s->player * kPad_Count + button, s->buttons);
        // Kept for the release, when the chord that chose this action may already be partly let
        // go.
        s->bound_actions[button] = (uint16_t)action;
    } else {
        // The action it pressed, even when the tables were reloaded since.
        action = s->bound_actions[button];
        s->bound_actions[button] = 0;
    }
    // Controls change the pad's own words only; the rest are hotkeys.
    if (action != 0 && !set_control(action, down, &g_input.gamepad_word, g_input.gamepad_more) &&
        !g_run.overlay_open)
        host_run_action(action, down);
    return 1;
}

uint64_t host_input_event_time(void) { return g_event_time_ns; }

int host_keyboard_event(const SDL_Event *event)
{
    if (!event || (event->type != SDL_EVENT_KEY_DOWN && event->type != SDL_EVENT_KEY_UP))
        return 0;
    const event_time_scope during(event->key.timestamp);
    host_key_event(event->key.key, event->key.mod, event->type == SDL_EVENT_KEY_DOWN ? 1 : 0);
    return 1;
}

// Brings the held state in line with the devices after another loop has taken the events. Keys are
// let go first, then each assigned slot is compared with its device.
void host_input_take_back(void)
{
    host_keys_let_go();
    for (int slot = 1; slot <= HOST_PAD_SLOTS; ++slot) {
        const host_pad_slot &s = *slot_at(slot);
        if (s.joystick_id < 0)
            continue;
        auto *stick = s.raw ? static_cast<SDL_Joystick *>(s.raw_joystick) : nullptr;
        SDL_Gamepad *pad = s.raw ? nullptr : SDL_GetGamepadFromID((SDL_JoystickID)s.joystick_id);
        // With no device to ask, the slot keeps what it holds.
        if (!stick && !pad)
            continue;
        const auto down = [&](int button) {
            return pad ? SDL_GetGamepadButton(pad, (SDL_GamepadButton)button) : SDL_GetJoystickButton(stick, button);
        };
        const auto axis = [&](int a) {
            return (int)(pad ? SDL_GetGamepadAxis(pad, (SDL_GamepadAxis)a) : SDL_GetJoystickAxis(stick, a));
        };
        // Only buttons marked as held and now up are changed, with the normal release path running
        // their actions. A button pressed in the meantime is left for its next event.
        for (int b = 0; b < kButtonsFromEvents; ++b)
            if ((s.buttons >> b & 1u) && !down(b))
                host_pad_set_button(slot, b, 0);
        // Axes 4 and 5 are the triggers, as their events number them.
        for (int trigger = 0; trigger < 2; ++trigger)
            if (axis(4 + trigger) < kTriggerRelease)
                host_pad_set_button(slot, HOST_PAD_LEFT_TRIGGER + trigger, 0);
        // The first call pairs the new x with the old y; the d-pad is right only after the second.
        host_stick_to_dpad(slot, 0, axis(0));
        host_stick_to_dpad(slot, 1, axis(1));
    }
}

int host_event(const SDL_Event *event)
{
    if (!event)
        return 0;
    // The time covers the whole switch, so hotkeys started by a pad button can read when the press
    // happened.
    const event_time_scope during(event->common.timestamp);
    switch (event->type) {
    case SDL_EVENT_JOYSTICK_AXIS_MOTION:
        // The last argument tells raw joystick events from gamepad events. The result is 1 even
        // when no slot takes the event.
        axis_event(event->jaxis.which, event->jaxis.axis, event->jaxis.value, true);
        return 1;
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_JOYSTICK_BUTTON_UP:
        button_event(event->jbutton.which, event->jbutton.button, event->jbutton.down, true);
        return 1;
    case SDL_EVENT_JOYSTICK_ADDED:
        host_open_raw_joystick(event->jdevice.which);
        return 1;
    case SDL_EVENT_JOYSTICK_REMOVED:
        removed(event->jdevice.which, true);
        return 1;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        axis_event(event->gaxis.which, event->gaxis.axis, event->gaxis.value, false);
        return 1;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        button_event(event->gbutton.which, event->gbutton.button, event->gbutton.down, false);
        return 1;
    case SDL_EVENT_GAMEPAD_ADDED:
        host_open_gamepad(event->gdevice.which);
        return 1;
    case SDL_EVENT_GAMEPAD_REMOVED:
        removed(event->gdevice.which, false);
        return 1;
    default:
        return 0;
    }
}

} // extern "C"
