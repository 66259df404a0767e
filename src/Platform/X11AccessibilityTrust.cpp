/*
 * Answers from the live connection on each call, so a lost or absent server reads as untrusted.
 */
#include "Platform/X11AccessibilityTrust.h"

#include "Platform/X11Connection.h"

#include <xcb/xtest.h>

X11AccessibilityTrust::X11AccessibilityTrust(std::shared_ptr<X11Connection> connection) : m_x(std::move(connection)) {}

bool X11AccessibilityTrust::isTrusted(bool) const
{
    return m_x && !m_x->hasError() && m_x->hasExtension(&xcb_test_id);
}
