#pragma once
// Global hot keys: key strokes that reach the application whichever window has the keyboard. Keys are given
// in their stored form (virtual key code and modifier mask).

#include <QObject>
#include <QString>

class HotKeyCenter : public QObject
{
    Q_OBJECT
public:
    enum class Registration
    {
        Registered,
        UnknownKey,  // the keyboard has no key at that position
        KeyTaken,    // another program holds the key stroke
        Unavailable, // the session offers no global hot keys
    };

    using QObject::QObject;

    // Binds the key stroke to the identifier; a key stroke bound to it before is released first, at once.
    virtual Registration registerHotKey(const QString &identifier, int keyCode, quint64 modifierFlags) = 0;
    virtual void unregisterHotKey(const QString &identifier) = 0;
    virtual void unregisterAllHotKeys() = 0;

Q_SIGNALS:
    // On key down, on the main thread.
    void hotKeyPressed(const QString &identifier);
};
