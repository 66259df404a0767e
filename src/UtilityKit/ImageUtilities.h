#pragma once
// Image encoding and drawing helpers; all are pure functions of their arguments and safe off the main thread.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <optional>

// PNG / JPEG bytes of an image; none when the image is null or encoding fails.
std::optional<QByteArray> pngData(const QImage &image);
std::optional<QByteArray> jpegData(const QImage &image);

// A new image of the given size with the whole source drawn into it (no aspect-ratio correction).
QImage resized(const QImage &image, QSize size);
// The centred size.width() x size.height() part of the source.
QImage centerCropped(const QImage &image, QSize size);
// The source with `other` drawn centred over it at its own size.
QImage overlaid(const QImage &image, const QImage &other);
// A copy filled with the colour wherever the source is opaque (for monochrome template images).
QImage tinted(const QImage &templateImage, const QColor &color);
// The source clipped to its inscribed ellipse.
QImage ovalClipped(const QImage &image);
// The text drawn in the application font of the given size, on a transparent image exactly its size.
QImage textImage(const QString &text, double fontSize);
std::optional<QByteArray> textImagePNGData(const QString &text, double fontSize);

// The size scaled to fit within max (keeping the aspect ratio); sizes already inside are kept.
QSize scaleToMaxSize(QSize size, QSize max);
QSizeF scaledToWidth(QSizeF size, double width);
QSizeF scaledToHeight(QSizeF size, double height);
