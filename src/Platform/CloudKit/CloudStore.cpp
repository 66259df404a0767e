/*
 * Applies the cloud database's rules to requests, working through a CloudStoreTransaction that
 * does the storing, and turns records and change tokens into bytes and back. A writing request
 * checks each item, writes through the transaction as it goes and reports through Outcome whether
 * the caller should commit; until commit is set, nothing written may be kept. Readers decode
 * stored rows into records or feed pages, and a page's token or cursor is the starting point of
 * the next call. Zone state, zone life and change sequence numbers tie the two sides together:
 * writers advance or reset them, and the feed readers judge tokens by them.
 */
#include "Platform/CloudKit/CloudStore.h"

#include "Platform/Platform.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTemporaryFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CloudStoreTransaction::~CloudStoreTransaction() = default;

namespace {

// Both kinds of data open with their own mark, so a decoder refuses bytes of the other kind
// instead of misreading them.
constexpr quint32 fieldsMagic = 0x54565246; // "TVRF"
constexpr quint32 tokenMagic = 0x5456544b;  // "TVTK"
// Shared by stored fields and change tokens, and the decoders accept only this exact value.
// Raising it without also reading the old format would make every stored record unreadable and
// every token already handed out count as expired.
constexpr quint8 formatVersion = 1;

// The numeric values are written into stored records, from text as 0 to reference as 8. New kinds
// belong at the end; reordering or removing one would change the meaning of data already stored.
enum class Tag : quint8
{
    text,
    integer,
    real,
    boolean,
    date,
    bytes,
    textList,
    asset,
    reference,
};

// A field as stored: its value, with an asset's bytes in place of its file.
struct StoredField
{
    QString key;
    CKRecordValue value;
    QByteArray assetBytes; // for assets
};

// Writes the fields into the returned bytes and the asset contents into a separate block, which
// the fields point into by index. With two assets among the fields, the inline data holds the
// indexes 0 and 1 and the block holds a count of 2 followed by both contents. Keeping them apart
// lets modifyRecords hold each to its own size limit.
QByteArray encodeFields(const QList<StoredField> &fields, QByteArray *assets)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // The stream version is pinned because the byte form of types such as QDateTime can differ
    // between Qt versions; decodeFields must use the same one.
    out.setVersion(QDataStream::Qt_6_4);
    QList<QByteArray> assetList;
    out << fieldsMagic << formatVersion << quint32(fields.size());
    for (const StoredField &field : fields) {
        out << field.key;
        std::visit(
            [&](const auto &v) {
                using T = std::decay_t<decltype(v)>;
                // Each type the value can hold needs a branch here and a case in decodeFields. A
                // type without one would write its key but no tag, and everything after it would
                // be misread.
                if constexpr (std::is_same_v<T, QString>)
                    out << quint8(Tag::text) << v;
                else if constexpr (std::is_same_v<T, qint64>)
                    out << quint8(Tag::integer) << v;
                else if constexpr (std::is_same_v<T, double>)
                    out << quint8(Tag::real) << v;
                else if constexpr (std::is_same_v<T, bool>)
                    out << quint8(Tag::boolean) << v;
                else if constexpr (std::is_same_v<T, QDateTime>)
                    out << quint8(Tag::date) << v;
                else if constexpr (std::is_same_v<T, QByteArray>)
                    out << quint8(Tag::bytes) << v;
                else if constexpr (std::is_same_v<T, QStringList>)
                    out << quint8(Tag::textList) << v;
                else if constexpr (std::is_same_v<T, CKAsset>) {
                    // The index is taken before the append, so it is the position that the bytes
                    // are about to get.
                    out << quint8(Tag::asset) << quint32(assetList.size());
                    assetList.append(field.assetBytes);
                } else if constexpr (std::is_same_v<T, CKReference>)
                    out << quint8(Tag::reference) << v.recordID.recordName << v.recordID.zoneID.zoneName
                        << v.recordID.zoneID.ownerName << quint8(v.action);
            },
            field.value);
    }
    QDataStream assetOut(assets, QIODevice::WriteOnly);
    assetOut.setVersion(QDataStream::Qt_6_4);
    // Written even when there are no assets, so the block is then a bare zero count and not an
    // empty array. decodeFields accepts both.
    assetOut << quint32(assetList.size());
    for (const QByteArray &bytes : assetList)
        assetOut << bytes;
    return data;
}

// Reverses encodeFields and returns none for anything it cannot read completely, so callers never
// get part of a record. Asset fields come back with an empty CKAsset and their contents in
// assetBytes; recordFromStored makes files of them.
std::optional<QList<StoredField>> decodeFields(const QByteArray &data, const QByteArray &assets)
{
    QList<QByteArray> assetList;
    if (!assets.isEmpty()) {
        QDataStream assetIn(assets);
        assetIn.setVersion(QDataStream::Qt_6_4);
        quint32 count = 0;
        assetIn >> count;
        // The count comes from the data, so the status is tested on each round: a count larger
        // than the data ends the loop at the first short read instead of running on.
        for (quint32 i = 0; i < count && assetIn.status() == QDataStream::Ok; ++i) {
            QByteArray bytes;
            assetIn >> bytes;
            assetList.append(bytes);
        }
        if (assetIn.status() != QDataStream::Ok)
            return std::nullopt;
    }
    QList<StoredField> fields;
    // A tombstone is written without fields, so empty data means a record with no fields and is
    // not an error.
    if (data.isEmpty())
        return fields;
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0, count = 0;
    quint8 version = 0;
    in >> magic >> version >> count;
    if (in.status() != QDataStream::Ok || magic != fieldsMagic || version != formatVersion)
        return std::nullopt;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        StoredField field;
        quint8 tag = 0;
        in >> field.key >> tag;
        switch (Tag(tag)) {
        case Tag::text: {
            QString v;
            in >> v;
            field.value = v;
            break;
        }
        case Tag::integer: {
            qint64 v = 0;
            in >> v;
            field.value = v;
            break;
        }
        case Tag::real: {
            double v = 0;
            in >> v;
            field.value = v;
            break;
        }
        case Tag::boolean: {
            bool v = false;
            in >> v;
            field.value = v;
            break;
        }
        case Tag::date: {
            QDateTime v;
            in >> v;
            field.value = v;
            break;
        }
        case Tag::bytes: {
            QByteArray v;
            in >> v;
            field.value = v;
            break;
        }
        case Tag::textList: {
            QStringList v;
            in >> v;
            field.value = v;
            break;
        }
        case Tag::asset: {
            quint32 index = 0;
            in >> index;
            // An index past the asset block means that the two parts do not belong together, so
            // the whole record is refused.
            if (index >= quint32(assetList.size()))
                return std::nullopt;
            field.value = CKAsset{};
            field.assetBytes = assetList[index];
            break;
        }
        case Tag::reference: {
            CKReference v;
            quint8 action = 0;
            in >> v.recordID.recordName >> v.recordID.zoneID.zoneName >> v.recordID.zoneID.ownerName >> action;
            // Only 1 is read as deleteSelf; other numbers become none, so an unknown action never
            // causes a cascading delete.
            v.action = action == 1 ? CKReference::Action::deleteSelf : CKReference::Action::none;
            field.value = v;
            break;
        }
        // The length of an unknown kind's value cannot be known, so there is no way to skip it and
        // go on with the next field.
        default:
            return std::nullopt;
        }
        fields.append(field);
    }
    // A short read does not throw but leaves a default value, which the loop has already appended.
    // This last check is what rejects a list whose final field was cut off.
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return fields;
}

// A file's bytes in one read of its size: an upload reads thousands of small asset files, where QFile's own
// buffering and checks cost more than the reading. None when it cannot be read.
std::optional<QByteArray> readWholeFile(const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::optional<QByteArray> bytes;
    struct stat status;
    // Only regular files are read; for a directory or a device the size would say nothing about
    // the contents, and the result stays none.
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        // One byte to spare, so that the read that finds the end needs no second buffer; a file that grew
        // meanwhile is read to its end all the same.
        QByteArray data(qsizetype(status.st_size) + 1, Qt::Uninitialized);
        qsizetype done = 0;
        // For a file of 100 bytes the buffer has 101: the first read brings 100, the second finds
        // the end in the spare byte and returns 0. An empty file gives an empty array, which
        // differs from the none of a failure.
        for (;;) {
            if (done == data.size())
                data.resize(data.size() * 2);
            const ssize_t got = ::read(descriptor, data.data() + done, size_t(data.size() - done));
            // A signal can interrupt the call before any byte arrives; that is not a failure, and
            // the same read is tried again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            // Only reaching the end sets the result, so a read error halfway never passes for a
            // shorter file.
            if (got == 0) {
                data.resize(done);
                bytes = std::move(data);
                break;
            }
            done += got;
        }
    }
    ::close(descriptor);
    return bytes;
}

// The record's fields with the bytes of its asset files; none when a file cannot be read.
std::optional<QList<StoredField>> storedFieldsOf(const CKRecord &record)
{
    QList<StoredField> fields;
    for (const auto &[key, value] : record.fields()) {
        StoredField field{key, value, {}};
        if (const auto *asset = std::get_if<CKAsset>(&value)) {
            std::optional<QByteArray> bytes = readWholeFile(asset->fileURL);
            if (!bytes)
                return std::nullopt;
            field.assetBytes = std::move(*bytes);
            // The path only has meaning on the machine that sent the record, so it is dropped and
            // the bytes stand for the asset from here on.
            field.value = CKAsset{};
        }
        fields.append(field);
    }
    return fields;
}

// The default zone needs no creation and has no stored state to consult, so callers ask this
// before looking a zone up.
bool isCustomZone(const CKRecordZoneID &zoneID)
{
    return zoneID.zoneName != CKRecordZoneDefaultName;
}

// Tells whether a zone takes writes. A purged zone gets its own error, apart from one that is
// absent, so the caller can tell a reset by the user from a zone that still has to be created.
std::optional<CKError> zoneWriteError(CloudStoreTransaction &tx, const CKRecordZoneID &zoneID)
{
    if (!isCustomZone(zoneID))
        return std::nullopt;
    switch (tx.zone(zoneID.zoneName).state) {
    case StoredZoneState::live:
        return std::nullopt;
    case StoredZoneState::purged:
        return CKError(CKError::userDeletedZone, QStringLiteral("The zone was deleted by a reset"));
    case StoredZoneState::missing:
    case StoredZoneState::deleted:
        break;
    }
    return CKError(CKError::zoneNotFound, QStringLiteral("The zone does not exist"));
}

// The place in a feed that a token stands for: life tells which incarnation of a zone it belongs
// to, seq the last change already delivered. A life of 0 is bound to no incarnation.
struct DecodedToken
{
    qint64 life = 0;
    qint64 seq = 0;
};

// Returns none for bytes that are not exactly one token. Trailing bytes are refused as well as
// missing ones, and a negative seq is refused because feeds start at 0. Callers report every such
// case as an expired token, which makes the client start over.
std::optional<DecodedToken> decodeToken(const CKServerChangeToken &token)
{
    QDataStream in(token.data);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint8 version = 0;
    DecodedToken decoded;
    in >> magic >> version >> decoded.life >> decoded.seq;
    if (in.status() != QDataStream::Ok || !in.atEnd() || magic != tokenMagic || version != formatVersion ||
        decoded.seq < 0)
        return std::nullopt;
    return decoded;
}

CKError expiredToken()
{
    return CKError(CKError::changeTokenExpired, QStringLiteral("The change token has expired"));
}

// The change tag goes out as decimal text, and modifyRecords compares it in the same form when the
// record returns. Both places must format it alike, or every later save would look like a
// conflict.
void markSaved(CKRecord &record, const StoredRecord &stored)
{
    record.setSystemFields(QString::number(stored.changeTag), stored.created, stored.modified);
}

} // namespace

namespace CloudStoreRules {

QByteArray encodeToken(qint64 life, qint64 seq)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << tokenMagic << formatVersion << life << seq;
    return data;
}

// Rebuilds a full record, writing every asset to a new file of its own. None means that the fields
// could not be decoded or an asset file could not be written.
std::optional<CKRecord> recordFromStored(const StoredRecord &stored, const CKRecordZoneID &zoneID)
{
    const std::optional<QList<StoredField>> fields = decodeFields(stored.fields, stored.assets);
    if (!fields)
        return std::nullopt;
    CKRecord record(stored.recordType, CKRecordID{stored.recordName, zoneID});
    markSaved(record, stored);
    for (const StoredField &field : *fields) {
        if (std::holds_alternative<CKAsset>(field.value)) {
            const QString folder = Platform::privateTemporaryDirectory();
            if (folder.isEmpty())
                return std::nullopt;
            QTemporaryFile file(QDir(folder).filePath(QStringLiteral("asset-XXXXXXXX")));
            // The record carries only the path, so the file must outlive this object. Whoever
            // receives the record has the file from then on.
            file.setAutoRemove(false);
            if (!file.open() || file.write(field.assetBytes) != field.assetBytes.size())
                return std::nullopt;
            record.setObject(field.key, CKAsset{file.fileName()});
        } else {
            record.setObject(field.key, field.value);
        }
    }
    return record;
}

// Works in four steps: encode everything and check the request's size, apply the saves, apply the
// deletions, then decide whether the writes count. Writes are made before all errors are known, so
// a refusal relies on the caller dropping the transaction: commit is set only at the very end.
CKModifyRecordsResult modifyRecords(CloudStoreTransaction &tx, const QList<CKRecord> &save,
                                    const QList<CKRecordID> &remove, CKRecordSavePolicy policy, bool atomic,
                                    Outcome *outcome)
{
    CKModifyRecordsResult result;
    *outcome = {};
    if (save.size() + remove.size() > CloudLimits::maximumItemsPerRequest) {
        result.error = CKError(CKError::limitExceeded, QStringLiteral("Too many items in one request"));
        return result;
    }

    // The server looks up the records while their fields are read and encoded here.
    QHash<QString, QStringList> namesByZone;
    for (const CKRecord &record : save)
        namesByZone[record.recordID().zoneID.zoneName].append(record.recordID().recordName);
    for (const CKRecordID &id : remove)
        namesByZone[id.zoneID.zoneName].append(id.recordName);
    for (auto it = namesByZone.cbegin(); it != namesByZone.cend(); ++it)
        tx.prefetch(it.key(), it.value());

    // Everything is read and encoded before anything is written.
    struct Prepared
    {
        std::optional<QList<StoredField>> fields;
        QByteArray encoded;
        QByteArray assets;
    };
    // Runs parallel to save, one entry for each record. A record whose asset cannot be read still
    // gets an entry, with no fields, so the indexes stay aligned and the save loop can report it.
    QList<Prepared> prepared;
    qint64 requestBytes = 0;
    for (const CKRecord &record : save) {
        Prepared p;
        p.fields = storedFieldsOf(record);
        if (p.fields)
            p.encoded = encodeFields(*p.fields, &p.assets);
        requestBytes += p.encoded.size() + p.assets.size();
        prepared.append(p);
    }
    if (requestBytes > CloudLimits::maximumBytesPerRequest) {
        result.error = CKError(CKError::limitExceeded, QStringLiteral("The request is too large"));
        return result;
    }
    const bool allCustom =
        std::all_of(save.cbegin(), save.cend(), [](const CKRecord &r) { return isCustomZone(r.recordID().zoneID); }) &&
        std::all_of(remove.cbegin(), remove.cend(), [](const CKRecordID &id) { return isCustomZone(id.zoneID); });
    // A single item in the default zone turns atomicity off for the whole request, whatever the
    // caller asked for.
    atomic = atomic && allCustom;

    QHash<CKRecordID, CKError> itemErrors;
    QList<CKRecord> saved;
    QList<CKRecordID> deleted;
    // One time serves the whole request, so all its items carry the same modification time, and a
    // new record's creation and modification times are equal.
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // A failing item is noted under its ID and skipped, and the loop goes on, so one answer can
    // name all the items that failed.
    for (qsizetype i = 0; i < save.size(); ++i) {
        const CKRecord &record = save[i];
        const CKRecordID &id = record.recordID();
        const Prepared &p = prepared[i];
        if (id.recordName.isEmpty() || record.recordType().isEmpty()) {
            itemErrors.insert(id,
                              CKError(CKError::invalidArguments, QStringLiteral("A record needs a name and a type")));
            continue;
        }
        // Comes before the asset check, so an item with both problems reports its zone.
        if (const auto error = zoneWriteError(tx, id.zoneID)) {
            itemErrors.insert(id, *error);
            continue;
        }
        if (!p.fields) {
            itemErrors.insert(id, CKError(CKError::assetFileNotFound, QStringLiteral("An asset file cannot be read")));
            continue;
        }
        // The inline form carries a few bytes of framing per field beyond the values themselves.
        const qint64 framing = 16 + 64 * qint64(p.fields->size());
        if (p.encoded.size() > CloudLimits::maximumInlineBytesPerRecord + framing ||
            p.assets.size() > CloudLimits::maximumAssetBytesPerRecord + framing) {
            itemErrors.insert(id, CKError(CKError::limitExceeded, QStringLiteral("The record is too large")));
            continue;
        }

        std::optional<StoredRecord> existing = tx.record(id.zoneID.zoneName, id.recordName);
        // A tombstone counts as no record. Saving under a deleted name thus creates a new record
        // with a new creation time.
        if (existing && existing->deleted)
            existing.reset();
        QList<StoredField> fields = *p.fields;
        bool keptServerFields = false;
        if (policy == CKRecordSavePolicy::ifServerRecordUnchanged) {
            // A record that never came from the server has an empty tag, which cannot equal a
            // stored number, so creating a name that is already taken is also a conflict. The
            // error carries both records so that the client can merge them.
            if (existing && record.recordChangeTag() != QString::number(existing->changeTag)) {
                CKError conflict(CKError::serverRecordChanged, QStringLiteral("The record was changed on the server"));
                conflict.setRecords(record, recordFromStored(*existing, id.zoneID));
                itemErrors.insert(id, conflict);
                continue;
            }
            // A tag shows that the client once had this record from the server. Since it is gone
            // now, saving would bring back something deleted elsewhere.
            if (!existing && !record.recordChangeTag().isEmpty()) {
                itemErrors.insert(id, CKError(CKError::unknownItem, QStringLiteral("The record no longer exists")));
                continue;
            }
        } else if (policy == CKRecordSavePolicy::changedKeys && existing) {
            // The server keeps the fields the request does not name.
            std::optional<QList<StoredField>> kept = decodeFields(existing->fields, existing->assets);
            QList<StoredField> merged = kept.value_or(QList<StoredField>{});
            for (const StoredField &field : fields) {
                // A field of the same key is replaced in place and a new key goes to the end. If
                // the server has a and b and the request names b and c, the result is a, the new
                // b, and c.
                auto it = std::find_if(merged.begin(), merged.end(),
                                       [&field](const StoredField &f) { return f.key == field.key; });
                if (it != merged.end())
                    *it = field;
                else
                    merged.append(field);
            }
            fields = merged;
            keptServerFields = true;
        }

        StoredRecord stored;
        stored.recordType = record.recordType();
        stored.recordName = id.recordName;
        stored.created = existing ? existing->created : now;
        stored.modified = now;
        // The request's own encoding serves unless server fields were merged in.
        if (keptServerFields) {
            stored.fields = encodeFields(fields, &stored.assets);
        } else {
            stored.fields = p.encoded;
            stored.assets = p.assets;
        }
        // Goes through the final fields, including those kept from the server, so that a partial
        // save does not lose the links of references it did not mention. Only targets in the
        // record's own zone count, because the deletion below follows referrers within one zone.
        for (const StoredField &field : fields) {
            if (const auto *reference = std::get_if<CKReference>(&field.value)) {
                if (reference->action == CKReference::Action::deleteSelf &&
                    reference->recordID.zoneID.zoneName == id.zoneID.zoneName)
                    stored.deleteSelfTargets.append(reference->recordID.recordName);
            }
        }
        // The returned record replaces the local one because it holds the change tag that the
        // answer must carry.
        stored = tx.write(id.zoneID.zoneName, stored);
        CKRecord answer = record;
        markSaved(answer, stored);
        saved.append(answer);
    }

    // Deletions run after the saves and check no change tag, so they succeed whatever version the
    // client last saw.
    for (const CKRecordID &id : remove) {
        if (isCustomZone(id.zoneID) && tx.zone(id.zoneID.zoneName).state == StoredZoneState::purged) {
            itemErrors.insert(id, CKError(CKError::userDeletedZone, QStringLiteral("The zone was deleted by a reset")));
            continue;
        }
        // A record that is not there counts as deleted; a delete-self chain goes with it.
        QStringList pending{id.recordName};
        // References can form a circle or reach a record by two paths; each name is handled once,
        // so the walk ends.
        QSet<QString> seen;
        while (!pending.isEmpty()) {
            const QString name = pending.takeFirst();
            if (seen.contains(name))
                continue;
            seen.insert(name);
            std::optional<StoredRecord> existing = tx.record(id.zoneID.zoneName, name);
            if (!existing || existing->deleted)
                continue;
            pending.append(tx.referrers(id.zoneID.zoneName, name));
            // The record stays as a row without fields, so the zone's feed can report the
            // deletion. The type is kept because fetchZoneChanges hands it out along with the ID.
            StoredRecord tombstone;
            tombstone.recordType = existing->recordType;
            tombstone.recordName = name;
            tombstone.created = existing->created;
            tombstone.modified = now;
            tombstone.deleted = true;
            tx.write(id.zoneID.zoneName, tombstone);
        }
        // Only the ID asked for is listed. Records that went with it through references reach
        // clients through the feed.
        deleted.append(id);
    }

    // An atomic request ends here with no saved or deleted items and without commit. Otherwise the
    // error goes out next to the items that succeeded, and those are still committed.
    if (!itemErrors.isEmpty()) {
        CKError failure(CKError::partialFailure, QStringLiteral("Some items failed"));
        if (atomic) {
            // Nothing of an atomic request is kept; the items that did not fail say so.
            for (const CKRecord &record : save)
                itemErrors.insert(record.recordID(),
                                  itemErrors.value(record.recordID(), CKError(CKError::batchRequestFailed,
                                                                              QStringLiteral("The batch failed"))));
            for (const CKRecordID &id : remove)
                if (!itemErrors.contains(id))
                    itemErrors.insert(id, CKError(CKError::batchRequestFailed, QStringLiteral("The batch failed")));
            failure.setPartialErrorsByItemID(itemErrors);
            result.error = failure;
            return result;
        }
        failure.setPartialErrorsByItemID(itemErrors);
        result.error = failure;
    }
    // Tested after the writes, against what the transaction then reports as used. A request that
    // saved nothing skips the test, so a full account can still delete to make room. Over the
    // quota, the whole result is replaced, item errors included.
    if (!saved.isEmpty()) {
        if (const std::optional<qint64> quota = tx.quotaBytes(); quota && tx.usedBytes() > *quota) {
            result = {};
            result.error = CKError(CKError::quotaExceeded, QStringLiteral("The account's storage is full"));
            return result;
        }
    }
    result.saved = saved;
    result.deleted = deleted;
    outcome->commit = true;
    // Counts deletions of records that were already absent, since those are listed as deleted too.
    outcome->changed = !saved.isEmpty() || !deleted.isEmpty();
    return result;
}

// Answers each ID on its own, so found records are returned even when others fail. A tombstone, an
// absent record and one that cannot be rebuilt all give unknownItem.
CKFetchRecordsResult fetchRecords(CloudStoreTransaction &tx, const QList<CKRecordID> &recordIDs)
{
    CKFetchRecordsResult result;
    QHash<CKRecordID, CKError> itemErrors;
    for (const CKRecordID &id : recordIDs) {
        if (isCustomZone(id.zoneID) && tx.zone(id.zoneID.zoneName).state == StoredZoneState::purged) {
            itemErrors.insert(id, CKError(CKError::userDeletedZone, QStringLiteral("The zone was deleted by a reset")));
            continue;
        }
        const std::optional<StoredRecord> stored = tx.record(id.zoneID.zoneName, id.recordName);
        std::optional<CKRecord> record =
            stored && !stored->deleted ? recordFromStored(*stored, id.zoneID) : std::nullopt;
        if (!record) {
            itemErrors.insert(id, CKError(CKError::unknownItem, QStringLiteral("The record does not exist")));
            continue;
        }
        result.records.insert(id, *record);
        // The hash has no order of its own, so the order of the request is kept here.
        result.order.append(id);
    }
    if (!itemErrors.isEmpty()) {
        CKError failure(CKError::partialFailure, QStringLiteral("Some records could not be fetched"));
        failure.setPartialErrorsByItemID(itemErrors);
        result.error = failure;
    }
    return result;
}

CKModifyRecordZonesResult modifyRecordZones(CloudStoreTransaction &tx, const QList<CKRecordZone> &save,
                                            const QList<CKRecordZoneID> &remove, Outcome *outcome)
{
    CKModifyRecordZonesResult result;
    *outcome = {};
    for (const CKRecordZone &zone : save) {
        StoredZone stored = tx.zone(zone.zoneID.zoneName);
        // Saving a live zone changes nothing, so its records and outstanding tokens stay valid. A
        // zone in another state, a purged one included, starts again empty.
        if (stored.state != StoredZoneState::live) {
            stored.state = StoredZoneState::live;
            // A new life makes tokens of the former one expire. If a zone of life 1 is deleted and
            // created again, it has life 2, and a token with life 1 is refused by
            // fetchZoneChanges.
            stored.life += 1;
            stored.compactedSeq = 0;
            tx.clearZone(zone.zoneID.zoneName);
            tx.setZone(zone.zoneID.zoneName, stored);
            outcome->changed = true;
        }
        result.saved.append(zone);
    }
    for (const CKRecordZoneID &zoneID : remove) {
        StoredZone stored = tx.zone(zoneID.zoneName);
        // The life is kept with the deleted state, so a later save can count on from it. A zone
        // that is not live keeps its state but is still reported as deleted.
        if (stored.state == StoredZoneState::live) {
            stored.state = StoredZoneState::deleted;
            tx.clearZone(zoneID.zoneName);
            tx.setZone(zoneID.zoneName, stored);
            outcome->changed = true;
        }
        result.deleted.append(zoneID);
    }
    outcome->commit = true;
    return result;
}

CKFetchRecordZonesResult fetchRecordZones(CloudStoreTransaction &tx, const QList<CKRecordZoneID> &zoneIDs)
{
    CKFetchRecordZonesResult result;
    QHash<CKRecordZoneID, CKError> zoneErrors;
    for (const CKRecordZoneID &zoneID : zoneIDs) {
        // A missing or deleted zone goes into neither the zones nor the errors; its absence from
        // the answer is how the caller learns of it.
        const StoredZoneState state = isCustomZone(zoneID) ? tx.zone(zoneID.zoneName).state : StoredZoneState::live;
        if (state == StoredZoneState::live)
            result.zones.insert(zoneID, CKRecordZone{zoneID});
        else if (state == StoredZoneState::purged)
            zoneErrors.insert(zoneID,
                              CKError(CKError::userDeletedZone, QStringLiteral("The zone was deleted by a reset")));
    }
    if (!zoneErrors.isEmpty()) {
        CKError failure(CKError::partialFailure, QStringLiteral("Some zones could not be fetched"));
        failure.setPartialErrorsByZoneID(zoneErrors);
        result.error = failure;
    }
    return result;
}

// Returns one page of a zone's feed after the given token. The token is judged before the zone's
// state, so a token from an earlier life gives an expired token even if the zone has since been
// deleted.
CKZoneChangesPage fetchZoneChanges(CloudStoreTransaction &tx, const CKRecordZoneID &zoneID,
                                   const std::optional<CKServerChangeToken> &since, int limit)
{
    CKZoneChangesPage page;
    limit = limit > 0 ? limit : CloudLimits::defaultPageSize;
    const StoredZone zone = isCustomZone(zoneID) ? tx.zone(zoneID.zoneName) : StoredZone{StoredZoneState::live, 0, 0};
    DecodedToken from;
    if (since) {
        const std::optional<DecodedToken> decoded = decodeToken(*since);
        // A token of an earlier life of the zone, or from before its feed was compacted, cannot be continued.
        if (!decoded || (decoded->life != 0 && decoded->life != zone.life) ||
            (decoded->life != 0 && decoded->seq < zone.compactedSeq)) {
            page.error = expiredToken();
            return page;
        }
        from = *decoded;
    }
    switch (zone.state) {
    case StoredZoneState::purged:
        page.error = CKError(CKError::userDeletedZone, QStringLiteral("The zone was deleted by a reset"));
        return page;
    case StoredZoneState::deleted:
        page.error = CKError(CKError::zoneNotFound, QStringLiteral("The zone does not exist"));
        return page;
    case StoredZoneState::missing:
        // A zone not yet created has an empty feed and is no error. The token has life 0, so it
        // stays usable once the zone exists and then reads from the beginning.
        page.token.data = encodeToken(0, 0);
        return page;
    case StoredZoneState::live:
        break;
    }
    const qint64 start = from.life == 0 ? 0 : from.seq;
    // Asks for one row more than the page holds, only to learn whether another page follows.
    QList<StoredRecord> rows = tx.changesSince(zoneID.zoneName, start, limit + 1);
    page.moreComing = rows.size() > limit;
    if (page.moreComing)
        rows.resize(limit);
    // Starts at the old position, so an empty page returns the same place. Extra rows were cut
    // before this: with a limit of 2 and changes 5, 8 and 9, the page holds 5 and 8 and the token
    // says 8, so the next page begins with 9.
    qint64 last = start;
    for (const StoredRecord &row : rows) {
        last = std::max(last, row.changeSeq);
        if (row.deleted) {
            page.deleted.append({CKRecordID{row.recordName, zoneID}, row.recordType});
        } else if (std::optional<CKRecord> record = recordFromStored(row, zoneID)) {
            page.changed.append(*record);
        } else {
            // Returning before the token is set keeps the client from moving past the record that
            // could not be read.
            page.error = CKError(CKError::internalError, QStringLiteral("A stored record cannot be read"));
            return page;
        }
    }
    page.token.data = encodeToken(zone.life, last);
    return page;
}

// Returns one page of the zones that changed after the token. The life in the token is not looked
// at, as this feed spans all zones; only the sequence number matters, and one older than the
// compaction point has expired.
CKDatabaseChangesPage fetchDatabaseChanges(CloudStoreTransaction &tx, const std::optional<CKServerChangeToken> &since,
                                           int limit)
{
    CKDatabaseChangesPage page;
    limit = limit > 0 ? limit : CloudLimits::defaultPageSize;
    qint64 start = 0;
    if (since) {
        const std::optional<DecodedToken> decoded = decodeToken(*since);
        if (!decoded || decoded->seq < tx.databaseCompactedSeq()) {
            page.error = expiredToken();
            return page;
        }
        start = decoded->seq;
    }
    qint64 last = start;
    QList<QPair<QString, StoredZoneState>> zones = tx.zonesChangedSince(start, limit + 1, &last);
    page.moreComing = zones.size() > limit;
    if (page.moreComing)
        zones.resize(limit);
    for (const auto &[name, state] : zones) {
        const CKRecordZoneID zoneID{name, CKCurrentUserDefaultName};
        if (state == StoredZoneState::live)
            page.changedZones.append(zoneID);
        else if (state == StoredZoneState::purged)
            page.purgedZones.append(zoneID);
        else
            page.deletedZones.append(zoneID);
    }
    // On the last page the token moves up to the newest change of all. With no zones changed after
    // 10 and the latest change at 25, the client gets 25 and need not go through that stretch
    // again.
    if (!page.moreComing)
        last = std::max(last, tx.latestSeq());
    page.token.data = encodeToken(0, last);
    return page;
}

// A single subscription without an ID fails the whole request: the result is emptied and commit
// stays off, so those saved before it in the loop are not kept. Success reports no change, because
// neither records nor zones were touched.
CKModifySubscriptionsResult modifySubscriptions(CloudStoreTransaction &tx, const QList<CKDatabaseSubscription> &save,
                                                const QStringList &remove, Outcome *outcome)
{
    CKModifySubscriptionsResult result;
    for (const CKDatabaseSubscription &subscription : save) {
        if (subscription.subscriptionID.isEmpty()) {
            result = {};
            result.error = CKError(CKError::invalidArguments, QStringLiteral("A subscription needs an ID"));
            *outcome = {};
            return result;
        }
        tx.saveSubscription(subscription.subscriptionID);
        result.saved.append(subscription);
    }
    for (const QString &id : remove) {
        tx.deleteSubscription(id);
        result.deleted.append(id);
    }
    *outcome = {true, false};
    return result;
}

// Filters, sorts and cuts the candidates anew for every page. It needs no transaction, but the
// candidates must stay unchanged while it runs, since the matches point into them.
CKQueryPage performQuery(const QList<StoredRecord> &candidates, const CKRecordZoneID &zoneID, const CKQuery &query,
                         const std::optional<CKQueryCursor> &cursor, int limit)
{
    CKQueryPage page;
    limit = limit > 0 ? limit : CloudLimits::defaultPageSize;
    // Fields are read without their assets first; only the records of the page get asset files.
    QList<QPair<CKRecord, const StoredRecord *>> matching;
    for (const StoredRecord &stored : candidates) {
        if (stored.deleted || stored.recordType != query.recordType)
            continue;
        const std::optional<QList<StoredField>> fields = decodeFields(stored.fields, stored.assets);
        // A record that cannot be decoded is left out, so one damaged row does not fail the whole
        // query.
        if (!fields)
            continue;
        CKRecord record(stored.recordType, CKRecordID{stored.recordName, zoneID});
        for (const StoredField &field : *fields)
            record.setObject(field.key, field.value);
        if (query.matches(record))
            matching.append({record, &stored});
    }
    // A stable sort keeps equal records in the order of the candidates. Pages are cut by position,
    // so ties that changed places between calls could be repeated or missed.
    std::stable_sort(matching.begin(), matching.end(),
                     [&query](const auto &a, const auto &b) { return query.sortsBefore(a.first, b.first); });
    qint64 offset = 0;
    if (cursor) {
        bool ok = false;
        // The cursor is the position of the next match as decimal text. With 250 matches and a
        // limit of 100, the pages hand out 100, then 200, then no cursor.
        offset = QString::fromLatin1(cursor->data).toLongLong(&ok);
        if (!ok || offset < 0) {
            page.error = CKError(CKError::invalidArguments, QStringLiteral("The query cursor cannot be read"));
            return page;
        }
    }
    // If the matches have shrunk below the offset since the last page, the loop does not run and
    // no cursor is set, so the query simply ends.
    const qint64 end = std::min<qint64>(matching.size(), offset + limit);
    for (qint64 i = offset; i < end; ++i) {
        if (std::optional<CKRecord> record = recordFromStored(*matching[i].second, zoneID))
            page.records.append(*record);
    }
    if (end < matching.size())
        page.cursor = CKQueryCursor{QByteArray::number(end), nullptr, std::nullopt};
    return page;
}

} // namespace CloudStoreRules
