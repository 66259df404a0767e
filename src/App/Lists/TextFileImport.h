#pragma once
// Importing a text file into a list: the file is read and decoded off the main thread (at most 16 MiB of strict
// UTF-8), each of its lines becomes a plain-text item of one snapshot made in memory, and the snapshot is stored
// by the capture's item creation on a task context. New items join the list; content already stored is refreshed
// as a copy refreshes it and keeps the list it had.
#include "App/Core/UniversalPasteboard.h"
#include "TavrelinKit/ObjectID.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>

class ManagedObjectContext;
class PersistenceController;
class QObject;

class TextFileImport
{
public:
    static constexpr qint64 maximumFileSize = 16 * 1024 * 1024;

    enum class Failure
    {
        unreadable,
        tooLarge,
        notUTF8,
        noLines,
        listGone,
        saveFailed,
    };

    struct Lines
    {
        QStringList lines;
        std::optional<Failure> failure;
        // The system's reason, where there is one.
        QString detail;
    };

    struct Result
    {
        std::optional<Failure> failure;
        // The system's or the store's reason, where there is one.
        QString detail;
        int addedCount = 0;
        int refreshedCount = 0;
    };

    // Reads and decodes the file; any thread. Only a regular file is read, so a pipe or a device cannot hold the
    // read up.
    static Lines readLines(const QString &path);
    // Lines end at a line feed, a carriage return and line feed, or a carriage return; empty lines are left out
    // and nothing is trimmed.
    static QStringList splitLines(QStringView text);
    // One plain-text item per line, in their order.
    static UniversalPasteboard snapshot(const QStringList &lines);
    // On the task context's queue: stores the lines, adds the new items to the list and saves. Whatever fails
    // leaves nothing in the store. bundleID names the stored application the items come from (none made here).
    static Result addTextLines(const QStringList &lines, const ObjectID &listID, const QString &bundleID,
                               ManagedObjectContext *context);
    // The whole import on a task context of the store; the completion runs on the main queue, unless receiver is
    // gone by then.
    static void importFile(PersistenceController &store, const QString &path, const ObjectID &listID,
                           const QString &bundleID, QObject *receiver, std::function<void(const Result &)> completion);
};
