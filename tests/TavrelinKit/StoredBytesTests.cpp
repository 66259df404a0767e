// The stored form of compressed binary values: every value reads back as it was given, whether it was deflated or
// kept as it is, whole and a prefix at a time; the clipboard's bytes go through the store in that form.
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/StoredBytes.h"
#include "support/StoreFixture.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <sqlite3.h>

namespace {

// Checks the stored form at three levels: the StoredBytes functions on values in memory, the same
// work as SQL functions on an in-memory database, and the rows that items saved through a context
// leave in the store. The values are either made to deflate well, by archiveOf and repeated text,
// or not to, by randomBytes. Fixed seeds make them the same on each run. A value goes through pack
// and comes back through unpack or prefix, and prefix fetches the stored bytes piece by piece
// through a callback that the tests use to watch or to fail the reads.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// The layout is a header of 10 bytes, the length of the type, the type in big-endian UTF-16, the
// length of the text, and the text. The 22 characters of the type take 44 bytes, so 10 + 4 + 44 +
// 4 = 62 bytes come before the text, and "hello" makes an archive of 67.
QByteArray archiveOf(const QByteArray &text)
{
    // The clipboard archive of one text entry, as the items keep it.
    QByteArray bytes("TKPD\0\x01\0\0\0\x01", 10);
    const QString type = u"public.utf8-plain-text"_qs;
    QByteArray length(4, '\0');
    // The length counts bytes and not characters, hence twice the size: 44 for this type.
    qToBigEndian<quint32>(quint32(2 * type.size()), length.data());
    bytes += length;
    for (QChar c : type) {
        bytes += char(c.unicode() >> 8);
        bytes += char(c.unicode() & 0xff);
    }
    qToBigEndian<quint32>(quint32(text.size()), length.data());
    return bytes + length + text;
}

struct Case
{
    const char *name;
    QByteArray bytes;
    bool packed; // whether the stored form is smaller than the bytes
};

std::vector<Case> cases()
{
    // Words in no order: deflates to about a third.
    const QList<QByteArray> words = QByteArray("the river runs past mountain window of meeting report budget "
                                               "invoice deadline server request value error data schedule")
                                        .split(' ');
    QByteArray prose;
    QRandomGenerator random(5);
    // Goes past 3 MiB so that the values built from it are well over the megabyte from which the
    // test also checks how far a short prefix reads.
    while (prose.size() < 3 * 1024 * 1024)
        prose += words.at(random.bounded(int(words.size()))) + ' ';
    // A packed value begins with the bytes 00 b5. Two cases are plain values that begin the same
    // way: pack must store them so that they are not taken for packed ones, even though this
    // cannot make them smaller.
    return {
        {"empty", QByteArray(), false},
        {"a few bytes", QByteArray("abc"), false},
        {"a short text's archive", archiveOf("hello"), true},
        {"a sentence's archive", archiveOf("The quarterly report is due on Friday, see the budget."), true},
        {"random bytes", randomBytes(5000, 1), false},
        {"bytes that begin like a stored form", QByteArray("\0\xb5\x01\x05hello", 9), false},
        {"a stored form's header alone", QByteArray("\0\xb5", 2), false},
        {"a long text over a megabyte", archiveOf(prose), true},
        {"random bytes over a megabyte", randomBytes(2 * 1024 * 1024, 2), false},
        {"a megabyte of random bytes, then text", randomBytes(1100 * 1024, 3) + prose, false},
    };
}

} // namespace

TEST(StoredBytesTest, EveryValueReadsBackAsGivenWholeAndByPrefix)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const QByteArray stored = StoredBytes::pack(c.bytes);
        // A strict comparison: a value kept at its own size, or stored slightly longer, counts as
        // not packed. The empty value can never be smaller than itself.
        EXPECT_EQ(stored.size() < c.bytes.size(), c.packed) << stored.size() << " of " << c.bytes.size();
        EXPECT_EQ(StoredBytes::unpack(stored), c.bytes);
        EXPECT_EQ(StoredBytes::unpackedLength(stored), c.bytes.size());
        // Read a piece at a time from the stored form, as the store's blob reads do.
        qint64 readUpTo = 0;
        // Refuses a range outside the stored bytes, so a prefix that asks for too much shows up as
        // a failed read. The furthest byte handed out is noted for the check on long values.
        const auto read = [&](char *into, qint64 count, qint64 offset) {
            if (offset < 0 || offset + count > stored.size())
                return false;
            std::memcpy(into, stored.constData() + offset, size_t(count));
            readUpTo = std::max(readUpTo, offset + count);
            return true;
        };
        // The last length lies past the end of the value. Like left(), prefix must then give the
        // whole value and not call it a failure.
        for (const qint64 length :
             {qint64(0), qint64(1), qint64(100), qint64(70000), qint64(c.bytes.size()), qint64(c.bytes.size()) + 10}) {
            // Starts as true, so the check below passes only if prefix clears it.
            bool failed = true;
            EXPECT_EQ(StoredBytes::prefix(stored.size(), length, read, &failed), c.bytes.left(length))
                << "prefix of " << length;
            EXPECT_FALSE(failed);
        }
        if (c.packed && c.bytes.size() > 1024 * 1024) {
            // A short prefix of a long deflated value reads only the start of it.
            readUpTo = 0;
            // The earlier lengths have already read to the end, which is why the mark is set back
            // first. Reading under a quarter of the stored bytes shows that the rest was not
            // fetched.
            StoredBytes::prefix(stored.size(), 100, read);
            EXPECT_LT(readUpTo, stored.size() / 4);
        }
    }
}

TEST(StoredBytesTest, ADamagedDeflatedValueReadsAsNoBytesAndAFailedReadIsTold)
{
    const QByteArray bytes = archiveOf(QByteArray("some text to deflate, some text to deflate").repeated(20));
    const QByteArray stored = StoredBytes::pack(bytes);
    ASSERT_TRUE(StoredBytes::isPacked(stored));
    // One value is cut in half, the other has three bytes too many. Nothing at all or the exact
    // original will do as a result; a part of the value will not.
    for (const QByteArray &damaged : {stored.left(stored.size() / 2), QByteArray(stored + QByteArray(3, 'x'))}) {
        const QByteArray read = StoredBytes::unpack(damaged);
        EXPECT_TRUE(read.isEmpty() || read == bytes) << damaged.size();
    }
    QByteArray garbled = stored;
    // The first six bytes stay, so the value still begins like a packed one and the damage is met
    // only in what follows.
    for (qsizetype i = 6; i < garbled.size(); ++i)
        garbled[i] = char(0xff);
    EXPECT_TRUE(StoredBytes::unpack(garbled).isEmpty());

    bool failed = false;
    // Only a read at offset 0 succeeds here, so prefix gets its first piece and no more. The flag
    // is what tells the short result from a short value.
    const QByteArray prefix = StoredBytes::prefix(
        stored.size(), bytes.size(), [](char *, qint64, qint64 offset) { return offset == 0; }, &failed);
    EXPECT_TRUE(failed);
    EXPECT_LT(prefix.size(), bytes.size());
}

TEST(StoredBytesTest, TheSqlFunctionsPackAndUnpackAndTellTheLength)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    StoredBytes::registerFunctions(db);
    const QByteArray bytes = archiveOf(QByteArray("abcdefgh").repeated(100));
    sqlite3_stmt *statement = nullptr;
    // ?1 stands in several places but is bound once. The last three columns fix the edge cases:
    // NULL stays NULL, and a value of type text comes back unchanged.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT length(tavrelin_pack(?1)), tavrelin_unpack(tavrelin_pack(?1)), "
                                 "tavrelin_unpacked_length(tavrelin_pack(?1)), tavrelin_pack(NULL) IS NULL, "
                                 "tavrelin_unpack('text'), tavrelin_unpacked_length(NULL) IS NULL",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    // SQLITE_STATIC makes no copy, so bytes must stay alive until the statement is finalized, as
    // it does here.
    sqlite3_bind_blob(statement, 1, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    // The archive is 62 + 800 = 862 bytes, so the packed form has to stay below 215.
    EXPECT_LT(sqlite3_column_int64(statement, 0), bytes.size() / 4);
    EXPECT_EQ(
        QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, 1)), sqlite3_column_bytes(statement, 1)),
        bytes);
    EXPECT_EQ(sqlite3_column_int64(statement, 2), bytes.size());
    EXPECT_EQ(sqlite3_column_int(statement, 3), 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(statement, 4))), QByteArray("text"));
    EXPECT_EQ(sqlite3_column_int(statement, 5), 1);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

class StoredBytesStoreTest : public StoreFixture
{
};

TEST_F(StoredBytesStoreTest, TheClipboardDataIsStoredDeflatedAndReadBackAsCopied)
{
    const QByteArray text = QByteArray("Minutes of the meeting about the budget. ").repeated(50);
    const QByteArray image = randomBytes(300 * 1024, 4);
    QList<ObjectID> ids;
    runTask([&](ManagedObjectContext *context) {
        for (const QList<PasteItemDataStruct> &entries :
             {QList<PasteItemDataStruct>{{u"public.utf8-plain-text"_qs, text}},
              QList<PasteItemDataStruct>{{u"public.png"_qs, image}}}) {
            auto *data = new PasteItemData(context);
            data->savePasteboardData(entries);
            data->markModified();
            // Saved one at a time, text first, so that rows sorted by id come in the same order as
            // ids.
            context->save();
            ids.append(data->objectID());
        }
    });
    // Read outside the store's own code to see the column as it lies in the file; 00 b5 at its
    // start marks a deflated value.
    const QList<QVariantList> rows = onPlainConnection(
        u"SELECT id, length(pasteboardData), substr(pasteboardData, 1, 2) = x'00b5' FROM PasteItemData ORDER BY id"_qs);
    ASSERT_EQ(rows.size(), 2);
    // The text is 41 * 50 = 2050 bytes long, so its stored form must take fewer than 512, archive
    // header included.
    EXPECT_LT(rows.at(0).at(1).toLongLong(), text.size() / 4);
    EXPECT_EQ(rows.at(0).at(2).toLongLong(), 1);
    // Random bytes do not shrink: kept as they are, so their prefix is read straight from the row.
    EXPECT_EQ(rows.at(1).at(2).toLongLong(), 0);

    runTask([&](ManagedObjectContext *context) {
        auto *textData = static_cast<PasteItemData *>(context->existingObject(ids.at(0)));
        // A failed ASSERT leaves only this lambda, not the test, but that is enough to keep the
        // null pointer from being used below.
        ASSERT_NE(textData, nullptr);
        ASSERT_EQ(textData->getPasteItemDataArray().size(), 1);
        EXPECT_EQ(textData->getPasteItemDataArray().first().data, text);
        for (int i = 0; i < 2; ++i) {
            // A limit of 1 << 30 bytes is above both values, so the prefix is the whole archive.
            const QList<PasteItemDataStruct> whole =
                PasteItemData::entriesInPrefix(PasteItemData::storedPrefix(context, ids.at(i), 1 << 30));
            ASSERT_EQ(whole.size(), 1);
            EXPECT_EQ(whole.first().data, i == 0 ? text : image);
            const QList<PasteItemDataStruct> start =
                PasteItemData::entriesInPrefix(PasteItemData::storedPrefix(context, ids.at(i), 200));
            ASSERT_EQ(start.size(), 1);
            // The entry is cut where the prefix ends, so it is compared with as many bytes of the
            // original.
            EXPECT_EQ(start.first().data, (i == 0 ? text : image).left(start.first().data.size()));
            // Of 200 bytes, 62 come before the text in the layout of archiveOf, which leaves 138.
            // The check keeps an empty entry from passing the comparison above.
            EXPECT_GT(start.first().data.size(), 100);
        }
    });
}

TEST_F(StoredBytesStoreTest, AChecksumIsKeptAsTheBytesItsDigitsSpellAndFoundByThem)
{
    const struct
    {
        const char *checksum;
        // The SQLite type of the column. Digits become a blob only if the same string can be made
        // from it again: an even number of lower-case hex digits. "0abc" becomes the two bytes 0a
        // bc, while "abc" has an odd digit and stays text.
        const char *storedAs;
    } cases[] = {
        {"aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d", "blob"}, // a SHA-1 as capture writes it
        {"AAF4C61DDCC5E8A2DABEDE0F3B482CD9AEA9434D", "text"}, // upper case would not read back the same
        {"0abc", "blob"},
        {"abc", "text"},
        {"not a digest", "text"},
    };
    runTask([&](ManagedObjectContext *context) {
        int second = 0;
        for (const auto &c : cases) {
            // The text repeats the checksum, so the plain query below can find the row without
            // going through the column under test.
            PasteItem *item =
                StoreFixture::makeItem(context, QString::fromLatin1(c.checksum), StoreFixture::at(second++));
            item->setChecksum(QString::fromLatin1(c.checksum));
        }
        context->save();
    });
    runTask([&](ManagedObjectContext *context) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.checksum);
            const QString checksum = QString::fromLatin1(c.checksum);
            // The search has to turn the digits into the stored form too, since in SQLite a text
            // never equals a blob.
            PasteItem *found = PasteItem::fetchPasteItem(checksum, context);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->checksum(), checksum);
            EXPECT_EQ(found->text(), checksum);
            const QList<QVariantList> rows =
                onPlainConnection(u"SELECT typeof(checksum) FROM PasteItem WHERE text = '%1'"_qs.arg(checksum));
            ASSERT_EQ(rows.size(), 1);
            EXPECT_EQ(rows.first().first().toString(), QString::fromLatin1(c.storedAs));
        }
        // Differs from the first checksum in its last digit only, so a match on part of the bytes
        // would be caught.
        EXPECT_EQ(PasteItem::fetchPasteItem(u"aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434e"_qs, context), nullptr);
    });
}
