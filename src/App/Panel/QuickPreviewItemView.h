#pragma once
// The preview of a copied file, read in place and read-only: an image, a PDF, the first mebibyte of a text,
// audio or video ready to play, else the file's icon, name, size and type. Nothing is copied and no view takes
// the keyboard.
#include <QUrl>
#include <QWidget>

class QLabel;
class QMediaPlayer;
class QStackedLayout;

class QuickPreviewItemView : public QWidget
{
    Q_OBJECT
public:
    enum class Kind
    {
        none,
        image,
        pdf,
        text,
        media,
        other
    };
    // Text files show this many bytes from their start.
    static constexpr qint64 maximumTextSize = 1024 * 1024;

    explicit QuickPreviewItemView(QWidget *parent = nullptr);

    static Kind kindOfFile(const QString &path);

    void setPreviewItemURL(const QUrl &url);
    QUrl previewItemURL() const { return m_url; }
    Kind kind() const { return m_kind; }
    // The shown view of the file (the image view, the PDF view, a plain-text view or the info panel).
    QWidget *contentView() const { return m_content; }
    QMediaPlayer *mediaPlayer() const { return m_player; }

Q_SIGNALS:
    // The file's content (or its description) is on screen.
    void contentShown();

private:
    void showInfo(const QString &path, QWidget *above);
    void showText(const QString &path);

    QUrl m_url;
    Kind m_kind = Kind::none;
    QStackedLayout *m_layout;
    QWidget *m_content = nullptr;
    QMediaPlayer *m_player = nullptr;
    quint64 m_generation = 0;
};
