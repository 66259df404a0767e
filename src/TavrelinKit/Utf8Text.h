// A text held as its UTF-8 bytes and decoded only when it is read as a QString. A large copied text travels to
// the store in this form, so its bytes are never held a second time as UTF-16 beside the bytes it came in.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMetaType>
#include <QString>
#include <optional>

class Utf8Text
{
public:
    Utf8Text();
    // None when the bytes are not UTF-8. The bytes are shared, not copied.
    static std::optional<Utf8Text> fromUtf8(const QByteArray &bytes);

    const QByteArray &bytes() const { return m_bytes; }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    // The whole text decoded.
    QString toString() const;
    // The text's first code points (all of them when it has fewer), decoded without the rest.
    QString left(qsizetype codePoints) const;

    bool operator==(const Utf8Text &other) const { return m_bytes == other.m_bytes; }

    // UTF-8 decoded as it stands: unlike QString::fromUtf8, a U+FEFF at the start stays, so pieces of a text
    // decode to pieces of its decoded form.
    static QString decoded(QByteArrayView utf8);

private:
    explicit Utf8Text(const QByteArray &bytes);
    QByteArray m_bytes;
};

Q_DECLARE_METATYPE(Utf8Text)
