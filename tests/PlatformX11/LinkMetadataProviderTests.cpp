#include "Platform/LinkMetadataProvider.h"

#include "X11TestSupport.h"

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// A loopback HTTP server with one canned answer per path; a path without an answer is never answered.
class PageServer : public QObject
{
public:
    PageServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_requests[socket] += socket->readAll();
                    const QByteArray &request = m_requests[socket];
                    if (!request.contains("\r\n\r\n"))
                        return;
                    const QByteArray path = request.split(' ').value(1);
                    if (m_answers.contains(path)) {
                        socket->write(m_answers.value(path));
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    void page(const QByteArray &path, const QByteArray &body, const QByteArray &contentType = "text/html",
              int status = 200, const QByteArray &extraHeaders = {})
    {
        m_answers.insert(path, "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + contentType +
                                   "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders +
                                   "Connection: close\r\n\r\n" + body);
    }
    QUrl url(const QByteArray &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()) + QString::fromLatin1(path));
    }

private:
    QTcpServer m_server;
    QHash<QByteArray, QByteArray> m_answers;
    QHash<QTcpSocket *, QByteArray> m_requests;
};

struct Result
{
    bool done = false;
    std::optional<LinkMetadata> metadata;
    LinkMetadataProvider::Error error = LinkMetadataProvider::Error::None;
};

Result fetch(LinkMetadataProvider &provider, const QUrl &url)
{
    Result result;
    provider.startFetchingMetadata(url,
                                   [&](const std::optional<LinkMetadata> &metadata, LinkMetadataProvider::Error error) {
                                       EXPECT_FALSE(result.done) << "completion called twice";
                                       result = {true, metadata, error};
                                   });
    EXPECT_FALSE(result.done) << "completion called from inside the call";
    EXPECT_TRUE(waitUntil([&] { return result.done; }, 30000));
    return result;
}

struct PageCase
{
    const char *name;
    QByteArray body;
    QByteArray contentType;
    std::optional<QString> title;
};

void PrintTo(const PageCase &c, std::ostream *os)
{
    *os << c.name;
}

const PageCase pageCases[] = {
    {"Title", "<html><head><title>Hello</title></head></html>", "text/html", QStringLiteral("Hello")},
    {"EntitiesDecoded", "<title>Fish &amp; Chips &#8211; &lt;b&gt; &eacute;</title>", "text/html",
     QStringLiteral("Fish & Chips \u2013 <b> \u00e9")},
    {"WhiteSpaceCollapsed", "<TITLE lang=en>\n  Many \t spaces\n</TITLE>", "text/html", QStringLiteral("Many spaces")},
    {"TagsInsideAreText", "<title>a <b>bold</b> claim</title>", "text/html", QStringLiteral("a <b>bold</b> claim")},
    {"CharsetFromHeader", "<title>caf\xe9</title>", "text/html; charset=ISO-8859-1", QStringLiteral("caf\u00e9")},
    {"CharsetFromMeta", "<meta charset=\"windows-1252\"><title>\x93q\x94</title>", "text/html",
     QStringLiteral("\u201cq\u201d")},
    {"NoTitle", "<html><body>nothing</body></html>", "text/html", std::nullopt},
    {"EmptyTitle", "<title>   </title>", "text/html", std::nullopt},
    {"NotHtml", "<title>not a page</title>", "image/png", std::nullopt},
};

class PageTitle : public ::testing::TestWithParam<PageCase>
{
};

TEST_P(PageTitle, IsReadFromThePage)
{
    const PageCase &c = GetParam();
    PageServer server;
    server.page("/page", c.body, c.contentType);
    LinkMetadataProvider provider;
    const Result result = fetch(provider, server.url("/page"));
    ASSERT_EQ(result.error, LinkMetadataProvider::Error::None);
    ASSERT_TRUE(result.metadata);
    EXPECT_EQ(result.metadata->title, c.title);
    EXPECT_EQ(result.metadata->originalURL, server.url("/page"));
}

INSTANTIATE_TEST_SUITE_P(Pages, PageTitle, ::testing::ValuesIn(pageCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LinkMetadataProvider, OnlyTheFirstPartOfALargePageIsRead)
{
    PageServer server;
    const QByteArray filler(3 * 1024 * 1024, 'x');
    server.page("/late", "<html>" + filler + "<title>too late</title>");
    server.page("/early", "<title>early</title>" + filler);
    LinkMetadataProvider provider;
    provider.setMaximumBodySize(1024 * 1024);
    const Result late = fetch(provider, server.url("/late"));
    ASSERT_EQ(late.error, LinkMetadataProvider::Error::None);
    EXPECT_FALSE(late.metadata->title);
    const Result early = fetch(provider, server.url("/early"));
    EXPECT_EQ(early.metadata->title, QStringLiteral("early"));
}

TEST(LinkMetadataProvider, RedirectsAreFollowedOnlyToWebAddresses)
{
    PageServer server;
    server.page("/target", "<title>moved here</title>");
    server.page("/moved", {}, "text/html", 301, "Location: " + server.url("/target").toEncoded() + "\r\n");
    server.page("/to-file", {}, "text/html", 302, "Location: file:///etc/passwd\r\n");
    QUrl withUser = server.url("/target");
    withUser.setUserInfo(QStringLiteral("user:secret"));
    server.page("/to-user", {}, "text/html", 302, "Location: " + withUser.toEncoded() + "\r\n");
    LinkMetadataProvider provider;
    const Result moved = fetch(provider, server.url("/moved"));
    ASSERT_EQ(moved.error, LinkMetadataProvider::Error::None);
    EXPECT_EQ(moved.metadata->title, QStringLiteral("moved here"));
    EXPECT_EQ(moved.metadata->url, server.url("/target"));
    EXPECT_NE(fetch(provider, server.url("/to-file")).error, LinkMetadataProvider::Error::None);
    EXPECT_NE(fetch(provider, server.url("/to-user")).error, LinkMetadataProvider::Error::None);
}

TEST(LinkMetadataProvider, RedirectsNeverLeaveHttpsForHttpOrCarryUserInfo)
{
    struct Case
    {
        const char *from;
        const char *to;
        bool followed;
    };
    const Case cases[] = {
        {"https://example.com/a", "https://example.org/b", true},
        {"http://example.com/a", "https://example.com/a", true},
        {"http://example.com/a", "/b", true},
        {"https://example.com/a", "http://example.com/a", false},
        {"https://example.com/a", "//example.org/b", true},
        {"http://example.com/a", "http://user:pw@example.com/a", false},
        {"http://example.com/a", "ftp://example.com/a", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            LinkMetadataProvider::mayFollowRedirect(QUrl(QString::fromLatin1(c.from)), QUrl(QString::fromLatin1(c.to))),
            c.followed)
            << c.from << " -> " << c.to;
}

TEST(LinkMetadataProvider, FailuresAreReported)
{
    PageServer server;
    server.page("/missing", "<title>Not Found</title>", "text/html", 404);
    LinkMetadataProvider provider;
    provider.setTimeout(300);
    EXPECT_EQ(fetch(provider, server.url("/missing")).error, LinkMetadataProvider::Error::Failed);
    EXPECT_EQ(fetch(provider, server.url("/never-answered")).error, LinkMetadataProvider::Error::TimedOut);

    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    EXPECT_EQ(fetch(provider, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))).error,
              LinkMetadataProvider::Error::Failed);
}

TEST(LinkMetadataProvider, OtherSchemesAreRefusedWithoutAnyRequest)
{
    LinkMetadataProvider provider;
    for (const char *address : {"file:///etc/passwd", "ftp://example.com/", "javascript:alert(1)", "http:///nohost",
                                "not a url", "https://user:secret@example.com/", "http://token@example.com/"}) {
        const Result result = fetch(provider, QUrl(QString::fromLatin1(address)));
        EXPECT_EQ(result.error, LinkMetadataProvider::Error::UnsupportedURL) << address;
        EXPECT_FALSE(result.metadata);
    }
}

} // namespace
