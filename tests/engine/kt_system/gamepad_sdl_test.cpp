// The Linux game-pad back end with a real SDL game controller: SDL's
// virtual joystick, which the game-controller API sees like a plugged-in
// pad, read through pad_read_system into the shared Pad_State layout.
#include <gtest/gtest.h>

#include <SDL.h>

#include "engine/kt_system/gamepad.h"

namespace {

// Plugs an SDL virtual joystick in as a game controller, sets some of its buttons and axes to
// their extremes, and checks that pad_read_system reports them in the Pad_State layout. The
// game-controller subsystem must be up before the first read. The controller must be attached and
// its values set before the reading that checks them. Once it is detached, slot 0 is empty again.
TEST(GamepadSdl, VirtualControllerReadsInThePadLayout) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    Pad_State pad;
    // With nothing attached yet, reading slot 0 fails with a nonzero result; this is the baseline
    // the attach changes.
    EXPECT_NE(pad_read_system(0, &pad), 0) << "no pad before one is plugged in";

    // Sizing the virtual device by the game-controller enum counts makes every SDL_CONTROLLER_*
    // index set below a valid virtual index; it has no hats.
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joy = SDL_JoystickOpen(index);
    ASSERT_NE(joy, nullptr);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    // -32768 must come out as exactly -1.0f, so the full negative range maps onto -1 with no
    // remainder.
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTY, -32768);   // pushed up
    // SDL reports down as positive; this pull down is expected as -1.0f, and the push up above as
    // +1.0f, so Y is flipped in the Pad_State layout.
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_RIGHTY, 32767);   // pulled down
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);

    ASSERT_EQ(pad_read_system(0, &pad), 0);
    EXPECT_TRUE(pad.connected);
    // SDL's A button lands on Face_Down; B was never set, so Face_Right stays false.
    EXPECT_TRUE(pad.buttons[int(Gamepad_Button::Face_Down)]);
    EXPECT_TRUE(pad.buttons[int(Gamepad_Button::Dpad_Left)]);
    EXPECT_FALSE(pad.buttons[int(Gamepad_Button::Face_Right)]);
    EXPECT_EQ(pad.axes[int(Gamepad_Axis::Left_X)], -1.0f);
    EXPECT_EQ(pad.axes[int(Gamepad_Axis::Left_Y)], 1.0f) << "up is positive, as on Windows";
    EXPECT_EQ(pad.axes[int(Gamepad_Axis::Right_Y)], -1.0f);
    EXPECT_EQ(pad.axes[int(Gamepad_Axis::Right_Trigger)], 1.0f);
    // A trigger at full travel also counts as pressed, while the untouched left trigger does not.
    EXPECT_TRUE(pad.buttons[int(Gamepad_Button::Right_Trigger)]);
    EXPECT_FALSE(pad.buttons[int(Gamepad_Button::Left_Trigger)]);
    EXPECT_NE(pad_read_system(1, &pad), 0) << "one controller fills one slot";

    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
    // After detaching, slot 0 fails again, just as before any pad was attached.
    EXPECT_NE(pad_read_system(0, &pad), 0) << "unplugged";
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
