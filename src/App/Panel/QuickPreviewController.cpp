/*
 * Shows one stored item in the view that suits its content and answers the size the preview should
 * take. showPreview() tests the kinds of content in a fixed order, and each make function clears
 * the former view, assigns its own member and passes the new view to insertContentView(). That
 * step puts it below the hover bar and arranges for contentPainted to follow its first real paint.
 * Large stored images are sized from their header alone, then read and decoded in the background.
 * The bar's position is an animated property, driven by the pointer and the share menu.
 */
#include "App/Panel/QuickPreviewController.h"

#include "App/Core/FileBookmark.h"
#include "App/Core/PasteItem+Accessors.h"
#include "App/Panel/AttributedString+Panel.h"
#include "App/Panel/NonFirstResponderPDFView.h"
#include "App/Panel/NonFirstResponderTextView.h"
#include "App/Panel/PasteItemViewModel.h"
#include "App/Panel/QuickPreviewImageView.h"
#include "App/Panel/QuickPreviewItemView.h"
#include "App/Panel/QuickPreviewWebView.h"
#include "App/Panel/ShareMenu.h"
#include "Platform/Dispatch.h"
#include "Platform/Logger.h"
#include "TavrelinKit/AttributedString+Html.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/StoreError.h"

#include <QBuffer>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPropertyAnimation>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>
#include <algorithm>
#include <limits>

namespace {

// Created on first use and shared by the main thread and the background image task.
const Logger &log()
{
    static const Logger logger(QStringLiteral("QuickPreviewController"));
    return logger;
}

// The bytes of the first stored image entry whose header reads, with the image's pixel size.
std::optional<std::pair<QByteArray, QSize>> imageEntry(const PasteItem *item)
{
    const PasteItemData *data = item->itemData();
    if (!data)
        return std::nullopt;
    // An image entry whose header cannot be read is passed over, so a later representation of the
    // same picture can still be used.
    for (const PasteItemDataStruct &entry : data->getPasteItemDataArray()) {
        if (!CommonPasteboardType::isTypeConformsTo(entry.type, CommonPasteboardType::image))
            continue;
        if (const std::optional<QSize> size = QuickPreviewImageView::imageSize(entry.data))
            return std::make_pair(entry.data, *size);
    }
    return std::nullopt;
}

// The stored bytes read for an image's header: enough for the headers of common images, a small share of a
// large one.
constexpr qsizetype storedHeaderBytes = 256 * 1024;

// What the background task needs to find the image again without touching the item: the data
// object's id, the entry's position in the stored list and the size its header gave.
struct StoredImageHeader
{
    ObjectID itemData;
    int entry = -1;
    QSize pixelSize;
};

// The first stored image entry whose header reads, found from the start of the stored bytes alone; none when
// the item has no stored image or a header lies beyond that start (the whole bytes decide then).
std::optional<StoredImageHeader> storedImageHeader(const PasteItem *item)
{
    // Only items whose base type is an image take this path; the others cost no read from the
    // store here.
    if (!CommonPasteboardType::isTypeConformsTo(item->baseUniformType(), CommonPasteboardType::image))
        return std::nullopt;
    const PasteItemData *data = item->itemData();
    // Unsaved bytes, and bytes read before, are in memory already.
    if (!data || data->hasChanges() || !data->isFault())
        return std::nullopt;
    const QByteArray prefix =
        PasteItemData::storedPrefix(item->managedObjectContext(), data->objectID(), storedHeaderBytes);
    // The position found in this partial list is used again as an index into the list from the
    // whole bytes, so both have to come from entriesInPrefix().
    const QList<PasteItemDataStruct> entries = PasteItemData::entriesInPrefix(prefix);
    for (int i = 0; i < entries.size(); ++i) {
        if (!CommonPasteboardType::isTypeConformsTo(entries.at(i).type, CommonPasteboardType::image))
            continue;
        if (const std::optional<QSize> size = QuickPreviewImageView::imageSize(entries.at(i).data))
            return StoredImageHeader{data->objectID(), i, *size};
        // The last entry may be cut short: its header may be whole in the stored bytes.
        if (i == entries.size() - 1)
            return std::nullopt;
    }
    return std::nullopt;
}

bool isDarkAppearance(const QWidget *widget)
{
    // Lightness runs from 0 to 255, so the window colour's darker half counts as dark.
    return widget->palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

QuickPreviewController::QuickPreviewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QuickPreviewController"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);

    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("quickPreviewToolbar"));
    m_toolbar->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the translucent black on the bar itself; a bare declaration would
    // reach the buttons inside it too.
    m_toolbar->setStyleSheet(QStringLiteral("#quickPreviewToolbar { background: rgba(0, 0, 0, 77); }"));
    auto *row = new QHBoxLayout(m_toolbar);
    row->setContentsMargins(10, 4, 10, 4);
    row->addStretch(1);
    m_shareButton = new QToolButton(m_toolbar);
    m_shareButton->setObjectName(QStringLiteral("shareButton"));
    //% "Share"
    m_shareButton->setToolTip(qtTrId("common.share"));
    m_shareButton->setIcon(
        QIcon::fromTheme(QStringLiteral("emblem-shared"), style()->standardIcon(QStyle::SP_ArrowUp)));
    m_shareButton->setAutoRaise(true);
    // Clicking a button leaves the keyboard focus where it was, as with the preview and its
    // content views.
    m_shareButton->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_shareButton);
    m_copyButton = new QToolButton(m_toolbar);
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    //% "Copy"
    m_copyButton->setToolTip(qtTrId("common.copy"));
    m_copyButton->setIcon(
        QIcon::fromTheme(QStringLiteral("edit-copy"), style()->standardIcon(QStyle::SP_FileDialogContentsView)));
    m_copyButton->setAutoRaise(true);
    m_copyButton->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_copyButton);
    connect(m_shareButton, &QToolButton::clicked, this, [this] { share(m_shareButton); });
    connect(m_copyButton, &QToolButton::clicked, this, &QuickPreviewController::copyItem);

    // Animates the property by name, so each step goes through setToolbarBottom() and moves the
    // bar.
    m_toolbarAnimation = new QPropertyAnimation(this, "toolbarBottom", this);
    m_toolbarAnimation->setDuration(200);
    m_toolbarAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    // The position starts at toolbarHidden, so this first layout also hides the bar.
    layoutToolbar();
}

QuickPreviewController::~QuickPreviewController() = default;

// For a frame of 2000 x 1000 the limits are 1000 x 800. Content of 3000 x 1500 becomes 1000 x 500.
// Content of 2000 x 3000 would be 1500 high at full width, so the height decides: 533 x 800,
// widened to 600 x 800. Content of 100 x 100 grows to 600 x 400. The minimum can therefore change
// the aspect ratio of the preview, and the content views have to cope with spare room.
QSizeF QuickPreviewController::contentSize(QSizeF naturalSize, QRectF visibleFrame)
{
    const double w = naturalSize.width();
    const double h = naturalSize.height();
    const double maxW = 0.5 * visibleFrame.width();
    const double maxH = 0.8 * visibleFrame.height();
    if (w > maxW) {
        const double fittedHeight = h * maxW / w;
        // Fitted to the width, the content may still be too tall: then the height limit decides.
        if (fittedHeight <= maxH)
            return QSizeF(maxW, std::max(DefaultHeight, fittedHeight));
        return QSizeF(std::max(DefaultWidth, w * maxH / h), maxH);
    }
    if (h > maxH)
        return QSizeF(std::max(DefaultWidth, w * maxH / h), maxH);
    return QSizeF(std::max(DefaultWidth, w), std::max(DefaultHeight, h));
}

void QuickPreviewController::setScreenMetrics(QRectF visibleFrame, double devicePixelRatio)
{
    // Has to be set before a preview is sized by its content: with the null frame a new controller
    // starts with, the width limit is 0 and a positive width is fitted to 0.
    m_visibleFrame = visibleFrame;
    // The ratio is a divisor when images are sized, so zero or a negative value is replaced by 1.
    m_devicePixelRatio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
}

QSizeF QuickPreviewController::showPreview(PasteItem *item)
{
    // Held as a plain pointer and used later by share() and copyItem(), so the item has to outlive
    // its preview or be replaced by another call, which may pass null.
    m_pasteItem = item;
    const QSizeF defaultSize(DefaultWidth, DefaultHeight);
    if (!item) {
        makeTextView();
        return defaultSize;
    }
    // The order of the tests decides for items that fit several kinds: a link comes before a file,
    // a file before stored images, and text is what remains.
    const QUrl url = item->getURL();
    if (!url.isEmpty()) {
        makeWebView();
        m_webView->load(url);
        return defaultSize;
    }
    if (item->isBaseTypeConformToFileURL()) {
        showFilePreview(item);
        return defaultSize;
    }
    std::optional<StoredImageHeader> stored;
    // A failed read is only logged. The header stays unset and the tests below go on with the
    // item's other content.
    try {
        stored = storedImageHeader(item);
    } catch (const StoreError &error) {
        log().error(u"Could not read the stored image: %1", error.message());
    }
    if (stored)
        return makeStoredImageView(item, stored->itemData, stored->entry, stored->pixelSize);
    if (const std::optional<QByteArray> pdf = getPDFData(item)) {
        makePDFView();
        QPdfDocument *document = m_pdfView->document();
        // The buffer is a child of the document, so it lives as long as the document that reads
        // from it.
        auto *buffer = new QBuffer(document);
        buffer->setData(*pdf);
        buffer->open(QIODevice::ReadOnly);
        document->load(buffer);
        // A document that did not load, has no pages or has an empty first page gets the default
        // size.
        if (document->status() == QPdfDocument::Status::Ready && document->pageCount() > 0) {
            // The page's size in points serves as its natural size: 595 x 842 on a 2000 x 1000
            // frame is limited to 800 in height, which gives a width of 565, raised to 600.
            const QSizeF page = document->pagePointSize(0);
            if (!page.isEmpty())
                return contentSize(page);
        }
        return defaultSize;
    }
    // Reached for images the header path turned down, such as data already in memory or a header
    // beyond the part read. The whole entry is at hand here, so no background read is needed.
    if (const auto image = imageEntry(item))
        return makeImageView(image->first, image->second);

    NonFirstResponderTextView *view = makeTextView();
    // A colour fills the whole view, with its hex text on top when there is one. Colour is tested
    // before rich text, which in turn comes before plain text.
    if (const std::optional<QColor> color = getColor(item)) {
        view->setBackgroundColor(*color);
        if (const std::optional<AttributedString> hex = colorHexAttributedString(item, *color)) {
            QTextCursor cursor(view->document());
            insertAttributedString(cursor, *hex);
        }
    } else if (std::optional<AttributedString> rich = getAttributedString(item)) {
        AttributedString text = *rich;
        // Adapted before the background is looked up, so the view takes its colour from the text
        // as it will be shown.
        text = adaptedForPanel(text, isDarkAppearance(this), false);
        if (const std::optional<QColor> background = firstBackgroundColor(text))
            view->setBackgroundColor(*background);
        QTextCursor cursor(view->document());
        insertAttributedString(cursor, text);
    } else {
        view->setPlainText(item->getPlainText());
    }
    // Inserting text can carry the view's own cursor along to the end; moving it back shows a long
    // text from its beginning.
    view->moveCursor(QTextCursor::Start);
    return defaultSize;
}

// Ends in a file view or in a text message. The address is resolved before any view is made, so a
// failure never leaves an empty file view behind.
void QuickPreviewController::showFilePreview(PasteItem *item)
{
    std::optional<QUrl> url;
    try {
        url = resolveFileURL(item);
    } catch (const FileBookmarkError &error) {
        log().error(u"Preview file failed: %1", QString::fromUtf8(error.what()));
        // Read again only to name the file in the message; without a readable bookmark the path in
        // it is empty.
        const std::optional<FileBookmark> bookmark = FileBookmark::fromData(item->fileUrlData());
        //% "The file “%1” no longer exists or cannot be read."
        showText(qtTrId("preview.file-missing-%@").arg(bookmark ? bookmark->path() : QString()));
        return;
    }
    // Covers an item that yields no address without raising an error, and an address that is not a
    // local file.
    if (!url || !url->isLocalFile()) {
        //% "File is not exist or accessiable!"
        showText(qtTrId("preview.file-not-accessible"));
        return;
    }
    makeQuickLookView();
    m_quickLookView->setPreviewItemURL(*url);
}

void QuickPreviewController::showText(const QString &text)
{
    makeTextView()->setPlainText(text);
}

void QuickPreviewController::clearPreview()
{
    // Hiding works at once, while deletion waits for the event loop, so a view that is still
    // handling an event is not destroyed under it.
    for (QWidget *view :
         std::initializer_list<QWidget *>{m_textView, m_imageView, m_webView, m_quickLookView, m_pdfView}) {
        if (view) {
            view->hide();
            view->deleteLater();
        }
    }
    m_textView = nullptr;
    m_imageView = nullptr;
    m_webView = nullptr;
    m_quickLookView = nullptr;
    m_pdfView = nullptr;
    // Stopped before the position is set, or the running animation would move the bar again at its
    // next step.
    m_toolbarAnimation->stop();
    setToolbarBottom(toolbarHidden);
}

// The caller must have assigned its member first: hasHoverToolbar() below looks at m_quickLookView
// to tell a file preview from the rest.
void QuickPreviewController::insertContentView(QWidget *view)
{
    view->setFocusPolicy(Qt::NoFocus);
    view->setGeometry(rect());
    view->show();
    // Below the hover bar, which always stays above the content.
    view->stackUnder(m_toolbar);
    watchFirstPaint(view);
    // With the pointer already over the preview no enter event will follow, and clearPreview() has
    // just hidden the bar, so it is brought back here.
    if (hasHoverToolbar() && underMouse())
        slideToolbar(toolbarShown);
}

void QuickPreviewController::watchFirstPaint(QWidget *view)
{
    // One widget at most is watched. The view of a former preview may still await deletion, and
    // its paint must not count for the new one.
    if (m_paintWatched)
        m_paintWatched->removeEventFilter(this);
    m_paintWatched = nullptr;
    // An image view may paint a placeholder or nothing at first, so its own signal is used instead
    // of its first paint event.
    if (auto *image = qobject_cast<QuickPreviewImageView *>(view)) {
        connect(image, &QuickPreviewImageView::imagePainted, this, &QuickPreviewController::contentPainted);
        return;
    }
    QWidget *painted = view;
    // A scroll area draws its content in the viewport, and that is the widget that receives the
    // paint event.
    if (auto *scroll = qobject_cast<QAbstractScrollArea *>(view))
        painted = scroll->viewport();
    m_paintWatched = painted;
    painted->installEventFilter(this);
}

bool QuickPreviewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_paintWatched && event->type() == QEvent::Paint) {
        m_paintWatched->removeEventFilter(this);
        m_paintWatched = nullptr;
        // The filter runs before the widget handles the event. Queuing the signal lets the paint
        // finish first, and removing the filter makes it a single report.
        QMetaObject::invokeMethod(this, &QuickPreviewController::contentPainted, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

NonFirstResponderTextView *QuickPreviewController::makeTextView()
{
    clearPreview();
    m_textView = new NonFirstResponderTextView(this);
    m_textView->setObjectName(QStringLiteral("quickPreviewTextView"));
    insertContentView(m_textView);
    return m_textView;
}

QSizeF QuickPreviewController::makeImageView(const QByteArray &data, QSize pixelSize)
{
    // Pixels become screen units: an image 3000 pixels wide is 1500 wide at a ratio of 2.
    const QSizeF natural = QSizeF(pixelSize) / m_devicePixelRatio;
    const QSizeF size = contentSize(natural);
    clearPreview();
    m_imageView = new QuickPreviewImageView(this);
    m_imageView->setObjectName(QStringLiteral("quickPreviewImageView"));
    insertContentView(m_imageView);
    // Decoded only as large as it is shown: its own size, scaled down into the preview.
    const QSize shown = natural.scaled(size.boundedTo(natural), Qt::KeepAspectRatio).toSize();
    // At ratio 2 and a 2000 x 1000 frame, 3000 x 2000 pixels are 1500 x 1000 units, shown at 1000
    // x 667 and decoded to 2000 x 1334. A small image stays at its own size, since the preview's
    // size is first bounded by the natural one.
    m_imageView->load(data, QString(), (QSizeF(shown) * m_devicePixelRatio).toSize());
    return size;
}

QSizeF QuickPreviewController::makeStoredImageView(PasteItem *item, const ObjectID &itemData, int entry,
                                                   QSize pixelSize)
{
    const QSizeF natural = QSizeF(pixelSize) / m_devicePixelRatio;
    const QSizeF size = contentSize(natural);
    clearPreview();
    m_imageView = new QuickPreviewImageView(this);
    m_imageView->setObjectName(QStringLiteral("quickPreviewImageView"));
    const QSize shown = natural.scaled(size.boundedTo(natural), Qt::KeepAspectRatio).toSize();
    QImage thumbnail;
    // Set before the view is inserted, so the first paint can already show it. A thumbnail that
    // does not load leaves the view blank until the decoded image arrives.
    if (thumbnail.loadFromData(item->thumbnailImage()))
        m_imageView->setPlaceholder(thumbnail, QSizeF(shown));
    insertContentView(m_imageView);

    const QSize decodedSize = (QSizeF(shown) * m_devicePixelRatio).toSize();
    // The preview may change while the task runs. The guarded pointer is only carried through the
    // background and tested on the main queue, where widgets may be used.
    QPointer<QuickPreviewImageView> view(m_imageView);
    // The task captures the object id, not the item, and reads through the context it is given.
    item->managedObjectContext()->persistenceController()->performBackgroundTask(
        [view, itemData, entry, decodedSize](ManagedObjectContext *context) {
            QByteArray bytes;
            try {
                // Straight from the store into one buffer: no object, no second decoded copy of every entry.
                const QByteArray stored =
                    PasteItemData::storedPrefix(context, itemData, std::numeric_limits<qsizetype>::max());
                const QList<PasteItemDataStruct> entries = PasteItemData::entriesInPrefix(stored);
                // The stored data may have changed since the header was read, so the position is
                // checked again. If it no longer exists, the bytes stay empty.
                if (entry < entries.size())
                    bytes = entries.at(entry).data;
            } catch (const StoreError &error) {
                log().error(u"Could not read the stored image: %1", error.message());
            }
            // Decoding happens here, off the main thread. Empty bytes give a null image, which
            // showImage() reports as a failure.
            QImage image = bytes.isEmpty() ? QImage() : QuickPreviewImageView::decode(bytes, QString(), decodedSize);
            // The encoded bytes are let go before the decoded image waits for the main queue.
            bytes.clear();
            MainQueue::async([view, image = std::move(image)] {
                if (view)
                    view->showImage(image);
            });
        });
    return size;
}

void QuickPreviewController::makeWebView()
{
    clearPreview();
    m_webView = new QuickPreviewWebView(this);
    m_webView->setObjectName(QStringLiteral("quickPreviewWebView"));
    insertContentView(m_webView);
}

void QuickPreviewController::makePDFView()
{
    clearPreview();
    m_pdfView = new NonFirstResponderPDFView(this);
    m_pdfView->setObjectName(QStringLiteral("quickPreviewPDFView"));
    insertContentView(m_pdfView);
}

void QuickPreviewController::makeQuickLookView()
{
    clearPreview();
    m_quickLookView = new QuickPreviewItemView(this);
    m_quickLookView->setObjectName(QStringLiteral("quickPreviewItemView"));
    insertContentView(m_quickLookView);
    // A file's content can appear after the view's first paint, so the view's own signal is passed
    // on as well.
    connect(m_quickLookView, &QuickPreviewItemView::contentShown, this, &QuickPreviewController::contentPainted);
}

bool QuickPreviewController::hasHoverToolbar() const
{
    return !m_quickLookView;
}

void QuickPreviewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Content views have no layout; they are stretched over the whole widget by hand, and the bar
    // is placed again over its lower edge.
    for (QWidget *view :
         std::initializer_list<QWidget *>{m_textView, m_imageView, m_webView, m_quickLookView, m_pdfView}) {
        if (view)
            view->setGeometry(rect());
    }
    layoutToolbar();
}

void QuickPreviewController::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (hasHoverToolbar())
        slideToolbar(toolbarShown);
}

void QuickPreviewController::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // The open share menu keeps the bar where its button is.
    if (m_shareMenu && m_shareMenu->isVisible())
        return;
    slideToolbar(toolbarHidden);
}

void QuickPreviewController::slideToolbar(double bottom)
{
    // A slide already on its way to the same end is left alone. The end value by itself is not
    // enough: clearPreview() moves the bar without changing it, so a finished slide must be able
    // to run again.
    if (m_toolbarAnimation->endValue().toDouble() == bottom &&
        m_toolbarAnimation->state() == QAbstractAnimation::Running)
        return;
    m_toolbarAnimation->stop();
    // Starting from the present position lets the bar turn round halfway without a jump.
    m_toolbarAnimation->setStartValue(m_toolbarBottom);
    m_toolbarAnimation->setEndValue(bottom);
    m_toolbarAnimation->start();
}

void QuickPreviewController::setToolbarBottom(double bottom)
{
    m_toolbarBottom = bottom;
    layoutToolbar();
}

void QuickPreviewController::layoutToolbar()
{
    const int barHeight = int(toolbarHeight);
    // The value is the distance from the lower edge: in a preview 400 high, 0 puts the bar's top
    // at 360, -10 at 370 and -40 at 400, just outside, where it is hidden as well.
    m_toolbar->setGeometry(0, height() - barHeight - int(m_toolbarBottom), width(), barHeight);
    m_toolbar->setVisible(m_toolbarBottom > toolbarHidden);
    m_toolbar->raise();
}

void QuickPreviewController::share(QWidget *sender)
{
    if (!sender || !m_pasteItem)
        return;
    SharingItem item;
    try {
        // When the file behind the item cannot be resolved, no menu opens and a menu already open
        // stays.
        item = sharingItem(m_pasteItem);
    } catch (const FileBookmarkError &) {
        return;
    }
    if (m_shareMenu)
        m_shareMenu->close();
    m_shareMenu = ShareMenu::make({item}, this);
    // leaveEvent() keeps the bar while the menu is open, and no second leave event comes if the
    // pointer has gone, so closing the menu has to hide it.
    connect(m_shareMenu, &QMenu::aboutToHide, this, [this] {
        if (!underMouse())
            slideToolbar(toolbarHidden);
    });
    m_shareMenu->popup(sender->mapToGlobal(QPoint(0, sender->height())));
}

void QuickPreviewController::copyItem()
{
    // The view model is held by a guarded pointer that turns null when it is destroyed; the copy
    // request is then dropped.
    if (!pasteItemViewModel || !m_pasteItem)
        return;
    Q_EMIT pasteItemViewModel->copyPasteItemFromQuickPreview(m_pasteItem);
}
