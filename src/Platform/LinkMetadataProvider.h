#pragma once
// Fetches the metadata of a web page (its title) over http or https, within a time limit and reading at most
// a bounded part of the page.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

struct LinkMetadata
{
    QUrl originalURL;
    QUrl url; // where the page was found after redirects
    std::optional<QString> title;
};

class LinkMetadataProvider : public QObject
{
    Q_OBJECT
public:
    enum class Error
    {
        None,
        UnsupportedURL, // not http or https, carrying user info, or redirected to such an address or from https to http
        TimedOut,
        Failed, // no connection, or an HTTP error status
    };
    // Called once, on the thread of the provider; metadata is present exactly when error is None.
    using Completion = std::function<void(const std::optional<LinkMetadata> &metadata, Error error)>;

    explicit LinkMetadataProvider(QObject *parent = nullptr);
    ~LinkMetadataProvider() override;

    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    void setMaximumBodySize(qint64 bytes) { m_maximumBodySize = bytes; }

    virtual void startFetchingMetadata(const QUrl &url, Completion completion);

    // Whether a page is fetched from the address: http or https with a host and without user info.
    static bool isFetchable(const QUrl &url);
    // Whether a redirect is followed: to a fetchable address, and never from https down to http.
    static bool mayFollowRedirect(const QUrl &from, const QUrl &to);

    // The page title of an HTML document: entities decoded, white space collapsed; none when it has none.
    // The character set comes from the Content-Type header, else from the document's meta element.
    static std::optional<QString> titleFromHtml(const QByteArray &html, const QByteArray &contentType = {});

private:
    QNetworkAccessManager *m_manager;
    int m_timeoutMs = 10000;
    qint64 m_maximumBodySize = 1024 * 1024;
};
