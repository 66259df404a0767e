#pragma once
// A hot-key center for tests: shows what is registered, refuses key strokes the test marks taken, and presses
// a registered hot key on request.

#include "Platform/HotKeyCenter.h"

#include <QHash>
#include <QList>

class FakeHotKeyCenter : public HotKeyCenter
{
    Q_OBJECT
public:
    struct KeyStroke
    {
        int keyCode;
        quint64 modifierFlags;
        bool operator==(const KeyStroke &) const = default;
    };

    using HotKeyCenter::HotKeyCenter;

    Registration registerHotKey(const QString &identifier, int keyCode, quint64 modifierFlags) override;
    void unregisterHotKey(const QString &identifier) override { m_registered.remove(identifier); }
    void unregisterAllHotKeys() override { m_registered.clear(); }

    // Another program holds this key stroke.
    void markTaken(int keyCode, quint64 modifierFlags) { m_taken.append({keyCode, modifierFlags}); }
    // The user presses the key stroke; answers whether any registration caught it.
    bool press(int keyCode, quint64 modifierFlags);

    QHash<QString, KeyStroke> registered() const { return m_registered; }

private:
    QHash<QString, KeyStroke> m_registered;
    QList<KeyStroke> m_taken;
};
