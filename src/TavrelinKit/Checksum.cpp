/*
 * Hashes the bytes in one call; empty input has a digest too.
 */
#include "TavrelinKit/Checksum.h"

#include <QCryptographicHash>

QString Checksum::getSHA1Hash(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}
