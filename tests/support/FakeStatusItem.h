// A status item for tests: records what it was asked to show, counts spins, and lets a test click it.
#pragma once

#include "Platform/StatusItem.h"

#include <QStringList>

class FakeStatusItem : public StatusItem
{
    Q_OBJECT
public:
    using StatusItem::StatusItem;

    std::optional<QRect> geometry() const override { return fakeGeometry; }
    void spin() override;

    void clickLeft() { handleLeftClick(); }
    void clickRight() { handleRightClick(); }

    std::optional<QRect> fakeGeometry;
    int spinCount = 0;
    int iconUpdates = 0;
    QIcon shownIcon;
    QString shownToolTip;
    bool shownVisible = true;
    // Titles of the actions of every menu opened, one list per menu.
    QList<QStringList> openedMenus;

protected:
    void showIcon(const QIcon &icon) override;
    void showToolTip(const QString &toolTip) override { shownToolTip = toolTip; }
    void showVisible(bool visible) override { shownVisible = visible; }
    void execMenu(QMenu *menu) override;
};
