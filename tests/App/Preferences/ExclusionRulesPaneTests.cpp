// The Exclusion Rules pane: which rules it lists, what adding (from the chooser or by a drop) and removing do
// to the stored rules, and how its switches and size field write their settings.
#include "App/Preferences/ExclusionRulesViewController.h"

#include "App/Core/Settings.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/ExcludeRule.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PersistenceController.h"
#include "support/FakeClock.h"
#include "support/FakeWorkspace.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Builds the path that names an application throughout the tests: "org.example.Editor" gives
// "/usr/share/applications/org.example.Editor.desktop". No test creates such a file; the path
// means something only because SetUp registers it with the fake workspace.
QString desktopPath(const char *id)
{
    return QStringLiteral("/usr/share/applications/%1.desktop").arg(QLatin1String(id));
}

// The URL is derived from the same id that desktopPath takes, so a path a test hands to the pane
// leads back to this record. Build both from one id, or the lookup by path finds nothing.
RunningApplication installed(const char *id, const char *name)
{
    RunningApplication application;
    application.bundleIdentifier = QString::fromLatin1(id);
    application.localizedName = QString::fromLatin1(name);
    application.bundleURL = QUrl::fromLocalFile(desktopPath(id));
    return application;
}

// The fixture gives each test its own settings, fake workspace and store in a new temporary
// folder, but no pane. A test calls show() first, because add(), rows() and select() use the pane
// without checking that it exists.
class ExclusionRulesPaneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        platform.setSharedDefaults(std::make_unique<UserDefaults>());
        // With the defaults registered, a key that a test never sets still reads as a defined
        // value.
        platform.sharedDefaults().registerDefaults(defaultSettings());
        auto workspace = std::make_unique<FakeWorkspace>();
        // The local variable hides the member of the same name, hence the this->. The raw pointer
        // is taken before the unique_ptr is moved into the platform below; afterwards the local
        // one is empty and the platform is the owner.
        this->workspace = workspace.get();
        const QList<RunningApplication> applications = {installed("org.example.Editor", "Editor"),
                                                        installed("org.example.Keys", "Keys"),
                                                        installed("org.example.Viewer", "Viewer")};
        // Each application is made known twice: by path here, for turning a dropped or chosen file
        // into an application, and in the installed list below, for the chooser.
        for (const RunningApplication &application : applications)
            workspace->setApplicationAtPath(application.bundleURL.toLocalFile(), application);
        workspace->setInstalledApplications(applications);
        platform.setWorkspace(std::move(workspace));
        store = std::make_unique<PersistenceController>(m_folder.filePath(QStringLiteral("Tavrelin.sqlite")));
        store->loadPersistentStoresAndWait();
        // The context belongs to the store, so it is usable only while the store lives.
        context = store->viewContext();
    }

    void TearDown() override
    {
        // The pane goes first, while the context it was given still exists. Draining the queue
        // afterwards runs leftover work now, before the store is destroyed and before the next
        // test begins.
        pane.reset();
        FakeClock::drainMainQueue();
    }

    // The pane as the settings window shows it, with Alt held or not.
    ExclusionRulesViewController &show(bool withAlt = false)
    {
        // A second call in the same test builds another pane on the same context and then destroys
        // the earlier one, so the rules stay while references to the old pane and its widgets
        // become invalid.
        pane = std::make_unique<ExclusionRulesViewController>(nullptr, context);
        // The key goes to the pane before it is shown, so the mode is settled by the time the list
        // appears. Without Alt, a press of Shift stands in as a key that must leave debugMode
        // false.
        QTest::keyPress(pane.get(), withAlt ? Qt::Key_Alt : Qt::Key_Shift, withAlt ? Qt::AltModifier : Qt::NoModifier);
        pane->show();
        EXPECT_EQ(pane->debugMode, withAlt);
        QTest::keyRelease(pane.get(), withAlt ? Qt::Key_Alt : Qt::Key_Shift);
        return *pane;
    }

    // Adds rules through addRules, with the same kind of URLs that the chooser returns, and waits
    // until the list has caught up. The order of the ids matters, as the tests expect the rows in
    // the order of adding.
    void add(std::initializer_list<const char *> ids)
    {
        QList<QUrl> urls;
        for (const char *id : ids)
            urls.append(QUrl::fromLocalFile(desktopPath(id)));
        pane->addRules(urls);
        settle();
    }

    // The merges of the saves reach the list on the main queue.
    void settle()
    {
        // One pass may not be enough, since a block from the main queue can post events and an
        // event can queue another block. Three rounds let such follow-up work finish before a test
        // looks at the list.
        for (int round = 0; round < 3; ++round) {
            FakeClock::drainMainQueue();
            QCoreApplication::processEvents();
        }
    }

    // Reads the first column from top to bottom, so a comparison with a list of names checks the
    // order as well as the content.
    QStringList rows()
    {
        QStringList texts;
        for (int row = 0; row < pane->tableView->rowCount(); ++row)
            texts.append(pane->tableView->item(row, 0)->text());
        return texts;
    }

    // Replaces the current selection by the whole row, going through the selection model so that
    // no mouse position or scrolling is involved. Row numbers are those of the moment: after a
    // removal the rows below move up.
    void select(int row)
    {
        QTableWidget *table = pane->tableView;
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        settle();
    }

    // Disabled rules are counted too, so the number stays the same when a removal only disables a
    // rule.
    QList<ExcludeRule *> storedRules() { return context->fetch<ExcludeRule>(ExcludeRule::fetchRequest()); }
    // Null has two causes here: no record of the application, or a record without a rule. Tests
    // that must tell them apart look up the Application themselves.
    ExcludeRule *storedRule(const char *bundleID)
    {
        Application *application = Application::findApplication(QString::fromLatin1(bundleID), context);
        return application ? application->excludeRule() : nullptr;
    }
    UserDefaults &defaults() { return platform.sharedDefaults(); }

    // The clock is declared first, so it exists before the platform, store and pane are made and
    // outlives them.
    FakeClock clock;
    Platform platform;
    // Not owned; valid as long as the platform keeps the workspace it was given in SetUp.
    FakeWorkspace *workspace = nullptr;
    std::unique_ptr<PersistenceController> store;
    ManagedObjectContext *context = nullptr;
    std::unique_ptr<ExclusionRulesViewController> pane;

private:
    QTemporaryDir m_folder;
};

// Editor and Keys are added, then Editor once more together with a text file. The text file yields
// no rule and Editor's rule is used again, so two rules remain and the order turns from Editor,
// Keys into Keys, Editor.
TEST_F(ExclusionRulesPaneTest, AddingSkipsOtherFilesAndReusesAnExistingRule)
{
    show();
    add({"org.example.Editor", "org.example.Keys"});
    // Puts the second add at a later time than the first, so the two do not share a moment.
    clock.advance(1);
    // Calls addRules directly because add() can build only .desktop paths.
    pane->addRules({QUrl::fromLocalFile(QStringLiteral("/home/user/notes.txt")),
                    QUrl::fromLocalFile(desktopPath("org.example.Editor"))});
    settle();

    EXPECT_EQ(storedRules().size(), 2);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("Keys"), QStringLiteral("Editor")}))
        << "the application added again moves to the end";
    EXPECT_FALSE(storedRule("org.example.Editor")->synced());
}

TEST_F(ExclusionRulesPaneTest, RemovingDisablesTheRuleAndKeepsItStored)
{
    show();
    add({"org.example.Editor", "org.example.Keys"});
    ExcludeRule *editor = storedRule("org.example.Editor");
    // Marked as synced and saved first, so that finding it unsynced at the end proves that the
    // removal cleared the mark.
    editor->setSynced(true);
    context->save();
    // Moves the time away from that of adding, so updateDate can equal now() only if the removal
    // wrote it.
    clock.advance(60);

    // Calls the method itself, since the button is disabled without a selection and a click on it
    // would do nothing.
    pane->removeSelectedRule();
    settle();
    EXPECT_EQ(rows().size(), 2) << "nothing selected, nothing removed";
    EXPECT_FALSE(pane->removeSegment->isEnabled());

    select(0);
    EXPECT_TRUE(pane->removeSegment->isEnabled());
    // This time the removal runs through the button, which covers its connection to the pane as
    // well. Row 0 is Editor, the first one added.
    pane->removeSegment->click();
    settle();

    EXPECT_EQ(rows(), QStringList{QStringLiteral("Keys")});
    ASSERT_EQ(storedRules().size(), 2);
    // The pointer fetched before the removal may still be used, because the rule is disabled and
    // not deleted.
    EXPECT_FALSE(editor->enabled());
    EXPECT_FALSE(editor->synced());
    EXPECT_EQ(editor->updateDate(), clock.now());
    // The reloaded list has no selected row, so the button is off again and a second click cannot
    // remove Keys by accident.
    EXPECT_FALSE(pane->removeSegment->isEnabled());
}

// Covers the keyboard way to remove a rule, which must react to a plain Delete or Backspace and to
// nothing else tried here.
TEST_F(ExclusionRulesPaneTest, TheDeleteKeysRemoveTheSelectedRuleAndOtherKeysDoNot)
{
    show();
    add({"org.example.Editor", "org.example.Keys", "org.example.Viewer"});
    pane->tableView->setFocus();

    // A row has to be selected here: without one, even a plain Delete would remove nothing and the
    // check would pass for the wrong reason.
    select(0);
    QTest::keyClick(pane->tableView, Qt::Key_Delete, Qt::ShiftModifier);
    QTest::keyClick(pane->tableView, Qt::Key_Space);
    settle();
    EXPECT_EQ(rows().size(), 3) << "a modified Delete and other keys remove nothing";

    // Row 0 is a different rule in each pass: Delete takes Editor, Keys moves up, Backspace takes
    // Keys, and Viewer is left. The row is selected anew each time because a removal leaves no
    // selection.
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        select(0);
        QTest::keyClick(pane->tableView, key);
        settle();
    }
    EXPECT_EQ(rows(), QStringList{QStringLiteral("Viewer")});
    EXPECT_FALSE(storedRule("org.example.Editor")->enabled());
    EXPECT_FALSE(storedRule("org.example.Keys")->enabled());
}

// Covers the Alt mode, in which disabled rules are listed as well and a removal deletes the rule
// instead of disabling it. What happens to the application depends on whether items still refer to
// it.
TEST_F(ExclusionRulesPaneTest, WithAltTheDisabledRulesShowAndRemovingDeletes)
{
    show();
    add({"org.example.Editor", "org.example.Keys"});
    storedRule("org.example.Keys")->setEnabled(false);
    // Gives Editor one stored item and leaves Keys without any, which is the difference the two
    // removals below depend on.
    auto *item = new PasteItem(context);
    item->setText(QStringLiteral("from the editor"));
    item->setTimestamp(clock.now());
    item->setApp(Application::findApplication(QStringLiteral("org.example.Editor"), context));
    context->save();

    show(true);
    // The disabled rule appears with its name put in place of %@ in the translated text, while the
    // enabled one shows the bare name. The list must have exactly these rows, as the removals
    // below go by row number.
    ASSERT_EQ(
        rows(),
        (QStringList{QStringLiteral("Editor"),
                     qtTrId("exclusion-rules.%@-disabled").replace(QStringLiteral("%@"), QStringLiteral("Keys"))}));

    // An application with stored items keeps its record and items; only the rule goes.
    select(0);
    pane->removeSelectedRule();
    settle();
    Application *editor = Application::findApplication(QStringLiteral("org.example.Editor"), context);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->excludeRule(), nullptr);
    EXPECT_EQ(editor->items().size(), 1);

    // An application without items goes altogether.
    select(0);
    // Keys has moved up to row 0 after Editor's rule was deleted. Its rule was already disabled,
    // and the removal still takes it out together with the application record.
    pane->removeSelectedRule();
    settle();
    EXPECT_EQ(Application::findApplication(QStringLiteral("org.example.Keys"), context), nullptr);
    EXPECT_TRUE(rows().isEmpty());
}

// Keys is selected in row 1. Disabling Editor behind the pane's back moves Keys to row 0, so a
// selection remembered by row number would be lost; the removal must still hit Keys.
TEST_F(ExclusionRulesPaneTest, ChangesFromElsewhereReloadTheListAndKeepTheSelectedRule)
{
    show();
    add({"org.example.Editor", "org.example.Keys"});
    select(1);

    // Changes the rule through the context, not the pane, so the list can learn of it only from
    // the save and the merge that settle() lets through.
    storedRule("org.example.Editor")->setEnabled(false);
    context->save();
    settle();

    EXPECT_EQ(rows(), QStringList{QStringLiteral("Keys")});
    pane->removeSelectedRule();
    settle();
    EXPECT_FALSE(storedRule("org.example.Keys")->enabled()) << "the rule selected before the change is removed";
}

// The caller owns the returned object. Each path becomes a file URL, as in a drag from a file
// manager.
QMimeData *urlData(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

// One drop with both answers the pane gives: the action shown while dragging and the result of
// letting go. They are separate, since a drop can be accepted and still add no rule.
struct DropCase
{
    const char *name;
    QStringList paths;
    bool withURLs;
    Qt::DropAction validation;
    // Zero means that acceptDrop returns true although nothing was added.
    int rulesAfterDrop; // -1: the drop is refused
};

// WithParamInterface adds only the parameter, because the fixture already derives from
// testing::Test.
class ExclusionRulesDrop : public ExclusionRulesPaneTest, public testing::WithParamInterface<DropCase>
{
};

TEST_P(ExclusionRulesDrop, TakesDesktopFilesOnly)
{
    const DropCase &c = GetParam();
    show();
    // The case without URLs carries the path of a known application as plain text, to show that
    // text which looks like a file is not taken as one.
    std::unique_ptr<QMimeData> data(c.withURLs ? urlData(c.paths) : new QMimeData);
    if (!c.withURLs)
        data->setText(QStringLiteral("/usr/share/applications/org.example.Editor.desktop"));

    EXPECT_EQ(ExclusionRulesViewController::validateDrop(data.get()), c.validation);
    // acceptDrop is called whatever validateDrop answered, so its own handling of unsuitable files
    // is tested too.
    EXPECT_EQ(pane->acceptDrop(data.get()), c.rulesAfterDrop >= 0);
    settle();
    // Turns the -1 of a refused drop into the 0 rules that must then be stored.
    EXPECT_EQ(int(storedRules().size()), std::max(c.rulesAfterDrop, 0));
}

// The ending decides the validation, the workspace decides about the rule: /tmp/unknown.desktop is
// offered as a copy but matches no registered application, so it adds none. A folder and the
// ending .DESKTOP are both ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExclusionRulesDrop,
    testing::Values(
        DropCase{"TwoApplicationsAndATextFile",
                 {desktopPath("org.example.Editor"), QStringLiteral("/tmp/notes.txt"), desktopPath("org.example.Keys")},
                 true,
                 Qt::CopyAction,
                 2},
        DropCase{"OnlyOtherFiles",
                 {QStringLiteral("/tmp/notes.txt"), QStringLiteral("/usr/share/applications")},
                 true,
                 Qt::IgnoreAction,
                 0},
        DropCase{"ExtensionIsCaseSensitive",
                 {QStringLiteral("/usr/share/applications/org.example.Editor.DESKTOP")},
                 true,
                 Qt::IgnoreAction,
                 0},
        DropCase{"DesktopFileOfNoKnownApplication", {QStringLiteral("/tmp/unknown.desktop")}, true, Qt::CopyAction, 0},
        DropCase{"NoFileAddresses", {}, false, Qt::IgnoreAction, -1}),
    [](const testing::TestParamInfo<DropCase> &info) { return std::string(info.param.name); });

TEST_F(ExclusionRulesPaneTest, ChooserOffersTheInstalledApplications)
{
    show();
    ApplicationChooser chooser;
    QListWidget *list = chooser.applicationList();
    ASSERT_EQ(list->count(), 3);

    // All three names contain this letter, Editor only as a capital, so nothing may be filtered
    // out.
    QTest::keyClicks(chooser.filterField(), QStringLiteral("e"));
    list->selectAll();
    EXPECT_EQ(chooser.selectedURLs(), (QList<QUrl>{QUrl::fromLocalFile(desktopPath("org.example.Editor")),
                                                   QUrl::fromLocalFile(desktopPath("org.example.Keys")),
                                                   QUrl::fromLocalFile(desktopPath("org.example.Viewer"))}));

    // Replaces the earlier "e"; typing would have appended to it.
    chooser.filterField()->setText(QStringLiteral("VIEW"));
    list->selectAll();
    EXPECT_EQ(chooser.selectedURLs(), QList<QUrl>{QUrl::fromLocalFile(desktopPath("org.example.Viewer"))})
        << "the filter ignores case, and hidden applications are not chosen";
}

TEST_F(ExclusionRulesPaneTest, ChooserAnswerAddsTheChosenApplications)
{
    show();
    pane->addSegment->click();
    ASSERT_TRUE(pane->openPanel);
    // The spy is set up before the answer and keeps its count, so the check at the end does not
    // need the panel any more.
    QSignalSpy answers(pane->openPanel.data(), &QDialog::accepted);
    QTest::keyClicks(pane->openPanel->filterField(), QStringLiteral("keys"));
    // Return in the filter field answers the panel with the one application left by "keys",
    // without a row being selected first. Exactly one answer may come of it.
    QTest::keyClick(pane->openPanel->filterField(), Qt::Key_Return);
    settle();

    EXPECT_EQ(answers.count(), 1);
    EXPECT_EQ(rows(), QStringList{QStringLiteral("Keys")});
}

TEST_F(ExclusionRulesPaneTest, SwitchesShowAndWriteTheirSettings)
{
    // Gives one switch a stored value to start from, while the others start from what the settings
    // hold by default.
    defaults().setValue(SettingsKey::ignoreConcealledClipboardData, false);
    show();
    // Ties each switch to the key it must write. The last button and its key carry different
    // figures in their names but belong together.
    const std::pair<QCheckBox *, SettingsKey> switches[] = {
        {pane->ignoreRemoteClipboardDataButton, SettingsKey::ignoreRemoteClipboardData},
        {pane->ignoreConcealledClipboardDataButton, SettingsKey::ignoreConcealledClipboardData},
        {pane->ignoreAutoGeneratedClipboardDataButton, SettingsKey::ignoreAutoGeneratedClipboardData},
        {pane->savePlainTextOnlyForExcelContentOver1000Lines, SettingsKey::savePlainTextForExcelContentOver100K},
    };
    for (const auto &[button, key] : switches) {
        SCOPED_TRACE(rawValue(key).toStdString());
        // The start value is read, not assumed, so the loop holds for either default. The first
        // click must store the opposite and the second the start value again.
        const bool before = defaults().boolForKey(key);
        EXPECT_EQ(button->isChecked(), before);
        button->click();
        EXPECT_EQ(defaults().objectForKey(key), QVariant(!before));
        button->click();
        EXPECT_EQ(defaults().objectForKey(key), QVariant(before));
    }
}

TEST_F(ExclusionRulesPaneTest, SizeFieldStoresEveryEditThatIsANumberAndMarksTheRest)
{
    defaults().setValue(SettingsKey::ignoreClipboardDataLargerThan, 2.5);
    show();
    QLineEdit *field = pane->ignoreClipboardDataLargerThanTextField;
    EXPECT_EQ(field->text(), ExclusionRulesViewController::sizeLimitText(2.5f));
    EXPECT_EQ(defaults().floatForKey(SettingsKey::ignoreClipboardDataLargerThan), 2.5f) << "showing writes nothing";

    // With everything selected, the first key replaces the old 2.5 instead of adding to it.
    field->selectAll();
    QList<float> stored;
    QList<bool> marked;
    // The text grows to "1", "10", "10.", "10.5", "10.5 ", "10.5 M" and "10.5 MB". The value is
    // stored after each key that leaves a number, so the field must not reformat while someone
    // types: "1" turned into "1.0" would spoil the next digit. The last two texts are no numbers
    // and leave 10.5 in place.
    for (const char *key : {"1", "0", ".", "5", " ", "M", "B"}) {
        QTest::keyClicks(field, QString::fromLatin1(key));
        stored.append(defaults().floatForKey(SettingsKey::ignoreClipboardDataLargerThan));
        marked.append(field->property("invalid").toBool());
    }
    EXPECT_EQ(stored, (QList<float>{1, 10, 10, 10.5f, 10.5f, 10.5f, 10.5f}));
    // Blanks around a number are no fault; a unit after it is.
    EXPECT_EQ(marked, (QList<bool>{false, false, false, false, false, true, true}));
    EXPECT_FALSE(field->toolTip().isEmpty()) << "the field says why";

    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(defaults().floatForKey(SettingsKey::ignoreClipboardDataLargerThan), 10.5f)
        << "an emptied field keeps the limit";
    // The field is empty at this point, so the text is just "0". A valid number also clears the
    // mark and the tooltip left by the unit.
    QTest::keyClicks(field, QStringLiteral("0"));
    EXPECT_EQ(defaults().floatForKey(SettingsKey::ignoreClipboardDataLargerThan), 0.0f) << "zero turns it off";
    EXPECT_FALSE(field->property("invalid").toBool());
    EXPECT_TRUE(field->toolTip().isEmpty());
}

struct SizeTextCase
{
    const char *name;
    const char *locale;
    float stored;
    const char *text;
};

class SizeLimitText : public testing::TestWithParam<SizeTextCase>
{
};

// Checks the text and the way back in the same locale. The comparison is exact, so 0.1f must be
// written as "0.1" and read as the very same float; a failed reading gives no value and fails too.
TEST_P(SizeLimitText, IsTheShortestTextInTheLocaleAndReadsBackToTheSameValue)
{
    const SizeTextCase &c = GetParam();
    const QLocale locale(QString::fromLatin1(c.locale));
    const QString text = ExclusionRulesViewController::sizeLimitText(c.stored, locale);
    EXPECT_EQ(text, QString::fromUtf8(c.text));
    EXPECT_EQ(ExclusionRulesViewController::sizeLimitFromText(text, locale), c.stored);
}

// A whole number keeps one decimal, 10 becoming "10.0", and 1000 gets no group separator in
// English. The decimal sign and the minus follow the locale: German writes "1,5", Swedish puts
// U+2212 before "3,0".
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeLimitText,
    testing::Values(SizeTextCase{"Nothing", "C", 0, "0.0"}, SizeTextCase{"Fraction", "C", 2.5f, "2.5"},
                    SizeTextCase{"Whole", "C", 10, "10.0"}, SizeTextCase{"Tenth", "C", 0.1f, "0.1"},
                    SizeTextCase{"Negative", "C", -3, "-3.0"}, SizeTextCase{"GermanFraction", "de_DE", 1.5f, "1,5"},
                    SizeTextCase{"GermanWhole", "de_DE", 10, "10,0"},
                    SizeTextCase{"SwedishNegative", "sv_SE", -3,
                                 "\u2212"
                                 "3,0"},
                    SizeTextCase{"EnglishThousand", "en_US", 1000, "1000.0"}),
    [](const testing::TestParamInfo<SizeTextCase> &info) { return std::string(info.param.name); });

struct SizeParseCase
{
    const char *name;
    const char *locale;
    const char *text;
    // No value means that the text must be refused, which is different from reading zero.
    std::optional<float> expected;
};

class SizeLimitFromText : public testing::TestWithParam<SizeParseCase>
{
};

TEST_P(SizeLimitFromText, ReadsTheWholeTextInTheCLocaleOrTheUsersOrNothing)
{
    const QLocale locale(QString::fromLatin1(GetParam().locale));
    EXPECT_EQ(ExclusionRulesViewController::sizeLimitFromText(QString::fromUtf8(GetParam().text), locale),
              GetParam().expected);
}

// A point works in German as well as the comma, because the C locale counts besides the user's. In
// English "1,5" and "1,500" are both refused, so a comma is never silently dropped or read as a
// decimal sign. The Arabic text is 1, the Arabic decimal separator and 5; such digits count only
// where the locale uses them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeLimitFromText,
    testing::Values(
        SizeParseCase{"Integer", "C", "10", 10}, SizeParseCase{"Decimal", "C", "10.5", 10.5f},
        SizeParseCase{"Exponent", "C", "1e3", 1000}, SizeParseCase{"PlusSign", "C", "+2", 2},
        SizeParseCase{"Negative", "C", "-3", -3}, SizeParseCase{"Empty", "C", "", std::nullopt},
        SizeParseCase{"Unit", "C", "10 MB", std::nullopt}, SizeParseCase{"DecimalCommaInC", "C", "1,5", std::nullopt},
        SizeParseCase{"SignsOnly", "C", "+-1", std::nullopt}, SizeParseCase{"NotANumber", "C", "nan", std::nullopt},
        SizeParseCase{"ArabicIndicDigitsInC", "C", "\u0661\u0662", std::nullopt},
        SizeParseCase{"GermanComma", "de_DE", "1,5", 1.5f}, SizeParseCase{"GermanTakesThePoint", "de_DE", "1.5", 1.5f},
        SizeParseCase{"GermanWord", "de_DE", "abc", std::nullopt},
        SizeParseCase{"GermanNotANumber", "de_DE", "NaN", std::nullopt},
        SizeParseCase{"EnglishCommaIsNoDecimal", "en_US", "1,5", std::nullopt},
        SizeParseCase{"EnglishGroupSeparator", "en_US", "1,500", std::nullopt},
        SizeParseCase{"ArabicDigitsInArabic", "ar_EG", "\u0661\u066b\u0665", 1.5f}),
    [](const testing::TestParamInfo<SizeParseCase> &info) { return std::string(info.param.name); });

} // namespace
