/*
 * Holds pasteboard items with lazily read bytes, the lookups common to all pasteboards, and a
 * pasteboard kept in memory. The lookups in Pasteboard work on pasteboardItems() and the items'
 * own types, so a subclass that supplies the items gets them all. InProcessPasteboard moves its
 * change count on with every write.
 */
#include "Platform/Pasteboard.h"

#include <QMap>
#include <QStringDecoder>

PasteboardItem::PasteboardItem(QStringList types, DataProvider provider)
    : m_types(std::move(types)), m_provider(std::move(provider))
{}

// The provider's answer is kept even when it is none, so an item does not ask twice for the same
// type. The cache changes although the method is const: threads sharing an item need a lock of
// their own.
std::optional<QByteArray> PasteboardItem::data(const QString &type) const
{
    if (!m_types.contains(type))
        return std::nullopt;
    if (auto it = m_data.constFind(type); it != m_data.constEnd())
        return *it;
    std::optional<QByteArray> bytes = m_provider ? m_provider(type) : std::nullopt;
    m_data.insert(type, bytes);
    return bytes;
}

std::optional<QString> PasteboardItem::string(const QString &type) const
{
    const std::optional<QByteArray> bytes = data(type);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens on this assignment, so hasError() has a meaning only after it. Empty
    // bytes give an empty text, not none.
    QString text = decoder(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void PasteboardItem::setData(const QByteArray &data, const QString &type)
{
    if (!m_types.contains(type))
        m_types.append(type);
    // data() looks here before asking the provider, so bytes set this way win over the provider's.
    m_data.insert(type, data);
}

void PasteboardItem::setString(const QString &string, const QString &type)
{
    setData(string.toUtf8(), type);
}

Pasteboard *Pasteboard::withName(const QString &name)
{
    static QMap<QString, Pasteboard *> named;
    // A reference to the map's slot, null for a new name, so the assignment below also stores the
    // new pasteboard. The map has no lock.
    Pasteboard *&pasteboard = named[name];
    if (!pasteboard)
        pasteboard = new InProcessPasteboard(name);
    return pasteboard;
}

QStringList Pasteboard::types()
{
    QStringList all;
    for (const PasteboardItem &item : pasteboardItems()) {
        for (const QString &type : item.types()) {
            if (!all.contains(type))
                all.append(type);
        }
    }
    return all;
}

std::optional<QByteArray> Pasteboard::data(const QString &type)
{
    for (const PasteboardItem &item : pasteboardItems()) {
        // The first item with the type decides: if its bytes cannot be read the answer is none,
        // and later items are not tried.
        if (item.hasType(type))
            return item.data(type);
    }
    return std::nullopt;
}

std::optional<QString> Pasteboard::string(const QString &type)
{
    for (const PasteboardItem &item : pasteboardItems()) {
        if (item.hasType(type))
            return item.string(type);
    }
    return std::nullopt;
}

// The order of the candidates decides, not the pasteboard's: candidates a, b on a pasteboard
// holding b, a give a.
QString Pasteboard::availableType(const QStringList &candidates)
{
    const QStringList present = types();
    for (const QString &type : candidates) {
        if (present.contains(type))
            return type;
    }
    return {};
}

// Asks each item for the bytes of all its types, so providers not used so far run now.
qint64 Pasteboard::totalDataSize()
{
    qint64 total = 0;
    for (const PasteboardItem &item : pasteboardItems()) {
        for (const QString &type : item.types())
            total += item.data(type).value_or(QByteArray()).size();
    }
    return total;
}

qint64 Pasteboard::setString(const QString &string, const QString &type)
{
    return setData(string.toUtf8(), type);
}

InProcessPasteboard::InProcessPasteboard(const QString &name, QObject *parent) : Pasteboard(parent), m_name(name) {}

// The count moves even when there was nothing to clear.
qint64 InProcessPasteboard::clearContents()
{
    m_items.clear();
    return ++m_changeCount;
}

// Existing items stay; to replace the contents, call clearContents() first, which makes two steps
// of the count.
qint64 InProcessPasteboard::writeObjects(const QList<PasteboardItem> &items)
{
    m_items.append(items);
    return ++m_changeCount;
}

qint64 InProcessPasteboard::setData(const QByteArray &data, const QString &type)
{
    if (m_items.isEmpty())
        m_items.append(PasteboardItem());
    m_items.first().setData(data, type);
    return ++m_changeCount;
}
