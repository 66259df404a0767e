/*
 * Fetches a web page and shows it as rich text. load starts the request and collects the body in
 * m_body, finish decodes it and hands it to a worker for parsing, and the result returns to the
 * view on the main queue. Two checks keep old loads out: m_reply identifies the current request,
 * and m_generation the load a parsed page belongs to.
 */
#include "App/Panel/QuickPreviewWebView.h"

#include "Platform/Dispatch.h"
#include "TavrelinKit/AttributedString+Html.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTextCursor>
#include <QThreadPool>

namespace {

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The charset of the Content-Type header comes first, then what the page itself declares, then
// UTF-8. From text/html; charset="utf-8" the name is taken after the 8 characters of charset=, up
// to the next semicolon and without quotes. An unknown name falls through to the page's own
// declaration.
QString decodedPage(const QByteArray &body, const QString &contentType)
{
    const qsizetype charset = contentType.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    if (charset >= 0) {
        const QString name = contentType.mid(charset + 8).section(u';', 0, 0).remove(u'"').trimmed();
        QStringDecoder decoder(name.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    QStringDecoder decoder = QStringDecoder::decoderForHtml(body);
    return decoder.isValid() ? QString(decoder.decode(body)) : QString::fromUtf8(body);
}

} // namespace

QuickPreviewWebView::QuickPreviewWebView(QWidget *parent) : NonFirstResponderTextView(parent) {}

QuickPreviewWebView::~QuickPreviewWebView()
{
    if (m_reply)
        m_reply->abort();
}

void QuickPreviewWebView::load(const QUrl &url)
{
    m_url = url;
    ++m_generation;
    if (m_reply)
        m_reply->abort();
    clear();
    m_body.clear();
    if (!isWebScheme(url) || url.host().isEmpty())
        return;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMilliseconds);
    // With this policy a redirect is followed only once redirectAllowed is emitted, which lets the
    // handler below check each target's scheme first.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::redirected, this, [reply](const QUrl &target) {
        if (isWebScheme(target))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != m_reply)
            return;
        // Reads at most one byte past the limit: a page of exactly 4194304 bytes passes, while one
        // more byte shows that it is too large and stops the transfer.
        m_body += reply->read(maximumPageSize + 1 - m_body.size());
        if (m_body.size() > maximumPageSize)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void QuickPreviewWebView::finish(QNetworkReply *reply)
{
    // Comes before the check so that replaced replies are freed too, and is deferred because the
    // reply is still emitting finished.
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    if (reply->error() != QNetworkReply::NoError || m_body.size() > maximumPageSize) {
        m_body.clear();
        Q_EMIT loadFinished(false);
        return;
    }
    const QString page = decodedPage(m_body, reply->header(QNetworkRequest::ContentTypeHeader).toString());
    m_body.clear();
    // The page is read into plain rich text on a worker: no scripts, no resources, bounded parsing cost.
    const quint64 generation = m_generation;
    QPointer<QuickPreviewWebView> self(this);
    QThreadPool::globalInstance()->start([self, page, generation] {
        std::optional<AttributedString> text = attributedStringFromHtml(page);
        MainQueue::async([self, text = std::move(text), generation] {
            // A newer load may have started during parsing; its content must not be overwritten.
            if (!self || generation != self->m_generation)
                return;
            self->clear();
            if (text) {
                QTextCursor cursor(self->document());
                insertAttributedString(cursor, *text);
                self->moveCursor(QTextCursor::Start);
            }
            Q_EMIT self->loadFinished(text.has_value());
        });
    });
}
