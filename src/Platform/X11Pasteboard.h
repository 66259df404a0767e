#pragma once
// The general pasteboard on the X11 CLIPBOARD selection. Writes go through QClipboard; another program's copy,
// seen through XFixes, is read whole on a reader thread under one time budget, and the change count moves once
// its offer is in memory, so that nothing here ever waits for another program. Our own writes count at once.

#include "Platform/Pasteboard.h"
#include "Platform/X11PasteboardReader.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>

#include <memory>

#include <xcb/xcb.h>

class PasteboardTypeMapping;
class QMimeData;
class QWindow;
class X11Connection;

class X11Pasteboard : public Pasteboard, private QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    static inline const QString concealedType = QStringLiteral("org.nspasteboard.ConcealedType");
    static inline const QString urlType = QStringLiteral("public.url");
    static inline const QString fileURLType = QStringLiteral("public.file-url");

    // The mapping must outlive the pasteboard. Without an X server (or on another Qt platform) every read
    // goes through QClipboard.
    explicit X11Pasteboard(const PasteboardTypeMapping *mapping,
                           std::shared_ptr<X11Connection> connection = defaultConnection(), QObject *parent = nullptr);
    ~X11Pasteboard() override;

    QString name() const override { return generalName; }
    qint64 changeCount() override;
    QStringList types() override;
    QList<PasteboardItem> pasteboardItems() override;
    qint64 totalDataSize() override;
    qint64 clearContents() override;
    qint64 writeObjects(const QList<PasteboardItem> &items) override;
    qint64 setData(const QByteArray &data, const QString &type) override;
    bool copyToPrimarySelection() override;

    // How long another program may take to hand over one copy, its target list and every type together. An
    // owner over the budget is skipped for that copy: the change count moves with an empty offer. A large
    // transfer earns a second more for every 32 MiB it brings, a trickle nothing.
    void setReadBudget(int milliseconds) { m_readBudgetMs = milliseconds; }
    // The mapping must outlive the pasteboard or be replaced before it goes.
    void setTypeMapping(const PasteboardTypeMapping *mapping);

    static std::shared_ptr<X11Connection> defaultConnection();

private:
    struct Target
    {
        QByteArray name; // as the owner offers it
        QString uti;
        int rank = 0; // among targets giving the same type, the higher rank is read
    };
    using ReadResult = X11PasteboardReader::Read;
    // The targets of an offer that are read, and where among them the URI list's links go.
    struct Choice
    {
        QList<Target> chosen;
        int uriPosition = -1;
        int hintPosition = -1;
        bool hasUriList = false;
        bool hasPasswordHint = false;
        bool uriAfterHint = false;
    };
    enum class Source
    {
        None,
        Own,   // our last write, served from m_ownItems
        Local, // another part of this process copied through QClipboard
        X      // another program, read over our connection
    };

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void pokeQtClock();
    bool isQtClockCurrent() const;
    void ensureQtClockIsCurrent();
    void bump();
    void invalidate();
    void handleEvent(const void *event);
    void onQtClipboardChanged();
    Source currentSource();
    void loadOffer();
    void buildItems(const QList<QByteArray> &names);
    void startRead(bool countsAsCopy);
    void cancelRead();
    void applyRead(X11PasteboardReader::Result result, bool countsAsCopy);
    QList<QByteArray> readTargetNames(Source source);
    ReadResult readTarget(const QByteArray &target);
    ReadResult readRaw(Source source, const QByteArray &target, qint64 limit);
    qint64 currentReadLimit() const;
    // Runs on the reader thread as well: it reads only the type mapping.
    Choice chooseTargets(const QList<QByteArray> &names) const;
    std::optional<Target> classify(const QByteArray &name) const;
    bool holdsOwnItems() const;
    xcb_window_t selectionOwner();
    bool isQtWindow(xcb_window_t window) const;
    qint64 publishOwnItems();
    QMimeData *mimeDataForItems(const QList<PasteboardItem> &items) const;

    const PasteboardTypeMapping *m_mapping;
    std::shared_ptr<X11Connection> m_x;
    int m_eventHandler = 0;
    quint8 m_xfixesFirstEvent = 0;
    xcb_atom_t m_clipboardAtom = XCB_ATOM_NONE;

    qint64 m_changeCount = 0;
    bool m_writing = false;
    int m_readBudgetMs = 2000;
    std::unique_ptr<X11PasteboardReader> m_reader;
    quint64 m_readId = 0; // the read whose result is awaited, 0 when none
    quint64 m_lastReadId = 0;
    bool m_readCountsAsCopy = false;
    quint32 m_qtResourceBase = 0;
    quint32 m_qtResourceMask = 0;
    // Qt takes the clipboard with the time of the last event it handled, and the server refuses a time older
    // than the last copy. A property change on a window of Qt's brings Qt's clock past another program's copy.
    QWindow *m_clockWindow = nullptr;
    xcb_atom_t m_clockAtom = XCB_ATOM_NONE;
    xcb_timestamp_t m_lastForeignCopyTime = 0;
    xcb_timestamp_t m_qtClockAtLeast = 0;

    QList<PasteboardItem> m_ownItems;
    QPointer<QMimeData> m_ownMimeData;

    // What has been read of the current offer; cleared by every change.
    bool m_offerLoaded = false;
    // Another program's offer as the reader brought it: the targets offered and the bytes of those read.
    QList<QByteArray> m_offered;
    Source m_offerSource = Source::None;
    QList<PasteboardItem> m_items;
    QHash<QByteArray, ReadResult> m_reads;
    QHash<QString, QByteArray> m_targetForType; // of the first item
    QList<QByteArray> m_uris;
};
