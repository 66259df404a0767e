#include "TavrelinKit/Utf8Text.h"

#include <QStringDecoder>
#include <algorithm>

namespace {
// A QVariant holding the text reads as its QString wherever a string is asked of it.
void registerConversion()
{
    static const bool registered = QMetaType::registerConverter<Utf8Text, QString>(&Utf8Text::toString);
    Q_UNUSED(registered);
}

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}
} // namespace

Utf8Text::Utf8Text()
{
    registerConversion();
}

Utf8Text::Utf8Text(const QByteArray &bytes) : m_bytes(bytes)
{
    registerConversion();
}

std::optional<Utf8Text> Utf8Text::fromUtf8(const QByteArray &bytes)
{
    if (!bytes.isValidUtf8())
        return std::nullopt;
    // Decoding drops a byte order mark at the start; the bytes kept are those of the decoded text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Utf8Text(bytes.mid(3));
    return Utf8Text(bytes);
}

QString Utf8Text::decoded(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(utf8);
}

QString Utf8Text::toString() const
{
    return decoded(m_bytes);
}

QString Utf8Text::left(qsizetype codePoints) const
{
    // A code point takes at most four bytes; the cut is moved back to the start of one.
    qsizetype end = std::min<qsizetype>(m_bytes.size(), std::max<qsizetype>(0, codePoints) * 4);
    while (end < m_bytes.size() && end > 0 && isContinuationByte(m_bytes.at(end)))
        --end;
    QString text = decoded(QByteArrayView(m_bytes).first(end));
    qsizetype index = 0;
    for (qsizetype seen = 0; index < text.size() && seen < codePoints; ++seen)
        index += text.at(index).isHighSurrogate() && index + 1 < text.size() ? 2 : 1;
    text.truncate(index);
    return text;
}
