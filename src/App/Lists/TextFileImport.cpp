/*
 * Turns a text file into stored items of one list within a single background task. importFile runs
 * the steps in order: readLines decodes the file and cuts it up through splitLines, then
 * addTextLines wraps the lines in a snapshot, has items created from it and saves. Reading and
 * storing each report trouble through an optional Failure, and after a failed read the store is
 * not touched. The outcome is logged on the task, then handed to the main queue.
 */
#include "App/Lists/TextFileImport.h"

#include "Platform/Dispatch.h"
#include "Platform/Logger.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/StoreError.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("PasteListView"));
    return log;
}
} // namespace

TextFileImport::Lines TextFileImport::readLines(const QString &path)
{
    Lines result;
    const QFileInfo info(path);
    if (!info.isFile()) {
        result.failure = Failure::unreadable;
        return result;
    }
    // Exactly 16 MiB still passes. Looking at the size first spares opening and reading a file
    // known to be too large.
    if (info.size() > maximumFileSize) {
        result.failure = Failure::tooLarge;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.failure = Failure::unreadable;
        result.detail = file.errorString();
        return result;
    }
    // The file may have grown since it was looked at; one byte more than allowed tells.
    const QByteArray bytes = file.read(maximumFileSize + 1);
    // A failed read hands back fewer bytes or none; unchecked, it would pass for a shorter file or
    // one without lines.
    if (file.error() != QFileDevice::NoError) {
        result.failure = Failure::unreadable;
        result.detail = file.errorString();
        return result;
    }
    if (bytes.size() > maximumFileSize) {
        result.failure = Failure::tooLarge;
        return result;
    }
    // Stateless: a sequence cut off at the end of the file is an error too. A leading byte-order mark is dropped.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        result.failure = Failure::notUTF8;
        return result;
    }
    result.lines = splitLines(text);
    // Reached by an empty file and by one made of line breaks only; a line of spaces counts as a
    // line.
    if (result.lines.isEmpty())
        result.failure = Failure::noLines;
    return result;
}

QStringList TextFileImport::splitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype length = text.size();
    // i runs up to length itself, so a last line without a line break is added too. For
    // "a\r\n\nb", "a" is added at 1, the line feed at 2 is skipped, 3 adds nothing because start
    // is 3 as well, and the end at 5 adds "b".
    for (qsizetype i = 0; i <= length; ++i) {
        const bool end = i == length;
        if (!end && text[i] != u'\n' && text[i] != u'\r')
            continue;
        if (i > start)
            lines.append(text.mid(start, i - start).toString());
        if (!end && text[i] == u'\r' && i + 1 < length && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    return lines;
}

UniversalPasteboard TextFileImport::snapshot(const QStringList &lines)
{
    QList<QList<PasteItemDataStruct>> items;
    QList<std::optional<QUrl>> urls;
    items.reserve(lines.size());
    urls.reserve(lines.size());
    for (const QString &line : lines) {
        items.append({PasteItemDataStruct{CommonPasteboardType::string, line.toUtf8()}});
        urls.append(std::nullopt);
    }
    return UniversalPasteboard({CommonPasteboardType::string}, std::move(items), std::move(urls));
}

TextFileImport::Result TextFileImport::addTextLines(const QStringList &lines, const ObjectID &listID,
                                                    const QString &bundleID, ManagedObjectContext *context)
{
    Result result;
    try {
        // The list may have been deleted before this task got to run, so it is looked up again by
        // its id.
        auto *list = context->existingObject<PasteList>(listID);
        if (!list || list->isDeleted()) {
            result.failure = Failure::listGone;
            return result;
        }
        Application *application = bundleID.isEmpty() ? nullptr : Application::findApplication(bundleID, context);
        const UniversalPasteboard::CreatedItems created = snapshot(lines).createPasteItems(application, context);
        for (PasteItem *item : created.newItems)
            list->addToItems(item);
        context->save();
        // Counted after the save, so a result with a failure reports zero for both.
        result.addedCount = int(created.newItems.size());
        result.refreshedCount = int(created.updatedItemIDs.size());
    } catch (const StoreError &error) {
        // Drops the items created and added to the list so far, so that a later save on this
        // context cannot store them.
        context->rollback();
        result.failure = Failure::saveFailed;
        result.detail = error.message();
    }
    return result;
}

void TextFileImport::importFile(PersistenceController &store, const QString &path, const ObjectID &listID,
                                const QString &bundleID, QObject *receiver,
                                std::function<void(const Result &)> completion)
{
    QPointer<QObject> guard(receiver);
    // Captured by value, as the task may run after this function has returned. The completion is
    // tested together with guard at the end, so a null receiver means it never runs.
    store.performBackgroundTask([path, listID, bundleID, guard, completion](ManagedObjectContext *context) {
        Result result;
        const Lines read = readLines(path);
        if (read.failure) {
            result.failure = read.failure;
            result.detail = read.detail;
        } else {
            result = addTextLines(read.lines, listID, bundleID, context);
        }
        if (result.failure)
            logger().error("Importing a text file failed (%1): %2", int(*result.failure), result.detail);
        else
            logger().info("Imported %1 new and %2 stored lines into a list", result.addedCount, result.refreshedCount);
        MainQueue::async([guard, completion, result] {
            if (guard && completion)
                completion(result);
        });
    });
}
