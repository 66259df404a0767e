#pragma once
// The item list's own observable model, one per item list, shared with that list's quick preview: the width
// its scroll bar takes, and the preview's request to copy its item.
#include <QObject>

class PasteItem;

class PasteItemViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double scrollerWidth READ scrollerWidth WRITE setScrollerWidth NOTIFY scrollerWidthChanged)
public:
    using QObject::QObject;

    double scrollerWidth() const { return m_scrollerWidth; }
    void setScrollerWidth(double width)
    {
        if (width == m_scrollerWidth)
            return;
        m_scrollerWidth = width;
        Q_EMIT scrollerWidthChanged(width);
    }

Q_SIGNALS:
    void scrollerWidthChanged(double width);
    // Sent by the preview's Copy button; the item list answers at once.
    void copyPasteItemFromQuickPreview(PasteItem *item);

private:
    double m_scrollerWidth = 0;
};
