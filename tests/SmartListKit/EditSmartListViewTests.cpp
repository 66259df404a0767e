// The rule editor's views over a model: Save's enablement, the add and remove limits, rows keeping their views,
// and what the row controls write into their row.
#include "SmartListKit/EditSmartListView.h"
#include "SmartListKit/PredicateView.h"
#include "SmartListKit/RoundButton.h"

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Drives the rule editor through simulated clicks, key presses and menu choices, then checks both
// the widgets and the in-memory model behind them. The view works on a raw pointer to the model.
// Its edits come back through the model's setters, which store the new value and then signal the
// change. A test starts with make, which builds the model and then the view, because the widget
// lookups need a view to search. After rows are dropped or rebuilt, settle runs the pending
// deletions so that later lookups meet only live widgets.
class RuleModel : public SmartListModelProtocol
{
public:
    // One row model is made per condition, in rule order, so rows[i] starts from condition i of
    // the rule. In the initializer the inner name is the parameter, which hides the field of the
    // same name.
    RuleModel(const FilterRule &r, QList<AppBundle> applications = {}) : rule(r), applications(std::move(applications))
    {
        for (const PredicateType &type : r.predicateTypes)
            rows.append(std::make_shared<PredicateTypeModel>(type));
    }
    FilterRule filterRule() const override { return rule; }
    void setFilterRule(const FilterRule &r) override
    {
        // The value is stored before the signal goes out, whatever the signal's name suggests, so
        // a directly connected slot that reads the rule back gets the new one. The rows setter
        // keeps the same order.
        rule = r;
        Q_EMIT objectWillChange();
    }
    PredicateTypeModelList predicateTypeModels() const override { return rows; }
    void setPredicateTypeModels(const PredicateTypeModelList &r) override
    {
        rows = r;
        Q_EMIT objectWillChange();
    }
    void cancel() override { ++cancels; }
    // Appends a copy of the rule on each call, so a test can count the saves as well as read what
    // each one held.
    void save() override { saved.append(rule); }
    QList<AppBundle> getAllApplications() const override { return applications; }

    FilterRule rule;
    PredicateTypeModelList rows;
    QList<AppBundle> applications;
    QList<FilterRule> saved;
    int cancels = 0;
};

FilterRule newRule()
{
    return {QString(), ComposeType::all, {PredicateType::defaultCreationDate()}};
}

// Compares the whole text and returns null when nothing matches. The callers trigger the result at
// once, so the text must be one that the button's menu really holds.
QAction *menuAction(QToolButton *button, const QString &text)
{
    for (QAction *action : button->menu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

class EditSmartListViewTest : public testing::Test
{
protected:
    QPushButton *saveButton() { return view->findChild<QPushButton *>(QStringLiteral("saveButton")); }
    QLineEdit *nameField() { return view->findChild<QLineEdit *>(QStringLiteral("nameField")); }
    QToolButton *composeButton() { return view->findChild<QToolButton *>(QStringLiteral("composeButton")); }
    RoundButton *rowButton(int row, const char *name)
    {
        // The search starts at one row's view, not at the editor, because the rows use the same
        // object names for their buttons.
        return view->predicateViews().at(row)->findChild<RoundButton *>(QString::fromLatin1(name));
    }
    QToolButton *rowMenu(int row, const char *name)
    {
        return view->predicateViews().at(row)->findChild<QToolButton *>(QString::fromLatin1(name));
    }
    void chooseCompose(const char *text) { menuAction(composeButton(), QString::fromLatin1(text))->trigger(); }
    void clickAdd(int row) { QTest::mouseClick(rowButton(row, "addButton"), Qt::LeftButton); }
    // Rows the view lost are deleted later; let that happen so the view's children are its rows.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Meant to be called once per test: a second call would replace the model while the earlier
    // view still points at it.
    void make(const FilterRule &rule, QList<AppBundle> applications = {})
    {
        model = std::make_unique<RuleModel>(rule, std::move(applications));
        view = std::make_unique<EditSmartListView>(model.get());
        view->show();
    }

    // Declared before the view so that it is destroyed after it; the view holds a plain pointer to
    // this model.
    std::unique_ptr<RuleModel> model;
    std::unique_ptr<EditSmartListView> view;
};

// What counts is whether the name is empty, not what is left after trimming: X enables Save,
// Backspace disables it again, and a single blank enables it and is saved as it is.
TEST_F(EditSmartListViewTest, SaveIsEnabledByAnyNameEvenBlanks)
{
    make(newRule());
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_EQ(composeButton()->text(), QStringLiteral("all"));
    // A lone row cannot be removed, so the editor does not let the rule run out of conditions.
    EXPECT_FALSE(rowButton(0, "removeButton")->isEnabled());
    EXPECT_TRUE(rowButton(0, "addButton")->isEnabled());

    QTest::keyClicks(nameField(), QStringLiteral("X"));
    EXPECT_EQ(model->rule.ruleName, QStringLiteral("X"));
    EXPECT_TRUE(saveButton()->isEnabled());
    QTest::keyClick(nameField(), Qt::Key_Backspace);
    EXPECT_FALSE(saveButton()->isEnabled());
    QTest::keyClicks(nameField(), QStringLiteral(" "));
    EXPECT_TRUE(saveButton()->isEnabled());

    QTest::mouseClick(saveButton(), Qt::LeftButton);
    ASSERT_EQ(model->saved.size(), 1);
    EXPECT_EQ(model->saved.first().ruleName, QStringLiteral(" "));
}

TEST_F(EditSmartListViewTest, AllAllowsOneRowPerKindAnyAllowsMore)
{
    make(newRule());
    // The clicks all land on row 0, yet the kinds come out as date, application, content type,
    // text: a new row goes to the end, not below the row that was clicked.
    clickAdd(0);
    clickAdd(0);
    clickAdd(0);
    ASSERT_EQ(model->rows.size(), 4);
    QStringList kinds;
    for (int row = 0; row < 4; ++row)
        kinds.append(rowMenu(row, "kindButton")->text());
    EXPECT_EQ(kinds, (QStringList{"Creation Date", "From the App", "Content Type", "Contain Text"}));
    for (int row = 0; row < 4; ++row)
        EXPECT_FALSE(rowButton(row, "addButton")->isEnabled()) << row;

    chooseCompose("any");
    EXPECT_TRUE(rowButton(0, "addButton")->isEnabled());
    clickAdd(3);
    clickAdd(0);
    ASSERT_EQ(model->rows.size(), 6);
    EXPECT_EQ(model->rows[4]->predicateType(), PredicateType::defaultAppBundleID());
    EXPECT_EQ(model->rows[5]->predicateType(), PredicateType::defaultAppBundleID());

    // Going back to "all" removes nothing. The two extra application rows stay, and adding is
    // blocked until a kind is missing again.
    chooseCompose("all");
    settle();
    EXPECT_EQ(view->predicateViews().size(), 6);
    EXPECT_FALSE(rowButton(5, "addButton")->isEnabled());
    // Removed from the highest index down, so the remaining targets keep their positions. This
    // takes both extra application rows and the text row, which leaves the text kind missing and
    // turns the add button on again.
    QTest::mouseClick(rowButton(5, "removeButton"), Qt::LeftButton);
    QTest::mouseClick(rowButton(4, "removeButton"), Qt::LeftButton);
    QTest::mouseClick(rowButton(3, "removeButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->predicateViews().size(), 3);
    EXPECT_TRUE(rowButton(0, "addButton")->isEnabled());
}

TEST_F(EditSmartListViewTest, RowsKeepTheirViewsAndOrderWhileOthersComeAndGo)
{
    make({QStringLiteral("R"),
          ComposeType::any,
          {PredicateType::containText(QStringLiteral("a")), PredicateType::containText(QStringLiteral("b")),
           PredicateType::containText(QStringLiteral("c"))}});
    // Kept only to compare identities. After the removal and settle, before[1] points at a deleted
    // view and must not be dereferenced; before[0] and before[2] stay valid.
    const QList<PredicateView *> before = view->predicateViews();
    QLineEdit *thirdField = before[2]->findChild<QLineEdit *>(QStringLiteral("keywordField"));

    QTest::mouseClick(rowButton(1, "removeButton"), Qt::LeftButton);
    settle();
    clickAdd(0);

    const QList<PredicateView *> after = view->predicateViews();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[2]);
    EXPECT_EQ(after[1]->findChild<QLineEdit *>(QStringLiteral("keywordField")), thirdField);
    EXPECT_EQ(thirdField->text(), QStringLiteral("c"));
}

TEST_F(EditSmartListViewTest, RowControlsEditTheirRow)
{
    const AppBundle editor{QStringLiteral("Editor"), QStringLiteral("org.example.Editor"), QIcon()};
    make({QStringLiteral("R"),
          ComposeType::any,
          {PredicateType::appBundleID(QStringLiteral("org.example.Gone")),
           PredicateType::uniformType(QStringLiteral("public.mystery")), PredicateType::defaultCreationDate()}},
         {editor});
    // Identifiers nothing knows show as themselves.
    EXPECT_EQ(rowMenu(0, "valueButton")->text(), QStringLiteral("org.example.Gone"));
    EXPECT_EQ(rowMenu(1, "valueButton")->text(), QStringLiteral("public.mystery"));

    menuAction(rowMenu(0, "valueButton"), QStringLiteral("Editor"))->trigger();
    // The menu offers the application by name, but the row stores its bundle ID. The button then
    // finds the name again in the model's application list.
    EXPECT_EQ(model->rows[0]->predicateType(), PredicateType::appBundleID(editor.bundleID));
    EXPECT_EQ(rowMenu(0, "valueButton")->text(), QStringLiteral("Editor"));
    // Choosing the row's own kind again resets its value to the kind's default.
    menuAction(rowMenu(0, "kindButton"), QStringLiteral("From the App"))->trigger();
    EXPECT_EQ(model->rows[0]->predicateType(), PredicateType::defaultAppBundleID());

    menuAction(rowMenu(2, "valueButton"), QStringLiteral("is the date"))->trigger();
    settle();
    // Copied before the picker is touched. Choosing the fixed date took the buffer's value at that
    // moment, and the last check on this row needs that earlier value.
    const QDateTime buffer = model->rows[2]->placeholderDate();
    EXPECT_EQ(model->rows[2]->predicateType(), PredicateType::creationDate(CreationDateType::staticDate(buffer)));
    auto *picker = view->predicateViews().at(2)->findChild<QDateEdit *>(QStringLiteral("datePicker"));
    ASSERT_NE(picker, nullptr);
    picker->setDate(QDate(2020, 2, 29));
    // The picker changes the buffer, not the condition.
    EXPECT_EQ(model->rows[2]->placeholderDate().toLocalTime().date(), QDate(2020, 2, 29));
    EXPECT_EQ(model->rows[2]->predicateType(), PredicateType::creationDate(CreationDateType::staticDate(buffer)));

    menuAction(rowMenu(1, "kindButton"), QStringLiteral("Contain Text"))->trigger();
    settle();
    auto *field = view->predicateViews().at(1)->findChild<QLineEdit *>(QStringLiteral("keywordField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Keywords..."));
    // Changing the kind leaves the text buffer alone. This row began as a content type row with an
    // empty buffer, so the hint shows; a row created as a keyword row starts with "Untitled"
    // instead.
    EXPECT_TRUE(field->text().isEmpty());
    QTest::keyClicks(field, QStringLiteral("abd"));
    EXPECT_EQ(model->rows[1]->placeholderText(), QStringLiteral("abd"));
}

} // namespace
