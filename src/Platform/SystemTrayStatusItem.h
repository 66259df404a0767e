// The status item in the desktop's system tray (StatusNotifierItem where the desktop has it, else XEmbed).
#pragma once

#include "Platform/StatusItem.h"

class QSystemTrayIcon;

class SystemTrayStatusItem : public StatusItem
{
    Q_OBJECT
public:
    explicit SystemTrayStatusItem(QObject *parent = nullptr);
    ~SystemTrayStatusItem() override;

    std::optional<QRect> geometry() const override;

protected:
    void showIcon(const QIcon &icon) override;
    void showToolTip(const QString &toolTip) override;
    void showVisible(bool visible) override;
    void execMenu(QMenu *menu) override;

private:
    std::unique_ptr<QSystemTrayIcon> m_tray;
};
