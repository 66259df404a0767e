/*
 * Shows one local file at a time in a stacked layout. setPreviewItemURL drops the old view, sorts
 * the file into a kind and builds the matching view, while showInfo serves both as the fallback
 * panel and as the description block inside a media view. PDF, media and info content emits
 * contentShown before setPreviewItemURL returns, so receivers must be connected first; an image
 * emits it once painted and a text once a worker has read it. m_generation ties a text read to the
 * URL it was started for.
 */
#include "App/Panel/QuickPreviewItemView.h"

#include "App/Panel/NonFirstResponderPDFView.h"
#include "App/Panel/NonFirstResponderTextView.h"
#include "App/Panel/QuickPreviewImageView.h"
#include "Platform/Dispatch.h"

#include <QAudioOutput>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMediaPlayer>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedLayout>
#include <QStyle>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>

QuickPreviewItemView::QuickPreviewItemView(QWidget *parent) : QWidget(parent), m_layout(new QStackedLayout(this))
{
    setFocusPolicy(Qt::NoFocus);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

// The order of the tests decides. An image type whose header gives no size is not refused but
// falls through to the later tests, so one that also inherits text/plain is shown as text. Folders
// and missing paths end as other.
QuickPreviewItemView::Kind QuickPreviewItemView::kindOfFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return Kind::other;
    // By name and the first bytes only.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    const QString name = type.name();
    if (name.startsWith(QLatin1String("image/")) && QuickPreviewImageView::imageSizeOfFile(path))
        return Kind::image;
    if (type.inherits(QStringLiteral("application/pdf")))
        return Kind::pdf;
    if (name.startsWith(QLatin1String("audio/")) || name.startsWith(QLatin1String("video/")))
        return Kind::media;
    // inherits follows the parent types, so source code and other formats derived from plain text
    // count as text too.
    if (type.inherits(QStringLiteral("text/plain")))
        return Kind::text;
    return Kind::other;
}

void QuickPreviewItemView::setPreviewItemURL(const QUrl &url)
{
    m_url = url;
    // A text read still under way for the previous URL finds a different number when it returns
    // and drops its result.
    ++m_generation;
    if (m_content) {
        m_layout->removeWidget(m_content);
        // Deleted at once, which also ends its connections: a late decoding failure of the old
        // image cannot replace the new content. The player is a child of the media container and
        // dies with it, so its pointer is cleared as well.
        delete m_content;
        m_content = nullptr;
        m_player = nullptr;
    }
    const QString path = url.toLocalFile();
    // A URL that is not a local file leaves the view empty, and contentShown is not emitted for
    // it.
    m_kind = url.isLocalFile() ? kindOfFile(path) : Kind::none;
    switch (m_kind) {
    case Kind::none:
        return;
    case Kind::image: {
        auto *view = new QuickPreviewImageView(this);
        m_content = view;
        m_layout->addWidget(view);
        connect(view, &QuickPreviewImageView::imagePainted, this, &QuickPreviewItemView::contentShown);
        // A file whose header read as an image can still fail to decode. The info panel then takes
        // the view's place and the kind changes from image to other.
        connect(view, &QuickPreviewImageView::failed, this, [this, path] { showInfo(path, nullptr); });
        // The view's size is known once it is laid out; decode for the largest the preview window may get.
        QSize bounds = size().isEmpty() ? QSize(600, 400) : size();
        // Logical size times the screen's ratio gives device pixels: 600 x 400 at a ratio of 1.5
        // asks for at most 900 x 600.
        view->load(QByteArray(), path, bounds * devicePixelRatioF());
        return;
    }
    case Kind::pdf: {
        auto *view = new NonFirstResponderPDFView(this);
        m_content = view;
        m_layout->addWidget(view);
        view->document()->load(path);
        Q_EMIT contentShown();
        return;
    }
    case Kind::text:
        showText(path);
        return;
    case Kind::media: {
        const bool video = QMimeDatabase().mimeTypeForFile(path).name().startsWith(QLatin1String("video/"));
        auto *container = new QWidget(this);
        auto *column = new QVBoxLayout(container);
        column->setContentsMargins(0, 0, 0, 0);
        // Must be set and in the layout before showInfo runs below, because showInfo makes
        // m_content the current widget even when it fills a panel it was given.
        m_content = container;
        m_layout->addWidget(container);
        m_player = new QMediaPlayer(container);
        m_player->setAudioOutput(new QAudioOutput(m_player));
        if (video) {
            auto *videoWidget = new QVideoWidget(container);
            videoWidget->setFocusPolicy(Qt::NoFocus);
            column->addWidget(videoWidget, 1);
            m_player->setVideoOutput(videoWidget);
        }
        auto *info = new QWidget(container);
        // Beside a video the description takes only the height it needs; for audio it gets all the
        // spare height.
        column->addWidget(info, video ? 0 : 1);
        showInfo(path, info);
        auto *play = new QToolButton(container);
        play->setObjectName(QStringLiteral("playButton"));
        play->setFocusPolicy(Qt::NoFocus);
        play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        column->addWidget(play, 0, Qt::AlignHCenter);
        QMediaPlayer *player = m_player;
        connect(play, &QToolButton::clicked, player, [player] {
            if (player->playbackState() == QMediaPlayer::PlayingState)
                player->pause();
            else
                player->play();
        });
        // The icon follows the player's state rather than the click, so it also turns back to Play
        // when the file reaches its end.
        connect(player, &QMediaPlayer::playbackStateChanged, play, [play](QMediaPlayer::PlaybackState state) {
            play->setIcon(play->style()->standardIcon(state == QMediaPlayer::PlayingState ? QStyle::SP_MediaPause
                                                                                          : QStyle::SP_MediaPlay));
        });
        // Set without playing: the file is opened, nothing sounds until Play.
        player->setSource(url);
        Q_EMIT contentShown();
        return;
    }
    case Kind::other:
        showInfo(path, nullptr);
        return;
    }
}

// With no panel given, builds one and makes it the whole content, replacing what is there. With a
// panel given, only fills it and leaves m_content and m_kind alone.
void QuickPreviewItemView::showInfo(const QString &path, QWidget *into)
{
    if (!into) {
        if (m_content) {
            m_layout->removeWidget(m_content);
            // Deferred because this may run inside the failed signal of the very view being
            // replaced; deleting it here would destroy the sender while it is still emitting.
            m_content->deleteLater();
        }
        into = new QWidget(this);
        m_content = into;
        m_layout->addWidget(into);
        m_kind = Kind::other;
    }
    const QFileInfo info(path);
    // Matched by name alone, so the file is not opened for this; the type shown can therefore
    // differ from the one kindOfFile found from the content.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // Falls back from the type's own theme icon to its generic one, then to the file icon provider
    // where the theme has neither.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull())
        icon = QFileIconProvider().icon(info);
    auto *column = new QVBoxLayout(into);
    column->addStretch(1);
    auto *iconLabel = new QLabel(into);
    iconLabel->setPixmap(icon.pixmap(128, 128));
    iconLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(iconLabel);
    auto *name = new QLabel(info.fileName(), into);
    name->setObjectName(QStringLiteral("fileName"));
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    column->addWidget(name);
    auto *details = new QLabel(QLocale().formattedDataSize(info.size()) + QStringLiteral(" · ") + type.comment(), into);
    details->setObjectName(QStringLiteral("fileDetails"));
    details->setAlignment(Qt::AlignCenter);
    column->addWidget(details);
    column->addStretch(1);
    m_layout->setCurrentWidget(m_content);
    Q_EMIT contentShown();
}

// Puts an empty view in place at once and fills it when the worker is done. A file that cannot be
// opened leaves it empty, and contentShown is still emitted.
void QuickPreviewItemView::showText(const QString &path)
{
    // A plain-text view lays out only what is on screen, so a mebibyte of lines costs little.
    auto *view = new QPlainTextEdit(this);
    view->setReadOnly(true);
    view->setFocusPolicy(Qt::NoFocus);
    view->setFrameShape(QFrame::NoFrame);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse);
    view->document()->setDocumentMargin(NonFirstResponderTextView::textContainerInset);
    m_content = view;
    m_layout->addWidget(view);
    const quint64 generation = m_generation;
    // The worker only carries this pointer along; it is looked at on the main queue, where the
    // view may be gone by then.
    QPointer<QuickPreviewItemView> self(this);
    QThreadPool::globalInstance()->start([self, path, generation] {
        QFile file(path);
        QByteArray head;
        if (file.open(QIODevice::ReadOnly))
            head = file.read(maximumTextSize);
        // A character cut at the end is dropped rather than shown as a replacement mark.
        QString text = QString::fromUtf8(head);
        // Only a read that filled the limit can have been cut, so a shorter file keeps a
        // replacement mark at its end.
        if (head.size() == maximumTextSize && text.endsWith(QChar::ReplacementCharacter))
            text.chop(1);
        // A text block costs far more than its characters: lines are kept in blocks of 64, joined by line
        // separators, which show and copy as line breaks.
        qsizetype line = 0;
        // The counter moves only on a newline, and each 64th one stays a real block break. With
        // 130 newlines, numbers 64 and 128 are kept, which gives three blocks.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == u'\n' && ++line % 64 != 0)
                text[i] = QChar::LineSeparator;
        }
        MainQueue::async([self, text = std::move(text), generation] {
            if (!self || generation != self->m_generation)
                return;
            if (auto *view = qobject_cast<QPlainTextEdit *>(self->m_content))
                view->setPlainText(text);
            Q_EMIT self->contentShown();
        });
    });
}
