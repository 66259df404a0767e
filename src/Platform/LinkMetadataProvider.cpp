/*
 * Downloads just enough of a web page to find its title and hands the result to a completion
 * through the event loop. A request is checked first, then each redirect is checked before it is
 * followed, and body bytes collect in a state object shared by the reply's handlers. Those
 * handlers do not report results themselves: they set a flag and abort the reply, and the finished
 * handler reads the flags in a fixed order to choose the outcome. The static helpers find the
 * character set, decode the bytes and extract the title without touching the network.
 */
#include "Platform/LinkMetadataProvider.h"

#include "Platform/Logger.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocumentFragment>
#include <QTimer>

namespace {

const Logger &logger()
{
    static const Logger log(QStringLiteral("LinkMetadataProvider"));
    return log;
}

// QUrl keeps the scheme in lower case, so the exact comparison also covers addresses written in
// capitals.
bool isWebScheme(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Serves both the HTTP header value and the text of a meta element, hence the optional quote
// before the name. The result is empty when no charset is named.
QByteArray charsetOf(const QByteArray &contentType)
{
    static const QRegularExpression pattern(QStringLiteral("charset\\s*=\\s*[\"']?([A-Za-z0-9._:-]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(contentType));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

QByteArray charsetFromMeta(const QByteArray &html)
{
    // <meta charset="..."> or <meta http-equiv="Content-Type" content="text/html; charset=...">
    static const QRegularExpression meta(QStringLiteral("<meta\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps every byte to one character, so the markup can be searched before the real
    // character set is known. Only the first 64 KiB are searched.
    const QString head = QString::fromLatin1(html.left(64 * 1024));
    for (auto it = meta.globalMatch(head); it.hasNext();) {
        const QByteArray charset = charsetOf(it.next().captured(0).toLatin1());
        if (!charset.isEmpty())
            return charset;
    }
    return {};
}

// Tries the named character set first, then strict UTF-8, then Latin-1, which accepts any bytes,
// so there is always some text. A name that Qt does not know is treated as if none had been given.
QString decode(const QByteArray &bytes, const QByteArray &charset)
{
    if (!charset.isEmpty()) {
        // Pages that say Latin-1 are written in its Windows superset in practice.
        const QByteArray name = charset.compare("iso-8859-1", Qt::CaseInsensitive) == 0 ? "windows-1252" : charset;
        QStringDecoder decoder(name.constData());
        if (decoder.isValid())
            return decoder(bytes);
        // Reached when Qt has no windows-1252 decoder. Latin-1 agrees with it except for the bytes
        // 0x80 to 0x9f.
        if (charset.compare("windows-1252", Qt::CaseInsensitive) == 0 || name == "windows-1252")
            return QString::fromLatin1(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    // A lone 0xe9 followed by a plain letter is not valid UTF-8, so the whole text is read again
    // as Latin-1, where that byte is an accented e.
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

} // namespace

std::optional<QString> LinkMetadataProvider::titleFromHtml(const QByteArray &html, const QByteArray &contentType)
{
    QByteArray charset = charsetOf(contentType);
    if (charset.isEmpty())
        charset = charsetFromMeta(html);
    const QString text = decode(html, charset);
    // The lazy group ends at the first closing tag, and the dot has to match line breaks because
    // titles may span several lines.
    static const QRegularExpression title(QStringLiteral("<title\\b[^>]*>(.*?)</title\\s*>"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = title.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // A title holds text and character references only; anything tag-like in it is text too.
    QString raw = match.captured(1);
    // Escaping the opening bracket keeps the HTML parser below from dropping tag-like text, while
    // character references are still decoded: "Tips &amp; Tricks" becomes "Tips & Tricks".
    raw.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    const QString plain = QTextDocumentFragment::fromHtml(raw).toPlainText().simplified();
    if (plain.isEmpty())
        return std::nullopt;
    return plain;
}

LinkMetadataProvider::LinkMetadataProvider(QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{}

LinkMetadataProvider::~LinkMetadataProvider() = default;

bool LinkMetadataProvider::isFetchable(const QUrl &url)
{
    // A name and password in an address would be sent to whoever the link names.
    return url.isValid() && isWebScheme(url) && !url.host().isEmpty() && url.userInfo().isEmpty();
}

// The target may be relative, so it is resolved against the address that sent it before being
// checked. Going from http up to https is allowed.
bool LinkMetadataProvider::mayFollowRedirect(const QUrl &from, const QUrl &to)
{
    const QUrl target = from.resolved(to);
    if (!isFetchable(target))
        return false;
    return !(from.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http"));
}

void LinkMetadataProvider::startFetchingMetadata(const QUrl &url, Completion completion)
{
    // Completions always come later, never from inside this call.
    auto finish = std::make_shared<Completion>(std::move(completion));
    // The completion is moved out on the first call, so a second call finds it empty and does
    // nothing. It is held by shared pointer because this lambda is copied into the finished
    // handler.
    auto deliver = [this, finish](std::optional<LinkMetadata> metadata, Error error) {
        if (!*finish)
            return;
        Completion call = std::move(*finish);
        *finish = nullptr;
        // The provider is the context of the queued call, so destroying the provider before the
        // call runs drops it.
        QMetaObject::invokeMethod(
            this, [call, metadata, error] { call(metadata, error); }, Qt::QueuedConnection);
    };
    if (!isFetchable(url)) {
        deliver(std::nullopt, Error::UnsupportedURL);
        return;
    }

    QNetworkRequest request(url);
    // With this policy the reply waits at each redirect until redirectAllowed is emitted, which
    // gives the handler below its chance to refuse.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setRawHeader("Accept", "text/html,application/xhtml+xml;q=0.9,*/*;q=0.1");
    QNetworkReply *reply = m_manager->get(request);

    struct State
    {
        QByteArray body;
        bool stoppedEarly = false; // enough was read: a title, the size bound, or no HTML at all
        bool timedOut = false;
        bool refused = false;
        QUrl current; // the address asked for last
    };
    auto state = std::make_shared<State>();
    state->current = url;
    // The timer belongs to the reply and is not restarted, so the limit covers the whole exchange,
    // redirects included.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply, state] {
        // Each flag is set before abort, because abort can emit finished at once and the finished
        // handler has to see it.
        state->timedOut = true;
        reply->abort();
    });
    timer->start(m_timeoutMs);

    connect(reply, &QNetworkReply::redirected, reply, [reply, state](const QUrl &target) {
        if (mayFollowRedirect(state->current, target)) {
            // Tracks the latest hop, so that a relative target later in the chain resolves against
            // the page that sent it and not against the first address.
            state->current = state->current.resolved(target);
            Q_EMIT reply->redirectAllowed();
        } else {
            state->refused = true;
            reply->abort();
        }
    });
    // Copied here, so a later setMaximumBodySize does not affect a request already under way.
    const qint64 limit = m_maximumBodySize;
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, state] {
        const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString().toLower();
        // Other content is not downloaded, yet it counts as success: the metadata is delivered
        // without a title. A missing type is treated as possible HTML.
        if (!type.isEmpty() && !type.contains(QLatin1String("html"))) {
            state->stoppedEarly = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, state, limit] {
        // Reads only what is left of the bound: with a limit of 1048576 and 1040000 bytes held, at
        // most 8576 more are taken.
        state->body += reply->read(qMax<qint64>(0, limit - state->body.size()));
        static const QRegularExpression end(QStringLiteral("</title\\s*>"), QRegularExpression::CaseInsensitiveOption);
        // The search covers everything collected so far, because a closing tag may be split
        // between two chunks.
        if (state->body.size() >= limit || QString::fromLatin1(state->body).contains(end)) {
            state->stoppedEarly = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [reply, state, url, deliver, limit] {
        reply->deleteLater();
        // Refusal and timeout are tested before the reply's error, since abort leaves an error too
        // and both would otherwise be delivered as Failed.
        if (state->refused) {
            logger().info("A page redirected to an address that is not fetched (not http or https, from https to http, "
                          "or with user info)");
            deliver(std::nullopt, Error::UnsupportedURL);
            return;
        }
        if (state->timedOut) {
            deliver(std::nullopt, Error::TimedOut);
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An early stop also ends in an error through abort, which must not count as failure. The
        // status still does: a 404 page with a title is Failed.
        if ((reply->error() != QNetworkReply::NoError && !state->stoppedEarly) || status >= 400) {
            deliver(std::nullopt, Error::Failed);
            return;
        }
        if (!state->stoppedEarly)
            state->body += reply->read(qMax<qint64>(0, limit - state->body.size()));
        LinkMetadata metadata;
        metadata.originalURL = url;
        metadata.url = reply->url();
        const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString().toLower();
        if (type.isEmpty() || type.contains(QLatin1String("html")))
            metadata.title = titleFromHtml(state->body, reply->rawHeader("Content-Type"));
        deliver(metadata, Error::None);
    });
}
