/*
 * Checks the pasteboard against real clipboard traffic in both directions. For reading, xclip or a
 * scripted owner takes the clipboard, and the test waits until the change count moves before it
 * looks at the contents. For writing, the pasteboard takes the clipboard, and xclip reads it as
 * another program would. The count has to be noted before the owner starts, because it is the
 * signal that a copy has been noticed and its reading has ended. The scripted owners cover what
 * xclip cannot be told to do: silence, slow chunks, false sizes and odd target lists.
 */
#include "Platform/PasteboardTypeMapping.h"
#include "Platform/X11Connection.h"
#include "Platform/X11Pasteboard.h"

#include "TestSelectionOwner.h"
#include "X11TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstdlib>

namespace {

const QString plainText = QStringLiteral("public.utf8-plain-text");
const QString html = QStringLiteral("public.html");
const QString png = QStringLiteral("public.png");

// A small fixed mapping, so that the expected types do not depend on the platform's MIME tables.
// Both text names lead to one identifier, and an unlisted name gives an empty string. UTF8_STRING
// and text/uri-list are not listed, so what the tests expect of them does not come from here.
class TestTypeMapping : public PasteboardTypeMapping
{
public:
    QString utiForMimeType(const QString &mimeType) const override
    {
        if (mimeType == u"text/plain" || mimeType == u"text/plain;charset=utf-8")
            return plainText;
        if (mimeType == u"text/html")
            return html;
        if (mimeType == u"image/png")
            return png;
        return {};
    }
    // The reverse direction can give two names for one identifier: plain text is offered both with
    // and without the charset.
    QStringList mimeTypesForUti(const QString &uti) const override
    {
        if (uti == plainText)
            return {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain")};
        if (uti == html)
            return {QStringLiteral("text/html")};
        if (uti == png)
            return {QStringLiteral("image/png")};
        return {};
    }
};

// Asks the server over the shared connection and waits for the reply. A failed request gives no
// reply and counts as no owner. The reply belongs to the caller and has to be freed.
xcb_window_t selectionOwner()
{
    auto x = X11Connection::shared();
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        x->connection(), xcb_get_selection_owner(x->connection(), x->atom("CLIPBOARD")), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return owner;
}

class X11PasteboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_X_SERVER();
        pasteboard = std::make_unique<X11Pasteboard>(&mapping);
        // Milliseconds that one copy may take to read. The short budget keeps the tests with
        // silent or slow owners quick, since the change count moves only after their reading has
        // been given up.
        pasteboard->setReadBudget(500);
    }

    // Waits until a copy made elsewhere has moved the change count past the given one.
    bool waitForChangeFrom(qint64 count)
    {
        // Returns on a difference of whatever size, so tests that care about double counting
        // compare the exact number afterwards.
        return waitUntil([&] { return pasteboard->changeCount() != count; });
    }

    // The pasteboard keeps working with this mapping through a pointer. Declared first, the
    // mapping is destroyed last.
    TestTypeMapping mapping;
    std::unique_ptr<X11Pasteboard> pasteboard;
};

struct OfferCase
{
    const char *name;
    QByteArray data;
    QString target; // empty: xclip's default, UTF8_STRING
    // One inner list for each expected item; the entry at the same index in firstTypeData belongs
    // to it, so both lists must have the same length.
    QList<QStringList> itemTypes;
    QList<QByteArray> firstTypeData; // of each item's first type
};

// Expected results differ in shape as well as in bytes. The URI list has three lines: the comment
// is skipped, and the file and the web address become two items with different types. The password
// hint depends on its value: "secret" gives a concealed item, "public" gives nothing. A marker
// type counts even with empty data.
const OfferCase offerCases[] = {
    {"Text", "hello", {}, {{plainText}}, {"hello"}},
    {"InvalidUtf8KeepsItsBytes", "\xff\xfe\x41", {}, {{plainText}}, {"\xff\xfe\x41"}},
    {"Png", "\x89PNG\r\n\x1a\n-not-really", QStringLiteral("image/png"), {{png}}, {"\x89PNG\r\n\x1a\n-not-really"}},
    {"OneItemPerUri",
     "file:///tmp/a.txt\r\n# a comment\r\nhttps://example.com/x\r\n",
     QStringLiteral("text/uri-list"),
     {{QStringLiteral("public.file-url")}, {QStringLiteral("public.url")}},
     {"file:///tmp/a.txt", "https://example.com/x"}},
    {"PasswordHintSecretIsConcealed",
     "secret",
     QStringLiteral("x-kde-passwordManagerHint"),
     {{QStringLiteral("org.nspasteboard.ConcealedType")}},
     {"secret"}},
    {"PasswordHintOtherValueIsDropped", "public", QStringLiteral("x-kde-passwordManagerHint"), {}, {}},
    {"MarkerTypeAsItIs",
     "",
     QStringLiteral("org.nspasteboard.TransientType"),
     {{QStringLiteral("org.nspasteboard.TransientType")}},
     {""}},
    {"UnknownMimeTypeIsDropped", "x", QStringLiteral("application/x-unknown"), {}, {}},
};

// Shows the case by name in the test output instead of dumping its bytes.
void PrintTo(const OfferCase &c, std::ostream *os)
{
    *os << c.name;
}

class XclipOffer : public X11PasteboardTest, public ::testing::WithParamInterface<OfferCase>
{
};

TEST_P(XclipOffer, ReadsAsItemsWithTypeIdentifiers)
{
    const OfferCase &c = GetParam();
    // Taken before the owner starts. Taken later, it could already include the copy, and the wait
    // below would run out.
    const qint64 before = pasteboard->changeCount();
    ClipboardOwner owner(c.data, c.target);
    ASSERT_TRUE(owner.started());
    ASSERT_TRUE(waitForChangeFrom(before));
    EXPECT_EQ(pasteboard->changeCount(), before + 1);

    const QList<PasteboardItem> items = pasteboard->pasteboardItems();
    // Has to stop the test on a mismatch, because the loop uses the same index for the items and
    // the expected lists.
    ASSERT_EQ(items.size(), c.itemTypes.size());
    QStringList allTypes;
    for (int i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].types(), c.itemTypes[i]);
        EXPECT_EQ(items[i].data(c.itemTypes[i].first()), c.firstTypeData[i]);
        // The pasteboard's own type list is the union over its items, in order of first appearance
        // and without duplicates.
        for (const QString &type : c.itemTypes[i]) {
            if (!allTypes.contains(type))
                allTypes.append(type);
        }
    }
    EXPECT_EQ(pasteboard->types(), allTypes);
}

INSTANTIATE_TEST_SUITE_P(Offers, XclipOffer, ::testing::ValuesIn(offerCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(X11PasteboardTest, InvalidUtf8HasDataButNoString)
{
    const qint64 before = pasteboard->changeCount();
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue one. The bytes stay available
    // as data, while no string can be made of them.
    ClipboardOwner owner("\xc3\x28", {});
    ASSERT_TRUE(waitForChangeFrom(before));
    EXPECT_TRUE(pasteboard->data(plainText));
    EXPECT_FALSE(pasteboard->string(plainText));
}

TEST_F(X11PasteboardTest, EachCopyCountsOnceAndAnOwnerLeavingIsNoCopy)
{
    const qint64 start = pasteboard->changeCount();
    {
        ClipboardOwner first("one");
        ASSERT_TRUE(waitForChangeFrom(start));
        ClipboardOwner second("two");
        ASSERT_TRUE(waitForChangeFrom(start + 1));
        EXPECT_EQ(pasteboard->string(plainText), QStringLiteral("two"));
        // The second owner had already taken the clipboard from the first, so stopping it leaves
        // no owner at all.
        second.stop();
        first.stop();
    }
    // Once our own connection sees no owner, every event about the owner leaving has been read as well.
    ASSERT_TRUE(waitUntil([] { return selectionOwner() == XCB_WINDOW_NONE; }));
    // Two copies give two steps. The owner's exit empties the contents but must not look like a
    // third copy.
    EXPECT_EQ(pasteboard->changeCount(), start + 2);
    EXPECT_TRUE(pasteboard->types().isEmpty());
    EXPECT_TRUE(pasteboard->pasteboardItems().isEmpty());
    EXPECT_EQ(pasteboard->totalDataSize(), 0);
}

TEST_F(X11PasteboardTest, OwnWritesCountOnceEach)
{
    const qint64 start = pasteboard->changeCount();
    EXPECT_EQ(pasteboard->clearContents(), start + 1);
    PasteboardItem item;
    item.setString(QStringLiteral("mine"), plainText);
    EXPECT_EQ(pasteboard->writeObjects({item}), start + 2);
    // The server reports our own ownership back to us; that is no further change.
    ASSERT_TRUE(waitUntil([] { return selectionOwner() != XCB_WINDOW_NONE; }));
    // Lets a late ownership event come in before the count is compared, so that counting our own
    // write twice would show.
    processEvents();
    EXPECT_EQ(pasteboard->changeCount(), start + 2);
    EXPECT_EQ(pasteboard->string(plainText), QStringLiteral("mine"));
}

TEST_F(X11PasteboardTest, OwnMultiItemWriteIsOneOfferOtherProgramsRead)
{
    PasteboardItem first, second, link, file, hidden;
    first.setString(QStringLiteral("one"), plainText);
    first.setData("<b>one</b>", html);
    second.setString(QStringLiteral("two"), plainText);
    link.setData("https://example.com/", QStringLiteral("public.url"));
    file.setData("file:///tmp/f", QStringLiteral("public.file-url"));
    hidden.setData({}, QStringLiteral("org.nspasteboard.ConcealedType"));
    // The two writes after the clearing add up: the second appends its three items to the first
    // two instead of replacing them.
    pasteboard->clearContents();
    pasteboard->writeObjects({first, second});
    pasteboard->writeObjects({link, file, hidden});

    // xclip prints one target name per line. It gets them from this very process, which can answer
    // because runProcess keeps the event loop going.
    const QList<QByteArray> targets =
        runProcess("xclip", {"-o", "-selection", "clipboard", "-t", "TARGETS"}).output.split('\n');
    for (const QByteArray &expected :
         {QByteArray("UTF8_STRING"), QByteArray("text/plain;charset=utf-8"), QByteArray("text/html"),
          QByteArray("text/uri-list"), QByteArray("org.nspasteboard.ConcealedType"),
          QByteArray("x-kde-passwordManagerHint")})
        EXPECT_TRUE(targets.contains(expected)) << expected.constData();

    // Other programs see one value per target, so the items are merged: plain texts are joined by
    // a newline, links and files share one URI list with CRLF after each entry, and HTML comes
    // from the one item that has it. The concealed marker has no data of its own but also appears
    // as a password hint with the value "secret".
    EXPECT_EQ(runProcess("xclip", {"-o", "-selection", "clipboard"}).output, "one\ntwo");
    EXPECT_EQ(runProcess("xclip", {"-o", "-selection", "clipboard", "-t", "text/html"}).output, "<b>one</b>");
    EXPECT_EQ(runProcess("xclip", {"-o", "-selection", "clipboard", "-t", "text/uri-list"}).output,
              "https://example.com/\r\nfile:///tmp/f\r\n");
    EXPECT_EQ(runProcess("xclip", {"-o", "-selection", "clipboard", "-t", "x-kde-passwordManagerHint"}).output,
              "secret");

    // Read back by ourselves, the items keep their own shape.
    const QList<PasteboardItem> items = pasteboard->pasteboardItems();
    // Two items from the first write and three from the second; index 2 is therefore the link.
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0].types(), QStringList({plainText, html}));
    EXPECT_EQ(items[2].data(QStringLiteral("public.url")), QByteArray("https://example.com/"));
}

// With nothing on the pasteboard, the first call has to create the item, and the second must add
// its type to that item instead of starting another.
TEST_F(X11PasteboardTest, SetDataWritesIntoTheFirstItem)
{
    pasteboard->clearContents();
    pasteboard->setData("a", plainText);
    pasteboard->setData("<i>a</i>", html);
    const QList<PasteboardItem> items = pasteboard->pasteboardItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].types(), QStringList({plainText, html}));
    EXPECT_EQ(runProcess("xclip", {"-o", "-selection", "clipboard", "-t", "text/html"}).output, "<i>a</i>");
}

TEST_F(X11PasteboardTest, ClearingLeavesNothingForOthers)
{
    pasteboard->setString(QStringLiteral("gone soon"), plainText);
    pasteboard->clearContents();
    EXPECT_TRUE(pasteboard->pasteboardItems().isEmpty());
    EXPECT_EQ(runProcess("xclip", {"-o", "-selection", "clipboard"}).output, "");
}

TEST_F(X11PasteboardTest, CopyInThisProcessThroughQtCountsOnce)
{
    const qint64 start = pasteboard->changeCount();
    QGuiApplication::clipboard()->setText(QStringLiteral("from a text field"));
    processEvents();
    ASSERT_TRUE(waitUntil([] { return selectionOwner() != XCB_WINDOW_NONE; }));
    // The server's report of the new owner may still be on its way. Handling it before the
    // comparison shows whether one copy is counted twice.
    processEvents();
    EXPECT_EQ(pasteboard->changeCount(), start + 1);
    EXPECT_EQ(pasteboard->string(plainText), QStringLiteral("from a text field"));
}

TEST_F(X11PasteboardTest, MetaTargetsAreDroppedAndTheBestTextTargetIsRead)
{
    const qint64 before = pasteboard->changeCount();
    // STRING is listed before UTF8_STRING, so simply taking the first text target would read the
    // Latin-1 bytes. TEXT, PIXMAP and _PRIVATE must not add types of their own.
    TestSelectionOwner owner(TestSelectionOwner::Offer{{{"STRING", "caf\xe9"},
                                                        {"UTF8_STRING", "caf\xc3\xa9"},
                                                        {"TEXT", "x"},
                                                        {"PIXMAP", "x"},
                                                        {"_PRIVATE", "x"},
                                                        {"text/html", "<p>caf\xc3\xa9</p>"}}});
    ASSERT_TRUE(owner.started());
    ASSERT_TRUE(waitForChangeFrom(before));
    EXPECT_EQ(pasteboard->types(), QStringList({plainText, html}));
    EXPECT_EQ(pasteboard->string(plainText), QStringLiteral("caf\u00e9"));
}

TEST_F(X11PasteboardTest, Latin1StringTargetReadsAsUtf8)
{
    const qint64 before = pasteboard->changeCount();
    // STRING carries Latin-1, where the single byte 0xE9 is é. It has to be converted, because
    // alone it is not valid UTF-8.
    TestSelectionOwner owner(TestSelectionOwner::Offer{{{"STRING", "caf\xe9"}}});
    ASSERT_TRUE(waitForChangeFrom(before));
    EXPECT_EQ(pasteboard->string(plainText), QStringLiteral("caf\u00e9"));
}

TEST_F(X11PasteboardTest, EmptyTargetListGivesNoItems)
{
    const qint64 before = pasteboard->changeCount();
    // This owner does answer, with a list of no targets. That is still a copy, so the count moves
    // although there is nothing to read.
    TestSelectionOwner owner(TestSelectionOwner::Offer{});
    ASSERT_TRUE(waitForChangeFrom(before));
    EXPECT_TRUE(pasteboard->types().isEmpty());
    EXPECT_TRUE(pasteboard->pasteboardItems().isEmpty());
    EXPECT_EQ(pasteboard->totalDataSize(), 0);
}

TEST_F(X11PasteboardTest, AnOwnerThatNeverAnswersIsAskedOncePerCopy)
{
    const qint64 before = pasteboard->changeCount();
    TestSelectionOwner::Offer offer;
    offer.targets = {{"UTF8_STRING", "never sent"}};
    offer.answers = false;
    TestSelectionOwner owner(offer);
    ASSERT_TRUE(waitForChangeFrom(before));
    EXPECT_TRUE(pasteboard->types().isEmpty());
    EXPECT_FALSE(pasteboard->data(plainText));
    EXPECT_EQ(pasteboard->totalDataSize(), 0);
    // The one request went unanswered. The three reads above must settle for that result, since
    // asking again would cost another full wait each time.
    EXPECT_EQ(owner.requestCount(), 1);
}

TEST_F(X11PasteboardTest, AnOwnerOverItsBudgetIsSkippedForThatCopyAndTheNextCopyIsRead)
{
    const qint64 before = pasteboard->changeCount();
    {
        TestSelectionOwner::Offer offer;
        // 4 KiB in 1 KiB pieces makes four chunks, and an empty fifth one ends the transfer.
        offer.targets = {{"UTF8_STRING", QByteArray(4 * 1024, 'd')}};
        offer.chunkSize = 1024;
        offer.chunkDelayMs = 200; // five chunks at 200 ms each: over the 500 ms budget
        TestSelectionOwner owner(offer);
        ASSERT_TRUE(waitForChangeFrom(before));
        EXPECT_EQ(pasteboard->changeCount(), before + 1);
        EXPECT_TRUE(pasteboard->types().isEmpty());
    }
    ClipboardOwner next("next copy");
    // Waiting from before + 1 relies on two things: the failed copy was counted once, and its
    // owner's exit was not counted.
    ASSERT_TRUE(waitForChangeFrom(before + 1));
    EXPECT_EQ(pasteboard->string(plainText), QStringLiteral("next copy"));
}

TEST_F(X11PasteboardTest, WhileACopyIsBeingReadTheLastOneStaysReadable)
{
    const qint64 before = pasteboard->changeCount();
    ClipboardOwner first("first copy");
    ASSERT_TRUE(waitForChangeFrom(before));
    TestSelectionOwner::Offer offer;
    offer.targets = {{"UTF8_STRING", "never sent"}};
    offer.answers = false;
    TestSelectionOwner owner(offer);
    // The server has told our own connection about the new owner; its read runs elsewhere.
    ASSERT_TRUE(waitUntil([&] { return owner.requestCount() > 0; }));
    EXPECT_EQ(pasteboard->changeCount(), before + 1);
    EXPECT_EQ(pasteboard->string(plainText), QStringLiteral("first copy"));
}

struct TargetListCase
{
    const char *name;
    QByteArray type;
    int garbageBefore;
    int garbageAfter;
    bool read;
};

class TargetList : public X11PasteboardTest, public ::testing::WithParamInterface<TargetListCase>
{
};

TEST_P(TargetList, IsReadOnlyAsAtomsAndOnlyUpToItsBound)
{
    const TargetListCase &c = GetParam();
    const qint64 before = pasteboard->changeCount();
    TestSelectionOwner::Offer offer;
    offer.targets = {{"UTF8_STRING", "listed"}};
    offer.targetListType = c.type;
    offer.garbageBefore = c.garbageBefore;
    offer.garbageAfter = c.garbageAfter;
    TestSelectionOwner owner(offer);
    // The count moves for refused lists too, so both outcomes can wait on it.
    ASSERT_TRUE(waitForChangeFrom(before));
    if (c.read)
        EXPECT_EQ(pasteboard->string(plainText), QStringLiteral("listed"));
    else
        EXPECT_TRUE(pasteboard->types().isEmpty());
}

// The list is cut at its bound, not rejected for its length: 16000 useless atoms after the target
// do no harm, while 1100 before it push the target out of reach. A list sent as INTEGER is refused
// although its contents are the same.
INSTANTIATE_TEST_SUITE_P(Lists, TargetList,
                         ::testing::Values(TargetListCase{"Atoms", "ATOM", 0, 0, true},
                                           TargetListCase{"NotAtoms", "INTEGER", 0, 0, false},
                                           TargetListCase{"GarbageAfterTheTargets", "ATOM", 0, 16000, true},
                                           TargetListCase{"TargetsPastTheBound", "ATOM", 1100, 0, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(X11PasteboardTest, ChunkedTransferArrivesWhole)
{
    // A letter every 997 bytes, starting with 'a' at 0 and 'j' at 997, breaks up the uniform
    // filling. The marks fall at different offsets in each 64 KiB chunk, so a lost or swapped
    // chunk changes the result.
    QByteArray big(300 * 1024, 'x');
    for (int i = 0; i < big.size(); i += 997)
        big[i] = char('a' + i % 26);
    const qint64 before = pasteboard->changeCount();
    TestSelectionOwner::Offer offer;
    offer.targets = {{"text/html", big}, {"UTF8_STRING", "small"}};
    offer.chunkSize = 64 * 1024;
    TestSelectionOwner owner(offer);
    ASSERT_TRUE(waitForChangeFrom(before));
    EXPECT_EQ(pasteboard->data(html), big);
    EXPECT_EQ(pasteboard->string(plainText), QStringLiteral("small"));
    // 307200 bytes of HTML and the five of "small" make 307205.
    EXPECT_EQ(pasteboard->totalDataSize(), big.size() + 5);
}

struct LimitCase
{
    const char *name;
    int chunkSize; // 0: sent in one piece
    int announcedSize;
    qint64 limit;
};

class ReadLimit : public X11PasteboardTest, public ::testing::WithParamInterface<LimitCase>
{
};

TEST_P(ReadLimit, DataOverTheLimitIsNotReadButCountsInTheTotal)
{
    const LimitCase &c = GetParam();
    const QByteArray big(200 * 1024, 'b');
    const qint64 before = pasteboard->changeCount();
    TestSelectionOwner::Offer offer;
    offer.targets = {{"text/html", big}, {"UTF8_STRING", "small"}};
    offer.chunkSize = c.chunkSize;
    offer.announcedSize = c.announcedSize;
    TestSelectionOwner owner(offer);
    ASSERT_TRUE(waitForChangeFrom(before));
    // Set after the copy has been counted and lifted again further down, so a changed limit has to
    // take effect on the current offer without a new copy.
    pasteboard->setMaximumReadSize(c.limit);
    EXPECT_FALSE(pasteboard->data(html));
    // Data that is refused still has to add to the total: otherwise the five bytes of "small"
    // would be all that is left, far below the limit of 102400.
    EXPECT_GT(pasteboard->totalDataSize(), c.limit);
    // The transfer that was given up does not spoil the next one.
    EXPECT_EQ(pasteboard->string(plainText), QStringLiteral("small"));
    // Under a wider bound the same offer reads in full.
    pasteboard->setMaximumReadSize(0);
    EXPECT_EQ(pasteboard->data(html), big);
}

// The data has 204800 bytes, twice the limit. With the true size announced, the transfer can be
// refused before the first chunk. With 1 announced, the excess shows only by counting: six chunks
// of 16384 make 98304, and the seventh passes 102400.
INSTANTIATE_TEST_SUITE_P(Limits, ReadLimit,
                         ::testing::Values(LimitCase{"OnePiece", 0, -1, 100 * 1024},
                                           LimitCase{"AnnouncedTooLarge", 16 * 1024, -1, 100 * 1024},
                                           LimitCase{"ChunksExceedTheLimit", 16 * 1024, 1, 100 * 1024}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
