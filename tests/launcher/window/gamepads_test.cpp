// The launcher's gamepad slots against SDL's virtual gamepads.
#include "launcher/window/window.h"
#include "tests/support/virtual_pad.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

SDL_JoystickID attach_pad() { return attach_virtual_gamepad("Virtual Pad"); }

// Moves on one character after each match, so overlapping matches count too: "aa" is found twice
// in "aaa".
int count_of(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

class Gamepads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before SDL_Init, because the joystick drivers read this hint as they start.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        if (!SDL_Init(SDL_INIT_GAMEPAD))
            GTEST_SKIP() << SDL_GetError();
    }
    void TearDown() override
    {
        // Open gamepads belong to SDL, so they are closed while it is still running. It also keeps
        // slots from carrying over into another test.
        platform_gamepads_close_all();
        SDL_Quit();
    }
};

TEST_F(Gamepads, EightSlotsOpenedOnceAndClosedWhenThePadGoes)
{
    std::vector<SDL_JoystickID> ids;
    // One pad more than there are slots, so the last has to wait until another goes.
    for (int i = 0; i < 9; ++i)
        ids.push_back(attach_pad());
    ASSERT_NE(ids.back(), 0u) << SDL_GetError();
    SDL_UpdateJoysticks();

    gamepad_info pads[LAUNCHER_MAX_GAMEPADS];
    testing::internal::CaptureStderr();
    // Told it may list 12, the poll must still stop at its own limit of 8.
    int n = platform_gamepads_poll(pads, 12, 0);
    std::string err = testing::internal::GetCapturedStderr();
    if (n == 0)
        GTEST_SKIP() << "SDL lists no virtual gamepads here";
    ASSERT_EQ(n, 8) << "nine attached, eight listed";
    EXPECT_EQ(count_of(err, "[launcher] gamepad opened: id="), 8) << err;
    EXPECT_NE(err.find("name=\"Virtual Pad\" guid="), std::string::npos) << err;
    EXPECT_STREQ(pads[0].name, "Virtual Pad");
    EXPECT_EQ(std::string(pads[0].guid).size(), 32u);
    EXPECT_EQ(platform_gamepad_buttons(ids[8]), 0u) << "the ninth is not open";
    EXPECT_EQ(platform_gamepad_idle(ids[8]), 1);

    // A second poll opens nothing again.
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform_gamepads_poll(pads, 8, 0), 8);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Held buttons and axes, through the virtual device.
    SDL_Joystick *stick = SDL_OpenJoystick(ids[0]);
    ASSERT_NE(stick, nullptr);
    EXPECT_EQ(platform_gamepad_idle(ids[0]), 1);
    // Virtual input shows only after SDL_UpdateJoysticks, so each change below is followed by one.
    // Button 0 is the lowest bit of the mask.
    SDL_SetJoystickVirtualButton(stick, 0, true);
    SDL_UpdateJoysticks();
    EXPECT_NE(platform_gamepad_buttons(ids[0]) & 1u, 0u);
    EXPECT_EQ(platform_gamepad_idle(ids[0]), 0);
    // Released before the axis moves, so that the axis alone decides whether the pad is idle. Rest
    // ends at exactly 8,000.
    SDL_SetJoystickVirtualButton(stick, 0, false);
    SDL_SetJoystickVirtualAxis(stick, 0, 7999);
    SDL_UpdateJoysticks();
    EXPECT_EQ(platform_gamepad_idle(ids[0]), 1) << "7,999 is still at rest";
    SDL_SetJoystickVirtualAxis(stick, 0, 8000);
    SDL_UpdateJoysticks();
    EXPECT_EQ(platform_gamepad_idle(ids[0]), 0);
    // SDL counts openings, so this gives up only the test's own hold and the launcher's slot stays
    // open.
    SDL_CloseJoystick(stick);

    // Unplugged: its slot closes at the next poll; back in, it opens again.
    SDL_DetachVirtualJoystick(ids[1]);
    SDL_UpdateJoysticks();
    testing::internal::CaptureStderr();
    // The count is 8 although no pad is opened in this poll: a listed pad may still lack a slot.
    EXPECT_EQ(platform_gamepads_poll(pads, 8, 0), 8) << "the ninth moves up";
    err = testing::internal::GetCapturedStderr();
    // The gone pad's slot is freed after the listing, so the ninth opens
    // in the poll after.
    EXPECT_EQ(count_of(err, "gamepad opened"), 0) << err;
    EXPECT_EQ(platform_gamepad_idle(ids[1]), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform_gamepads_poll(pads, 8, 0), 8);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "gamepad opened"), 1) << err;
    // The space after the number keeps a longer id that starts with the same digits from matching.
    EXPECT_NE(err.find("id=" + std::to_string(ids[8]) + " "), std::string::npos) << err;
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(pads[i].id, (uint32_t)ids[1]);
    // With no array or no room in it, the poll must report zero pads even though some are
    // attached.
    EXPECT_EQ(platform_gamepads_poll(nullptr, 8, 0), 0);
    EXPECT_EQ(platform_gamepads_poll(pads, 0, 0), 0);
}

} // namespace
