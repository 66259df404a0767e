#pragma once
// Key strokes through the XTest extension; the virtual key code picks the key by its position.

#include "Platform/KeyEventPoster.h"

#include <memory>

class X11Connection;

class X11KeyEventPoster : public KeyEventPoster
{
public:
    explicit X11KeyEventPoster(std::shared_ptr<X11Connection> connection);
    bool postKeyStroke(int macKeyCode, quint64 modifierFlags) override;

private:
    std::shared_ptr<X11Connection> m_x;
};
