/*
 * Encodes images to bytes and derives new images by painting. The drawing functions paint onto a
 * transparent premultiplied canvas from blank, except tinted, which paints onto a converted copy;
 * the source image is left as it was. Composition modes decide whether a drawing replaces the
 * pixels below it, blends with them or keeps their alpha. The size functions at the end only
 * calculate.
 */
#include "UtilityKit/ImageUtilities.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace {
std::optional<QByteArray> encode(const QImage &image, const char *format)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel, so an image that has one is converted to an opaque format before
    // it is written.
    const QImage source =
        qstrcmp(format, "JPEG") == 0 && image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image;
    if (!source.save(&buffer, format))
        return std::nullopt;
    return bytes;
}

QImage blank(QSize size)
{
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    return result;
}
} // namespace

std::optional<QByteArray> pngData(const QImage &image)
{
    return encode(image, "PNG");
}
std::optional<QByteArray> jpegData(const QImage &image)
{
    return encode(image, "JPEG");
}

QImage resized(const QImage &image, QSize size)
{
    QImage result = blank(size);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Source mode writes the scaled pixels, alpha included, in place of the transparent ones
    // instead of blending with them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    return result;
}

QImage centerCropped(const QImage &image, QSize size)
{
    QImage result = blank(size);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // A 300 pixel wide image cropped to 100 starts at x = 100. When the image is smaller than the
    // size, the offset is negative and the image ends up centred with transparent margins.
    const QRectF source((image.width() - size.width()) * 0.5, (image.height() - size.height()) * 0.5, size.width(),
                        size.height());
    painter.drawImage(QRectF(QPointF(0, 0), size), image, source);
    return result;
}

QImage overlaid(const QImage &image, const QImage &other)
{
    QImage result = blank(image.size());
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, image);
    // The base replaced the blank canvas; from here on the other image has to blend, so that the
    // base shows through its transparent parts.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPointF((image.width() - other.width()) * 0.5, (image.height() - other.height()) * 0.5), other);
    return result;
}

QImage tinted(const QImage &templateImage, const QColor &color)
{
    QImage result = templateImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    // SourceAtop keeps the alpha already in the image, so transparent pixels stay transparent and
    // soft edges stay soft while the colour is laid over the rest.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(result.rect(), color);
    return result;
}

QImage ovalClipped(const QImage &image)
{
    QImage result = blank(image.size());
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addEllipse(QRectF(result.rect()));
    painter.setClipPath(path);
    painter.drawImage(0, 0, image);
    return result;
}

QImage textImage(const QString &text, double fontSize)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(fontSize);
    const QSizeF measured = QFontMetricsF(font).size(Qt::TextSingleLine, text);
    // Empty text measures no width, and an image without width is null and cannot be painted on,
    // hence at least one pixel each way.
    QImage result = blank(measured.toSize().expandedTo(QSize(1, 1)));
    QPainter painter(&result);
    painter.setFont(font);
    painter.drawText(QRectF(QPointF(0, 0), measured), Qt::TextSingleLine, text);
    return result;
}

std::optional<QByteArray> textImagePNGData(const QString &text, double fontSize)
{
    return pngData(textImage(text, fontSize));
}

QSize scaleToMaxSize(QSize size, QSize max)
{
    if (size.width() <= max.width() && size.height() <= max.height())
        return size;
    // Integer scaling can bring a thin side down to zero: 4000 x 10 into 100 x 100 gives 100 x 0,
    // which is raised to 100 x 1.
    return size.scaled(max, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QSizeF scaledToWidth(QSizeF size, double width)
{
    // Needs a width other than zero, since it divides. 400 x 300 at width 200 becomes 200 x 150.
    return {width, size.height() / size.width() * width};
}
QSizeF scaledToHeight(QSizeF size, double height)
{
    // The mirror case, which needs a height other than zero.
    return {size.width() / size.height() * height, height};
}
