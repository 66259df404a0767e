/*
 * Reads the feed in one forward pass and orders releases by their build numbers, keeping no state
 * between calls. Parsing is all or nothing: one incomplete item or an XML fault anywhere turns the
 * whole feed into an error text. newest ranks the releases through compareBuilds, which splits
 * both builds into runs and lets the first differing pair decide.
 */
#include "App/Desktop/UpdateFeed.h"

#include <QXmlStreamReader>

namespace {
// "1.10b2" becomes "1", ".", "10", "b", "2". No run is ever empty, which the at(0) here and in
// compareBuilds relies on; an empty build gives no runs.
QStringList runs(const QString &build)
{
    QStringList parts;
    for (const QChar c : build) {
        const bool digit = c.isDigit();
        if (parts.isEmpty() || parts.last().at(0).isDigit() != digit)
            parts.append(QString(c));
        else
            parts.last() += c;
    }
    return parts;
}

// Working on text avoids overflow. One digit is left standing, so "000" and "0" are equal, as are
// "01" and "1".
int compareNumbers(QString a, QString b)
{
    // Any length: without leading zeros, the longer number is the greater, else the digits decide.
    while (a.size() > 1 && a.startsWith(u'0'))
        a.remove(0, 1);
    while (b.size() > 1 && b.startsWith(u'0'))
        b.remove(0, 1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

QString feedError(const QString &what)
{
    //% "The update feed is not valid: %1"
    return qtTrId("updates.invalid-feed-%@").arg(what);
}
} // namespace

namespace UpdateFeed {

int compareBuilds(const QString &a, const QString &b)
{
    const QStringList left = runs(a);
    const QStringList right = runs(b);
    for (qsizetype i = 0; i < std::min(left.size(), right.size()); ++i) {
        // A number facing text is compared as text. For "1.9" and "1.10" the first two runs tie,
        // then "9" is shorter than "10", which gives -1.
        const bool numbers = left.at(i).at(0).isDigit() && right.at(i).at(0).isDigit();
        const int order = numbers ? compareNumbers(left.at(i), right.at(i)) : left.at(i).compare(right.at(i));
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    if (left.size() == right.size())
        return 0;
    return left.size() < right.size() ? -1 : 1;
}

std::optional<UpdateRelease> newest(const QList<UpdateRelease> &releases)
{
    std::optional<UpdateRelease> best;
    // Only a strictly greater build replaces the best, so the first of several equal ones wins.
    for (const UpdateRelease &release : releases)
        if (!best || compareBuilds(release.build, best->build) > 0)
            best = release;
    return best;
}

std::variant<QList<UpdateRelease>, QString> parse(const QByteArray &document)
{
    QXmlStreamReader xml(document);
    QList<UpdateRelease> releases;
    bool sawChannel = false;
    if (!xml.readNextStartElement())
        return feedError(xml.hasError() ? xml.errorString()
                                        //% "The document is empty."
                                        : qtTrId("updates.feed-empty"));
    if (xml.name() != u"rss" || xml.attributes().value(QLatin1String("version")) != u"2.0")
        return feedError(
            //% "It is not an RSS 2.0 document."
            qtTrId("updates.feed-not-rss"));
    // Each branch in these nested loops must consume its element to the end, by skipping it or
    // reading its text, or the loops would lose their level.
    while (xml.readNextStartElement()) {
        if (xml.name() != u"channel") {
            xml.skipCurrentElement();
            continue;
        }
        sawChannel = true;
        while (xml.readNextStartElement()) {
            if (xml.name() != u"item") {
                xml.skipCurrentElement();
                continue;
            }
            UpdateRelease release;
            while (xml.readNextStartElement()) {
                // The namespace decides as well as the name: a build element from elsewhere is
                // skipped, and so is a link that has a namespace. When an element is repeated, the
                // last one counts.
                const bool ours = xml.namespaceUri() == QLatin1String(namespaceURI);
                if (ours && xml.name() == u"build")
                    release.build = xml.readElementText().trimmed();
                else if (ours && xml.name() == u"shortVersion")
                    release.shortVersion = xml.readElementText().trimmed();
                else if (xml.namespaceUri().isEmpty() && xml.name() == u"link")
                    release.page = QUrl(xml.readElementText().trimmed(), QUrl::StrictMode);
                else
                    xml.skipCurrentElement();
            }
            // A fault leaves the release half read. Breaking out here lets the check after the
            // loops report the XML error instead of a missing field.
            if (xml.hasError())
                break;
            const bool hasDigit =
                std::any_of(release.build.cbegin(), release.build.cend(), [](QChar c) { return c.isDigit(); });
            if (!hasDigit || release.shortVersion.isEmpty())
                return feedError(
                    //% "A release lacks its build number or version (line %1)."
                    qtTrId("updates.feed-release-incomplete-%@").arg(xml.lineNumber()));
            // An item without a link keeps an empty URL, which is not valid and so ends here too.
            if (!release.page.isValid() || release.page.scheme() != QLatin1String("https") ||
                release.page.host().isEmpty())
                return feedError(
                    //% "A release page is not an https address (line %1)."
                    qtTrId("updates.feed-page-not-https-%@").arg(xml.lineNumber()));
            releases.append(release);
        }
    }
    // Whatever follows the document element must still be well-formed.
    while (!xml.hasError() && !xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return feedError(
            //% "%1 (line %2)"
            qtTrId("updates.feed-xml-error-%@-%@").arg(xml.errorString()).arg(xml.lineNumber()));
    // A channel without items is accepted and gives an empty list.
    if (!sawChannel)
        return feedError(
            //% "It has no channel."
            qtTrId("updates.feed-no-channel"));
    return releases;
}

} // namespace UpdateFeed
