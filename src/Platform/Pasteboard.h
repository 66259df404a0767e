#pragma once
// A pasteboard as the application knows it: a change count, items whose types are uniform type identifiers,
// data per type, and writes that replace what was there. The general pasteboard is the system clipboard
// (X11Pasteboard); named pasteboards live in this process only.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One item on a pasteboard: its types in order, each with its bytes.
class PasteboardItem
{
public:
    // Reads the bytes of one type when they are first asked for; none when the type has no data.
    using DataProvider = std::function<std::optional<QByteArray>(const QString &type)>;

    PasteboardItem() = default;
    PasteboardItem(QStringList types, DataProvider provider);

    QStringList types() const { return m_types; }
    bool hasType(const QString &type) const { return m_types.contains(type); }
    std::optional<QByteArray> data(const QString &type) const;
    // The bytes of the type as UTF-8 text; none when the type is missing or its bytes are not valid UTF-8.
    std::optional<QString> string(const QString &type) const;

    // Adds the type at the end, or replaces the bytes of a type the item already has.
    void setData(const QByteArray &data, const QString &type);
    void setString(const QString &string, const QString &type);

private:
    QStringList m_types;
    mutable QHash<QString, std::optional<QByteArray>> m_data;
    DataProvider m_provider;
};

class Pasteboard : public QObject
{
    Q_OBJECT
public:
    static inline const QString generalName = QStringLiteral("Apple CFPasteboard general");

    // The named pasteboard of this process, created on first use and kept for the life of the process.
    static Pasteboard *withName(const QString &name);

    using QObject::QObject;

    virtual QString name() const = 0;

    // Moves on with every change of the contents, ours and other programs' alike.
    virtual qint64 changeCount() = 0;
    // Every type of every item, in order, each once.
    virtual QStringList types();
    virtual QList<PasteboardItem> pasteboardItems() = 0;
    // The data of the type from the first item that has it.
    virtual std::optional<QByteArray> data(const QString &type);
    std::optional<QString> string(const QString &type);
    // The first of the given types that the pasteboard holds, or an empty text.
    QString availableType(const QStringList &types);
    // The byte length of every type of every item; a type that cannot be read counts 0.
    virtual qint64 totalDataSize();

    // Empties the pasteboard and answers the new change count.
    virtual qint64 clearContents() = 0;
    // Adds the items after those written since the last clearContents(); answers the change count after it.
    virtual qint64 writeObjects(const QList<PasteboardItem> &items) = 0;
    // Sets the data of the type on the first item (made when there is none); answers the change count after it.
    virtual qint64 setData(const QByteArray &data, const QString &type) = 0;
    qint64 setString(const QString &string, const QString &type);
    // Offers this process's last write on the X11 PRIMARY selection as well, for programs that paste from it
    // (terminals on Shift+Insert). The change count stays: capture never sees it. Answers whether it could.
    virtual bool copyToPrimarySelection() { return false; }

    // A bound on the bytes read for one type; a type holding more reads as no data. 0 means no bound.
    void setMaximumReadSize(qint64 bytes) { m_maximumReadSize = bytes; }
    qint64 maximumReadSize() const { return m_maximumReadSize; }

Q_SIGNALS:
    // The change count moved; a pasteboard that learns of copies by itself says so, others poll.
    void changed();
    // Another program copied; its contents are being read and will come under the given change count.
    void changeNoticed(qint64 changeCount);

private:
    qint64 m_maximumReadSize = 256 * 1024 * 1024;
};

// A pasteboard that exists only in this process: the named pasteboards, and a stand-in for the general one
// where there is no clipboard.
class InProcessPasteboard : public Pasteboard
{
    Q_OBJECT
public:
    explicit InProcessPasteboard(const QString &name, QObject *parent = nullptr);

    QString name() const override { return m_name; }
    qint64 changeCount() override { return m_changeCount; }
    QList<PasteboardItem> pasteboardItems() override { return m_items; }
    qint64 clearContents() override;
    qint64 writeObjects(const QList<PasteboardItem> &items) override;
    qint64 setData(const QByteArray &data, const QString &type) override;

private:
    QString m_name;
    QList<PasteboardItem> m_items;
    qint64 m_changeCount = 0;
};
