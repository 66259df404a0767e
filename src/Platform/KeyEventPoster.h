#pragma once
// Synthetic key strokes into whichever window has the keyboard, as the paste into the front application needs.

#include <QtGlobal>

class KeyEventPoster
{
public:
    virtual ~KeyEventPoster() = default;
    // Presses and releases the key at the virtual key code with the stored-form modifiers held, after letting go
    // of any modifier the user still holds; answers whether the events were posted.
    virtual bool postKeyStroke(int macKeyCode, quint64 modifierFlags) = 0;
};
