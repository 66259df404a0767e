#include "Platform/X11Pasteboard.h"

#include "Platform/Logger.h"
#include "Platform/PasteboardTypeMapping.h"
#include "Platform/X11Connection.h"

#include <QBuffer>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <cstdlib>
#include <limits>

#include <xcb/xfixes.h>

namespace {

const Logger &logger()
{
    static const Logger log(QStringLiteral("Pasteboard"));
    return log;
}

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using XReply = std::unique_ptr<T, FreeDeleter>;

const QByteArray uriListTarget = QByteArrayLiteral("text/uri-list");
const QByteArray passwordHintTarget = QByteArrayLiteral("x-kde-passwordManagerHint");
const QByteArray utf8TextMime = QByteArrayLiteral("text/plain;charset=utf-8");

// Targets that describe the selection or drive the transfer protocol rather than carry content.
bool isMetaTarget(const QByteArray &name)
{
    static const QSet<QByteArray> meta = {
        "TARGETS", "MULTIPLE",         "TIMESTAMP",       "SAVE_TARGETS",      "DELETE",
        "INCR",    "INSERT_SELECTION", "INSERT_PROPERTY", "CLIPBOARD_MANAGER", "ATOM_PAIR",
        "TEXT",    "COMPOUND_TEXT",    "LENGTH"};
    if (meta.contains(name) || name.startsWith('_'))
        return true;
    // Every other all-capitals atom is an ICCCM target (PIXMAP, HOST_NAME, OWNER_OS, ...).
    for (char c : name) {
        if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '_')
            return false;
    }
    return true;
}

QList<QByteArray> parseUriList(const QByteArray &bytes)
{
    QList<QByteArray> uris;
    for (QByteArray line : bytes.split('\n')) {
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            uris.append(line);
    }
    return uris;
}

// X time wraps around after 49 days; a later time is at most half the range ahead.
bool isAtOrAfter(xcb_timestamp_t time, xcb_timestamp_t reference)
{
    return qint32(time - reference) >= 0;
}

bool isPlainTextMime(const QString &mime)
{
    return mime.compare(QLatin1String("text/plain"), Qt::CaseInsensitive) == 0 ||
           mime.compare(QLatin1String(utf8TextMime), Qt::CaseInsensitive) == 0;
}

} // namespace

std::shared_ptr<X11Connection> X11Pasteboard::defaultConnection()
{
    return X11Connection::shared();
}

X11Pasteboard::X11Pasteboard(const PasteboardTypeMapping *mapping, std::shared_ptr<X11Connection> connection,
                             QObject *parent)
    : Pasteboard(parent), m_mapping(mapping), m_x(std::move(connection))
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        connect(clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard)
                onQtClipboardChanged();
        });
    if (!m_x)
        return;

    m_clipboardAtom = m_x->atom("CLIPBOARD");
    if (m_x->hasExtension(&xcb_xfixes_id)) {
        XReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
            m_x->connection(), xcb_xfixes_query_version(m_x->connection(), 5, 0), nullptr));
        m_xfixesFirstEvent = m_x->firstEvent(&xcb_xfixes_id);
        xcb_xfixes_select_selection_input(m_x->connection(), m_x->helperWindow(), m_clipboardAtom,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(m_x->connection());
    } else {
        logger().error("The X server has no XFixes extension: copies in other programs go unnoticed");
    }
    m_eventHandler = m_x->addEventHandler([this](const xcb_generic_event_t *event) { handleEvent(event); });
    m_reader = std::make_unique<X11PasteboardReader>();
    if (!m_reader->isValid())
        m_reader.reset();

    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        const xcb_setup_t *setup = xcb_get_setup(x11->connection());
        m_qtResourceBase = setup->resource_id_base;
        m_qtResourceMask = setup->resource_id_mask;
    }
    m_clockWindow = new QWindow;
    m_clockWindow->create();
    m_clockAtom = m_x->atom("_TAVRELIN_CLOCK");
    QCoreApplication::instance()->installNativeEventFilter(this);
    // A copy made before we started is unknown to us; once Qt has handled this change its clock is past it.
    pokeQtClock();
    // What another program holds already is readable, but it is no copy made while we watched.
    if (currentSource() == Source::X)
        startRead(false);
}

X11Pasteboard::~X11Pasteboard()
{
    m_reader.reset();
    if (m_x) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        m_x->removeEventHandler(m_eventHandler);
    }
    delete m_clockWindow;
}

bool X11Pasteboard::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    xcb_timestamp_t time = 0;
    switch (X11Connection::eventType(event)) {
    case XCB_PROPERTY_NOTIFY:
        time = reinterpret_cast<const xcb_property_notify_event_t *>(event)->time;
        break;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
        time = reinterpret_cast<const xcb_key_press_event_t *>(event)->time;
        break;
    default:
        return false;
    }
    // Qt moves its clock to this time when it handles the event, right after the filters.
    if (m_qtClockAtLeast == 0 || isAtOrAfter(time, m_qtClockAtLeast))
        m_qtClockAtLeast = time;
    return false;
}

void X11Pasteboard::pokeQtClock()
{
    if (!m_clockWindow)
        return;
    xcb_change_property(m_x->connection(), XCB_PROP_MODE_APPEND, xcb_window_t(m_clockWindow->winId()), m_clockAtom,
                        XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(m_x->connection());
}

bool X11Pasteboard::isQtClockCurrent() const
{
    return m_qtClockAtLeast != 0 &&
           (m_lastForeignCopyTime == 0 || isAtOrAfter(m_qtClockAtLeast, m_lastForeignCopyTime));
}

void X11Pasteboard::ensureQtClockIsCurrent()
{
    if (!m_clockWindow || isQtClockCurrent())
        return;
    // Rare: Qt has handled no event since another program copied. Let it handle one now.
    pokeQtClock();
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer check;
    connect(&check, &QTimer::timeout, &loop, [&] {
        if (isQtClockCurrent())
            loop.quit();
    });
    bound.start(1000);
    check.start(1);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!isQtClockCurrent())
        logger().error("Qt did not catch up with the X server's clock; the write may not take the clipboard");
}

void X11Pasteboard::bump()
{
    // A write of ours or a copy in this process replaces whatever another program's copy was being read.
    cancelRead();
    ++m_changeCount;
    invalidate();
    Q_EMIT changed();
}

qint64 X11Pasteboard::currentReadLimit() const
{
    return maximumReadSize() > 0 ? maximumReadSize() : std::numeric_limits<int>::max() - 64;
}

void X11Pasteboard::cancelRead()
{
    if (m_readId == 0)
        return;
    m_readId = 0;
    if (m_reader)
        m_reader->cancel();
}

void X11Pasteboard::startRead(bool countsAsCopy)
{
    if (!m_reader)
        return;
    m_readId = ++m_lastReadId;
    m_readCountsAsCopy = countsAsCopy;
    const qint64 limit = currentReadLimit();
    QPointer<X11Pasteboard> self(this);
    const X11Pasteboard *reader = this;
    m_reader->start(
        m_readId, m_readBudgetMs,
        [reader, limit](const QList<QByteArray> &names) {
            const Choice choice = reader->chooseTargets(names);
            QList<QPair<QByteArray, qint64>> reads;
            if (choice.hasUriList)
                reads.append({uriListTarget, limit});
            if (choice.hasPasswordHint)
                reads.append({passwordHintTarget, 256});
            for (const Target &target : choice.chosen) {
                if (target.name != passwordHintTarget)
                    reads.append({target.name, limit});
            }
            return reads;
        },
        [self, countsAsCopy](X11PasteboardReader::Result result) {
            QMetaObject::invokeMethod(
                self,
                [self, countsAsCopy, result = std::move(result)]() mutable {
                    if (self)
                        self->applyRead(std::move(result), countsAsCopy);
                },
                Qt::QueuedConnection);
        });
}

void X11Pasteboard::applyRead(X11PasteboardReader::Result result, bool countsAsCopy)
{
    if (result.id != m_readId)
        return;
    m_readId = 0;
    invalidate();
    m_offerLoaded = true;
    m_offerSource = Source::X;
    // The items built below belong to the change they come with.
    if (countsAsCopy)
        ++m_changeCount;
    // An owner that missed its budget gave us nothing we can trust to be whole.
    if (result.complete) {
        m_offered = std::move(result.offered);
        m_reads = std::move(result.reads);
        if (auto it = m_reads.find("STRING"); it != m_reads.end() && it->data)
            it->data = QString::fromLatin1(*it->data).toUtf8();
        buildItems(m_offered);
    }
    if (countsAsCopy)
        Q_EMIT changed();
}

void X11Pasteboard::setTypeMapping(const PasteboardTypeMapping *mapping)
{
    // The reader's chooser reads the old table; once cancelled it no longer does.
    const bool reading = m_readId != 0;
    const bool countsAsCopy = reading && m_readCountsAsCopy;
    // Another program's offer was chosen through the old table: read it again, as the same copy.
    const bool readAgain = reading || (m_offerLoaded && m_offerSource == Source::X);
    cancelRead();
    m_mapping = mapping;
    invalidate();
    if (readAgain)
        startRead(countsAsCopy);
}

void X11Pasteboard::invalidate()
{
    m_offerLoaded = false;
    m_offerSource = Source::None;
    m_offered.clear();
    m_items.clear();
    m_reads.clear();
    m_targetForType.clear();
    m_uris.clear();
}

void X11Pasteboard::handleEvent(const void *raw)
{
    const auto *event = static_cast<const xcb_generic_event_t *>(raw);
    if (!m_xfixesFirstEvent || X11Connection::eventType(event) != m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY)
        return;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    if (notify->selection != m_clipboardAtom)
        return;
    // An owner that goes away leaves an empty clipboard behind: nothing was copied.
    if (notify->subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER || notify->owner == XCB_WINDOW_NONE) {
        if (m_offerSource == Source::X || m_readId != 0) {
            cancelRead();
            invalidate();
            m_offerLoaded = true;
        }
        return;
    }
    // Copies made through QClipboard in this process are counted by onQtClipboardChanged().
    if (isQtWindow(notify->owner))
        return;
    m_lastForeignCopyTime = notify->selection_timestamp;
    pokeQtClock();
    // The offer read so far stays until the new one is in: a capture not yet run still sees a whole copy.
    Q_EMIT changeNoticed(m_changeCount + 1);
    if (m_reader) {
        startRead(true);
    } else {
        ++m_changeCount;
        invalidate();
        m_offerLoaded = true;
        Q_EMIT changed();
    }
}

void X11Pasteboard::onQtClipboardChanged()
{
    if (m_writing)
        return;
    // With our own connection, other programs' copies arrive as XFixes events instead; Qt also reports those,
    // at times while it still believes it owns the clipboard, so ask the server who does.
    if (m_x && !isQtWindow(selectionOwner())) {
        if (m_offerSource == Source::Local)
            invalidate();
        return;
    }
    bump();
}

qint64 X11Pasteboard::changeCount()
{
    // Events the server has already sent describe copies that have happened; count them before answering.
    if (m_x)
        m_x->dispatchPendingEvents();
    return m_changeCount;
}

X11Pasteboard::Source X11Pasteboard::currentSource()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (holdsOwnItems())
        return Source::Own;
    if (!m_x)
        return clipboard && clipboard->mimeData(QClipboard::Clipboard) ? Source::Local : Source::None;
    // Qt's own idea of owning the clipboard lags behind the server's; ask the server.
    const xcb_window_t owner = selectionOwner();
    if (owner == XCB_WINDOW_NONE)
        return Source::None;
    // Reading from Qt over X would wait for this very thread; read Qt's data directly.
    if (isQtWindow(owner))
        return clipboard->mimeData(QClipboard::Clipboard) ? Source::Local : Source::None;
    return Source::X;
}

QStringList X11Pasteboard::types()
{
    loadOffer();
    return Pasteboard::types();
}

QList<PasteboardItem> X11Pasteboard::pasteboardItems()
{
    loadOffer();
    return m_items;
}

qint64 X11Pasteboard::totalDataSize()
{
    loadOffer();
    if (m_offerSource == Source::Own)
        return Pasteboard::totalDataSize();
    qint64 total = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        for (const QString &type : m_items[i].types()) {
            if (i == 0 && m_targetForType.contains(type)) {
                const ReadResult read = readTarget(m_targetForType.value(type));
                total += read.data ? read.data->size() : read.oversizeBytes;
            } else {
                total += m_items[i].data(type).value_or(QByteArray()).size();
            }
        }
    }
    return total;
}

std::optional<X11Pasteboard::Target> X11Pasteboard::classify(const QByteArray &name) const
{
    if (name == "UTF8_STRING")
        return Target{name, m_mapping->utiForMimeType(QString::fromLatin1(utf8TextMime)), 2};
    if (name == "STRING")
        return Target{name, m_mapping->utiForMimeType(QString::fromLatin1(utf8TextMime)), 0};
    if (name == uriListTarget || name == passwordHintTarget || isMetaTarget(name))
        return std::nullopt;
    const QString mime = QString::fromUtf8(name);
    QString uti = m_mapping->utiForMimeType(mime);
    if (uti.isEmpty() && mime.contains(QLatin1Char(';')))
        uti = m_mapping->utiForMimeType(mime.section(QLatin1Char(';'), 0, 0).trimmed());
    if (uti.isEmpty()) {
        // A MIME type the table does not know is a conversion we cannot name; a bare name is a type
        // identifier offered as it is (org.nspasteboard.TransientType and the like).
        if (mime.contains(QLatin1Char('/')))
            return std::nullopt;
        uti = mime;
    }
    const bool explicitUtf8 = mime.compare(QLatin1String(utf8TextMime), Qt::CaseInsensitive) == 0;
    return Target{name, uti, explicitUtf8 ? 2 : 1};
}

X11Pasteboard::Choice X11Pasteboard::chooseTargets(const QList<QByteArray> &names) const
{
    Choice choice;
    for (const QByteArray &name : names) {
        if (name == uriListTarget) {
            if (choice.uriPosition < 0) {
                choice.uriPosition = choice.chosen.size();
                choice.uriAfterHint = choice.hasPasswordHint;
            }
            choice.hasUriList = true;
            continue;
        }
        if (name == passwordHintTarget) {
            if (!choice.hasPasswordHint)
                choice.hintPosition = choice.chosen.size();
            choice.hasPasswordHint = true;
            continue;
        }
        const std::optional<Target> target = classify(name);
        if (!target || target->uti.isEmpty())
            continue;
        auto same = std::find_if(choice.chosen.begin(), choice.chosen.end(),
                                 [&](const Target &t) { return t.uti == target->uti; });
        if (same == choice.chosen.end())
            choice.chosen.append(*target);
        else if (target->rank > same->rank)
            *same = *target;
    }
    return choice;
}

void X11Pasteboard::loadOffer()
{
    if (m_offerLoaded)
        return;
    invalidate();
    m_offerLoaded = true;
    m_offerSource = currentSource();
    if (m_offerSource == Source::None)
        return;
    if (m_offerSource == Source::Own) {
        m_items = m_ownItems;
        return;
    }
    // Another program's offer is only what the reader brought; asking it here would wait on that program.
    if (m_offerSource == Source::X)
        return;
    buildItems(readTargetNames(m_offerSource));
}

void X11Pasteboard::buildItems(const QList<QByteArray> &names)
{
    Choice choice = chooseTargets(names);
    if (choice.hasUriList)
        m_uris = parseUriList(readTarget(uriListTarget).data.value_or(QByteArray()));
    if (choice.hasPasswordHint) {
        const std::optional<QByteArray> hint = readRaw(m_offerSource, passwordHintTarget, 256).data;
        if (hint && hint->trimmed() == "secret") {
            // The hint stands where the owner listed it among the other targets.
            choice.chosen.insert(qMin(choice.hintPosition, int(choice.chosen.size())),
                                 Target{passwordHintTarget, concealedType, 1});
            if (choice.uriPosition >= choice.hintPosition && choice.uriAfterHint)
                ++choice.uriPosition;
        }
    }
    QList<Target> &chosen = choice.chosen;
    const int uriPosition = choice.uriPosition;

    auto typeOfUri = [](const QByteArray &uri) { return uri.startsWith("file:") ? fileURLType : urlType; };
    QStringList firstTypes;
    for (int i = 0; i <= chosen.size(); ++i) {
        if (i == uriPosition && !m_uris.isEmpty())
            firstTypes.append(typeOfUri(m_uris.first()));
        if (i == chosen.size())
            break;
        const Target &target = chosen[i];
        // The URI list speaks for links; another target claiming the same type would contradict it.
        if (!m_uris.isEmpty() && (target.uti == urlType || target.uti == fileURLType))
            continue;
        if (firstTypes.contains(target.uti))
            continue;
        firstTypes.append(target.uti);
        m_targetForType.insert(target.uti, target.name);
    }
    if (firstTypes.isEmpty())
        return;

    const qint64 generation = m_changeCount;
    QPointer<X11Pasteboard> self(this);
    const QByteArray firstUri = m_uris.value(0);
    m_items.append(PasteboardItem(firstTypes, [self, generation, firstUri](const QString &type) {
        if (!self || self->m_changeCount != generation)
            return std::optional<QByteArray>();
        if (!self->m_targetForType.contains(type))
            return firstUri.isEmpty() ? std::optional<QByteArray>() : std::optional<QByteArray>(firstUri);
        if (type == concealedType)
            return std::optional<QByteArray>(QByteArrayLiteral("secret"));
        return self->readTarget(self->m_targetForType.value(type)).data;
    }));
    for (int i = 1; i < m_uris.size(); ++i) {
        PasteboardItem item;
        item.setData(m_uris[i], typeOfUri(m_uris[i]));
        m_items.append(item);
    }
}

QList<QByteArray> X11Pasteboard::readTargetNames(Source source)
{
    QList<QByteArray> names;
    if (source == Source::Local) {
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        if (!mime)
            return names;
        for (const QString &format : mime->formats())
            names.append(format.toUtf8());
        if (mime->hasImage() && !names.contains("image/png"))
            names.append("image/png");
        return names;
    }
    return source == Source::X ? m_offered : names;
}

X11Pasteboard::ReadResult X11Pasteboard::readTarget(const QByteArray &target)
{
    const qint64 limit = currentReadLimit();
    if (m_offerSource == Source::X) {
        // The reader read under the bound of its start; a tighter bound now applies to what it brought.
        ReadResult read = m_reads.value(target);
        if (read.data && read.data->size() > limit) {
            read.oversizeBytes = read.data->size();
            read.data.reset();
        }
        return read;
    }
    // Data once too large for a tighter bound may fit the present one.
    if (auto it = m_reads.constFind(target); it != m_reads.constEnd() && (it->data || it->limit >= limit))
        return *it;
    ReadResult read = readRaw(m_offerSource, target, limit);
    read.limit = limit;
    m_reads.insert(target, read);
    return read;
}

X11Pasteboard::ReadResult X11Pasteboard::readRaw(Source source, const QByteArray &target, qint64 limit)
{
    ReadResult result;
    if (source == Source::Local) {
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        if (!mime)
            return result;
        QByteArray bytes;
        if (target == "image/png" && mime->hasImage() && !mime->hasFormat(QStringLiteral("image/png"))) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            qvariant_cast<QImage>(mime->imageData()).save(&buffer, "PNG");
        } else if (mime->hasFormat(QString::fromUtf8(target))) {
            bytes = mime->data(QString::fromUtf8(target));
        } else {
            return result;
        }
        if (bytes.size() > limit)
            result.oversizeBytes = bytes.size();
        else
            result.data = bytes;
        return result;
    }
    if (source != Source::X)
        return result;
    result = m_reads.value(target);
    if (result.data && result.data->size() > limit) {
        result.oversizeBytes = result.data->size();
        result.data.reset();
    }
    return result;
}

QMimeData *X11Pasteboard::mimeDataForItems(const QList<PasteboardItem> &items) const
{
    auto *mime = new QMimeData;
    QStringList texts;
    QList<QByteArray> uris;
    for (const PasteboardItem &item : items) {
        for (const QString &type : item.types()) {
            const std::optional<QByteArray> data = item.data(type);
            if (!data)
                continue;
            if (type == urlType || type == fileURLType) {
                uris.append(data->trimmed());
                continue;
            }
            if (type == concealedType && !mime->hasFormat(QString::fromLatin1(passwordHintTarget)))
                mime->setData(QString::fromLatin1(passwordHintTarget), QByteArrayLiteral("secret"));
            QStringList mimeTypes = m_mapping->mimeTypesForUti(type);
            if (mimeTypes.isEmpty())
                mimeTypes = {type};
            if (std::any_of(mimeTypes.begin(), mimeTypes.end(), isPlainTextMime)) {
                texts.append(QString::fromUtf8(*data));
                continue;
            }
            for (const QString &mimeType : mimeTypes) {
                if (!mime->hasFormat(mimeType))
                    mime->setData(mimeType, *data);
            }
        }
    }
    if (!texts.isEmpty()) {
        const QString text = texts.join(QLatin1Char('\n'));
        mime->setText(text);
        mime->setData(QString::fromLatin1(utf8TextMime), text.toUtf8());
    }
    if (!uris.isEmpty())
        mime->setData(QString::fromLatin1(uriListTarget), uris.join("\r\n") + "\r\n");
    return mime;
}

xcb_window_t X11Pasteboard::selectionOwner()
{
    XReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        m_x->connection(), xcb_get_selection_owner(m_x->connection(), m_clipboardAtom), nullptr));
    return owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
}

bool X11Pasteboard::isQtWindow(xcb_window_t window) const
{
    // Every window Qt makes carries an id from its connection's range.
    return window != XCB_WINDOW_NONE && m_qtResourceMask != 0 && (window & ~m_qtResourceMask) == m_qtResourceBase;
}

qint64 X11Pasteboard::publishOwnItems()
{
    ensureQtClockIsCurrent();
    QClipboard *clipboard = QGuiApplication::clipboard();
    QMimeData *mime = mimeDataForItems(m_ownItems);
    m_writing = true;
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    m_writing = false;
    m_ownMimeData = mime;
    bump();
    return m_changeCount;
}

bool X11Pasteboard::copyToPrimarySelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!holdsOwnItems() || !clipboard->supportsSelection())
        return false;
    ensureQtClockIsCurrent();
    // The selection's changes are not watched, so this write needs no bookkeeping of its own.
    clipboard->setMimeData(mimeDataForItems(m_ownItems), QClipboard::Selection);
    return true;
}

qint64 X11Pasteboard::clearContents()
{
    ensureQtClockIsCurrent();
    m_ownItems.clear();
    m_ownMimeData = nullptr;
    m_writing = true;
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    m_writing = false;
    bump();
    return m_changeCount;
}

bool X11Pasteboard::holdsOwnItems() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Without X the in-process clipboard reports no ownership; the data being ours is enough there.
    return m_ownMimeData && clipboard->mimeData(QClipboard::Clipboard) == m_ownMimeData &&
           (!m_x || clipboard->ownsClipboard());
}

qint64 X11Pasteboard::writeObjects(const QList<PasteboardItem> &items)
{
    // Writing adds to what we wrote since clearing, not to another program's copy.
    if (!holdsOwnItems())
        m_ownItems.clear();
    for (const PasteboardItem &item : items) {
        // Keep the bytes themselves: an item read from a pasteboard may not be readable after this write.
        PasteboardItem copy;
        for (const QString &type : item.types()) {
            if (const std::optional<QByteArray> data = item.data(type))
                copy.setData(*data, type);
        }
        m_ownItems.append(copy);
    }
    return publishOwnItems();
}

qint64 X11Pasteboard::setData(const QByteArray &data, const QString &type)
{
    if (!holdsOwnItems())
        m_ownItems.clear();
    if (m_ownItems.isEmpty())
        m_ownItems.append(PasteboardItem());
    m_ownItems.first().setData(data, type);
    return publishOwnItems();
}
