// A virtual gamepad as the tests attach one: SDL's standard layout (15
// buttons, 6 axes: the sticks, then the triggers), under a name of the
// test's; vendor and product only where a test looks at them.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>

inline SDL_JoystickID attach_virtual_gamepad(const char *name, uint16_t vendor_id = 0, uint16_t product_id = 0)
{
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.vendor_id = vendor_id;
    desc.product_id = product_id;
    desc.name = name;
    return SDL_AttachVirtualJoystick(&desc);
}
