/*
 * Turns the isPresented flag into a share menu popped up at an empty anchor widget. Both setters
 * end in updateView, which queues the menu while the flag is true; choosing a service sets the
 * flag back to false.
 */
#include "App/Panel/SharingsPicker.h"

#include "App/Panel/ShareMenu.h"
#include "Platform/Dispatch.h"

#include <QMenu>
#include <QWidget>

SharingsPicker::SharingsPicker(QWidget *parent) : QObject(parent), m_anchor(new QWidget(parent))
{
    m_anchor->setObjectName(QStringLiteral("sharingsPickerAnchor"));
    m_anchor->setFixedSize(0, 0);
}

void SharingsPicker::setIsPresented(bool presented)
{
    if (presented != m_isPresented) {
        // Stored before the signal, so a bound host that writes the same value back does not cause
        // another signal.
        m_isPresented = presented;
        Q_EMIT isPresentedChanged(presented);
    }
    updateView();
}

void SharingsPicker::setSharingItems(const QList<SharingItem> &items)
{
    m_sharingItems = items;
    updateView();
}

void SharingsPicker::updateView()
{
    if (!m_isPresented)
        return;
    QPointer<SharingsPicker> self(this);
    // The queued call shows the items as they are now, even if they change before it runs.
    const QList<SharingItem> items = m_sharingItems;
    MainQueue::async(this, [self, items] {
        if (!self || !self->m_anchor)
            return;
        QMenu *menu = ShareMenu::make(items, self->m_anchor, [self] {
            if (self)
                self->setIsPresented(false);
        });
        self->m_menu = menu;
        menu->popup(self->m_anchor->mapToGlobal(QPoint(0, self->m_anchor->height())));
    });
}
