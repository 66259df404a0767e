#pragma once
// Whether this process may post key events into other applications (the paste needs it).

class AccessibilityTrust
{
public:
    virtual ~AccessibilityTrust() = default;
    // prompt: the caller is about to explain the refusal itself; the check may ask the system to prompt too,
    // where the system has such a prompt.
    virtual bool isTrusted(bool prompt = false) const = 0;
};
