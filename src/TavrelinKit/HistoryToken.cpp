/*
 * Turns a token into a fixed binary layout and back, and keeps that layout in a file. toData and
 * fromData must agree on field order, widths and stream version; the file functions only add I/O
 * and its errors. Reading checks every field before a token is made, so damaged data ends in an
 * exception.
 */
#include "TavrelinKit/HistoryToken.h"

#include "TavrelinKit/StoreError.h"

#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QSaveFile>

namespace {
// "TKHT", then a format version.
constexpr quint32 tokenMagic = 0x544b4854;
// Raising this makes fromData reject tokens written before.
constexpr quint16 tokenFormat = 1;
} // namespace

HistoryToken::HistoryToken(const QUuid &storeIdentifier, qint64 transactionNumber)
    : m_storeIdentifier(storeIdentifier), m_transactionNumber(transactionNumber)
{}

QByteArray HistoryToken::toData() const
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    // Pinned on both sides, so a newer Qt does not change the encoding.
    stream.setVersion(QDataStream::Qt_6_4);
    // The result is 34 bytes: 4 for the magic, 2 for the format, 4 for the array's length, 16 for
    // the identifier and 8 for the number.
    stream << tokenMagic << tokenFormat << m_storeIdentifier.toRfc4122() << qint64(m_transactionNumber);
    return data;
}

HistoryToken HistoryToken::fromData(const QByteArray &data)
{
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint16 format = 0;
    QByteArray identifier;
    qint64 number = 0;
    stream >> magic >> format >> identifier >> number;
    const QUuid uuid = QUuid::fromRfc4122(identifier);
    // Short data fails the status test and surplus bytes fail atEnd. A default token can be
    // written but not read back, as its identifier is null and its number 0.
    if (stream.status() != QDataStream::Ok || !stream.atEnd() || magic != tokenMagic || format != tokenFormat ||
        identifier.size() != 16 || uuid.isNull() || number <= 0)
        throw StoreError(StoreError::InvalidHistoryToken, QStringLiteral("The data is not a history token."));
    return HistoryToken(uuid, number);
}

void HistoryToken::writeToFile(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw StoreError(StoreError::FileFailed,
                         QStringLiteral("The token file could not be opened: %1").arg(file.errorString()));
    file.write(toData());
    // Only commit puts the new file in place, and it also fails if the write before it did; until
    // then the old token stays.
    if (!file.commit())
        throw StoreError(StoreError::FileFailed,
                         QStringLiteral("The token file could not be written: %1").arg(file.errorString()));
}

std::optional<HistoryToken> HistoryToken::readFromFile(const QString &path)
{
    QFile file(path);
    // Absence is a normal answer, whereas an empty file reaches fromData and throws.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError(StoreError::FileFailed,
                         QStringLiteral("The token file could not be read: %1").arg(file.errorString()));
    return fromData(file.readAll());
}

QString HistoryToken::toString() const
{
    return QStringLiteral("HistoryToken(%1, %2)")
        .arg(m_storeIdentifier.toString(QUuid::WithoutBraces))
        .arg(m_transactionNumber);
}
