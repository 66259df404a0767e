// The short-sequence tokenizer gives an index every sequence of one and of two code points of each text, whatever
// the text repeats, in any script.
#include "TavrelinKit/ShortNeedleTokenizer.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {
// Feeds texts to an in-memory FTS5 table that uses the tokenizer under test and compares the terms
// its index reports with a set worked out directly from the texts. Each TokenizerCase runs through
// the same fixture: insert adds one row per text, indexed reads the terms back through an
// fts5vocab table, and expectedSequences is the independent model. Both sides map a sequence to
// the number of texts that hold it, so one comparison catches missing, extra and miscounted terms.
// SetUp has to register the tokenizer before it creates the table that names it.
struct TokenizerCase
{
    const char *name;
    QStringList texts;
};

void PrintTo(const TokenizerCase &c, std::ostream *out)
{
    *out << c.name;
}

// Every sequence of one and two code points of the texts, with the number of texts that hold it.
QMap<QString, int> expectedSequences(const QStringList &texts)
{
    QMap<QString, int> sequences;
    for (const QString &text : texts) {
        const QList<uint> points = text.toUcs4();
        // A set, so a repeat within one text counts once, as the vocabulary's doc column counts
        // rows and not occurrences: "aaaa" gives just "a" and "aa".
        QSet<QString> inText;
        for (qsizetype i = 0; i < points.size(); ++i) {
            inText.insert(QString::fromUcs4(reinterpret_cast<const char32_t *>(&points[i]), 1));
            // The last point has no successor; taking two there would read past the end of the
            // list.
            if (i + 1 < points.size())
                inText.insert(QString::fromUcs4(reinterpret_cast<const char32_t *>(&points[i]), 2));
        }
        // For RepeatsWithinAndAcrossTexts this reaches 3 for "a", 2 for "ab" and 1 for "aa".
        for (const QString &sequence : std::as_const(inText))
            ++sequences[sequence];
    }
    return sequences;
}

class ShortNeedleTokenizerTest : public ::testing::TestWithParam<TokenizerCase>
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        ASSERT_TRUE(ShortNeedleTokenizer::registerWith(db));
        execute("CREATE VIRTUAL TABLE t USING fts5(a, detail=none, tokenize='tavrelin_short'); "
                "CREATE VIRTUAL TABLE v USING fts5vocab(t, 'row')");
    }
    void TearDown() override { sqlite3_close(db); }

    void execute(const char *sql) const
    {
        char *error = nullptr;
        sqlite3_exec(db, sql, nullptr, nullptr, &error);
        EXPECT_EQ(error, nullptr) << error;
        sqlite3_free(error);
    }

    void insert(const QString &text) const
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t(a) VALUES (?)", -1, &statement, nullptr);
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }

    QMap<QString, int> indexed() const
    {
        QMap<QString, int> terms;
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT term, doc FROM v", -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            terms.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))),
                         sqlite3_column_int(statement, 1));
        sqlite3_finalize(statement);
        return terms;
    }

    sqlite3 *db = nullptr;
};

// A text of many distinct pairs: the CJK block walked with a stride.
QString manyDistinctPairs()
{
    QString text;
    // 7919 shares no factor with 20000, so the walk repeats no character before 20000 steps: the
    // 6000 taken here differ, and so do their 5999 pairs. They all lie below U+10000, so
    // text.size() counts code points.
    for (uint point = 0x4e00; text.size() < 6000; point = 0x4e00 + (point - 0x4e00 + 7919) % 20000)
        text += QChar(char16_t(point));
    return text;
}
} // namespace

TEST_P(ShortNeedleTokenizerTest, TheIndexHoldsEverySequenceOfOneAndTwoCodePoints)
{
    for (const QString &text : GetParam().texts)
        insert(text);
    EXPECT_EQ(indexed(), expectedSequences(GetParam().texts));

    // Deleting gives the same sequences back: nothing is left.
    execute("DELETE FROM t");
    // FTS5 tokenizes the stored text again to delete it, so a second run that gave other tokens
    // would leave terms behind.
    EXPECT_TRUE(indexed().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ShortNeedleTokenizerTest,
    ::testing::Values(TokenizerCase{"OneCharacter", {u"x"_qs}},
                      TokenizerCase{"RepeatsWithinAndAcrossTexts", {u"abababab abab"_qs, u"ba ab"_qs, u"aaaa"_qs}},
                      TokenizerCase{"MultibyteScripts", {u"Été à Paris"_qs, u"국어 국어"_qs, u"Ελληνικά"_qs}},
                      TokenizerCase{"FourByteSequences", {u"😀😀x😀"_qs, u"𝄞a𝄞"_qs}},
                      TokenizerCase{"ThousandsOfDistinctPairsInOneText", {manyDistinctPairs(), u"一二"_qs}}),
    [](const ::testing::TestParamInfo<TokenizerCase> &info) { return std::string(info.param.name); });
