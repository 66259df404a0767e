// The list table: the rows of a list newest first and following the store, sorting by each column, the rows a
// context menu acts on, the export's exact bytes, and deleting with a question first, hiding listed items in the
// All list.
#include "App/Panel/DatabaseItemModel.h"
#include "App/Panel/DatabaseSortModel.h"
#include "App/Panel/DatabaseView.h"
#include "App/Panel/ItemListFixture.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteList.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Drives a real DatabaseView over the fixture's store. Tests seed items, build the view with
// makeView and then read what the table's own model shows, so sorting and store changes are seen
// as the user would see them. The helpers stand in for the user: a header click, a row selection,
// the answer to the delete question and the chosen export file. Loading and sorting may finish
// later than the call that starts them, so makeView settles and clickColumn waits for the sorted
// signal.
class DatabaseViewTest : public ItemListFixture
{
protected:
    std::unique_ptr<DatabaseView> makeView(PasteList *list = nullptr)
    {
        // Without a list the view is built with a null one, which the tests on plain seeded items
        // use. Settling before the return lets the rows arrive, so callers can read them at once.
        auto view = std::make_unique<DatabaseView>(list, viewContext());
        view->resize(800, 400);
        settle();
        return view;
    }

    static QStringList column(const DatabaseView &view, int column)
    {
        QStringList cells;
        // Reads the model set on the table, not the one beneath the sorting, so the cells come in
        // displayed order.
        const QAbstractItemModel *model = view.tableView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            cells.append(model->index(row, column).data().toString());
        return cells;
    }

    // Clicks a column title and waits until the rows follow.
    void clickColumn(DatabaseView &view, int section)
    {
        bool sorted = false;
        // Connected before the indicator changes, so a signal sent during that call is not missed.
        // The lambda refers to a local variable, hence the disconnect before the method ends.
        QMetaObject::Connection connection =
            QObject::connect(view.sortModel(), &DatabaseSortModel::sorted, [&] { sorted = true; });
        QHeaderView *header = view.tableView()->horizontalHeader();
        // Mirrors a header click: a column already sorted ascending turns descending, and any
        // other state starts ascending. Two clicks on the timestamp column therefore give oldest
        // first, then newest first.
        const Qt::SortOrder next =
            header->sortIndicatorSection() == section && header->sortIndicatorOrder() == Qt::AscendingOrder
                ? Qt::DescendingOrder
                : Qt::AscendingOrder;
        header->setSortIndicator(section, next);
        // Up to 2000 rounds with a pause of 1 ms each, so a sort that never reports ends in a
        // failure and not in a hang.
        for (int round = 0; round < 2000 && !sorted; ++round) {
            settle();
            QThread::msleep(1);
        }
        QObject::disconnect(connection);
        ASSERT_TRUE(sorted);
    }

    static void selectRows(DatabaseView &view, const QList<int> &rows)
    {
        // Clearing first makes the given rows the whole selection, and an empty list simply
        // deselects. The rows are added one by one in the given order, which lets tests show that
        // this order does not matter.
        view.tableView()->clearSelection();
        for (int row : rows)
            view.tableView()->selectionModel()->select(view.tableView()->model()->index(row, 0),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Answers the next delete question with OK (true) or Cancel.
    static void answerDeleteQuestion(bool confirm, QString *asked = nullptr)
    {
        // Must be called before deleteItems, which waits for the answer: the timer then fires in
        // the event loop that runs while the question is open. It looks once and does not retry.
        // The asked string is held by pointer and must outlive that moment.
        QTimer::singleShot(0, [confirm, asked] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (!box || box->objectName() != QLatin1String("delete-items") || !box->isVisible())
                    continue;
                // Copied before the click, since the click closes the box.
                if (asked)
                    *asked = box->text();
                // The button is found by its role, so its caption may change or be translated.
                for (QAbstractButton *button : box->buttons())
                    if (box->buttonRole(button) == (confirm ? QMessageBox::AcceptRole : QMessageBox::RejectRole))
                        return button->click();
            }
        });
    }

    QString exportToFile(DatabaseView &view)
    {
        const QString path = m_files.filePath(QStringLiteral("export.txt"));
        // Removes the previous export, so that old bytes cannot pass for a new result.
        QFile::remove(path);
        // The path is captured by value because the view keeps this callback after the method has
        // returned.
        view.chooseExportFile = [path] { return path; };
        view.exportItems();
        return path;
    }

    static QByteArray bytesOf(const QString &path)
    {
        QFile file(path);
        // The marker text tells a missing file from one that exists but is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    }

private:
    // The folder and the exports in it are removed together with the fixture.
    QTemporaryDir m_files;
};

TEST_F(DatabaseViewTest, showsTheListNewestFirstAndFollowsTheStore)
{
    // Seeded oldest first, one second apart. The third text counts 5: e with its combining accent,
    // t, é, the space and the family. In UTF-16 units it would be 13, so a plain QString size
    // would fail here. "second\nline" counts its line break: 6 + 1 + 4 = 11.
    seed({QStringLiteral("first"), QStringLiteral("second\nline"),
          QStringLiteral("e\u0301t\u00E9 \U0001F468\u200D\U0001F469\u200D\U0001F467")});
    auto view = makeView();
    EXPECT_EQ(column(*view, DatabaseItemModel::textColumn),
              (QStringList{QStringLiteral("e\u0301t\u00E9 \U0001F468\u200D\U0001F469\u200D\U0001F467"),
                           QStringLiteral("second\nline"), QStringLiteral("first")}));
    EXPECT_EQ(column(*view, DatabaseItemModel::timestampColumn),
              (QStringList{QStringLiteral("2024-03-01T09:00:02Z"), QStringLiteral("2024-03-01T09:00:01Z"),
                           QStringLiteral("2024-03-01T09:00:00Z")}));
    // User-perceived characters: an accent on its letter and a family emoji count once.
    EXPECT_EQ(column(*view, DatabaseItemModel::textLengthColumn),
              (QStringList{QStringLiteral("5"), QStringLiteral("11"), QStringLiteral("5")}));

    // Seeded while the view is open, so the new row can come only from following the store.
    seed({QStringLiteral("newest")});
    EXPECT_EQ(column(*view, DatabaseItemModel::textColumn).value(0), QStringLiteral("newest"));
    EXPECT_EQ(view->tableView()->model()->rowCount(), 4);
}

TEST_F(DatabaseViewTest, sortsTextByNumberAndIgnoringCaseAndTimestampBothWays)
{
    // Mixed case and the numbers 1, 2 and 10 separate this order from a plain one, which would put
    // "Item 1" before "b" and "item 10" before "item 2".
    seed({QStringLiteral("item 10"), QStringLiteral("Item 1"), QStringLiteral("item 2"), QStringLiteral("b")});
    auto view = makeView();

    clickColumn(*view, DatabaseItemModel::textColumn);
    EXPECT_EQ(column(*view, DatabaseItemModel::textColumn),
              (QStringList{QStringLiteral("b"), QStringLiteral("Item 1"), QStringLiteral("item 2"),
                           QStringLiteral("item 10")}));
    // A new item takes its place in the chosen order.
    seed({QStringLiteral("item 3")});
    // Index 3 lies between "item 2" at 2 and "item 10", which moves to 4.
    EXPECT_EQ(column(*view, DatabaseItemModel::textColumn).indexOf(QStringLiteral("item 3")), 3);

    // The indicator was on the text column, so this click starts ascending and gives the seeding
    // order, with the late "item 3" last.
    clickColumn(*view, DatabaseItemModel::timestampColumn);
    EXPECT_EQ(column(*view, DatabaseItemModel::textColumn),
              (QStringList{QStringLiteral("item 10"), QStringLiteral("Item 1"), QStringLiteral("item 2"),
                           QStringLiteral("b"), QStringLiteral("item 3")}));
    clickColumn(*view, DatabaseItemModel::timestampColumn);
    EXPECT_EQ(column(*view, DatabaseItemModel::textColumn).first(), QStringLiteral("item 3"));

    // The lengths are 1 for "b", 6 for the three single-digit items and 7 for "item 10". The three
    // equal ones have no order of their own, so only the two ends are checked.
    clickColumn(*view, DatabaseItemModel::textLengthColumn);
    EXPECT_EQ(column(*view, DatabaseItemModel::textColumn).first(), QStringLiteral("b"));
    EXPECT_EQ(column(*view, DatabaseItemModel::textColumn).last(), QStringLiteral("item 10"));
}

TEST_F(DatabaseViewTest, exportWritesTheRowsInTableOrderWithNothingAdded)
{
    seed({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    auto view = makeView();

    // With nothing selected the whole table is exported. Line breaks stand between the items and
    // none follows the last.
    EXPECT_EQ(bytesOf(exportToFile(*view)), QByteArray("c\nb\na"));

    // Selected bottom row first, yet written from the top down.
    selectRows(*view, {2, 0});
    EXPECT_EQ(bytesOf(exportToFile(*view)), QByteArray("c\na"));

    clickColumn(*view, DatabaseItemModel::timestampColumn);
    // Drops the selection of two rows, which would otherwise limit the export again.
    selectRows(*view, {});
    EXPECT_EQ(bytesOf(exportToFile(*view)), QByteArray("a\nb\nc"));

    // Cancelling the file question writes nothing.
    view->chooseExportFile = [] { return QString(); };
    view->exportItems();
}

TEST_F(DatabaseViewTest, anEmptyListExportsAnEmptyFileAndAFailedWriteIsShown)
{
    auto view = makeView();
    // An empty result means the file was created with no bytes, because a missing one would read
    // as the marker.
    EXPECT_EQ(bytesOf(exportToFile(*view)), QByteArray());

    // The parent folder does not exist, so the file cannot be opened for writing.
    view->chooseExportFile = [] { return QStringLiteral("/nonexistent-folder/export.txt"); };
    view->exportItems();
    // The alert is found after exportItems has returned, so it must stay open as a child of the
    // view without blocking the call.
    QMessageBox *alert = view->findChild<QMessageBox *>(QStringLiteral("export-failed"));
    ASSERT_TRUE(alert);
    EXPECT_FALSE(alert->informativeText().isEmpty());
}

TEST_F(DatabaseViewTest, theContextMenuActsOnTheSelectionOnlyWhenTheClickedRowIsInIt)
{
    seed({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    auto view = makeView();
    // Newest first: row 0 is "c", row 1 is "b" and row 2 is "a".
    const QList<ObjectID> rows = view->sortedItems();
    ASSERT_EQ(rows.size(), 3);

    selectRows(*view, {2, 0});
    // Row 2 belongs to the selection, so both selected items come back, in table order although
    // row 2 was selected first. Row 1 lies outside it and stands alone.
    EXPECT_EQ(view->contextMenuItems(2), (QList<ObjectID>{rows.at(0), rows.at(2)}));
    EXPECT_EQ(view->contextMenuItems(1), QList<ObjectID>{rows.at(1)});
    // Row -1 means that no row was clicked: there are no items and no menu.
    EXPECT_TRUE(view->contextMenuItems(-1).isEmpty());
    EXPECT_EQ(view->contextMenu(-1), nullptr);
    // The caller owns the returned menu and has to delete it.
    std::unique_ptr<QMenu> menu(view->contextMenu(1));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->objectName(), QStringLiteral("deleteAction"));
    EXPECT_EQ(menu->actions().at(1)->objectName(), QStringLiteral("exportAction"));
}

TEST_F(DatabaseViewTest, deletingAsksFirstAndInTheAllListHidesWhatAListKeeps)
{
    ManagedObjectContext *context = viewContext();
    PasteList *allList = PasteList::getOrCreateDefaultAllList(context);
    auto *work = new PasteList(context);
    work->setName(QStringLiteral("Work"));
    work->setListType(PasteList::normalListType);
    // Two items belong to the Work list and one to none, which decides below whether a deletion
    // hides or removes.
    makeItem(context, QStringLiteral("kept"), at(1))->setList(work);
    makeItem(context, QStringLiteral("loose"), at(2));
    makeItem(context, QStringLiteral("also kept"), at(3))->setList(work);
    context->save();
    settle();

    auto all = makeView(allList);
    ASSERT_EQ(column(*all, DatabaseItemModel::textColumn),
              (QStringList{QStringLiteral("also kept"), QStringLiteral("loose"), QStringLiteral("kept")}));
    // Taken once and used to the end: 0 is "also kept", 1 is "loose", 2 is "kept". Identifiers
    // stay valid when rows disappear, row numbers would not.
    const QList<ObjectID> ids = all->sortedItems();

    answerDeleteQuestion(false);
    EXPECT_FALSE(all->deleteItems({ids.at(1), ids.at(2)}));
    settle();
    EXPECT_EQ(all->tableView()->model()->rowCount(), 3) << "cancelled";

    QString asked;
    answerDeleteQuestion(true, &asked);
    EXPECT_TRUE(all->deleteItems({ids.at(1), ids.at(2)}));
    settle();
    // Kept aside because the next question overwrites the asked string.
    const QString askedForTwo = asked;
    EXPECT_FALSE(askedForTwo.isEmpty());
    EXPECT_EQ(column(*all, DatabaseItemModel::textColumn), QStringList{QStringLiteral("also kept")});
    EXPECT_FALSE(context->existingObject<PasteItem>(ids.at(1))) << "a loose item leaves the store";
    PasteItem *kept = context->existingObject<PasteItem>(ids.at(2));
    ASSERT_TRUE(kept) << "a listed item stays stored";
    // The flag alone takes the item out of the All list; the object and its place in Work remain.
    EXPECT_TRUE(kept->removedFromAll());

    // Work still shows "kept", so the flag set by the All list does not hide an item in its own
    // list.
    auto inList = makeView(work);
    ASSERT_EQ(column(*inList, DatabaseItemModel::textColumn),
              (QStringList{QStringLiteral("also kept"), QStringLiteral("kept")}));
    answerDeleteQuestion(true, &asked);
    EXPECT_TRUE(inList->deleteItems({ids.at(0)}));
    settle();
    // Two items were named before and one now, so the texts must differ.
    EXPECT_NE(asked, askedForTwo) << "the question names the number";
    EXPECT_EQ(column(*inList, DatabaseItemModel::textColumn), QStringList{QStringLiteral("kept")});
    EXPECT_FALSE(context->existingObject<PasteItem>(ids.at(0))) << "in a normal list the item is removed";
}

} // namespace
