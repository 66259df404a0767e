// A text kept as its UTF-8 bytes: what it decodes to, and that an item whose large text is set from bytes is
// stored and read exactly as one set from the decoded string.
#include "TavrelinKit/TextFolding.h"
#include "TavrelinKit/Utf8Text.h"
#include "support/StoreFixture.h"

#include <sqlite3.h>

namespace {
const auto folded = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}
} // namespace

TEST(Utf8Text, AcceptsOnlyUtf8AndDecodesAsTheStringDecoderDoes)
{
    EXPECT_FALSE(Utf8Text::fromUtf8(QByteArray("ab\xff")));
    EXPECT_FALSE(Utf8Text::fromUtf8(QByteArray("\xed\xa0\x80"))); // an encoded surrogate
    EXPECT_FALSE(Utf8Text::fromUtf8(QByteArray("\xc0\x80")));     // an overlong zero

    // A byte order mark at the start is no part of the text; one further in, or a second one, is.
    const std::optional<Utf8Text> marked = Utf8Text::fromUtf8(QByteArray("\xef\xbb\xbf\xef\xbb\xbfhi"));
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->bytes(), QByteArray("\xef\xbb\xbfhi"));
    EXPECT_EQ(marked->toString(), u"\uFEFFhi"_qs);
    EXPECT_EQ(marked->left(1), u"\uFEFF"_qs);
}

TEST(Utf8Text, TheLeftPartIsCountedInCodePoints)
{
    const std::optional<Utf8Text> text = Utf8Text::fromUtf8(utf8(u"a😀é東b"_qs));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->left(0), QString());
    EXPECT_EQ(text->left(2), u"a😀"_qs);
    EXPECT_EQ(text->left(4), u"a😀é東"_qs);
    EXPECT_EQ(text->left(100), u"a😀é東b"_qs);
}

TEST(TextFolding, CharactersCountedPieceByPieceAreThoseOfTheWholeText)
{
    // Clusters that a cut could split: joined emoji, flags (pairs of regional indicators), marks, CR LF, jamo,
    // and one cluster longer than a piece.
    const QString clusters =
        u"👩‍👩‍👧‍👦🇩🇪🇫🇷🇯🇵e\u0301\u0323\r\n\u1100\u1161\u11A8 ok"_qs;
    const QString longCluster = u"x"_qs + QString(200, QChar(0x0301)) + u"yz"_qs;
    for (const QString &text : {clusters.repeated(40), longCluster, u"\uFEFFabc"_qs, QString()}) {
        const QByteArray bytes = utf8(text);
        for (const qsizetype piece : {16, 37, 1 << 20})
            EXPECT_EQ(TextFolding::characterCount(QByteArrayView(bytes), piece), TextFolding::characterCount(text))
                << "piece " << piece << " of " << bytes.size() << " bytes";
    }
}

TEST_F(StoreFixture, ALargeTextSetFromItsBytesIsStoredAsTheSameTextSetAsAString)
{
    // Past the size at which a text stays as bytes, with a word past the folded copy and non-ASCII throughout.
    QString text = u"Début "_qs;
    while (text.size() < (1 << 20))
        text += u"é東 lorem ipsum 😀 "_qs;
    text += u"Farword"_qs;
    const std::optional<Utf8Text> bytes = Utf8Text::fromUtf8(utf8(text));
    ASSERT_TRUE(bytes);

    ObjectID fromBytes, fromString;
    runTask([&](ManagedObjectContext *context) {
        PasteItem *item = makeItem(context, QString(), at(1));
        item->setText(*bytes);
        // Readers in the context see the string, by accessor, by key and through a predicate in memory.
        EXPECT_EQ(item->text(), text);
        EXPECT_EQ(item->value(u"text"_qs).toString(), text);
        EXPECT_FALSE(item->isTextEmpty());
        FetchRequest request = PasteItem::fetchRequest();
        request.setPredicate(Predicate::contains(u"text"_qs, u"farword"_qs, folded));
        EXPECT_EQ(context->fetchObjectIDs(request), QList<ObjectID>{item->objectID()});
        fromBytes = item->objectID();
        fromString = makeItem(context, text, at(2))->objectID();
        context->save();
    });

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(storePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *rows = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT typeof(text), text, textLength, textFolded FROM PasteItem WHERE id IN (?, ?) "
                                 "ORDER BY id",
                                 -1, &rows, nullptr),
              SQLITE_OK);
    sqlite3_bind_int64(rows, 1, fromBytes.rowID());
    sqlite3_bind_int64(rows, 2, fromString.rowID());
    QList<QList<QByteArray>> stored;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        QList<QByteArray> columns;
        for (int column = 0; column < 4; ++column)
            columns.append(QByteArray(reinterpret_cast<const char *>(sqlite3_column_blob(rows, column)),
                                      sqlite3_column_bytes(rows, column)));
        stored.append(columns);
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).at(0), QByteArray("text"));
    EXPECT_TRUE(stored.at(0).at(1) == utf8(text));
    EXPECT_EQ(stored.at(0).at(2).toLongLong(), TextFolding::characterCount(text));
    EXPECT_TRUE(stored.at(0) == stored.at(1));

    FetchRequest request = PasteItem::fetchRequest();
    request.setPredicate(Predicate::contains(u"text"_qs, u"farword"_qs, folded));
    EXPECT_EQ(viewContext()->fetchObjectIDs(request).size(), 2);
}
