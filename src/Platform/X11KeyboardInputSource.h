#pragma once
// The active XKB layout of the X server's core keyboard, read afresh at every question so that a layout switched
// since (setxkbmap, a desktop's layout switcher) is the one answered.

#include "Platform/KeyboardInputSource.h"

class X11KeyboardInputSource : public KeyboardInputSource
{
public:
    std::optional<QString> currentKeyboardLayoutName() override;
};
