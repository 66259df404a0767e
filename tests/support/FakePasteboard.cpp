/*
 * Keeps items in memory and moves the change count on every copy, clear and write. Clearing and
 * then writing therefore moves it by two, while only calls made through the pasteboard interface
 * add to the clear and write counts.
 */
#include "support/FakePasteboard.h"

FakePasteboard::FakePasteboard(const QString &name, QObject *parent) : Pasteboard(parent), m_name(name) {}

void FakePasteboard::copyFromOtherApplication(const QList<PasteboardItem> &items)
{
    m_items = items;
    ++m_changeCount;
}

void FakePasteboard::copyFromOtherApplication(const QString &type, const QByteArray &data)
{
    PasteboardItem item;
    item.setData(data, type);
    copyFromOtherApplication(QList<PasteboardItem>{item});
}

qint64 FakePasteboard::clearContents()
{
    ++m_clearCount;
    m_items.clear();
    return ++m_changeCount;
}

qint64 FakePasteboard::writeObjects(const QList<PasteboardItem> &items)
{
    ++m_writeCount;
    // Added to what is there; replacing the contents takes a clearContents() first.
    m_items.append(items);
    return ++m_changeCount;
}

qint64 FakePasteboard::setData(const QByteArray &data, const QString &type)
{
    ++m_writeCount;
    if (m_items.isEmpty())
        m_items.append(PasteboardItem());
    m_items.first().setData(data, type);
    return ++m_changeCount;
}
