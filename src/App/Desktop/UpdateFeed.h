#pragma once
// The update feed: an RSS 2.0 document whose items are releases, each with its build number, short version and
// https release page (see docs/architecture.md for the format), and the order of build numbers.
#include <QList>
#include <QString>
#include <QUrl>
#include <variant>

struct UpdateRelease
{
    QString build;
    QString shortVersion;
    QUrl page;

    bool operator==(const UpdateRelease &other) const = default;
};

namespace UpdateFeed {
inline constexpr const char *namespaceURI = "https://tavrelin.app/xmlns/update";

// The releases the feed lists, in its order, or why it is not a feed: XML faults, a document that is not RSS 2.0,
// an item without build number, short version or https page.
std::variant<QList<UpdateRelease>, QString> parse(const QByteArray &document);

// Compares build numbers run by run: runs of digits by their value, other runs as text, a build that ends first
// being the smaller ("1.9" < "1.10" < "1.10.1"). Negative, zero or positive.
int compareBuilds(const QString &a, const QString &b);

// The release with the greatest build; none in an empty list.
std::optional<UpdateRelease> newest(const QList<UpdateRelease> &releases);
} // namespace UpdateFeed
