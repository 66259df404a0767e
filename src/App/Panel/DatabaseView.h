#pragma once
// The list table: every item of one list (or of the All list) as a row with its text, timestamp and text length,
// sortable by each column, with deleting rows and exporting the rows' plain text into a text file.
#include "TavrelinKit/ObjectID.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class DatabaseItemModel;
class DatabaseSortModel;
class ManagedObjectContext;
class PasteList;
class QAction;
class QMenu;
class QTableView;

class DatabaseView : public QWidget
{
    Q_OBJECT
public:
    // list: none shows the All list. Fetches at once; a failed fetch is shown in place of the rows.
    DatabaseView(PasteList *list, ManagedObjectContext *context, QWidget *parent = nullptr);
    ~DatabaseView() override;

    QTableView *tableView() const { return m_table; }
    DatabaseItemModel *itemModel() const { return m_model; }
    DatabaseSortModel *sortModel() const { return m_sortModel; }
    QAction *exportAction() const { return m_exportAction; }

    // The items in the order the table shows them.
    QList<ObjectID> sortedItems() const;
    // The items a context menu on this table row acts on: the selection when the row is selected, else the row.
    QList<ObjectID> contextMenuItems(int row) const;
    // The context menu for a table row (none for no row): Delete for its items, Export.
    QMenu *contextMenu(int row);

    // The plain text of the selected rows, or of every row when none is selected, in table order, one line each.
    QString exportText() const;
    // Asks for a file and writes exportText() into it; a failure is shown. Tests replace the file question.
    void exportItems();
    std::function<QString()> chooseExportFile;

    // Asks first, naming the number; in the All list an item that a list keeps only leaves the All list. False
    // when nothing was deleted.
    bool deleteItems(const QList<ObjectID> &ids);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool isAllList() const;

    PasteList *m_list = nullptr;
    ManagedObjectContext *m_context = nullptr;
    DatabaseItemModel *m_model = nullptr;
    DatabaseSortModel *m_sortModel = nullptr;
    QTableView *m_table = nullptr;
    QAction *m_exportAction = nullptr;
};
