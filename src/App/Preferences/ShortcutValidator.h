#pragma once
// Whether a shortcut being recorded is free: its delegate's own rows, the panel's four command key equivalents
// and the other programs of the session (a trial grab of the key stroke) each may refuse it, with a reason.
#include "App/Core/Shortcut.h"

#include <QString>
#include <optional>

class ShortcutValidatorDelegate
{
public:
    virtual ~ShortcutValidatorDelegate() = default;
    // True when the shortcut may be used; otherwise the reason fills `reason`.
    virtual bool shortcutValidatorIsShortcutValid(const Shortcut &shortcut, QString *reason) = 0;
    // The settings key whose shortcut is being recorded; its own key equivalent never conflicts with it.
    virtual QString shortcutValidatorRecordingKey() = 0;
};

class ShortcutValidator
{
public:
    explicit ShortcutValidator(ShortcutValidatorDelegate *delegate) : m_delegate(delegate) {}

    // None when the shortcut is free; else why it is not, as the message to show.
    std::optional<QString> validate(const Shortcut &shortcut) const;

private:
    std::optional<QString> menuConflict(const Shortcut &shortcut) const;
    std::optional<QString> systemConflict(const Shortcut &shortcut) const;

    ShortcutValidatorDelegate *m_delegate;
};
