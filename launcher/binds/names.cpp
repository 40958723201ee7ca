// Names of key codes and pad inputs as the controller pages show them, the
// generated names of pads without one, and key names read back.
#include "launcher/binds/binds.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Turns binding codes into short display names and reads names back into codes. The two naming
// functions pass their text through put(), which cuts it to fit the caller's buffer and returns
// that buffer, or an empty literal when there is none. Reading back goes through shared parsers
// that are handed SDL's name lookup as a callback.
const char *put(char *out, size_t size, const char *text)
{
    if (!out || !size)
        return "";
    // Names are cut at 31 characters, whatever room the caller has.
    size_t n = std::strlen(text);
    if (n > 31)
        n = 31;
    // The second cut leaves room for the terminator: a size of 8 keeps 7 characters.
    if (n >= size)
        n = size - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
    return out;
}

// SDL's own names first: the names the binding files are written with.
int32_t sdl_scancode_of(const char *name) { return (int32_t)SDL_GetScancodeFromName(name); }

} // namespace

extern "C" {

const char *binding_key_name(int32_t code, char *out, size_t size)
{
    char mouse[8];
    // Mouse buttons sit above 512 in the same code range as keys: 514 gives "Mouse2".
    if (code >= 513 && code <= 517) {
        std::snprintf(mouse, sizeof mouse, "Mouse%d", (int)(code - 512));
        return put(out, size, mouse);
    }
    const char *name = code > 0 && code < SDL_SCANCODE_COUNT ? SDL_GetScancodeName((SDL_Scancode)code) : nullptr;
    return put(out, size, name && *name ? name : "(unbound)");
}

const char *binding_pad_name(int type, int code, int direction, char *out, size_t size)
{
    if (type == 1) {
        const char *name = code >= 0 && code < SDL_GAMEPAD_BUTTON_COUNT
                               ? SDL_GetGamepadStringForButton((SDL_GamepadButton)code)
                               : nullptr;
        return put(out, size, name && *name ? name : "(unbound)");
    }
    if (type == 2) {
        const char *name =
            code >= 0 && code < SDL_GAMEPAD_AXIS_COUNT ? SDL_GetGamepadStringForAxis((SDL_GamepadAxis)code) : nullptr;
        char text[48];
        // An axis always gets its sign, so one without a name still reads "axis+" or "axis-",
        // where an unknown button reads "(unbound)".
        std::snprintf(text, sizeof text, "%s%c", name && *name ? name : "axis", direction < 0 ? '-' : '+');
        return put(out, size, text);
    }
    return put(out, size, "(unbound)");
}

// Shows the last eight characters of a longer GUID, a shorter one whole, and no number when it is
// null or empty.
void binds_generated_pad_name(const char *guid, char *out, size_t size)
{
    if (!out || !size)
        return;
    size_t n = guid ? std::strlen(guid) : 0;
    if (n == 0)
        std::snprintf(out, size, "%s", "Controller");
    else if (n < 8)
        std::snprintf(out, size, "Controller %s", guid);
    else
        std::snprintf(out, size, "Controller \xE2\x80\xA6%s", guid + n - 8);
}

int32_t binds_scancode_from_name(const char *name) { return key_scancode_from_name(name, sdl_scancode_of); }

key_value binds_key_value(const char *value) { return key_value_read(value, sdl_scancode_of); }

int binds_guid_valid(const char *guid)
{
    if (!guid || !*guid)
        return 0;
    size_t n = 0;
    // Accepts 1 to 32 hex digits; a 33rd character fails, whatever it is.
    for (; guid[n]; ++n)
        if (!std::isxdigit((unsigned char)guid[n]) || n >= 32)
            return 0;
    return 1;
}

} // extern "C"
