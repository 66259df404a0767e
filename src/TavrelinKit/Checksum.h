// The identity of captured content: SHA-1 of its bytes as 40 lowercase hexadecimal digits.
#pragma once

#include <QByteArray>
#include <QString>

class Checksum
{
public:
    static QString getSHA1Hash(const QByteArray &data);
};
