// Whether a stored text longer than its folded copy holds a folded needle past that copy. The text is read from
// the store a piece at a time and each piece is folded on its own; what a scan learnt is kept per text, so a
// needle typed a letter at a time goes on where the scan for its shorter form stopped (or was interrupted)
// instead of reading the text again from its start. Internal to TavrelinKit.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class LongTextSearch
{
public:
    // One stored text as it is now: a change of the row's version or of its length is another text.
    struct TextKey
    {
        QByteArray file;
        QByteArray table;
        QByteArray column;
        qint64 row = 0;
        qint64 version = 0;
        qint64 bytes = 0;
        bool operator==(const TextKey &other) const = default;
    };
    // Reads `length` bytes of the text from `offset` into `into`; false when the store could not.
    using Reader = std::function<bool(qint64 offset, char *into, qint64 length)>;
    enum class Answer
    {
        Found,
        Absent,
        // The scan was interrupted, or not allowed and nothing known answers it.
        Unknown,
        // The store could not be read.
        Failed,
    };

    // Whether the fully folded text, from its folded copy's end (less a needle's reach) on, holds the folded
    // needle. `interrupted` is asked between pieces; without `mayScan` only what earlier scans learnt answers.
    static Answer contains(const TextKey &key, const Reader &read, const QString &foldedNeedle,
                           const std::function<bool()> &interrupted, bool mayScan);
    // Forgets every text (tests start from nothing).
    static void forgetAll();
    // The bytes one piece holds; tests make it small.
    static void setPieceBytes(qint64 bytes);
};
