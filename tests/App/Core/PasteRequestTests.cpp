/*
 * Sends paste and copy requests through AppDelegate::handlePasteRequest and checks what reaches
 * the pasteboard, which keystrokes are posted and which counters move. The fixture hands fake
 * services to the platform and keeps plain pointers to them, so a test sets the front application,
 * the trust or a setting first, makes the request, then reads the fakes. Pastes that go out one
 * item at a time, and the hiding of the message, depend on the fake clock, so nothing delayed
 * happens until a test advances it.
 */
#include "App/Core/AppDelegate.h"
#include "HUDKit/HUD.h"
#include "PasteStoreFixture.h"
#include "Platform/KeyTable.h"
#include "TavrelinKit/PasteStats.h"
#include "support/FakeKeyEventPoster.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Action = CopyPasteAction::Action;
using Stroke = FakeKeyEventPoster::Stroke;

// The raw pointers to the fakes only observe: the platform of the base fixture owns the objects
// once SetUp has moved them in.
class PasteRequestTest : public PasteStoreFixture
{
protected:
    // The base SetUp comes first because it makes the context used for the stats. The delegate
    // comes last, so that it finds the fakes, the settings and the stored stats in place from its
    // construction on.
    void SetUp() override
    {
        PasteStoreFixture::SetUp();
        auto pasteboard = std::make_unique<FakePasteboard>();
        auto workspace = std::make_unique<FakeWorkspace>();
        auto poster = std::make_unique<FakeKeyEventPoster>();
        auto trust = std::make_unique<FakeAccessibilityTrust>(true);
        // The addresses have to be taken before the std::move calls below, which leave the local
        // pointers empty. The locals hide the members of the same name, hence this->.
        this->pasteboard = pasteboard.get();
        this->workspace = workspace.get();
        this->poster = poster.get();
        this->trust = trust.get();
        platform.setGeneralPasteboard(std::move(pasteboard));
        platform.setWorkspace(std::move(workspace));
        platform.setKeyEventPoster(std::move(poster));
        platform.setAccessibilityTrust(std::move(trust));
        setFront(u"org.gnome.TextEditor"_qs);

        // Saved at once, so that the new counters leave no unsaved change behind; later tests read
        // context->hasChanges() to tell whether the delegate saved its own work.
        stats = PasteStats::getOrCreatePasteStats(context);
        context->save();
        delegate = std::make_unique<AppDelegate>();
    }
    void TearDown() override
    {
        // The message window is reached through static functions and would outlive this test. It
        // is hidden and given a second of fake time to go while the delegate still exists.
        HUD::hide();
        clock.advance(1);
        delegate.reset();
    }

    // Replaces the front application as a whole: without the second argument it has no categories,
    // whatever an earlier call had set.
    void setFront(const QString &bundleID, const QStringList &categories = {})
    {
        RunningApplication front;
        front.bundleIdentifier = bundleID;
        front.categories = categories;
        workspace->setFrontmostApplication(front);
    }

    // Gives one entry per pasteboard item. An item without plain text adds an empty string, so the
    // length of the list still tells how many items were written.
    QStringList pastedTexts() const
    {
        QStringList texts;
        for (const PasteboardItem &item : pasteboard->pasteboardItems())
            texts.append(item.string(CommonPasteboardType::string).value_or(QString()));
        return texts;
    }

    // Answers the guide's first alert with Cancel and notes that it was shown.
    void expectGuide()
    {
        // To be queued before the request: a modal alert blocks the caller in an event loop of its
        // own, and this timer fires inside that loop. If no modal widget is up by then, guideShown
        // stays empty and the comparison in the test fails.
        QTimer::singleShot(0, [this] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                // The name is read before close(), after which the widget may be gone.
                guideShown = modal->objectName();
                modal->close();
            }
        });
    }

    FakePasteboard *pasteboard = nullptr;
    FakeWorkspace *workspace = nullptr;
    FakeKeyEventPoster *poster = nullptr;
    FakeAccessibilityTrust *trust = nullptr;
    PasteStats *stats = nullptr;
    std::unique_ptr<AppDelegate> delegate;
    QString guideShown;
};

// A paste raises the total of pastes and the item's own copyCount, but not the total of copies:
// the two kinds of counter follow different rules.
TEST_F(PasteRequestTest, APasteWritesCountsAndPostsCommandV)
{
    PasteItem *item = makeTextItem(u"hello"_qs);
    context->save();
    // Kept for comparison, so the test needs no assumption about the count a new item starts with.
    const qint64 copyCount = item->copyCount();
    delegate->handlePasteRequest(CopyPasteAction{Action::paste, PreferTextType::plainText, {item}});

    EXPECT_EQ(pastedTexts(), QStringList{u"hello"_qs});
    EXPECT_EQ(delegate->pasteboardCurrentChangeCount, pasteboard->changeCount()) << "capture skips our own write";
    EXPECT_EQ(poster->strokes, (QList<Stroke>{{9, ModifierFlags::command}}));
    EXPECT_EQ(trust->prompts, QList<bool>{true});
    EXPECT_EQ(stats->totalPasteCount(), 1);
    EXPECT_EQ(stats->totalCopyCount(), 0);
    EXPECT_EQ(item->copyCount(), copyCount + 1);
    EXPECT_FALSE(context->hasChanges()) << "saved";
    EXPECT_EQ(HUD::window(), nullptr) << "a paste shows no message";
}

// Three ways lead to a copy: the setting is off, a detached window is open, or a copy was asked
// for. Each must write the item, post no key, count one copy and show the message. The cases share
// one stats object, so copies are compared with the count before the request, while the total of
// pastes has to stay 0 throughout.
TEST_F(PasteRequestTest, RequestsCarriedOutAsCopies)
{
    struct Case
    {
        const char *name;
        Action action;
        bool pasteToActiveApp;
        bool detachedWindowOpen;
    };
    const Case cases[] = {
        {"pasteToActiveAppOff", Action::paste, false, false},
        {"detachedWindowOpen", Action::paste, true, true},
        {"copyRequest", Action::copy, true, false},
    };
    for (const Case &c : cases) {
        sharedDefaults().setValue(SettingsKey::pasteToActiveApp, c.pasteToActiveApp);
        QWidget detached;
        // The widget is never shown; a set mainWindowController is enough to turn the paste into a
        // copy.
        delegate->mainWindowController = c.detachedWindowOpen ? &detached : nullptr;
        const qint64 copies = stats->totalCopyCount();
        PasteItem *item = makeTextItem(QString::fromLatin1(c.name));

        delegate->handlePasteRequest(CopyPasteAction{c.action, PreferTextType::plainText, {item}});

        EXPECT_EQ(pastedTexts(), QStringList{QString::fromLatin1(c.name)}) << c.name;
        EXPECT_EQ(delegate->pasteboardCurrentChangeCount, pasteboard->changeCount()) << c.name;
        EXPECT_TRUE(poster->strokes.isEmpty()) << c.name;
        EXPECT_EQ(stats->totalCopyCount(), copies + 1) << c.name;
        EXPECT_EQ(stats->totalPasteCount(), 0) << c.name;
        ASSERT_TRUE(HUD::window()) << c.name;
        auto *label = HUD::window()->findChild<QLabel *>(u"titleLabel"_qs);
        ASSERT_TRUE(label);
        EXPECT_TRUE(label->text().contains(u'1')) << "the number of items is put in";

        // The message must still be up after 0.45 s and gone at 0.45 + 0.55 = 1 s. A change to its
        // duration has to stay between these two points.
        clock.advance(0.45);
        EXPECT_TRUE(HUD::window()) << c.name;
        clock.advance(0.55);
        EXPECT_EQ(HUD::window(), nullptr) << c.name << ": the message is gone within a second";
        // Cleared before the local widget is destroyed at the end of the round, so that the
        // delegate keeps no pointer to it.
        delegate->mainWindowController = nullptr;
    }
}

// Trust has to be settled before the pasteboard is touched. Even a clear without a write would
// lose what the user had there, so both counts are checked.
TEST_F(PasteRequestTest, WithoutTrustNothingIsWrittenOrCountedAndTheGuideIsShown)
{
    trust->trusted = false;
    PasteItem *item = makeTextItem(u"secret"_qs);
    context->save();
    const qint64 copyCount = item->copyCount();
    expectGuide();
    delegate->handlePasteRequest(CopyPasteAction{Action::paste, PreferTextType::plainText, {item}});

    EXPECT_EQ(guideShown, u"AccessibilityPermissionAlert"_qs);
    EXPECT_EQ(pasteboard->clearCount(), 0);
    EXPECT_EQ(pasteboard->writeCount(), 0);
    EXPECT_TRUE(poster->strokes.isEmpty());
    EXPECT_EQ(stats->totalPasteCount(), 0);
    EXPECT_EQ(item->copyCount(), copyCount);
}

TEST_F(PasteRequestTest, TheDvorakSettingPostsTheKeyWhereDvorakHasV)
{
    // Only the key code changes with this setting, from 9 to 47; the modifier stays command.
    sharedDefaults().setValue(SettingsKey::useDvorakKeyboardLayout, true);
    delegate->handlePasteRequest(CopyPasteAction{Action::paste, PreferTextType::plainText, {makeTextItem(u"v"_qs)}});
    EXPECT_EQ(poster->strokes, (QList<Stroke>{{47, ModifierFlags::command}}));
}

// A terminal is known by the exact category TerminalEmulator, in any position of the list;
// Terminal and Emulator as separate entries do not count. It gets key 114 with shift, which the
// Dvorak setting leaves alone. If the primary selection does not work, the paste falls back to key
// 9 with command and shift. The general pasteboard is written in every case.
TEST_F(PasteRequestTest, TerminalsGetThePasteOnPrimaryWithShiftInsert)
{
    const quint64 command = ModifierFlags::command, shift = ModifierFlags::shift;
    struct Case
    {
        const char *name;
        QStringList categories;
        bool dvorak;
        bool primaryWorks;
        Stroke stroke;
        bool onPrimary;
    };
    const Case cases[] = {
        {"terminal", {u"System"_qs, u"TerminalEmulator"_qs}, false, true, {114, shift}, true},
        {"terminalWithDvorak", {u"TerminalEmulator"_qs}, true, true, {114, shift}, true},
        {"terminalWithoutPrimary", {u"TerminalEmulator"_qs}, false, false, {9, command | shift}, false},
        {"editor", {u"Utility"_qs, u"TextEditor"_qs}, false, true, {9, command}, false},
        {"nameAlone", {u"Terminal"_qs, u"Emulator"_qs}, false, true, {9, command}, false},
    };
    for (const Case &c : cases) {
        setFront(u"org.example.Front"_qs, c.categories);
        sharedDefaults().setValue(SettingsKey::useDvorakKeyboardLayout, c.dvorak);
        pasteboard->primarySelectionWorks = c.primaryWorks;
        poster->strokes.clear();
        const QString text = QString::fromLatin1(c.name);
        delegate->handlePasteRequest(CopyPasteAction{Action::paste, PreferTextType::plainText, {makeTextItem(text)}});

        EXPECT_EQ(pastedTexts(), QStringList{text}) << c.name;
        EXPECT_EQ(poster->strokes, QList<Stroke>{c.stroke}) << c.name;
        const QList<PasteboardItem> primary = pasteboard->primaryItems();
        // Each case pastes its own name, so text left on the primary selection by an earlier case
        // is not taken for a match.
        const bool primaryHoldsIt = primary.size() == 1 && primary.first().string(CommonPasteboardType::string) == text;
        EXPECT_EQ(primaryHoldsIt, c.onPrimary) << c.name;
        EXPECT_EQ(delegate->pasteboardCurrentChangeCount, pasteboard->changeCount())
            << c.name << ": the selection write moves no change count capture would see";
    }
}

// Joins two rules: the identifier asks for one item at a time, the category for the terminal's
// keystroke. The primary selection must be rewritten before each stroke, so it ends up with b
// alone and not with both items.
TEST_F(PasteRequestTest, AMultiItemPasteIntoATerminalOneItemAtATimeUsesShiftInsertEachTime)
{
    setFront(u"com.apple.iWork.Pages"_qs, {u"TerminalEmulator"_qs});
    delegate->handlePasteRequest(
        CopyPasteAction{Action::paste, PreferTextType::plainText, {makeTextItem(u"a"_qs), makeTextItem(u"b"_qs)}});
    clock.advance(0.3);
    EXPECT_EQ(poster->strokes, (QList<Stroke>{{114, ModifierFlags::shift}, {114, ModifierFlags::shift}}));
    ASSERT_EQ(pasteboard->primaryItems().size(), 1);
    EXPECT_EQ(pasteboard->primaryItems().first().string(CommonPasteboardType::string), u"b"_qs);
}

TEST_F(PasteRequestTest, SomeApplicationsGetAMultiItemPasteOneItemAtATime)
{
    struct Case
    {
        const char *front;
        int items;
        // Command-V pairs after the first turn of the main queue, 0.1 s and 0.2 s later.
        QList<int> strokesOverTime;
        // Expected rise of the clear count during the request, one clear for each write.
        int writes;
        QStringList lastWrite;
    };
    // Pages with three items gets three writes of one item each, so the strokes grow 1, 2, 3 and
    // only c is left at the end. The text editor gets a single write holding a, b and c, and one
    // stroke. A single item needs no splitting, as the Word case shows.
    const Case cases[] = {
        {"com.apple.iWork.Pages", 3, {1, 2, 3}, 3, {u"c"_qs}},
        {"abnerworks.Typora", 2, {1, 2, 2}, 2, {u"b"_qs}},
        {"org.gnome.TextEditor", 3, {1, 1, 1}, 1, {u"a"_qs, u"b"_qs, u"c"_qs}},
        {"com.microsoft.Word", 1, {1, 1, 1}, 1, {u"a"_qs}},
    };
    for (const Case &c : cases) {
        setFront(QString::fromLatin1(c.front));
        poster->strokes.clear();
        const int clearsBefore = pasteboard->clearCount();
        QList<PasteItem *> items;
        for (int i = 0; i < c.items; ++i)
            items.append(makeTextItem(QString(QChar(u'a' + i))));

        delegate->handlePasteRequest(CopyPasteAction{Action::paste, PreferTextType::plainText, items});
        QList<int> strokes;
        // Advancing by zero counts the strokes that are out before any delay has passed. The next
        // two steps then reach 0.1 s and 0.2 s.
        clock.advance(0);
        strokes.append(int(poster->strokes.size()));
        clock.advance(0.1);
        strokes.append(int(poster->strokes.size()));
        clock.advance(0.1);
        strokes.append(int(poster->strokes.size()));

        EXPECT_EQ(strokes, c.strokesOverTime) << c.front;
        EXPECT_EQ(pastedTexts(), c.lastWrite) << c.front;
        EXPECT_EQ(pasteboard->clearCount() - clearsBefore, c.writes) << c.front;
        EXPECT_EQ(delegate->pasteboardCurrentChangeCount, pasteboard->changeCount()) << c.front;
    }
    // The four requests carry 3 + 2 + 3 + 1 = 9 items and post 3 + 2 + 1 + 1 = 7 strokes, yet the
    // total rises by 4.
    EXPECT_EQ(stats->totalPasteCount(), 4) << "one per request";
}

TEST_F(PasteRequestTest, AnItemDeletedBeforeItsTurnIsNotPasted)
{
    setFront(u"com.apple.iWork.Pages"_qs);
    PasteItem *a = makeTextItem(u"a"_qs);
    PasteItem *b = makeTextItem(u"b"_qs);
    PasteItem *c = makeTextItem(u"c"_qs);
    context->save();
    delegate->handlePasteRequest(CopyPasteAction{Action::paste, PreferTextType::plainText, {a, b, c}});
    clock.advance(0);
    // By now a has been pasted and b is still waiting for its turn at 0.1 s. The delegate must
    // notice the deletion when that turn comes, not when the request is made.
    context->deleteObject(b);
    context->save();
    // Long enough for the turns of both b and c. Two strokes in the end mean a and c: the gap left
    // by b does not stop the rest.
    clock.advance(0.3);
    EXPECT_EQ(poster->strokes.size(), 2);
    EXPECT_EQ(pastedTexts(), QStringList{u"c"_qs});
}

TEST_F(PasteRequestTest, MovingToTheTopMakesTheLastPastedItemTheNewest)
{
    PasteItem *a = makeTextItem(u"a"_qs);
    PasteItem *b = makeTextItem(u"b"_qs);
    PasteItem *c = makeTextItem(u"c"_qs);
    const QDateTime before = a->timestamp();
    context->save();
    // Moves the clock away from the creation time, so that a timestamp set by the paste can be
    // told from the old one.
    clock.advance(60);

    delegate->handlePasteRequest(CopyPasteAction{Action::paste, PreferTextType::plainText, {a, b, c}});
    EXPECT_EQ(a->timestamp(), before) << "off by default";

    sharedDefaults().setValue(SettingsKey::moveItemsToTopAfterPasting, true);
    delegate->handlePasteRequest(CopyPasteAction{Action::paste, PreferTextType::plainText, {a, b, c}});
    // The timestamps must differ from each other and rise in the order of the request. With one
    // shared time the order among a, b and c would be undefined.
    EXPECT_GT(a->timestamp(), before);
    EXPECT_GT(b->timestamp(), a->timestamp());
    EXPECT_GT(c->timestamp(), b->timestamp());
    EXPECT_FALSE(context->hasChanges());

    c->setSynced(true);
    context->save();
    // Called directly, with the setting still on from above. The item was marked as synced and
    // saved just before, so a false flag afterwards can only come from this call.
    delegate->moveItemsToTopIfNeeded({c});
    EXPECT_FALSE(c->synced()) << "sync carries the new order";
}

} // namespace
