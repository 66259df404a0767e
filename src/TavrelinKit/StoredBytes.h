// The form the store keeps a compressed binary attribute's bytes in: deflated behind a short header where that
// makes them smaller, as they are otherwise. Readers of the store's values only ever see the bytes as they were
// given. Internal to TavrelinKit (the seed tool and the benchmarks use its SQL functions).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

struct sqlite3;

class StoredBytes
{
public:
    // The stored form of `bytes`: deflated when that saves space, else the bytes themselves (behind a header that
    // says so only when they begin the way a stored form does, so every stored value reads back unchanged).
    static QByteArray pack(const QByteArray &bytes);
    // The bytes a stored form holds. A stored form that does not inflate to its recorded length (a damaged value)
    // reads as no bytes.
    static QByteArray unpack(const QByteArray &stored);
    // The length of the bytes a stored form holds, told from its header alone.
    static qint64 unpackedLength(QByteArrayView stored);
    // Whether `stored` begins with the header of a packed value.
    static bool isPacked(QByteArrayView stored);

    // Reads `count` bytes of the stored form from `offset` into `into`; false when they cannot be read.
    using Reader = std::function<bool(char *into, qint64 count, qint64 offset)>;
    // The first `length` bytes (or all, when fewer) of the bytes a stored form of `storedSize` bytes holds, read
    // through `read` a piece at a time: only as much of the stored form as those bytes need. Throws nothing; a
    // failed read gives what was read up to it and sets `failed`.
    static QByteArray prefix(qint64 storedSize, qint64 length, const Reader &read, bool *failed = nullptr);

    // A text of an even number of lower-case hexadecimal digits as the bytes they spell; any other text as it is.
    // Back: bytes as their digits, a text as it is.
    static QVariant digestToStorage(const QString &text);
    static QString digestFromStorage(const QVariant &stored);

    // SQL functions over stored forms: tavrelin_pack(x), tavrelin_unpack(x) and tavrelin_unpacked_length(x) (NULL
    // for NULL, other values than bytes as they are), and tavrelin_digest_bytes(x) (digestToStorage of a text).
    static void registerFunctions(sqlite3 *db);
};
