#pragma once
// A keyboard input source for tests: answers the layout name the test sets, none by default.

#include "Platform/KeyboardInputSource.h"

class FakeKeyboardInputSource : public KeyboardInputSource
{
public:
    std::optional<QString> layoutName;
    int questions = 0;

    std::optional<QString> currentKeyboardLayoutName() override
    {
        ++questions;
        return layoutName;
    }
};
