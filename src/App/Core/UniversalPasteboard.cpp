/*
 * Turns what is on the pasteboard into records of the store. Construction reads each item's data
 * once into type and bytes pairs, with the link kept in a parallel list, and every later step
 * works from that snapshot by item index. createPasteItems then goes through the items: a checksum
 * of the content decides whether an existing record is refreshed or a new one is built. A new
 * record gets its basic fields first, then those of its primary type, then a possible colour, and
 * last the raw pairs, an order the later steps depend on.
 */
#include "App/Core/UniversalPasteboard.h"

#include "App/Core/AnyPasteboard.h"
#include "App/Core/Settings.h"
#include "App/Core/Thumbnail.h"
#include "Platform/Clock.h"
#include "Platform/Logger.h"
#include "Platform/Pasteboard.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteStats.h"

#include <QHash>
#include <QStringDecoder>

namespace {
const Logger &logger()
{
    return AnyPasteboard::logger();
}

// A text up to this size is read whole for the checks of its content (a link, a colour); a longer one only when
// it starts like a web link, the one kind of content such a text can still be.
constexpr qsizetype textsReadWhole = 1 << 20;

// Old names of types the pasteboard also offers under their modern identifier.
const QHash<QString, QString> &legacyTypes()
{
    // Built on first use and then shared. Returning a reference to this one table is what lets
    // isPasteboardTypeKept compare an iterator from one call with the end from another.
    static const QHash<QString, QString> table = {
        {QStringLiteral("NSStringPboardType"), QStringLiteral("public.utf8-plain-text")},
        {QStringLiteral("NSFilenamesPboardType"), QStringLiteral("public.file-url")},
        {QStringLiteral("NeXT TIFF v4.0 pasteboard type"), QStringLiteral("public.tiff")},
        {QStringLiteral("NeXT Rich Text Format v1.0 pasteboard type"), QStringLiteral("public.rtf")},
        {QStringLiteral("NeXT RTFD pasteboard type"), QStringLiteral("com.apple.flat-rtfd")},
        {QStringLiteral("Apple HTML pasteboard type"), QStringLiteral("public.html")},
        {QStringLiteral("Apple Web Archive pasteboard type"), QStringLiteral("com.apple.webarchive")},
        {QStringLiteral("Apple URL pasteboard type"), QStringLiteral("public.url")},
        {QStringLiteral("Apple PDF pasteboard type"), QStringLiteral("com.adobe.pdf")},
        {QStringLiteral("Apple PNG pasteboard type"), QStringLiteral("public.png")},
        {QStringLiteral("NSColor pasteboard type"), QStringLiteral("com.apple.cocoa.pasteboard.color")},
    };
    return table;
}

// Strict decoding: a single bad sequence rejects the whole text instead of putting replacement
// characters in it. Stateless makes a sequence cut off at the end an error too, where a stateful
// decoder would wait for more bytes.
std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder returns a lazy result; assigning it to a QString runs the decoding, so
    // hasError() tells something only after this line.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The last component of a path or file address, trailing slashes ignored ("a/b/" gives "b", "/" gives "/").
QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // Without a slash lastIndexOf gives -1, so the part starts at 0 and the whole text is
    // returned.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// Percent escapes decoded; none when an escape is malformed or the bytes it gives are not UTF-8.
std::optional<QString> removingPercentEncoding(const QString &text)
{
    // Escapes stand for bytes, not characters, so the work is done on UTF-8 and decoded once at
    // the end: "%C3%A9" gives the bytes C3 and A9, which only together make "é".
    const QByteArray encoded = text.toUtf8();
    QByteArray decoded;
    decoded.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            decoded.append(encoded[i]);
            continue;
        }
        // Both digits must exist: in "a%4" the escape starts at 1, and 1 + 2 reaches the size of
        // 3, so the text is rejected.
        if (i + 2 >= encoded.size() || !isxdigit(uchar(encoded[i + 1])) || !isxdigit(uchar(encoded[i + 2])))
            return std::nullopt;
        // "%41" appends 0x41, the letter A; the step of 2 below and the loop's own step then pass
        // over all three characters.
        decoded.append(char(encoded.mid(i + 1, 2).toInt(nullptr, 16)));
        i += 2;
    }
    return decodeUtf8(decoded);
}

// The link a plain text stands for: a whole, well-formed address whose scheme, as written, starts with http.
std::optional<QUrl> webLinkInText(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0 || !text.left(colon).startsWith(QLatin1String("http")))
        return std::nullopt;
    return url;
}
} // namespace

// Fills m_items and m_urls in step, one entry each per item that has data, so one index serves
// both. An item without data is left out of both, and later indexes can therefore be lower than
// the item's position on the pasteboard.
UniversalPasteboard::UniversalPasteboard(Pasteboard &pasteboard, const std::optional<QStringList> &typeFilter)
    : m_types(pasteboard.types())
{
    for (const PasteboardItem &item : pasteboard.pasteboardItems()) {
        QList<PasteItemDataStruct> pairs;
        // With a filter the pairs follow the filter's order and isPasteboardTypeKept is not asked.
        // Without one they keep the item's own order, which matters later, as the first type
        // steers how an item is treated.
        if (typeFilter) {
            for (const QString &type : *typeFilter) {
                if (std::optional<QByteArray> data = item.data(type))
                    pairs.append({type, *data});
            }
        } else {
            const QStringList itemTypes = item.types();
            for (const QString &type : itemTypes) {
                if (!isPasteboardTypeKept(type, itemTypes))
                    continue;
                if (std::optional<QByteArray> data = item.data(type))
                    pairs.append({type, *data});
            }
        }
        if (pairs.isEmpty())
            continue;
        m_items.append(pairs);
        std::optional<QUrl> link;
        // Asked of the pasteboard item directly, so the link is found even when the filter left
        // its type out of the pairs. An address that is malformed or empty leaves an empty
        // optional, which keeps the lists aligned.
        if (std::optional<QByteArray> urlBytes = item.data(CommonPasteboardType::url)) {
            const QUrl url(QString::fromUtf8(*urlBytes), QUrl::StrictMode);
            if (url.isValid() && !url.isEmpty())
                link = url;
        }
        m_urls.append(link);
    }
}

// Takes the lists as they are, without filtering. Items and urls must have the same length,
// because fillLinkInfo looks up m_urls with an index into m_items.
UniversalPasteboard::UniversalPasteboard(QStringList types, QList<QList<PasteItemDataStruct>> items,
                                         QList<std::optional<QUrl>> urls)
    : m_types(std::move(types)), m_items(std::move(items)), m_urls(std::move(urls))
{}

// Decides by the type's name and the other types beside it, never by its data, so unwanted types
// are dropped before their bytes are requested.
bool UniversalPasteboard::isPasteboardTypeKept(const QString &type, const QStringList &itemTypes)
{
    if (type.startsWith(QLatin1String("CorePasteboardFlavorType")))
        return false;
    if ((type == QLatin1String("Apple URL pasteboard type") || type == QLatin1String("com.apple.finder.noderef")) &&
        itemTypes.contains(CommonPasteboardType::fileURL))
        return false;
    if (type == QLatin1String("com.apple.traditional-mac-plain-text"))
        return false;
    // An old name goes only when its modern form is offered as well: "NSStringPboardType" is
    // dropped next to "public.utf8-plain-text", but kept when alone, since it is then the one form
    // of that content.
    if (const auto legacy = legacyTypes().constFind(type); legacy != legacyTypes().constEnd())
        return !itemTypes.contains(*legacy);
    return true;
}

// Types in stored order; callers take the first and last as meaningful. The index must be valid,
// as at() does not accept one out of range.
QStringList UniversalPasteboard::types(int index) const
{
    QStringList result;
    for (const PasteItemDataStruct &pair : m_items.at(index))
        result.append(pair.type);
    return result;
}

// The pointer leads into m_items: it is not the caller's to delete and must not outlive this
// object. If a type occurs twice, the first entry wins.
const PasteItemDataStruct *UniversalPasteboard::entry(int index, const QString &type) const
{
    for (const PasteItemDataStruct &pair : m_items.at(index)) {
        if (pair.type == type)
            return &pair;
    }
    return nullptr;
}

std::optional<Utf8Text> UniversalPasteboard::utf8Text(int index, const QString &type) const
{
    const PasteItemDataStruct *pair = entry(index, type);
    if (!pair)
        return std::nullopt;
    return Utf8Text::fromUtf8(pair->data);
}

// A missing type and bytes that are not valid UTF-8 both give none, so callers cannot tell the two
// apart.
std::optional<QString> UniversalPasteboard::string(int index, const QString &type) const
{
    const PasteItemDataStruct *pair = entry(index, type);
    if (!pair)
        return std::nullopt;
    return decodeUtf8(pair->data);
}

// The order of the candidates decides, not that of the item, and an entry without bytes counts
// too. firstPublicType differs on both points.
QString UniversalPasteboard::firstType(int index, const QStringList &candidates) const
{
    const QStringList itemTypes = types(index);
    for (const QString &candidate : candidates) {
        if (itemTypes.contains(candidate))
            return candidate;
    }
    return {};
}

// Sorts the outcome into new records and the IDs of refreshed ones; an item that yields no record
// appears in neither.
UniversalPasteboard::CreatedItems UniversalPasteboard::createPasteItems(Application *application,
                                                                        ManagedObjectContext *context) const
{
    logger().debug("Create paste items, pasteboard items count: %1", count());
    CreatedItems result;

    int n = count();
    // Two programs put one piece of content on the pasteboard as two items; the second is a copy of the first.
    if (n == 2 && application) {
        const QString bundleID = application->bundleID();
        const QString first = types(0).value(0);
        const QString second = types(1).value(0);
        if ((bundleID == QLatin1String("com.microsoft.edgemac") && first == CommonPasteboardType::string &&
             second == CommonPasteboardType::html) ||
            (bundleID == QLatin1String("ru.keepcoder.Telegram") && first == CommonPasteboardType::fileURL &&
             second == CommonPasteboardType::tiff))
            n = 1;
    }

    for (int i = 0; i < n; ++i) {
        const auto [item, created] = createOrUpdatePasteItem(i, application, context);
        logger().debug("Create paste item with pasteboard item: %1 result: %2, created: %3", i, item != nullptr,
                       created ? "Yes" : "No");
        if (!item)
            continue;
        // Applies to refreshed records as well as new ones and replaces whatever text the record
        // had.
        if (types(i).value(0) == CommonPasteboardType::fileURL) {
            // A copied file is listed by its name.
            std::optional<QString> name;
            if (const std::optional<QString> fileURL = string(i, CommonPasteboardType::fileURL))
                name = removingPercentEncoding(lastPathComponent(*fileURL));
            item->setText(name.value_or(QString()));
        }
        if (created)
            result.newItems.append(item);
        else
            result.updatedItemIDs.append(item->objectID());
    }
    return result;
}

// The checksum is the record's identity. It is taken over the pasteboard's bytes, except for one
// application whose RTF is first read and rewritten, so that repeated copies of the same text find
// the same record.
std::pair<PasteItem *, bool> UniversalPasteboard::createOrUpdatePasteItem(int index, Application *application,
                                                                          ManagedObjectContext *context) const
{
    const bool fromWord = application && application->bundleID() == QLatin1String("com.microsoft.Word");
    const std::optional<QString> checksum = fromWord ? pasteboardItemRTFChecksum(index) : pasteboardItemChecksum(index);
    if (!checksum)
        return {nullptr, false};

    QString appName = application ? application->name() : QString();
    if (appName.isEmpty())
        appName = QStringLiteral("App No Name");
    logger().debug("Create pasteboardItem for with app %1 and checksum: %2", appName, *checksum);

    // The stored content stays untouched, since an equal checksum stands for equal content; only
    // source, count, time and the removed mark change.
    if (PasteItem *existing = PasteItem::fetchPasteItem(*checksum, context)) {
        logger().debug("PasteItem with checksum %1 is already exists, just update it", *checksum);
        existing->setApp(application);
        existing->setCopyCount(existing->copyCount() + 1);
        existing->setTimestamp(Clock::current().now());
        existing->setRemovedFromAll(false);
        existing->markModified();
        return {existing, false};
    }

    logger().debug("Create new PasteItem with checksum %1", *checksum);
    PasteItem *item = fillBasicInfo(application, index, *checksum, context);
    if (PasteStats *stats = PasteStats::findPasteStats(context)) {
        stats->setTotalItemCount(stats->totalItemCount() + 1);
        stats->markModified();
    }
    return {item, true};
}

// Nothing is created until a public type with bytes is found. The checksum may have come from a
// private type, so an item can get this far and still be turned down.
PasteItem *UniversalPasteboard::fillBasicInfo(Application *application, int index, const QString &checksum,
                                              ManagedObjectContext *context) const
{
    const QString firstPublic = firstPublicType(index);
    if (firstPublic.isEmpty()) {
        logger().debug("Create paste item return nil, no data for the first public data");
        return nullptr;
    }

    QString baseType;
    // The order of BaseUniformTypes decides when several match. Without a match baseType stays
    // empty, and one of the steps further down fills it in.
    for (const QString &candidate : CommonPasteboardType::BaseUniformTypes) {
        if (CommonPasteboardType::isTypeConformsTo(firstPublic, candidate)) {
            baseType = candidate;
            logger().debug("The first type is %1, the root uniform type is: %2", firstPublic, baseType);
            break;
        }
    }

    auto *item = new PasteItem(context);
    if (application)
        item->setAppBundleID(application->bundleID());
    item->setTimestamp(Clock::current().now());
    item->setApp(application);
    item->setBaseUniformType(baseType);
    item->setChecksum(checksum);
    // The text is kept as the bytes it came in; a long one is decoded below only when it may be a link.
    const std::optional<Utf8Text> plain = utf8Text(index, CommonPasteboardType::string);
    // The text must be set before the steps by kind: fillFileInfo puts in the file's name only
    // where the text is null, and the HTML and RTF steps supply their own text only where it is
    // empty.
    if (plain)
        item->setText(*plain);
    else
        item->setText(QString());
    item->markModified();

    // Stays null for a text that is not decoded, which turns off the link and colour checks below.
    // The bound is 1 << 20 = 1,048,576 bytes; one byte more and the text is decoded only if it
    // starts with "http".
    QString text;
    if (plain && (plain->bytes().size() <= textsReadWhole || plain->bytes().startsWith("http")))
        text = item->text();
    if (!plain)
        logger().debug("Create paste item basic info, text is: %1", "No text");
    else
        logger().debug("Create paste item basic info, text is: %1", Logger::Private(plain->left(100)));

    // The first public type decides if it is supported; otherwise the first supported type the
    // item has, in the order of SupportedTypes. With neither, primaryType is empty and no step by
    // kind runs.
    QString primaryType = CommonPasteboardType::SupportedTypes.contains(firstPublic)
                              ? firstPublic
                              : firstType(index, CommonPasteboardType::SupportedTypes);
    if (firstPublic == QLatin1String("public.mathml") && primaryType == QLatin1String("public.rtf"))
        primaryType = CommonPasteboardType::string;
    // Here a placeholder text stands before the picture's file. All the conditions are needed, so
    // that the same words without a file address at the end stay a plain text.
    if (application && application->bundleID() == QLatin1String("com.tencent.qq") &&
        firstPublic == CommonPasteboardType::string && text == QStringLiteral("[图片]") &&
        types(index).value(types(index).size() - 1) == CommonPasteboardType::fileURL)
        primaryType = CommonPasteboardType::fileURL;

    std::optional<QUrl> imageFile;
    if (primaryType == QLatin1String("public.url")) {
        fillLinkInfo(item, index);
        item->setBaseUniformType(CommonPasteboardType::url);
    } else if (primaryType == QLatin1String("public.file-url")) {
        fillFileInfo(item, index);
        item->setBaseUniformType(CommonPasteboardType::fileURL);
        // Set only when a thumbnail was made from a local file's bytes, so toLocalFile() below has
        // a path to give and other kinds of files never have their content stored.
        imageFile = fillFileThumbnail(item, index);
    } else if (primaryType == QLatin1String("public.html")) {
        fillHTMLInfo(item, index);
        item->setBaseUniformType(CommonPasteboardType::text);
    } else if (primaryType == QLatin1String("public.rtf")) {
        fillRTFInfo(item, index);
        item->setBaseUniformType(CommonPasteboardType::text);
    } else if (primaryType == CommonPasteboardType::png || primaryType == CommonPasteboardType::jpeg ||
               primaryType == CommonPasteboardType::tiff) {
        fillImageInfo(item, primaryType, index);
        item->setBaseUniformType(CommonPasteboardType::image);
    } else if (primaryType == QLatin1String("public.utf8-plain-text")) {
        if (!text.isNull()) {
            if (webLinkInText(text)) {
                item->setUrlData(text.toUtf8());
                item->setBaseUniformType(QStringLiteral("public.url"));
            }
        }
    } else if (!primaryType.isEmpty() && primaryType == CommonPasteboardType::pdf) {
        fillPDFInfo(item, primaryType, index);
    }

    // Runs after the steps by kind, so a colour replaces the secondary type they chose, while a
    // base type already set is kept. If the pattern captures FF8000, the stored number is
    // 16744448.
    if (!text.isNull() && sharedDefaults().boolForKey(SettingsKey::enableHexColorAutomaticRecognition)) {
        const QRegularExpressionMatch match = AnyPasteboard::hexColorPattern().match(text);
        if (match.hasMatch()) {
            item->setColorHex(qint32(match.captured(1).toInt(nullptr, 16)));
            if (item->baseUniformType().isEmpty())
                item->setBaseUniformType(CommonPasteboardType::text);
            item->setSecondaryUniformType(CommonPasteboardType::color);
        }
    }

    if (item->baseUniformType().isEmpty())
        item->setBaseUniformType(firstPublic);

    // A copy, so that adding the file's image leaves the snapshot unchanged. The checksum was
    // computed earlier and does not cover that image.
    QList<PasteItemDataStruct> pairs = m_items.at(index);
    if (imageFile) {
        // Read within the same bound as for its thumbnail: the file may have changed since.
        if (std::optional<QByteArray> bytes = Thumbnail::readFile(imageFile->toLocalFile())) {
            const PasteItemDataStruct image{CommonPasteboardType::image, *bytes};
            const auto icon = std::find_if(pairs.begin(), pairs.end(), [](const PasteItemDataStruct &pair) {
                return pair.type == CommonPasteboardType::appleIcon;
            });
            // The image takes over the place of the file's icon where there is one, and otherwise
            // goes last. If the second read fails, the pairs are stored as they came.
            if (icon != pairs.end())
                *icon = image;
            else
                pairs.append(image);
        }
    }
    auto *itemData = new PasteItemData(context);
    itemData->savePasteboardData(pairs);
    item->setItemData(itemData);
    return item;
}
