// Up to eight gamepads kept open while the launcher runs, listed once per
// frame for the controller pages and the binding capture.
#include "launcher/window/window.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

namespace {

// Keeps a table of opened SDL gamepads and fills a caller's array with one record per listed pad.
// A poll is what opens pads, and it closes those missing from its records. The button and idle
// checks find pads in the same table by joystick id, so they see a pad only after a poll has
// opened it.
struct gamepad_slot {
    uint32_t id;
    SDL_Gamepad *pad;
    // Set only after SDL accepted the switch, so a refused sensor is tried again at the next poll
    // that wants it.
    int32_t gyro_enabled;
};

gamepad_slot g_slots[LAUNCHER_MAX_GAMEPADS];

gamepad_slot *gamepad_slot_find(uint32_t id)
{
    for (gamepad_slot &s : g_slots)
        if (s.pad && s.id == id)
            return &s;
    return nullptr;
}

void slot_close(gamepad_slot &s)
{
    if (!s.pad)
        return;
    // The sensor call needs the handle, so it comes before the close; the reset then frees the
    // slot.
    if (s.gyro_enabled)
        SDL_SetGamepadSensorEnabled(s.pad, SDL_SENSOR_GYRO, false);
    SDL_CloseGamepad(s.pad);
    s = gamepad_slot{};
}

} // namespace

extern "C" {

int gamepad_values_idle(uint32_t buttons, const int16_t axes[6])
{
    if (buttons)
        return 0;
    // Both limits are inclusive: 7999 still counts as rest, 8000 as movement.
    for (int i = 0; i < 6; ++i)
        if (axes[i] < -7999 || axes[i] > 7999)
            return 0;
    return 1;
}

int platform_gamepads_poll(gamepad_info *records, int capacity, int want_gyro)
{
    if (!records || capacity < 1)
        return 0;
    if (capacity > LAUNCHER_MAX_GAMEPADS)
        capacity = LAUNCHER_MAX_GAMEPADS;
    std::memset(records, 0, sizeof *records * (size_t)capacity);
    int listed = 0;
    SDL_JoystickID *ids = SDL_GetGamepads(&listed);
    int count = 0;
    // A null list from SDL gives no records, and the sweep below then closes the open pads.
    for (int i = 0; ids && i < listed && count < capacity; ++i) {
        gamepad_info &r = records[count++];
        r.id = ids[i];
        const char *name = SDL_GetGamepadNameForID(ids[i]);
        std::snprintf(r.name, sizeof r.name, "%s", name && *name ? name : "Gamepad");
        SDL_GUIDToString(SDL_GetGamepadGUIDForID(ids[i]), r.guid, sizeof r.guid);

        gamepad_slot *slot = gamepad_slot_find(r.id);
        if (!slot) {
            for (gamepad_slot &s : g_slots) {
                if (s.pad)
                    continue;
                // A failed open leaves the slot free: the pad is still listed with its name and
                // GUID, and a later poll can try again.
                SDL_Gamepad *pad = SDL_OpenGamepad(r.id);
                if (pad) {
                    s.pad = pad;
                    s.id = r.id;
                    s.gyro_enabled = 0;
                    slot = &s;
                    char *mapping = SDL_GetGamepadMapping(pad);
                    std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                                 (unsigned)r.id, r.name[0] ? r.name : "Gamepad", r.guid[0] ? r.guid : "unknown",
                                 mapping ? mapping : "");
                    SDL_free(mapping);
                }
                break;
            }
        }
        if (!slot)
            continue;
        if (want_gyro) {
            if (!slot->gyro_enabled && SDL_GamepadHasSensor(slot->pad, SDL_SENSOR_GYRO) &&
                SDL_SetGamepadSensorEnabled(slot->pad, SDL_SENSOR_GYRO, true))
                slot->gyro_enabled = 1;
            float data[3];
            if (slot->gyro_enabled && SDL_GetGamepadSensorData(slot->pad, SDL_SENSOR_GYRO, data, 3)) {
                // The third value is the turning speed about the z axis, in radians per second.
                r.gyro = data[2];
                r.has_gyro_sample = 1;
            }
        } else if (slot->gyro_enabled) {
            SDL_SetGamepadSensorEnabled(slot->pad, SDL_SENSOR_GYRO, false);
            slot->gyro_enabled = 0;
        }
    }
    SDL_free(ids);
    // Every open pad that is not in this poll's list is closed.
    for (gamepad_slot &s : g_slots) {
        if (!s.pad)
            continue;
        bool present = false;
        // The records are searched, not SDL's list, so a pad cut off by a small capacity is closed
        // although still connected.
        for (int i = 0; i < count; ++i)
            present = present || records[i].id == s.id;
        if (!present)
            slot_close(s);
    }
    return count;
}

void platform_gamepads_close_all(void)
{
    for (gamepad_slot &s : g_slots)
        slot_close(s);
}

uint32_t platform_gamepad_buttons(uint32_t id)
{
    gamepad_slot *s = gamepad_slot_find(id);
    if (!s)
        return 0;
    uint32_t mask = 0;
    // SDL button b becomes bit b, so button 3 alone gives 8; the limit of 32 keeps the shift
    // inside the mask.
    for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT && b < 32; ++b)
        if (SDL_GetGamepadButton(s->pad, (SDL_GamepadButton)b))
            mask |= 1u << b;
    return mask;
}

int platform_gamepad_idle(uint32_t id)
{
    gamepad_slot *s = gamepad_slot_find(id);
    // A pad with no open slot counts as idle.
    if (!s)
        return 1;
    int16_t axes[6];
    for (int a = 0; a < 6; ++a)
        axes[a] = SDL_GetGamepadAxis(s->pad, (SDL_GamepadAxis)a);
    return gamepad_values_idle(platform_gamepad_buttons(id), axes);
}

} // extern "C"
