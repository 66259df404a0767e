#include "App/Core/Thumbnail.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>
#include <QSvgRenderer>
#include <QtMath>

namespace {

// Qt keeps the limit in one variable of the process that every reader reads; setting it while images are being
// read on other threads would race, so it is set during static initialisation, before any thread starts.
[[maybe_unused]] const bool allocationLimitSet = [] {
    QImageReader::setAllocationLimit(Thumbnail::allocationLimitMegabytes);
    return true;
}();

constexpr qint64 fileReadChunk = 1024 * 1024;

// Whether JPEG bytes run on to an end-of-image marker after their first scan. The decoder fills a cut-off image
// with grey and reports success, so a truncated copy would otherwise become a half-grey thumbnail.
bool isCompleteJpeg(const QByteArray &data)
{
    const auto byte = [&data](qsizetype at) { return uchar(data.at(at)); };
    const qsizetype size = data.size();
    if (size < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return false;
    qsizetype position = 2;
    while (position + 1 < size) {
        if (byte(position) != 0xFF)
            return false;
        const uchar marker = byte(position + 1);
        if (marker == 0xFF) { // fill byte
            ++position;
            continue;
        }
        if (marker == 0xD9)
            return false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            position += 2;
            continue;
        }
        if (position + 3 >= size)
            return false;
        const qsizetype length = (qsizetype(byte(position + 2)) << 8) | byte(position + 3);
        if (length < 2)
            return false;
        if (marker == 0xDA) {
            // Coded data escapes every 0xFF it holds, so the first FF D9 after the scan header ends the image.
            return data.indexOf(QByteArrayView("\xFF\xD9", 2), position + 2 + length) >= 0;
        }
        position += 2 + length;
    }
    return false;
}

} // namespace

QSize Thumbnail::fittedSize(const QSizeF &size)
{
    if (!(size.width() > 0 && size.height() > 0))
        return {};
    const qreal scale = std::min({qreal(1), maximumSize.width() / size.width(), maximumSize.height() / size.height()});
    return {std::max(1, qRound(size.width() * scale)), std::max(1, qRound(size.height() * scale))};
}

std::optional<QImage> Thumbnail::fromImageData(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > maximumInputSize)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (reader.format() == "jpeg" && !isCompleteJpeg(data))
        return std::nullopt;

    const QSize size = reader.size();
    if (size.isValid()) {
        if (size.isEmpty() || qint64(size.width()) * size.height() > maximumPixelCount)
            return std::nullopt;
        // Readers that can decode at a smaller size (JPEG) then never hold the full image.
        const QSize fitted = fittedSize(size);
        if (fitted != size)
            reader.setScaledSize(fitted);
    }
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.size().isEmpty())
        return std::nullopt;
    const QSize fitted = fittedSize(image.size());
    if (fitted != image.size())
        image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Eight bits a channel are plenty for a thumbnail; deeper sources would only double its bytes.
    if (image.depth() > 32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return image;
}

std::optional<QImage> Thumbnail::fromSVGData(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > maximumInputSize)
        return std::nullopt;
    QSvgRenderer renderer(data);
    if (!renderer.isValid())
        return std::nullopt;
    const QSize size = fittedSize(renderer.defaultSize());
    if (size.isEmpty())
        return std::nullopt;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(QPointF(0, 0), size));
    painter.end();
    return image;
}

std::optional<QImage> Thumbnail::fromPDFData(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > maximumInputSize)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return std::nullopt;
    // Rendered straight at the thumbnail's size, so a page of any size costs at most the thumbnail's pixels.
    const QSize size = fittedSize(document.pagePointSize(0));
    if (size.isEmpty())
        return std::nullopt;
    const QImage page = document.render(0, size);
    document.close();
    if (page.isNull())
        return std::nullopt;
    QImage image(page.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, page);
    painter.end();
    return image;
}

std::optional<QByteArray> Thumbnail::readFile(const QString &path, qint64 limit)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > limit)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Read in pieces rather than by the size seen above: the file may grow in between.
    QByteArray bytes;
    while (true) {
        const QByteArray chunk = file.read(std::min(fileReadChunk, limit + 1 - bytes.size()));
        if (chunk.isEmpty())
            break;
        bytes.append(chunk);
        if (bytes.size() > limit)
            return std::nullopt;
    }
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}
