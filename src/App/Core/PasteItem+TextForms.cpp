/*
 * Builds the plain-text entry that a copy or paste writes. plainTextPasteboardItem() takes its
 * text from plainTextOfRichText(), tries the dynamic date first, and otherwise applies the
 * requested form. The bullet functions all split with trimmedLines() and take their markers from
 * bulletMarker() and numberedMarker(), so adding, finding and removing agree on the spelling. They
 * work on strings alone and know nothing of items, whereas the date form depends on the settings,
 * the clock and the shared TimeUtility.
 */
#include "App/Core/PasteItem+TextForms.h"

#include "App/Core/PasteItem+Accessors.h"
#include "App/Core/Settings.h"
#include "App/Panel/TimeUtility.h"
#include "Platform/Clock.h"
#include "Platform/Logger.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/PasteItem.h"

#include <QStringList>

namespace {

const Logger &logger()
{
    static Logger log(QStringLiteral("PasteItem+NSPasteboard"));
    return log;
}

bool isNewline(QChar c)
{
    // Covers line feed, vertical tab, form feed, carriage return, next line, and the Unicode line
    // and paragraph separators.
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Each newline character separates on its own, so "a\r\nb" has three lines.
QStringList trimmedLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewline(text.at(i))) {
            lines.append(text.mid(start, i - start).trimmed());
            start = i + 1;
        }
    }
    // The piece after the last newline is always added, so the list is never empty: "" gives one
    // empty line and "a\n" gives "a" and "".
    lines.append(text.mid(start).trimmed());
    return lines;
}

// Takes the line number counted from 1, while the loops count from 0 and so pass i + 1.
QString numberedMarker(qsizetype lineNumber)
{
    return QString::number(lineNumber) + QStringLiteral(". ");
}

constexpr BulletStyle allStyles[] = {BulletStyle::dash, BulletStyle::star, BulletStyle::taskDone,
                                     BulletStyle::taskOpen};

// Looks for a formatter with exactly this pattern before asking TimeUtility to make one. The
// pointer is only borrowed here and must not be deleted.
QString dynamicText(const QString &dateFormat)
{
    TimeUtility &timeUtility = TimeUtility::shared();
    DateFormatter *formatter = nullptr;
    for (const auto &candidate : timeUtility.dynamicDateFormatters) {
        if (candidate->dateFormat() == dateFormat) {
            formatter = candidate.get();
            break;
        }
    }
    if (!formatter)
        formatter = timeUtility.makeDateFormatter(dateFormat);
    const QString text = formatter->string(Clock::current().now());
    // Turns a null result into an empty string, so the caller gets a non-null text even when the
    // pattern formats to nothing.
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

// Gives the marker without its space; callers append it, so that "-5" is not taken for a bulleted
// line.
QString bulletMarker(BulletStyle style)
{
    switch (style) {
    case BulletStyle::dash:
        return QStringLiteral("-");
    case BulletStyle::star:
        return QStringLiteral("*");
    case BulletStyle::taskDone:
        return QStringLiteral("- [x]");
    case BulletStyle::taskOpen:
        return QStringLiteral("- [ ]");
    }
    // Reached only by a value outside the enumeration. Having no default case lets compilers warn
    // when a new style is not handled.
    return QString();
}

bool hasBulletedLines(const QString &text)
{
    const QStringList lines = trimmedLines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.startsWith(numberedMarker(i + 1)))
            return true;
        for (BulletStyle style : allStyles) {
            if (line.startsWith(bulletMarker(style) + u' '))
                return true;
        }
    }
    return false;
}

QString addingBullet(const QString &text, BulletStyle style)
{
    const QString marker = bulletMarker(style) + u' ';
    QString result;
    for (const QString &line : trimmedLines(text)) {
        // Blank lines are dropped and each kept line ends in a line feed: "a\n\nb" with the dash
        // becomes "- a\n- b\n".
        if (!line.isEmpty())
            result += marker + line + u'\n';
    }
    return result;
}

QString addingNumberedBullets(const QString &text)
{
    const QStringList lines = trimmedLines(text);
    QString result;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The number comes from the position in the full list, so "a\n\nb" becomes "1. a\n3. b\n".
        if (!lines.at(i).isEmpty())
            result += numberedMarker(i + 1) + lines.at(i) + u'\n';
    }
    return result;
}

QString removingBullets(const QString &text)
{
    const QStringList lines = trimmedLines(text);
    QString result;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // Stays 0 when no marker matches, and mid(0) below then keeps the whole line.
        qsizetype markerLength = 0;
        const QString numbered = numberedMarker(i + 1);
        if (line.startsWith(numbered)) {
            markerLength = numbered.size();
        } else {
            for (BulletStyle style : allStyles) {
                const QString marker = bulletMarker(style) + u' ';
                if (line.startsWith(marker)) {
                    markerLength = marker.size();
                    break;
                }
            }
        }
        result += line.mid(markerLength) + u'\n';
    }
    return result;
}

std::optional<QString> plainTextOfRichText(const PasteItem *item)
{
    const QString text = item->getPlainText();
    if (text.isEmpty())
        return std::nullopt;
    // The file check is needed because a file URL is also a URL; without it files would be reduced
    // to text instead of keeping their stored data.
    const bool isLink = item->isBaseTypeConformURL() && !item->isBaseTypeConformToFileURL();
    if (item->rtfData().isEmpty() && !item->isBaseTypeConformToText() && !isLink)
        return std::nullopt;
    return text;
}

PasteboardItem plainTextPasteboardItem(const PasteItem *item, PreferTextType preferTextType)
{
    const std::optional<QString> text = plainTextOfRichText(item);
    // Items such as images have nothing to convert, so every form passes their stored entries
    // through.
    if (!text)
        return pasteboardItemWithAllData(item);

    PasteboardItem result;
    QString plain;
    // Needs both the setting and "yyyy" somewhere in the text. With the setting off, "yyyy-MM-dd"
    // is pasted as it stands.
    if (text->contains(QStringLiteral("yyyy")) && sharedDefaults().boolForKey(SettingsKey::enableDynamicText)) {
        // The whole text is the date pattern; dynamic text wins over every form.
        plain = dynamicText(*text);
    } else {
        switch (preferTextType) {
        case PreferTextType::plainTextWithDashBullet:
        case PreferTextType::plainTextWithStarBullet:
            plain = addingBullet(*text, preferTextType == PreferTextType::plainTextWithDashBullet ? BulletStyle::dash
                                                                                                  : BulletStyle::star);
            logger().debug("Add bullet to text: %1", Logger::Private(plain));
            break;
        case PreferTextType::plainTextWithNumberedBullet:
            plain = addingNumberedBullets(*text);
            logger().debug("Add bullet to text: %1", Logger::Private(plain));
            break;
        case PreferTextType::plainTextWithoutBullet:
            plain = removingBullets(*text);
            logger().debug("Remove bullet from text: %1", Logger::Private(plain));
            break;
        case PreferTextType::markdownForURL: {
            const QUrl url = item->getURL();
            // An item without a link cannot become a Markdown link, so its text is written
            // unchanged.
            if (url.isEmpty()) {
                plain = *text;
                break;
            }
            // The encoded form turns a space in the address into "%20", which keeps a blank from
            // ending the Markdown target early.
            const QString absolute = QString::fromUtf8(url.toEncoded());
            const QString title = item->title();
            // A link titled Docs gives "[Docs](address)"; with a null title the address fills both
            // places.
            plain = u'[' + (title.isNull() ? absolute : title) + QStringLiteral("](") + absolute + u')';
            break;
        }
        // copyToPasteboard() settles userDefaults and originText itself; they are listed so that
        // the switch covers them for other callers too.
        case PreferTextType::userDefaults:
        case PreferTextType::plainText:
        case PreferTextType::originText:
            plain = *text;
            break;
        }
    }
    // This is the only entry of the result, so the receiver finds no rich text to prefer over it.
    result.setString(plain, CommonPasteboardType::string);
    logger().debug("Create palin text pasteboard items");
    return result;
}
