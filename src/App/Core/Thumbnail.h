#pragma once
// Thumbnails of captured content: images, image files, SVG drawings and the first page of a PDF, decoded within
// fixed bounds of input size and memory and fitted into 512 by 512 pixels. Safe on any thread.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

class Thumbnail
{
public:
    // The box every thumbnail fits into; smaller sources keep their size.
    static constexpr QSize maximumSize{512, 512};
    // Larger images, documents and files are not read at all: the pasteboard and the file system hand over
    // whatever size they are given.
    static constexpr qint64 maximumInputSize = 64 * 1024 * 1024;
    // Images that would need more pixels than this at full size are not decoded.
    static constexpr qint64 maximumPixelCount = 64 * 1024 * 1024;
    // The most one decoded image may take, in megabytes, for every image read in the process.
    static constexpr int allocationLimitMegabytes = 256;

    // The image the bytes hold, fitted into maximumSize; none for bytes that are no complete image, exceed the
    // bounds above, or give a 0 by 0 image. EXIF orientation is applied.
    static std::optional<QImage> fromImageData(const QByteArray &data);
    // An SVG drawing rendered at its own size fitted into maximumSize, on a transparent background.
    static std::optional<QImage> fromSVGData(const QByteArray &data);
    // The first page of a PDF document at its size in points fitted into maximumSize, on white.
    static std::optional<QImage> fromPDFData(const QByteArray &data);

    // The whole content of a regular file when it is no larger than the limit; none for anything else (folders,
    // pipes and devices, which might never end, are not opened).
    static std::optional<QByteArray> readFile(const QString &path, qint64 limit = maximumInputSize);

    // The size fitted into maximumSize, keeping the aspect ratio; never smaller than one pixel a side.
    static QSize fittedSize(const QSizeF &size);
};
