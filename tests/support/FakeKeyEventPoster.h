#pragma once
// Records the key strokes the code under test posts, and the trust answer it gets, instead of touching input.

#include "Platform/AccessibilityTrust.h"
#include "Platform/KeyEventPoster.h"

#include <QList>

class FakeKeyEventPoster : public KeyEventPoster
{
public:
    struct Stroke
    {
        int macKeyCode;
        quint64 modifierFlags;
        bool operator==(const Stroke &) const = default;
    };

    bool postKeyStroke(int macKeyCode, quint64 modifierFlags) override
    {
        strokes.append({macKeyCode, modifierFlags});
        return succeeds;
    }

    QList<Stroke> strokes;
    bool succeeds = true;
};

class FakeAccessibilityTrust : public AccessibilityTrust
{
public:
    explicit FakeAccessibilityTrust(bool trusted = true) : trusted(trusted) {}
    bool isTrusted(bool prompt = false) const override
    {
        prompts.append(prompt);
        return trusted;
    }

    bool trusted;
    mutable QList<bool> prompts; // the prompt option of each check
};
