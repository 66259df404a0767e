// The program's item in the desktop's status area (tray): its icon, tooltip, clicks and menu, the short spin
// played after a capture and the dimmed look while monitoring is paused. Main thread only.
#pragma once

#include "Platform/Dispatch.h"

#include <QIcon>
#include <QObject>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>

class QMenu;

class StatusItem : public QObject
{
    Q_OBJECT
public:
    // One full clockwise turn, shown as a short sequence of rotated icons.
    static constexpr double spinDuration = 0.3;
    static constexpr int spinFrames = 12;
    static constexpr double dimmedOpacity = 0.3;

    explicit StatusItem(QObject *parent = nullptr);
    ~StatusItem() override;

    void setImage(const QIcon &image);
    QIcon image() const { return m_image; }
    void setToolTip(const QString &toolTip);
    QString toolTip() const { return m_toolTip; }
    void setVisible(bool visible);
    bool isVisible() const { return m_visible; }
    void setDimmed(bool dimmed);
    bool isDimmed() const { return m_dimmed; }

    // Builds the menu each time it is shown; the item owns the menu only while it is open.
    void setMenuSupplier(std::function<QMenu *()> supplier) { m_menuSupplier = std::move(supplier); }
    void setLeftClickHandler(std::function<void()> handler) { m_leftClick = std::move(handler); }
    // Without a right-click handler a right click opens the supplied menu.
    void setRightClickHandler(std::function<void()> handler) { m_rightClick = std::move(handler); }

    // Where the item is on screen, when the desktop tells.
    virtual std::optional<QRect> geometry() const = 0;

    // Opens a menu from the supplier under the item; returns when it closes.
    void popUpMenu();

    // Plays one spin; a spin still running starts over.
    virtual void spin();
    bool isSpinning() const { return m_spinFrame >= 0; }

    // The icon as it should look now: the image, turned while spinning, faded while dimmed.
    QIcon currentIcon() const;

protected:
    // What a backend shows. Called with the current state whenever it changes.
    virtual void showIcon(const QIcon &icon) = 0;
    virtual void showToolTip(const QString &toolTip) = 0;
    virtual void showVisible(bool visible) = 0;
    // Shows menu at the item and returns when it closes.
    virtual void execMenu(QMenu *menu) = 0;

    // Backends call these for the user's clicks.
    void handleLeftClick();
    void handleRightClick();

private:
    void refreshIcon();

    QIcon m_image;
    QString m_toolTip;
    bool m_visible = true;
    bool m_dimmed = false;
    int m_spinFrame = -1;
    std::unique_ptr<DispatchTimer> m_spinTimer;
    std::function<QMenu *()> m_menuSupplier;
    std::function<void()> m_leftClick;
    std::function<void()> m_rightClick;
};
