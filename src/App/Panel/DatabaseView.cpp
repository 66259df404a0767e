/*
 * Shows the items of a paste list in a sortable table and lets the user delete rows or write their
 * plain text to a file. The item model fetches the items and the sort model stands between it and
 * the table, so a table row number goes through mapToSource() before the item model is asked for
 * an id or a text. The context menu and the deletion carry object ids instead of row numbers,
 * which stay right when the rows move. Deleting is left to DeletePasteItemsCommand, after a
 * question to the user. Failures to fetch, write or delete are logged and shown in a message box.
 */
#include "App/Panel/DatabaseView.h"

#include "App/Core/ConfirmationAlert.h"
#include "App/Panel/DatabaseItemModel.h"
#include "App/Panel/DatabaseSortModel.h"
#include "App/Panel/DeletePasteItemsCommand.h"
#include "App/Panel/ExportDocument.h"
#include "Platform/Logger.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PasteListType.h"
#include "TavrelinKit/StoreError.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const Logger &log()
{
    // Built on the first call and kept for the rest of the run, so calls after that reuse the one
    // logger.
    static const Logger logger(QStringLiteral("DatabaseView"));
    return logger;
}

// Above this many rows an export reads every item in one go instead of one by one.
constexpr int bulkReadRows = 200;

// Shows the reason in a box that does not block: show() returns at once and the box deletes itself
// when closed, so the caller must not keep a pointer to it.
void showExportFailed(QWidget *parent, const QString &reason)
{
    auto *alert = new QMessageBox(parent);
    alert->setObjectName(QStringLiteral("export-failed"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    //% "The Items Could Not Be Exported"
    alert->setText(qtTrId("database.export-failed"));
    alert->setInformativeText(reason);
    alert->show();
}

} // namespace

// The order of the steps counts: the header can size its columns only once the table has its
// model, and the sort indicator is set before its signal is connected. The fetch comes last, so a
// failure finds a complete, empty table to show its alert over.
DatabaseView::DatabaseView(PasteList *list, ManagedObjectContext *context, QWidget *parent)
    : QWidget(parent), m_list(list), m_context(context)
{
    setObjectName(QStringLiteral("DatabaseView"));
    //% "Database View"
    setWindowTitle(qtTrId("menu.database-view"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("DatabaseToolBar"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    //% "Export"
    m_exportAction = toolBar->addAction(
        QIcon::fromTheme(QStringLiteral("document-export"), QIcon::fromTheme(QStringLiteral("document-save-as"))),
        qtTrId("common.export"));
    m_exportAction->setObjectName(QStringLiteral("exportAction"));
    // Through a lambda because triggered() carries a checked flag that exportItems() does not
    // take.
    connect(m_exportAction, &QAction::triggered, this, [this] { exportItems(); });
    layout->addWidget(toolBar);

    m_model = new DatabaseItemModel(context, list, this);
    // The sort model reads from the item model, so that one has to exist first. Both are children
    // of this view and go with it.
    m_sortModel = new DatabaseSortModel(m_model, this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("DatabaseTable"));
    m_table->setModel(m_sortModel);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setAlternatingRowColors(true);
    m_table->setContextMenuPolicy(Qt::DefaultContextMenu);
    // Fixed row heights and column widths: nothing measures 100,000 rows.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The height follows the font: with a font 17 pixels high each row gets 25.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 8);
    m_table->verticalHeader()->hide();
    QHeaderView *header = m_table->horizontalHeader();
    // Applies to all columns, so the stretch mode of the text column has to be set after it or it
    // would be overwritten.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->resizeSection(DatabaseItemModel::textColumn, 640);
    header->resizeSection(DatabaseItemModel::timestampColumn, 200);
    header->resizeSection(DatabaseItemModel::textLengthColumn, 120);
    // The text column takes whatever width the other two leave. In a view 1000 pixels wide,
    // columns of 200 and 120 leave it about 680, whatever size was set for it above.
    header->setSectionResizeMode(DatabaseItemModel::textColumn, QHeaderView::Stretch);
    header->setSortIndicatorShown(true);
    // The fetched order is the first order, newest first; nothing is sorted to show it.
    header->setSortIndicator(DatabaseItemModel::timestampColumn, Qt::DescendingOrder);
    // Connected only after the indicator was placed, so placing it starts no sort.
    // setSortingEnabled(true) on the table would sort at once, which is why the header is wired by
    // hand.
    connect(header, &QHeaderView::sortIndicatorChanged, m_sortModel,
            [this](int column, Qt::SortOrder order) { m_sortModel->sort(column, order); });
    header->setSectionsClickable(true);
    // The context menu comes from this view, which knows the rows it acts on.
    m_table->setContextMenuPolicy(Qt::NoContextMenu);
    // Right clicks reach the viewport first. With NoContextMenu on it and on the table, Qt passes
    // the event up to contextMenuEvent() of this view.
    m_table->viewport()->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(m_table, 1);

    // Held in a public member so that it can be replaced. A cancelled dialog gives an empty
    // string, which exportItems() takes as "do nothing".
    chooseExportFile = [this] {
        //% "Export"
        return QFileDialog::getSaveFileName(this, qtTrId("common.export"), QString(),
                                            //% "Text files (*.txt);;All files (*)"
                                            qtTrId("database.export-file-types"));
    };

    // A StoreError is caught here, so the constructor still finishes and the caller gets a usable
    // view without rows.
    try {
        m_model->performFetch();
    } catch (const StoreError &error) {
        log().error("Could not read the items: %1", error.message());
        QMessageBox *alert =
            new QMessageBox(QMessageBox::Warning,
                            //% "The Items Could Not Be Read"
                            qtTrId("database.fetch-failed"), error.localizedDescription(), QMessageBox::Ok, this);
        alert->setObjectName(QStringLiteral("fetch-failed"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->show();
    }
}

DatabaseView::~DatabaseView() = default;

// Decides what deleting means: in the All list, items that belong to a list are hidden instead of
// deleted. No list counts as the All list.
bool DatabaseView::isAllList() const
{
    return !m_list || m_list->getPasteListType() == PasteListType::all;
}

QList<ObjectID> DatabaseView::sortedItems() const
{
    QList<ObjectID> ids;
    ids.reserve(m_sortModel->rowCount());
    // Walks the table's rows from top to bottom and maps each back to its source row, since the
    // item model keeps its own order. If table row 0 shows source row 7, the id of source row 7
    // comes first.
    for (int row = 0; row < m_sortModel->rowCount(); ++row)
        ids.append(m_model->objectID(m_sortModel->mapToSource(m_sortModel->index(row, 0)).row()));
    return ids;
}

QList<ObjectID> DatabaseView::contextMenuItems(int row) const
{
    // Callers may pass a row that does not exist, such as -1; the empty answer makes contextMenu()
    // return no menu.
    if (row < 0 || row >= m_sortModel->rowCount())
        return {};
    auto idAt = [this](int at) { return m_model->objectID(m_sortModel->mapToSource(m_sortModel->index(at, 0)).row()); };
    QItemSelectionModel *selection = m_table->selectionModel();
    // A click on a row outside the selection acts on that row alone. With rows 2 and 3 selected,
    // row 5 gives one id and row 3 gives two.
    if (!selection->isRowSelected(row, QModelIndex()))
        return {idAt(row)};
    QList<int> rows;
    for (const QModelIndex &index : selection->selectedRows())
        rows.append(index.row());
    // selectedRows() promises no order, so the rows are sorted to give the ids in table order: 5,
    // 1, 3 becomes 1, 3, 5.
    std::sort(rows.begin(), rows.end());
    QList<ObjectID> ids;
    for (int at : rows)
        ids.append(idAt(at));
    return ids;
}

// Builds a new menu on each call. The menu is a child of this view and deletes itself when it
// closes.
QMenu *DatabaseView::contextMenu(int row)
{
    const QList<ObjectID> ids = contextMenuItems(row);
    if (ids.isEmpty())
        return nullptr;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("DatabaseRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    //% "Delete"
    QAction *remove = menu->addAction(qtTrId("common.delete"));
    remove->setObjectName(QStringLiteral("deleteAction"));
    // The ids are copied into the lambda, so Delete acts on the items the menu was opened for,
    // even if the rows are sorted anew while it is open.
    connect(remove, &QAction::triggered, this, [this, ids] { deleteItems(ids); });
    //% "Export"
    QAction *exporting = menu->addAction(qtTrId("common.export"));
    exporting->setObjectName(QStringLiteral("exportAction"));
    // exportItems() takes no ids: it goes by the selection at the moment of the click, or by all
    // rows when nothing is selected.
    connect(exporting, &QAction::triggered, this, [this] { exportItems(); });
    return menu;
}

void DatabaseView::contextMenuEvent(QContextMenuEvent *event)
{
    // The event's position counts from this view, while indexAt() expects viewport coordinates.
    // With a tool bar of 30 pixels and a header of 25, y 100 becomes about 45.
    const QPoint inViewport = m_table->viewport()->mapFrom(this, event->pos());
    // The tool bar and the header lie outside the viewport; a click there gets the default
    // handling.
    if (!m_table->viewport()->rect().contains(inViewport))
        return QWidget::contextMenuEvent(event);
    const QModelIndex index = m_table->indexAt(inViewport);
    // The empty space below the last row has no index and so no menu.
    if (!index.isValid())
        return;
    // popup() returns at once, so the menu outlives this handler.
    if (QMenu *menu = contextMenu(index.row()))
        menu->popup(event->globalPos());
}

// Goes through the table rows in the shown order and skips the unselected ones, unless nothing is
// selected. An empty table gives an empty string.
QString DatabaseView::exportText() const
{
    QItemSelectionModel *selection = m_table->selectionModel();
    const bool everything = !selection->hasSelection();
    // Reading every item at once is one query instead of one per row; the items stay loaded while they are read.
    QList<PasteItem *> loaded;
    // Exactly 200 rows are still read one by one, 201 in one query. A selection is read row by row
    // whatever its size, since the query would load the whole list.
    if (m_context && m_model->rowCount() > bulkReadRows && everything) {
        try {
            loaded = m_context->fetch<PasteItem>(DatabaseItemModel::itemsRequest(m_list));
        } catch (const StoreError &error) {
            // Not fatal: the loop below asks the model for each text anyway, only without the
            // items loaded beforehand.
            log().error("Could not read the items at once: %1", error.message());
        }
    }
    QStringList lines;
    for (int row = 0; row < m_sortModel->rowCount(); ++row) {
        if (!everything && !selection->isRowSelected(row, QModelIndex()))
            continue;
        lines.append(m_model->plainText(m_sortModel->mapToSource(m_sortModel->index(row, 0)).row()));
    }
    return lines.join(QLatin1Char('\n'));
}

// The text is taken before the file dialog opens, so the export holds the selection and order of
// the moment the user asked for it.
void DatabaseView::exportItems()
{
    const ExportDocument document{exportText()};
    const QString path = chooseExportFile ? chooseExportFile() : QString();
    if (path.isEmpty())
        return;
    // write() returns a reason only on failure; an empty optional means the file was written.
    if (const std::optional<QString> failure = document.write(path)) {
        log().error("Could not export to %1: %2", Logger::Private(path), *failure);
        showExportFailed(this, *failure);
        return;
    }
    log().info("Saved to %1", Logger::Private(path));
}

// Looks the items up, asks the user, then deletes and saves. False covers no context, no items
// left, a refusal and a failed save alike.
bool DatabaseView::deleteItems(const QList<ObjectID> &ids)
{
    if (!m_context || ids.isEmpty())
        return false;
    QList<PasteItem *> items;
    for (const ObjectID &id : ids) {
        // A row that went meanwhile is skipped.
        if (PasteItem *item = m_context->existingObject<PasteItem>(id))
            items.append(item);
    }
    if (items.isEmpty())
        return false;
    // Counts the items found, not the ids passed in: three ids of which one has gone ask "Delete 2
    // items?".
    const int count = int(items.size());
    // Chooses both the wording of the question and what the command does, so the two cannot
    // disagree.
    const bool keepListed = isAllList();
    QString title;
    if (count == 1) {
        //% "Delete 1 item?"
        title = qtTrId("database.delete-one-item-title");
    } else {
        //% "Delete %1 items?"
        title = qtTrId("database.delete-items-title").arg(count);
    }
    QString description;
    if (keepListed) {
        //% "Items that a list keeps leave the All list and stay in their list; the others are deleted."
        description = qtTrId("database.delete-items-all-description");
    } else {
        //% "The items are deleted and cannot be brought back."
        description = qtTrId("database.delete-items-description");
    }
    if (!confirmDestructiveAction(QStringLiteral("delete-items"), title, description))
        return false;
    try {
        // The table has no undo; the step is not kept.
        return DeletePasteItemsCommand::deleteItems(m_context, items, keepListed) != nullptr;
    } catch (const StoreError &error) {
        log().error("Delete items error: %1", error.localizedDescription());
        DeletePasteItemsCommand::showFailedAlert(error);
        return false;
    }
}
