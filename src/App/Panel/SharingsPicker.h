#pragma once
// Shows the share menu for a list of items at an anchor widget whenever its isPresented flag is true, and
// clears the flag when a service has been chosen. Hosts bind the flag; each update while it stays true shows
// another menu.
#include "Platform/SharingService.h"

#include <QObject>
#include <QPointer>

#include <QMenu>
class QWidget;

class SharingsPicker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented WRITE setIsPresented NOTIFY isPresentedChanged)
public:
    // The anchor is an empty widget in the host's layout; the picker owns it.
    explicit SharingsPicker(QWidget *parent = nullptr);

    QWidget *anchorView() const { return m_anchor; }
    bool isPresented() const { return m_isPresented; }
    // Setting it updates the picker, as every change of its inputs does.
    void setIsPresented(bool presented);
    QList<SharingItem> sharingItems() const { return m_sharingItems; }
    void setSharingItems(const QList<SharingItem> &items);

    // With the flag true, schedules showing a new menu at the anchor's origin on the next turn of the main queue.
    void updateView();
    // The last menu shown, while it is open.
    QMenu *menu() const { return m_menu; }

Q_SIGNALS:
    void isPresentedChanged(bool presented);

private:
    QPointer<QWidget> m_anchor;
    QPointer<QMenu> m_menu;
    bool m_isPresented = false;
    QList<SharingItem> m_sharingItems;
};
