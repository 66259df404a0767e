#pragma once
// A pasteboard for tests: behaves like the general pasteboard (change count, items, writes) and lets a test
// play another application copying, and see what the code under test wrote.

#include "Platform/Pasteboard.h"

class FakePasteboard : public Pasteboard
{
    Q_OBJECT
public:
    explicit FakePasteboard(const QString &name = generalName, QObject *parent = nullptr);

    // Another application copies these items: the change count moves by one.
    void copyFromOtherApplication(const QList<PasteboardItem> &items);
    // Shorthand: one item with one type.
    void copyFromOtherApplication(const QString &type, const QByteArray &data);

    QString name() const override { return m_name; }
    qint64 changeCount() override { return m_changeCount; }
    QList<PasteboardItem> pasteboardItems() override { return m_items; }
    qint64 clearContents() override;
    qint64 writeObjects(const QList<PasteboardItem> &items) override;
    qint64 setData(const QByteArray &data, const QString &type) override;
    bool copyToPrimarySelection() override
    {
        if (!primarySelectionWorks)
            return false;
        m_primaryItems = m_items;
        return true;
    }
    bool primarySelectionWorks = true;
    // What the last copyToPrimarySelection() offered on the PRIMARY selection.
    QList<PasteboardItem> primaryItems() const { return m_primaryItems; }

    // How often the code under test cleared and wrote.
    int clearCount() const { return m_clearCount; }
    int writeCount() const { return m_writeCount; }

private:
    QString m_name;
    QList<PasteboardItem> m_items;
    QList<PasteboardItem> m_primaryItems;
    qint64 m_changeCount = 0;
    int m_clearCount = 0;
    int m_writeCount = 0;
};
