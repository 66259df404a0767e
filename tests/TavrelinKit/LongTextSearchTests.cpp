// Searching a long text past its folded copy: the answers of the whole folded text read a piece at a time, a
// needle typed a letter at a time going on from what the shorter needle's scan learnt, interruption, and the first
// ids of a search that leave such a text to the whole result instead of reading it.
#include "TavrelinKit/LongTextSearch.h"
#include "TavrelinKit/TextFolding.h"
#include "support/StoreFixture.h"

namespace {
const auto folded = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;

// A text in memory as the store would hand it out, counting the bytes read.
struct Text
{
    QByteArray bytes;
    qint64 version = 1;
    // Where each read past the text's head began, and every byte read.
    QList<qint64> pieceReads{};
    qint64 bytesRead = 0;

    LongTextSearch::TextKey key() const { return {"memory", "PasteItem", "text", 1, version, bytes.size()}; }
    LongTextSearch::Reader reader()
    {
        return [this](qint64 offset, char *into, qint64 length) {
            if (offset > 0)
                pieceReads.append(offset);
            bytesRead += length;
            std::memcpy(into, bytes.constData() + offset, size_t(length));
            return true;
        };
    }
    LongTextSearch::Answer search(const QString &needle, bool mayScan = true,
                                  const std::function<bool()> &interrupted = {})
    {
        return LongTextSearch::contains(key(), reader(), TextFolding::searchForm(needle), interrupted, mayScan);
    }
};

// The folded copy covers the first code points; the scan starts half-way into it.
const QString copied(TextFolding::indexedLength, u'c');

class LongTextSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LongTextSearch::forgetAll();
        LongTextSearch::setPieceBytes(64);
    }
    void TearDown() override
    {
        LongTextSearch::setPieceBytes(1 << 20);
        LongTextSearch::forgetAll();
    }
};

struct NeedleCase
{
    const char *name;
    QString tail; // after the folded copy
    QString needle;
    bool found;
};

void PrintTo(const NeedleCase &c, std::ostream *out)
{
    *out << c.name;
}

class LongTextNeedles : public LongTextSearchTest, public ::testing::WithParamInterface<NeedleCase>
{
};
} // namespace

TEST_P(LongTextNeedles, AnswersAsTheWholeFoldedTextDoes)
{
    const NeedleCase &c = GetParam();
    const QString filler(200, u'x');
    Text text{(copied + filler + c.tail + filler).toUtf8()};
    EXPECT_EQ(text.search(c.needle), c.found ? LongTextSearch::Answer::Found : LongTextSearch::Answer::Absent);
}

// Pieces are 64 bytes: each needle meets piece edges somewhere in its run of repeats.
INSTANTIATE_TEST_SUITE_P(
    Needles, LongTextNeedles,
    ::testing::Values(NeedleCase{"AsciiInAnyCase", u"say ZeBrA now"_qs.repeated(9), u"zebra"_qs, true},
                      NeedleCase{"DecomposedAccents", u"un cafe\u0301\u0323 noir "_qs.repeated(9), u"CAFÉ"_qs, true},
                      NeedleCase{"PrecomposedAgainstPlain", u"Straße Ärger "_qs.repeated(9), u"arger"_qs, true},
                      NeedleCase{"Hangul", u"가나다 한국어 "_qs.repeated(9), u"한국어"_qs, true},
                      NeedleCase{"AstralCharacters", u"a😀b 𝐀𝐁 "_qs.repeated(9), u"😀b 𝐀"_qs, true},
                      NeedleCase{"NonAsciiNeedleInAscii", u"cafe noir "_qs.repeated(9), u"café"_qs, true},
                      NeedleCase{"AbsentWord", u"zebra "_qs.repeated(9), u"zebras"_qs, false},
                      NeedleCase{"OnlyInsideTheFirstHalfOfTheCopy", QString(), u"ccx"_qs, true}),
    [](const ::testing::TestParamInfo<NeedleCase> &info) { return std::string(info.param.name); });

TEST_F(LongTextSearchTest, ANeedleTypedALetterAtATimeReadsTheTextAboutOnce)
{
    QString tail;
    while (tail.size() < 20000)
        tail += u"alpha bravo charlie "_qs;
    Text text{(copied + tail + u"nearend"_qs).toUtf8()};
    // The pieces of one pass over the region searched, 64 bytes apart.
    const qsizetype pass = (text.bytes.size() - TextFolding::indexedLength / 2) / 64;

    // An absent needle is read to the end, and then every longer form of it is answered without reading.
    EXPECT_EQ(text.search(u"nq"_qs), LongTextSearch::Answer::Absent);
    EXPECT_GE(text.pieceReads.size(), pass - 1);
    text.pieceReads.clear();
    EXPECT_EQ(text.search(u"nqz"_qs), LongTextSearch::Answer::Absent);
    EXPECT_EQ(text.search(u"xnqz"_qs), LongTextSearch::Answer::Absent);
    EXPECT_TRUE(text.pieceReads.isEmpty());

    // A needle found near the end: its longer forms go on from there, its shorter forms are found at once.
    text.pieceReads.clear();
    for (const QString &typed : {u"n"_qs, u"ne"_qs, u"nea"_qs, u"near"_qs, u"neare"_qs, u"nearen"_qs, u"nearend"_qs})
        EXPECT_EQ(text.search(typed), LongTextSearch::Answer::Found) << typed.toStdString();
    EXPECT_LT(text.pieceReads.size(), pass + 20);
    text.pieceReads.clear();
    EXPECT_EQ(text.search(u"nearends"_qs), LongTextSearch::Answer::Absent);
    EXPECT_EQ(text.search(u"earen"_qs), LongTextSearch::Answer::Found);
    EXPECT_LT(text.pieceReads.size(), 5);

    // Another version of the row is another text.
    ++text.version;
    text.pieceReads.clear();
    EXPECT_EQ(text.search(u"nqz"_qs), LongTextSearch::Answer::Absent);
    EXPECT_GE(text.pieceReads.size(), pass - 1);
}

TEST_F(LongTextSearchTest, AnInterruptedScanIsTakenUpWhereItStopped)
{
    QString tail;
    while (tail.size() < 20000)
        tail += u"alpha bravo "_qs;
    Text text{(copied + tail + u"zulu"_qs).toUtf8()};

    int pieces = 0;
    EXPECT_EQ(text.search(u"zu"_qs, true, [&] { return ++pieces > 100; }), LongTextSearch::Answer::Unknown);
    ASSERT_EQ(text.pieceReads.size(), 100);
    const qint64 stoppedAt = text.pieceReads.last();

    // Without a scan only what is known answers; the longer needle goes on from the interrupted one.
    text.pieceReads.clear();
    EXPECT_EQ(text.search(u"zul"_qs, false), LongTextSearch::Answer::Unknown);
    EXPECT_TRUE(text.pieceReads.isEmpty());
    EXPECT_EQ(text.search(u"zul"_qs), LongTextSearch::Answer::Found);
    ASSERT_FALSE(text.pieceReads.isEmpty());
    EXPECT_GE(text.pieceReads.first(), stoppedAt - 64 * 2);
    EXPECT_EQ(text.search(u"zu"_qs, false), LongTextSearch::Answer::Found);
}

// A search that may not scan, or that what earlier scans learnt answers, reads none of the text (not even the head
// that tells where the region searched starts): the panel's first page asks so on the interface thread.
TEST_F(LongTextSearchTest, ASearchAnsweredWithoutScanningReadsNothing)
{
    QString tail;
    while (tail.size() < 2000)
        tail += u"alpha bravo "_qs;
    Text text{(copied + tail + u"zebra"_qs).toUtf8()};

    EXPECT_EQ(text.search(u"zebra"_qs, false), LongTextSearch::Answer::Unknown);
    EXPECT_EQ(text.bytesRead, 0);

    ASSERT_EQ(text.search(u"nq"_qs), LongTextSearch::Answer::Absent);
    ASSERT_EQ(text.search(u"zebra"_qs), LongTextSearch::Answer::Found);
    struct Case
    {
        QString needle;
        bool mayScan;
        LongTextSearch::Answer answer;
    };
    for (const Case &c :
         {Case{u"nqz"_qs, true, LongTextSearch::Answer::Absent}, Case{u"xnq"_qs, false, LongTextSearch::Answer::Absent},
          Case{u"ebr"_qs, true, LongTextSearch::Answer::Found}, Case{u"ZEBRA"_qs, false, LongTextSearch::Answer::Found},
          Case{u"bravo"_qs, false, LongTextSearch::Answer::Unknown}}) {
        text.bytesRead = 0;
        EXPECT_EQ(text.search(c.needle, c.mayScan), c.answer) << c.needle.toStdString();
        EXPECT_EQ(text.bytesRead, 0) << c.needle.toStdString();
    }

    // A needle the records do not answer still reads on from the region they found.
    text.bytesRead = 0;
    EXPECT_EQ(text.search(u"bravo"_qs), LongTextSearch::Answer::Found);
    EXPECT_GT(text.bytesRead, 0);
    EXPECT_EQ(text.search(u"zebras"_qs), LongTextSearch::Answer::Absent);
}

TEST_F(StoreFixture, TheFirstIDsLeaveALongTextUnreadToTheWholeResult)
{
    LongTextSearch::forgetAll();
    ObjectID longItem;
    runTask([&](ManagedObjectContext *context) {
        longItem = makeItem(context, QString(TextFolding::indexedLength, u'x') + u" Pelican"_qs, at(100))->objectID();
        for (int i = 0; i < 20; ++i)
            makeItem(context, QStringLiteral("pelican %1").arg(i), at(i));
        context->save();
    });
    FetchRequest request = PasteItem::createAllItemsFetchRequest();
    request.setPredicate(Predicate::contains(u"text"_qs, u"pelican"_qs, folded));

    const ObjectIDPrefix first = viewContext()->fetchFirstObjectIDs(request, 50);
    EXPECT_FALSE(first.complete);
    EXPECT_EQ(first.ids.size(), 20);
    EXPECT_FALSE(first.ids.contains(longItem));

    const ObjectIDList whole = viewContext()->fetchObjectIDs(request);
    ASSERT_EQ(whole.size(), 21);
    EXPECT_EQ(whole.first(), longItem);

    // Once read, the text answers the first ids too.
    const ObjectIDPrefix again = viewContext()->fetchFirstObjectIDs(request, 50);
    EXPECT_TRUE(again.complete);
    EXPECT_EQ(again.ids, whole);
}
