// The identity of captured content: which of an item's types counts, and the SHA-1 of its bytes.
#include "App/Core/UniversalPasteboard.h"

#include "App/Core/AnyPasteboard.h"
#include "Platform/Logger.h"
#include "TavrelinKit/Checksum.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/RtfReader.h"
#include "TavrelinKit/RtfWriter.h"

namespace {
const Logger &logger()
{
    return AnyPasteboard::logger();
}

bool hasBytes(const PasteItemDataStruct *pair)
{
    return pair && !pair->data.isEmpty();
}

// A type the type system knows: one of the public domain, or one declared by the type table (it has a
// clipboard form of its own, or it is one of the named constants). Identifiers made up for clipboard targets
// the table does not know, and the private marker names of clipboard tools, are not declared.
bool isPublicOrDeclaredType(const QString &type)
{
    if (type.startsWith(QLatin1String("public.")))
        return true;
    if (type.isEmpty() || type.startsWith(QLatin1String("dyn.")) || type.startsWith(QLatin1String("org.nspasteboard.")))
        return false;
    static const QStringList named = {CommonPasteboardType::gif, CommonPasteboardType::appleIcon,
                                      CommonPasteboardType::rtfd, CommonPasteboardType::pdf,
                                      CommonPasteboardType::color};
    return named.contains(type) || CommonPasteboardType::mimeTypesForUTI(type) != QStringList{type};
}
} // namespace

QStringList UniversalPasteboard::publicTypes(int index) const
{
    QStringList result;
    for (const QString &type : types(index)) {
        if (isPublicOrDeclaredType(type))
            result.append(type);
    }
    return result;
}

QString UniversalPasteboard::firstPublicType(int index) const
{
    for (const QString &type : publicTypes(index)) {
        if (hasBytes(entry(index, type)))
            return type;
    }
    return {};
}

std::optional<QString> UniversalPasteboard::pasteboardItemChecksum(int index) const
{
    for (const QStringList &pass : {publicTypes(index), types(index)}) {
        for (const QString &type : pass) {
            const PasteItemDataStruct *pair = entry(index, type);
            if (hasBytes(pair)) {
                logger().debug("Create SHA1 checksum for public type %1, data size: %2", type, pair->data.size());
                return Checksum::getSHA1Hash(pair->data);
            }
            logger().debug("No data for public type %1", type);
        }
    }
    return std::nullopt;
}

std::optional<QString> UniversalPasteboard::pasteboardItemRTFChecksum(int index) const
{
    for (const QString &type : publicTypes(index)) {
        const PasteItemDataStruct *pair = entry(index, type);
        if (!hasBytes(pair))
            continue;
        logger().debug("Create SHA1 checksum for public type %1, data size: %2", type, pair->data.size());
        if (type == CommonPasteboardType::rtf) {
            // The same text copied twice comes with different RTF (time stamps, revision ids); what it reads
            // as, written out again, is the same.
            if (const std::optional<AttributedString> text = RtfReader::read(pair->data)) {
                const QByteArray rewritten = RtfWriter::write(*text);
                if (!rewritten.isEmpty())
                    return Checksum::getSHA1Hash(rewritten);
                logger().error("Get data from attributedString error: %1", "the text could not be written as RTF");
                continue;
            }
        }
        return Checksum::getSHA1Hash(pair->data);
    }
    for (const QString &type : types(index)) {
        const PasteItemDataStruct *pair = entry(index, type);
        if (hasBytes(pair)) {
            logger().debug("Create SHA1 checksum for public type %1, data size: %2", type, pair->data.size());
            return Checksum::getSHA1Hash(pair->data);
        }
    }
    return std::nullopt;
}
