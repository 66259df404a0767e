/*
 * Decodes an image away from the main thread and paints it centred, scaled down when it is larger
 * than the widget. load() decodes on the thread pool and returns through the main queue to
 * showImage(), which also accepts images decoded elsewhere. A generation counter, changed only on
 * the main thread, discards results that have been overtaken. Until an image arrives, paintEvent()
 * draws the placeholder, and imagePainted is reported for the real image alone.
 */
#include "App/Panel/QuickPreviewImageView.h"

#include "Platform/Dispatch.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

namespace {

// Never enlarges, and empty bounds mean no limit. A very thin image keeps at least one pixel each
// way: 10000 x 10 within 100 x 100 gives 100 x 0, raised to 100 x 1.
QSize scaledDownToFit(QSize size, QSize bounds)
{
    if (bounds.isEmpty() || (size.width() <= bounds.width() && size.height() <= bounds.height()))
        return size;
    return size.scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

std::optional<QSize> readSize(QImageReader &reader)
{
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    // The header's orientation turns the shown size too.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        return size.transposed();
    return size;
}

} // namespace

QuickPreviewImageView::QuickPreviewImageView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

std::optional<QSize> QuickPreviewImageView::imageSize(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readSize(reader);
}

std::optional<QSize> QuickPreviewImageView::imageSizeOfFile(const QString &path)
{
    QImageReader reader(path);
    return readSize(reader);
}

QImage QuickPreviewImageView::decode(const QByteArray &data, const QString &path, QSize maximumPixelSize)
{
    // Declared before the reader, so it is destroyed after the reader that uses it.
    QBuffer buffer;
    QImageReader reader;
    if (!data.isEmpty()) {
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    } else {
        reader.setFileName(path);
    }
    // This is a static setting of QImageReader, so it holds for the whole process; an image above
    // the limit is read as null.
    reader.setAllocationLimit(allocationLimitMegabytes);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid())
        return QImage();
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    // The scaled size applies before the turn.
    const QSize bounds = turned ? maximumPixelSize.transposed() : maximumPixelSize;
    // Example for a turned image stored as 4000 x 3000: a maximum of 1500 x 2000 becomes bounds of
    // 2000 x 1500, and the turn makes the result 1500 x 2000.
    const QSize target = scaledDownToFit(size, bounds);
    // Only the JPEG decoder is given the size, as it scales while it decodes; the others scale the whole image
    // afterwards, which spoils one-bit images.
    const bool decoderScales = reader.format() == "jpeg";
    if (target != size && decoderScales)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull() || image.size() == target || decoderScales)
        return image;
    // One-bit and palette images go to full colour first, so that smooth scaling can blend
    // neighbouring pixels.
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB ||
        image.format() == QImage::Format_Indexed8)
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // read() has already turned the image, so the target is turned to match.
    const QSize shown = turned ? target.transposed() : target;
    return image.scaled(image.size().scaled(shown.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

void QuickPreviewImageView::load(const QByteArray &data, const QString &path, QSize shownPixelSize)
{
    // If a second load() starts before the first is done, the counter goes from 1 to 2 and the
    // first result, still carrying 1, is dropped.
    const quint64 generation = ++m_generation;
    m_image = QImage();
    m_reportedPaint = false;
    update();
    QPointer<QuickPreviewImageView> self(this);
    QThreadPool::globalInstance()->start([self, data, path, shownPixelSize, generation] {
        QImage image = decode(data, path, shownPixelSize);
        MainQueue::async([self, image = std::move(image), generation]() mutable {
            if (self && generation == self->m_generation)
                self->showImage(image);
        });
    });
}

void QuickPreviewImageView::setPlaceholder(const QImage &placeholder, QSizeF imageSize)
{
    m_placeholder = placeholder;
    m_placeholderSize = imageSize;
    update();
}

void QuickPreviewImageView::showImage(const QImage &image)
{
    // Also overtakes a decode still running from load(), so it cannot replace the image given
    // here.
    ++m_generation;
    // A failure leaves the placeholder on screen.
    if (image.isNull()) {
        Q_EMIT failed();
        return;
    }
    m_image = image;
    m_placeholder = QImage();
    m_reportedPaint = false;
    update();
}

void QuickPreviewImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull()) {
        if (!m_placeholder.isNull()) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            QSizeF shown = m_placeholderSize;
            // Drawn at the size the real image will have, not at the thumbnail's own, so the
            // picture does not jump when it is replaced.
            if (shown.width() > width() || shown.height() > height())
                shown = shown.scaled(size(), Qt::KeepAspectRatio);
            painter.drawImage(
                QRectF((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height()),
                m_placeholder);
        }
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal ratio = devicePixelRatioF();
    // Image pixels map to device pixels: 2000 pixels at a ratio of 2 cover 1000 units.
    const QSizeF own = QSizeF(m_image.size()) / ratio;
    QSizeF shown = own;
    if (own.width() > width() || own.height() > height())
        shown = own.scaled(size(), Qt::KeepAspectRatio);
    const QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height());
    painter.drawImage(target, m_image);
    if (!m_reportedPaint) {
        // Marked before the signal is posted, so repaints do not repeat it. Going through the main
        // queue lets this paint end before listeners run.
        m_reportedPaint = true;
        QPointer<QuickPreviewImageView> self(this);
        MainQueue::async([self] {
            if (self)
                Q_EMIT self->imagePainted();
        });
    }
}
