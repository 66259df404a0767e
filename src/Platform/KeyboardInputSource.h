#pragma once
// The keyboard input source in use: the name of the keyboard layout that typing goes through now.

#include <QObject>
#include <QString>

#include <optional>

class KeyboardInputSource
{
public:
    virtual ~KeyboardInputSource() = default;

    // The active layout's name as the keyboard description gives it ("English (Dvorak)"); none when the session
    // reports no keyboard or its layout cannot be read.
    virtual std::optional<QString> currentKeyboardLayoutName() = 0;
};
