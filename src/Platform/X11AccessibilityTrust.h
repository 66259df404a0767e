#pragma once
// Trusted means an X11 session whose server has the XTest extension: without it no key event reaches
// another application.

#include "Platform/AccessibilityTrust.h"

#include <memory>

class X11Connection;

class X11AccessibilityTrust : public AccessibilityTrust
{
public:
    explicit X11AccessibilityTrust(std::shared_ptr<X11Connection> connection);
    bool isTrusted(bool prompt = false) const override;

private:
    std::shared_ptr<X11Connection> m_x;
};
