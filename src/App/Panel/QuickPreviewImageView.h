#pragma once
// The image preview: an image decoded on a worker thread at the size it is shown, drawn centred and only ever
// scaled down. Never takes the keyboard.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>
#include <optional>

class QuickPreviewImageView : public QWidget
{
    Q_OBJECT
public:
    // Decoding a larger image is refused, whatever its file claims.
    static constexpr int allocationLimitMegabytes = 256;

    explicit QuickPreviewImageView(QWidget *parent = nullptr);

    // The pixel size the image's header gives; none when it does not read as an image.
    static std::optional<QSize> imageSize(const QByteArray &data);
    static std::optional<QSize> imageSizeOfFile(const QString &path);
    // Decodes at most maximumPixelSize (aspect kept), turned as the image says; a null image when it fails.
    static QImage decode(const QByteArray &data, const QString &path, QSize maximumPixelSize);

    // Decodes the bytes, or the file when no bytes are given, in the background and shows the result at
    // logical size shownSize (the image's own size within the view, never larger).
    void load(const QByteArray &data, const QString &path, QSize shownPixelSize);
    // Drawn in the image's place (its logical size) until the image is there: a small stand-in such as the
    // thumbnail, scaled up.
    void setPlaceholder(const QImage &placeholder, QSizeF imageSize);
    // Shows an image decoded elsewhere (a null one fails); any load under way is dropped.
    void showImage(const QImage &image);
    // The decoded image; null while only the placeholder (or nothing) shows.
    const QImage &image() const { return m_image; }
    const QImage &placeholder() const { return m_placeholder; }

Q_SIGNALS:
    // The decoded image has been painted for the first time.
    void imagePainted();
    // Decoding failed; the view stays empty.
    void failed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    QImage m_placeholder;
    QSizeF m_placeholderSize;
    bool m_reportedPaint = false;
    quint64 m_generation = 0;
};
