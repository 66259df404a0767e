// Content of a new item by its kind: the link of a link, the bookmark, name and thumbnail of a file, the rich
// text of HTML and RTF, the thumbnail of an image or PDF. Called by item creation for the item's primary type;
// each step only sets fields of the new record, and whatever cannot be read leaves its field unset.
#include "App/Core/UniversalPasteboard.h"

#include "App/Core/FileBookmark.h"
#include "App/Core/Thumbnail.h"
#include "TavrelinKit/AttributedString+Html.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/RtfReader.h"
#include "TavrelinKit/RtfWriter.h"
#include "UtilityKit/ImageUtilities.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// A file entry holds one address as encoded text.
std::optional<QUrl> urlOfFileEntry(const PasteItemDataStruct *entry)
{
    if (!entry)
        return std::nullopt;
    const QUrl url = QUrl::fromEncoded(entry->data.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

// The file's name, trailing slashes ignored, escapes decoded ("file:///a/My%20Pic.png" gives "My Pic.png").
QString lastPathComponent(const QUrl &url)
{
    QString path = url.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path == QLatin1String("/"))
        return path;
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Quoted font names are taken out of SVG text before it is drawn: a font the system does not have can leave a
// drawing's text unrendered.
const QRegularExpression &fontFamilyAttribute()
{
    static const QRegularExpression pattern(QStringLiteral("font-family=\".*?\""));
    return pattern;
}

// The rich text as the store keeps it; an RTF too large to write leaves the item without rich text.
void updateRtfFromAttributedString(PasteItem *item, const AttributedString &text)
{
    const QByteArray rtf = RtfWriter::write(text);
    item->setRtfData(rtf.isEmpty() ? QByteArray() : rtf);
}

// Rich text copied without a plain-text form would show as an empty card, be found by no search and paste
// nothing as plain text: its own text stands in.
void takeTextOfRichText(PasteItem *item, const AttributedString &text)
{
    if (!item->isTextEmpty())
        return;
    QString plain = text.plainText();
    while (plain.endsWith(QLatin1Char('\n')))
        plain.chop(1);
    item->setText(plain);
}

QByteArray encoded(const std::optional<QByteArray> &data)
{
    return data.value_or(QByteArray());
}

} // namespace

void UniversalPasteboard::fillLinkInfo(PasteItem *item, int index) const
{
    const std::optional<QUrl> &url = m_urls.at(index);
    if (!url)
        return;
    item->saveURL(*url);
    // The page's name itself is not kept: the link's title is fetched from the page later.
    if (string(index, CommonPasteboardType::urlName))
        item->setSecondaryUniformType(CommonPasteboardType::text);
}

void UniversalPasteboard::fillFileInfo(PasteItem *item, int index) const
{
    const std::optional<QUrl> url = urlOfFileEntry(entry(index, CommonPasteboardType::fileURL));
    if (!url)
        return;
    const std::optional<FileBookmark> bookmark = FileBookmark::create(*url);
    item->setFileUrlData(bookmark ? bookmark->data() : QByteArray());
    if (item->text().isNull())
        item->setText(lastPathComponent(*url));
}

std::optional<QUrl> UniversalPasteboard::fillFileThumbnail(PasteItem *item, int index) const
{
    const std::optional<QUrl> url = urlOfFileEntry(entry(index, CommonPasteboardType::fileURL));
    if (!url)
        return std::nullopt;
    const QString type = CommonPasteboardType::getTypeOnPathExtension(QFileInfo(lastPathComponent(*url)).suffix());
    if (type.isEmpty())
        return std::nullopt;
    // Only files of this machine are read, each at most up to the thumbnail input bound.
    const std::optional<QByteArray> bytes =
        url->isLocalFile() ? Thumbnail::readFile(url->toLocalFile()) : std::optional<QByteArray>();

    if (type == CommonPasteboardType::svg && bytes) {
        if (std::optional<QString> text = strictUtf8(*bytes)) {
            text->remove(fontFamilyAttribute());
            if (const std::optional<QImage> image = Thumbnail::fromSVGData(text->toUtf8())) {
                item->setThumbnailImage(encoded(pngData(*image)));
                item->setSecondaryUniformType(CommonPasteboardType::image);
                return url;
            }
        }
    }
    if (CommonPasteboardType::isTypeConformsTo(type, CommonPasteboardType::image) && bytes) {
        if (const std::optional<QImage> image = Thumbnail::fromImageData(*bytes)) {
            item->setThumbnailImage(encoded(pngData(*image)));
            item->setSecondaryUniformType(CommonPasteboardType::image);
            return url;
        }
    }
    item->setSecondaryUniformType(type);
    return std::nullopt;
}

void UniversalPasteboard::fillHTMLInfo(PasteItem *item, int index) const
{
    const PasteItemDataStruct *html = entry(index, CommonPasteboardType::html);
    if (!html)
        return;
    const std::optional<AttributedString> text = attributedStringFromHtml(html->data);
    if (text && !text->isEmpty()) {
        updateRtfFromAttributedString(item, *text);
        takeTextOfRichText(item, *text);
    }
}

void UniversalPasteboard::fillRTFInfo(PasteItem *item, int index) const
{
    const PasteItemDataStruct *rtf = entry(index, CommonPasteboardType::rtf);
    if (!rtf)
        return;
    const std::optional<AttributedString> text = RtfReader::read(rtf->data);
    if (text && !text->isEmpty()) {
        updateRtfFromAttributedString(item, *text);
        takeTextOfRichText(item, *text);
    }
}

void UniversalPasteboard::fillImageInfo(PasteItem *item, const QString &type, int index) const
{
    const PasteItemDataStruct *pair = entry(index, type);
    if (!pair)
        return;
    const std::optional<QImage> image = Thumbnail::fromImageData(pair->data);
    if (!image)
        return;
    item->setSecondaryUniformType(type);
    item->setThumbnailImage(encoded(type == CommonPasteboardType::jpeg ? jpegData(*image) : pngData(*image)));
}

void UniversalPasteboard::fillPDFInfo(PasteItem *item, const QString &type, int index) const
{
    const PasteItemDataStruct *pdf = entry(index, type);
    if (!pdf)
        return;
    if (const std::optional<QImage> page = Thumbnail::fromPDFData(pdf->data))
        item->setThumbnailImage(encoded(jpegData(*page)));
}
