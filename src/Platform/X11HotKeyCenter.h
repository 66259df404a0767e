#pragma once
// Hot keys as key grabs on the root window of Qt's X connection, one for each state of Caps Lock and Num Lock,
// caught in a native event filter before Qt sees them.

#include "Platform/HotKeyCenter.h"

#include <QAbstractNativeEventFilter>
#include <QHash>

#include <xcb/xcb.h>

class X11HotKeyCenter : public HotKeyCenter, private QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit X11HotKeyCenter(QObject *parent = nullptr);
    ~X11HotKeyCenter() override;

    Registration registerHotKey(const QString &identifier, int keyCode, quint64 modifierFlags) override;
    void unregisterHotKey(const QString &identifier) override;
    void unregisterAllHotKeys() override;

private:
    struct Grab
    {
        xcb_keycode_t keycode = 0;
        quint16 modifiers = 0;
        bool operator==(const Grab &other) const = default;
    };

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    QList<quint16> lockVariants() const;
    void release(const Grab &grab);

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    quint16 m_numLockMask = XCB_MOD_MASK_2;
    QHash<QString, Grab> m_grabs;
};
