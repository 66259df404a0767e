/*
 * Checks how stored items become pasteboard contents, depending on the target application, the
 * asked text form, the settings and the held modifier keys. Tests of writeToPasteboard write to an
 * in-process pasteboard and read the types and data back from it; the rest call the helpers for
 * the plain text choice, the raw names and the splitting directly. Modifier keys are never read
 * from a keyboard: the fixture installs a source that returns its own field, which a test sets
 * before the call.
 */
#include "App/Core/PasteItem+NSPasteboard.h"
#include "PasteStoreFixture.h"
#include "Platform/KeyTable.h"
#include "Platform/Pasteboard.h"

#include <gtest/gtest.h>

namespace {

// Records how the writer calls the pasteboard.
class RecordingPasteboard : public InProcessPasteboard
{
public:
    RecordingPasteboard() : InProcessPasteboard(QStringLiteral("test")) {}
    // Notes the size of the call and then passes it on, so the contents can still be read back
    // afterwards.
    qint64 writeObjects(const QList<PasteboardItem> &items) override
    {
        writeCalls.append(int(items.size()));
        return InProcessPasteboard::writeObjects(items);
    }
    // One entry per call: {2} means two items in a single write, while {1, 1} would mean two
    // writes.
    QList<int> writeCalls;
};

const QString wordOle = QStringLiteral("com.microsoft.ole.source");

class PasteWriterTest : public PasteStoreFixture
{
protected:
    // The source is asked anew at each call, so a test can change modifierFlags between two
    // writes.
    void SetUp() override
    {
        PasteStoreFixture::SetUp();
        setCurrentEventModifierFlagsSource([this] { return modifierFlags; });
    }
    // The installed function holds a pointer to this fixture. It has to be removed before the
    // fixture is destroyed, or a later call would read a dead object.
    void TearDown() override { setCurrentEventModifierFlagsSource({}); }

    // The two OLE types stand between and after the common ones, so a test sees that leaving them
    // out keeps the order of the rest.
    PasteItem *makeWordItem()
    {
        PasteItem *item = makeItem(CommonPasteboardType::text, u"doc"_qs,
                                   {{CommonPasteboardType::rtf, QByteArrayLiteral("{\\rtf1 doc}")},
                                    {wordOle, QByteArrayLiteral("ole")},
                                    {CommonPasteboardType::string, QByteArrayLiteral("doc")},
                                    {u"com.microsoft.ole-link"_qs, QByteArrayLiteral("link")}});
        item->setRtfData(QByteArrayLiteral("{\\rtf1 doc}"));
        return item;
    }

    // Keeps one inner list per item, so that a test can tell two items with one type each from one
    // item with two types.
    static QList<QStringList> typesOf(Pasteboard &pasteboard)
    {
        QList<QStringList> types;
        for (const PasteboardItem &item : pasteboard.pasteboardItems())
            types.append(item.types());
        return types;
    }

    // Empty means that no event is being handled; 0 means an event with no modifier held. The two
    // can lead to different results.
    std::optional<quint64> modifierFlags;
    RecordingPasteboard pasteboard;
};

// For this target the asked form has no effect. Both plain forms still yield the rtf entry, and
// the leading dash of "- a" stays even when the form without bullet is asked for.
TEST_F(PasteWriterTest, TheFileManagerGetsEveryStoredTypeOfEveryItemInOneWrite)
{
    PasteItem *text = makeRichTextItem(u"- a"_qs);
    PasteItem *file = makeItem(CommonPasteboardType::fileURL, u"a.txt"_qs,
                               {{CommonPasteboardType::fileURL, QByteArrayLiteral("file:///tmp/a.txt")}});
    for (PreferTextType form : {PreferTextType::plainText, PreferTextType::plainTextWithoutBullet}) {
        // Cleared in each round, so that {2} speaks of this round's write alone.
        pasteboard.writeCalls.clear();
        writeToPasteboard(pasteboard, u"com.apple.finder"_qs, CopyPasteAction::Action::paste, form, {text, file});
        EXPECT_EQ(pasteboard.writeCalls, QList<int>{2});
        EXPECT_EQ(typesOf(pasteboard), (QList<QStringList>{{CommonPasteboardType::rtf, CommonPasteboardType::string},
                                                           {CommonPasteboardType::fileURL}}));
        EXPECT_EQ(pasteboard.pasteboardItems().first().data(CommonPasteboardType::string), QByteArrayLiteral("- a"));
    }
}

TEST_F(PasteWriterTest, TheWordProcessorGetsTheStoredDataWithoutOleTypes)
{
    PasteItem *item = makeWordItem();
    writeToPasteboard(pasteboard, u"com.microsoft.Word"_qs, CopyPasteAction::Action::paste, PreferTextType::originText,
                      {item});
    EXPECT_EQ(typesOf(pasteboard), (QList<QStringList>{{CommonPasteboardType::rtf, CommonPasteboardType::string}}));

    writeToPasteboard(pasteboard, QString(), CopyPasteAction::Action::copy, PreferTextType::originText, {item});
    EXPECT_EQ(typesOf(pasteboard), (QList<QStringList>{{CommonPasteboardType::rtf, wordOle,
                                                        CommonPasteboardType::string, u"com.microsoft.ole-link"_qs}}))
        << "a copy without target keeps them, in one item";

    // This item has text but no stored data, and nothing is made up from the text for this target.
    // The contents of the previous write must be gone as well.
    PasteItem *empty = makeItem(CommonPasteboardType::text, u"x"_qs);
    writeToPasteboard(pasteboard, u"com.microsoft.Word"_qs, CopyPasteAction::Action::paste, PreferTextType::originText,
                      {empty});
    EXPECT_TRUE(pasteboard.pasteboardItems().isEmpty());
}

// Each item gets its own dash and line end, so "one" becomes "- one\n". The three are not joined
// into one text but stay separate pasteboard items in the order of the request.
TEST_F(PasteWriterTest, EveryItemIsWrittenInTheAskedFormInOrder)
{
    const QList<PasteItem *> items{makeTextItem(u"one"_qs), makeTextItem(u"two"_qs), makeTextItem(u"three"_qs)};
    writeToPasteboard(pasteboard, u"org.gnome.TextEditor"_qs, CopyPasteAction::Action::copy,
                      PreferTextType::plainTextWithDashBullet, items);
    const QList<PasteboardItem> written = pasteboard.pasteboardItems();
    ASSERT_EQ(written.size(), 3);
    const char *expected[] = {"- one\n", "- two\n", "- three\n"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(written.at(i).types(), QStringList{CommonPasteboardType::string});
        EXPECT_EQ(written.at(i).data(CommonPasteboardType::string), QByteArray(expected[i]));
    }
}

// Something is written first, so that the clearing can be seen. The answer has to be the count
// after the clear, because the caller compares it with the pasteboard to recognise its own write.
TEST_F(PasteWriterTest, AnEmptyRequestClearsAndAnswersTheNewChangeCount)
{
    writeToPasteboard(pasteboard, QString(), CopyPasteAction::Action::copy, PreferTextType::plainText,
                      {makeTextItem(u"old"_qs)});
    const qint64 before = pasteboard.changeCount();
    const qint64 count =
        writeToPasteboard(pasteboard, QString(), CopyPasteAction::Action::copy, PreferTextType::plainText, {});
    EXPECT_GT(count, before);
    EXPECT_EQ(count, pasteboard.changeCount());
    EXPECT_TRUE(pasteboard.pasteboardItems().isEmpty());
}

// The option key turns the setting around: 0 gives plain text only with the key held, 1 only
// without it. Shift held along with option changes nothing, and command alone does not count.
TEST_F(PasteWriterTest, TheDefaultFormFollowsTheSettingTurnedAroundByTheHeldModifier)
{
    struct Case
    {
        qint64 pasteTextOption;
        std::optional<quint64> modifiers;
        bool plain;
    };
    const Case cases[] = {
        {0, std::nullopt, false},
        {0, 0, false},
        {0, ModifierFlags::option, true},
        {0, ModifierFlags::option | ModifierFlags::shift, true},
        {0, ModifierFlags::command, false},
        {1, std::nullopt, true},
        {1, 0, true},
        {1, ModifierFlags::option, false},
    };
    PasteItem *rich = makeRichTextItem(u"rich"_qs);
    for (const Case &c : cases) {
        sharedDefaults().setValue(SettingsKey::pasteTextOption, c.pasteTextOption);
        modifierFlags = c.modifiers;
        // The 99 only marks a missing modifier value in the failure message, where 0 would look
        // like an event without modifiers.
        EXPECT_EQ(shouldUsePlainText(), c.plain) << c.pasteTextOption << " " << c.modifiers.value_or(99);
        writeToPasteboard(pasteboard, QString(), CopyPasteAction::Action::paste, PreferTextType::userDefaults, {rich});
        // The rich item has two stored types, rtf and string, so two types mean the original form
        // and one means plain text.
        EXPECT_EQ(typesOf(pasteboard).value(0).size(), c.plain ? 1 : 2);
    }
}

// An item with only html or rtf must also offer a plain string, or a target that takes plain text
// alone would get nothing. A string that was stored with the item wins: the third case yields "as
// copied", not the words of its html.
TEST_F(PasteWriterTest, RichTextWithoutPlainTextIsOfferedAsPlainTextBesideIt)
{
    struct Case
    {
        const char *name;
        QList<PasteItemDataStruct> entries;
        QString target;
        QStringList types;
    };
    const QByteArray html = QByteArrayLiteral("<b>Bold words</b> and more");
    const QByteArray rtf = QByteArrayLiteral("{\\rtf1 {\\b Bold words} and more}");
    const Case cases[] = {
        {"htmlOnly",
         {{CommonPasteboardType::html, html}},
         {},
         {CommonPasteboardType::html, CommonPasteboardType::string}},
        {"rtfOnlyForTheWordProcessor",
         {{CommonPasteboardType::rtf, rtf}},
         u"com.microsoft.Word"_qs,
         {CommonPasteboardType::rtf, CommonPasteboardType::string}},
        {"withItsOwnPlainText",
         {{CommonPasteboardType::html, html}, {CommonPasteboardType::string, "as copied"}},
         {},
         {CommonPasteboardType::html, CommonPasteboardType::string}},
    };
    for (const Case &c : cases) {
        PasteItem *item = makeItem(CommonPasteboardType::text, u"Bold words and more"_qs, c.entries);
        writeToPasteboard(pasteboard, c.target, CopyPasteAction::Action::paste, PreferTextType::originText, {item});
        EXPECT_EQ(typesOf(pasteboard).value(0), c.types) << c.name;
        const QString expected = c.entries.size() > 1 ? u"as copied"_qs : u"Bold words and more"_qs;
        EXPECT_EQ(pasteboard.string(CommonPasteboardType::string), expected) << c.name;
    }
}

// With an empty mask to look for, an event without any modifier already meets it and the default
// turns to plain text. Without an event there is nothing to compare, so the default stands.
TEST_F(PasteWriterTest, AModifierMaskOfZeroCountsAsHeldDuringAnEvent)
{
    sharedDefaults().setValue(SettingsKey::plainTextMode, 0);
    modifierFlags = 0;
    EXPECT_TRUE(shouldUsePlainText());
    modifierFlags = std::nullopt;
    EXPECT_FALSE(shouldUsePlainText());
}

TEST(PreferTextTypeRawValue, MatchesTheCaseNamesExactly)
{
    EXPECT_EQ(preferTextTypeFromRawValue(u"plainText"_qs), PreferTextType::plainText);
    EXPECT_EQ(preferTextTypeFromRawValue(u"markdownForURL"_qs), PreferTextType::markdownForURL);
    EXPECT_EQ(preferTextTypeFromRawValue(u"PlainText"_qs), std::nullopt);
    EXPECT_EQ(preferTextTypeFromRawValue(u""_qs), std::nullopt);
    // Takes each value from 0 to 7 to its name and back. A value added beyond 7 is not covered
    // until this bound is raised.
    for (int i = 0; i <= 7; ++i)
        EXPECT_EQ(preferTextTypeFromRawValue(rawValue(PreferTextType(i))), PreferTextType(i));
}

// The form and the action are carried over to every part, so each can be handled as a request of
// its own. A request without items splits into nothing, not into one empty request.
TEST_F(PasteWriterTest, SplittingGivesOneRequestPerItemInOrder)
{
    PasteItem *a = makeTextItem(u"a"_qs);
    PasteItem *b = makeTextItem(u"b"_qs);
    const QList<CopyPasteAction> split = splitIntoSingleItemActions(
        CopyPasteAction{CopyPasteAction::Action::paste, PreferTextType::plainTextWithStarBullet, {a, b}});
    ASSERT_EQ(split.size(), 2);
    EXPECT_EQ(split.at(0).pasteItems, QList<PasteItem *>{a});
    EXPECT_EQ(split.at(1).pasteItems, QList<PasteItem *>{b});
    EXPECT_EQ(split.at(1).preferTextType, PreferTextType::plainTextWithStarBullet);
    EXPECT_EQ(split.at(1).action, CopyPasteAction::Action::paste);
    EXPECT_TRUE(splitIntoSingleItemActions(CopyPasteAction{}).isEmpty());
}

} // namespace
