/*
 * Lets the user choose which applications' copies are ignored and sets further limits by kind and
 * size of the clipboard data. Applications come in through the chooser dialog or a drop of desktop
 * files; both end in addRules, which changes the stored rules and saves. The table is not edited
 * directly: a fetched results controller reports the change and reloadData rebuilds the rows.
 * m_rowIDs ties each table row to its rule, and ruleAt is the way from one to the other. The
 * second tab writes to the shared settings, with the size limit passing through a pair of text
 * conversions that accept the C and the locale's notation.
 */
#include "App/Preferences/ExclusionRulesViewController.h"

#include "App/Core/Application+Extension.h"
#include "App/Core/Settings.h"
#include "App/Core/WindowFitting.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/Workspace.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/ExcludeRule.h"
#include "TavrelinKit/FetchedResultsController.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/StoreError.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {
const Logger &logger()
{
    static const Logger log(QStringLiteral("ExclusionRules"));
    return log;
}

// Only the part after the last dot counts, so "org.example.App.desktop" passes. A URL that is not
// a local file fails before its name is looked at.
bool isDesktopFile(const QUrl &url)
{
    // Exactly this extension, as the file manager writes it; "Foo.DESKTOP" is no application entry.
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).suffix() == QLatin1String("desktop");
}

// Empty or undecodable data gives a null icon, and the entry then simply shows its text.
QIcon iconFromPNG(const QByteArray &png)
{
    QPixmap pixmap;
    if (png.isEmpty() || !pixmap.loadFromData(png, "PNG"))
        return {};
    return QIcon(pixmap);
}

// The list of rules: it takes drops of desktop files and hands them to the pane.
class RuleTableView : public QTableWidget
{
public:
    RuleTableView(ExclusionRulesViewController *pane, QWidget *parent) : QTableWidget(parent), m_pane(pane)
    {
        // In an item view the drag events arrive at the viewport, so that has to accept drops as
        // well as the table itself. DropOnly keeps rows from being dragged out or rearranged,
        // since their order comes from the fetch.
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DropOnly);
    }

protected:
    // Both events are answered here without asking QTableWidget, whose own check goes by the data
    // types of its model and would not take files.
    void dragEnterEvent(QDragEnterEvent *event) override { answer(event); }
    void dragMoveEvent(QDragMoveEvent *event) override { answer(event); }
    // The action is set to copy whatever the source proposed: after a move the source could delete
    // its files. With nothing taken, the event is ignored so that the source learns the drop
    // failed.
    void dropEvent(QDropEvent *event) override
    {
        if (m_pane && m_pane->acceptDrop(event->mimeData())) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }

    // Delete (and Backspace, the key that deletes on many keyboards) removes the selected rule as "−" does.
    void keyPressEvent(QKeyEvent *event) override
    {
        // Keys on the number pad carry the keypad modifier, which is masked out so that Del there
        // works too. Combinations such as Ctrl+Delete go on to the table.
        const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && m_pane) {
            m_pane->removeSelectedRule();
            event->accept();
            return;
        }
        QTableWidget::keyPressEvent(event);
    }

private:
    // Drag-enter and drag-move events both derive from QDropEvent, so one function answers both.
    // Acceptance depends only on the data, not on the position.
    void answer(QDropEvent *event)
    {
        // Where the files are dropped plays no part: they are taken for the whole list.
        if (ExclusionRulesViewController::validateDrop(event->mimeData()) == Qt::CopyAction) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }

    // Guarded, and tested before each use, because events could still reach the table while the
    // pane is being destroyed.
    QPointer<ExclusionRulesViewController> m_pane;
};

// Logs a store error and goes on, so the callers need no handling of their own and the exception
// does not leave the event handler that started the change. Other exceptions pass through.
void saveIgnoringFailure(ManagedObjectContext *context)
{
    try {
        context->save();
    } catch (const StoreError &error) {
        logger().error("Could not save the exclusion rules: %1", error.message());
    }
}
} // namespace

// ---- ApplicationChooser ----

ApplicationChooser::ApplicationChooser(QWidget *parent) : QDialog(parent)
{
    // The dialog is filled once, here; filtering later hides rows but neither removes nor reloads
    // them.
    setObjectName(QStringLiteral("applicationChooser"));
    //% "Choose Applications"
    setWindowTitle(qtTrId("exclusion-rules.choose-applications"));
    auto *layout = new QVBoxLayout(this);
    m_filterField = new QLineEdit(this);
    m_filterField->setObjectName(QStringLiteral("filterField"));
    //% "Search"
    m_filterField->setPlaceholderText(qtTrId("exclusion-rules.search-applications"));
    m_filterField->setClearButtonEnabled(true);
    layout->addWidget(m_filterField);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("applicationList"));
    // Several applications can be chosen at once, with Ctrl or Shift.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setIconSize(QSize(24, 24));
    layout->addWidget(m_list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_filterField, &QLineEdit::textChanged, this, &ApplicationChooser::applyFilter);
    // The first click of the double click has already selected the item, so accepting is enough
    // for selectedURLs to find it.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    // Return in the filter field goes on to the dialog's default button; with nothing selected it chooses the
    // first application still shown.
    connect(m_filterField, &QLineEdit::returnPressed, this, [this] {
        // An existing selection is kept; applyFilter has removed hidden items from it, so what
        // counts here is visible.
        if (!m_list->selectedItems().isEmpty())
            return;
        for (int row = 0; row < m_list->count(); ++row) {
            if (!m_list->item(row)->isHidden()) {
                m_list->item(row)->setSelected(true);
                return;
            }
        }
    });

    for (const RunningApplication &application : Platform::shared().workspace().installedApplications()) {
        // A rule is made from a file of the application, so entries without a local one are left
        // out.
        if (!application.bundleURL.isLocalFile())
            continue;
        // Passing the list as parent appends the item and gives the list ownership. An application
        // without a name appears under its bundle identifier, so that no row is blank.
        auto *item = new QListWidgetItem(
            iconFromPNG(application.icon),
            application.localizedName.isEmpty() ? application.bundleIdentifier : application.localizedName, m_list);
        // selectedURLs reads the URL back from this role; the text shown is only for the user and
        // for the filter.
        item->setData(Qt::UserRole, application.bundleURL);
        item->setToolTip(application.bundleURL.toLocalFile());
    }
    resize(420, 480);
}

// Matches anywhere in the name, regardless of case and of blanks around the search text: " fire "
// finds "Firefox". Blank text shows the whole list again.
void ApplicationChooser::applyFilter(const QString &text)
{
    const QString needle = text.trimmed();
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        const bool shown = needle.isEmpty() || item->text().contains(needle, Qt::CaseInsensitive);
        item->setHidden(!shown);
        // Without this an item selected earlier would be added although the user can no longer see
        // it. Showing the item again does not select it again.
        if (!shown)
            item->setSelected(false);
    }
}

// Returns the URLs in list order, not in the order of selection. With nothing selected the list is
// empty.
QList<QUrl> ApplicationChooser::selectedURLs() const
{
    QList<QUrl> urls;
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem *item = m_list->item(row);
        if (item->isSelected() && !item->isHidden())
            urls.append(item->data(Qt::UserRole).toUrl());
    }
    return urls;
}

// ---- ExclusionRulesViewController ----

ExclusionRulesViewController::ExclusionRulesViewController(QWidget *parent, ManagedObjectContext *context)
    : PreferencesPane(paneSize, parent), m_context(context ? context : PersistenceController::shared().viewContext())
{
    setObjectName(QStringLiteral("ExclusionRulesView"));
    // m_context was set in the initialiser list, to the shared view context if null was passed.
    // This call builds the widgets but fetches no rules; viewWillAppear does that when the pane is
    // shown.
    viewDidLoad();
}

ExclusionRulesViewController::~ExclusionRulesViewController() = default;

// Works in four stages: create the widgets, set their texts, load the stored state, then connect
// the buttons and the selection. The first reloadData comes later, with the table already
// complete.
void ExclusionRulesViewController::viewDidLoad()
{
    auto *layout = new QVBoxLayout(this);
    descriptionLabel = new QLabel(this);
    descriptionLabel->setWordWrap(true);
    layout->addWidget(descriptionLabel);

    tabView = new QTabWidget(this);
    layout->addWidget(tabView, 1);

    auto *byApps = new QWidget(tabView);
    auto *byAppsLayout = new QVBoxLayout(byApps);
    tableView = new RuleTableView(this, byApps);
    tableView->setObjectName(QStringLiteral("rulesTable"));
    // One column carries icon and name together. Both headers are hidden, but the vertical one
    // still sets the fixed row height.
    tableView->setColumnCount(1);
    tableView->horizontalHeader()->hide();
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->verticalHeader()->hide();
    tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView->verticalHeader()->setDefaultSectionSize(rowHeight);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One rule at a time: removeSelectedRule and reloadData look at the first selected row only.
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->setShowGrid(false);
    tableView->setIconSize(QSize(32, 32));
    byAppsLayout->addWidget(tableView, 1);

    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    addSegment = new QToolButton(byApps);
    addSegment->setObjectName(QStringLiteral("addRuleButton"));
    addSegment->setText(QStringLiteral("+"));
    //% "Add Applications…"
    addSegment->setToolTip(qtTrId("exclusion-rules.add-applications"));
    removeSegment = new QToolButton(byApps);
    removeSegment->setObjectName(QStringLiteral("removeRuleButton"));
    // The real minus sign, U+2212, not a hyphen.
    removeSegment->setText(QStringLiteral("\u2212"));
    //% "Remove"
    removeSegment->setToolTip(qtTrId("exclusion-rules.remove"));
    // Nothing is selected at first; updateRemoveSegment switches the button on when a row is.
    removeSegment->setEnabled(false);
    segments->addWidget(addSegment);
    segments->addWidget(removeSegment);
    segments->addStretch(1);
    byAppsLayout->addLayout(segments);

    auto *otherRules = new QWidget(tabView);
    auto *otherLayout = new QVBoxLayout(otherRules);
    ignoreRemoteClipboardDataButton = new QCheckBox(otherRules);
    ignoreRemoteClipboardDataButton->setObjectName(QStringLiteral("ignoreRemoteClipboardData"));
    ignoreConcealledClipboardDataButton = new QCheckBox(otherRules);
    ignoreConcealledClipboardDataButton->setObjectName(QStringLiteral("ignoreConcealledClipboardData"));
    ignoreAutoGeneratedClipboardDataButton = new QCheckBox(otherRules);
    ignoreAutoGeneratedClipboardDataButton->setObjectName(QStringLiteral("ignoreAutoGeneratedClipboardData"));
    savePlainTextOnlyForExcelContentOver1000Lines = new QCheckBox(otherRules);
    savePlainTextOnlyForExcelContentOver1000Lines->setObjectName(
        QStringLiteral("savePlainTextForExcelContentOver100K"));
    otherLayout->addWidget(ignoreRemoteClipboardDataButton);
    otherLayout->addWidget(ignoreConcealledClipboardDataButton);
    otherLayout->addWidget(ignoreAutoGeneratedClipboardDataButton);
    otherLayout->addWidget(savePlainTextOnlyForExcelContentOver1000Lines);
    auto *sizeRow = new QHBoxLayout;
    ignoreClipboardDataLargerThanLabel = new QLabel(otherRules);
    ignoreClipboardDataLargerThanTextField = new QLineEdit(otherRules);
    ignoreClipboardDataLargerThanTextField->setObjectName(QStringLiteral("ignoreClipboardDataLargerThan"));
    ignoreClipboardDataLargerThanTextField->setMaximumWidth(100);
    auto *unit = new QLabel(QStringLiteral("MB"), otherRules);
    sizeRow->addWidget(ignoreClipboardDataLargerThanLabel);
    sizeRow->addWidget(ignoreClipboardDataLargerThanTextField);
    sizeRow->addWidget(unit);
    sizeRow->addStretch(1);
    otherLayout->addLayout(sizeRow);
    ignoreClipboardDataLargerThanMessageLabel = new QLabel(otherRules);
    ignoreClipboardDataLargerThanMessageLabel->setWordWrap(true);
    otherLayout->addWidget(ignoreClipboardDataLargerThanMessageLabel);
    otherLayout->addStretch(1);

    //% "Tavrelin will ignore the copy operation if the app in the \"Exclusion Rules\" list."
    descriptionLabel->setText(qtTrId("exclusion-rules.tavrelin.description"));
    //% "By Apps"
    tabView->addTab(byApps, qtTrId("exclusion-rules.by-apps"));
    //% "Other Rules"
    tabView->addTab(otherRules, qtTrId("exclusion-rules.other-rules"));
    //% "Ignore clipboard data from iOS devices"
    ignoreRemoteClipboardDataButton->setText(qtTrId("exclusion-rules.ignore-remote-clipboard-data"));
    //% "Ignore clipboard data marked as Concealled"
    ignoreConcealledClipboardDataButton->setText(qtTrId("exclusion-rules.ignore-concealled-clipboard-data"));
    //% "Ignore clipboard data marked as Auto Generated"
    ignoreAutoGeneratedClipboardDataButton->setText(qtTrId("exclusion-rules.ignore-auto-generated-clipboard-data"));
    //% "When content from Excel is over 100 KB, only save as plain text"
    savePlainTextOnlyForExcelContentOver1000Lines->setText(
        qtTrId("exclusion-rules.only-save-plain-text-for-excel-content-over-100k"));
    //% "Ignore clipboard data larger than"
    ignoreClipboardDataLargerThanLabel->setText(qtTrId("exclusion-rules.ignore-clipboard-data-larger-than"));
    //% "Set to zero if you don't want to ignore by size"
    ignoreClipboardDataLargerThanMessageLabel->setText(
        qtTrId("exclusion-rules.ignore-clipboard-data-larger-than-message"));

    // The settings as they are now; changes made elsewhere later are not followed.
    const UserDefaults &defaults = sharedDefaults();
    const std::pair<QCheckBox *, SettingsKey> switches[] = {
        {ignoreRemoteClipboardDataButton, SettingsKey::ignoreRemoteClipboardData},
        {ignoreConcealledClipboardDataButton, SettingsKey::ignoreConcealledClipboardData},
        {ignoreAutoGeneratedClipboardDataButton, SettingsKey::ignoreAutoGeneratedClipboardData},
        {savePlainTextOnlyForExcelContentOver1000Lines, SettingsKey::savePlainTextForExcelContentOver100K},
    };
    // The stored state goes in before the connection is made. The lambda takes button and key by
    // value, since the loop variables and the array are gone by the time of a click.
    for (const auto &[button, key] : switches) {
        button->setChecked(defaults.boolForKey(key));
        // Only the user's clicks store the state.
        connect(button, &QCheckBox::clicked, this,
                [button, key] { sharedDefaults().setValue(key, button->checkState() == Qt::Checked); });
    }
    ignoreClipboardDataLargerThanTextField->setText(
        sizeLimitText(defaults.floatForKey(SettingsKey::ignoreClipboardDataLargerThan)));
    // textEdited is emitted for input by the user and not for setText, so loading the value does
    // not store it again. It comes with each keystroke: typing 1.5 stores 1, 1 and then 1.5.
    connect(ignoreClipboardDataLargerThanTextField, &QLineEdit::textEdited, this,
            [this](const QString &text) { sizeLimitTextDidChange(text); });

    connect(addSegment, &QToolButton::clicked, this, [this] { showOpenPanel(); });
    connect(removeSegment, &QToolButton::clicked, this, [this] { removeSelectedRule(); });
    // Follows clicks and keys in the table. During reloadData the selection model is silenced, so
    // the change callback updates the button itself.
    connect(tableView, &QTableWidget::itemSelectionChanged, this, [this] { updateRemoveSegment(); });
}

void ExclusionRulesViewController::showEvent(QShowEvent *event)
{
    PreferencesPane::showEvent(event);
    // The window coming back from the task bar is no new showing of the pane.
    if (!event->spontaneous())
        viewWillAppear();
}

// Starts afresh at each showing. debugMode is read from the Alt key first, because
// makeFetchedResultsController builds it into the request; an existing controller would keep the
// old condition and is therefore deleted. With Alt held, disabled rules are listed as well, and
// removing then works differently, see disableOrDeleteRule.
void ExclusionRulesViewController::viewWillAppear()
{
    debugMode = QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
    delete m_fetchedResultsController;
    m_fetchedResultsController = nullptr;
    makeFetchedResultsController();
    reloadData();
}

// Makes the controller on demand for a caller that comes before the first showing. The table is
// not filled by this.
FetchedResultsController *ExclusionRulesViewController::fetchedResultsController()
{
    if (!m_fetchedResultsController)
        makeFetchedResultsController();
    return m_fetchedResultsController;
}

// Builds the request, connects to its changes and fetches once. Without debugMode only enabled
// rules match, so a rule that gets disabled leaves the list. If the fetch fails, the error is
// logged and the controller stays in place.
void ExclusionRulesViewController::makeFetchedResultsController()
{
    FetchRequest request = ExcludeRule::fetchRequest();
    // The rule changed longest ago first, so a rule added or enabled again goes to the end.
    request.setSortDescriptors({SortDescriptor{QStringLiteral("updateDate"), true}});
    if (!debugMode)
        request.setPredicate(Predicate::compare(QStringLiteral("enabled"), Predicate::Equal, true));
    auto *controller = new FetchedResultsController(request, m_context, this);
    // Stored before connecting and fetching, because the callback compares its own controller with
    // this member.
    m_fetchedResultsController = controller;
    connect(controller, &FetchedResultsController::didChangeContent, this, [this, controller] {
        // A signal from a controller that has since been replaced must not rebuild the table.
        if (controller != m_fetchedResultsController)
            return;
        reloadData();
        // Needed because reloadData blocks the signal that otherwise updates the button; the
        // selected rule may have just left the list.
        updateRemoveSegment();
    });
    try {
        controller->performFetch();
    } catch (const StoreError &error) {
        logger().error("Could not fetch the exclusion rules: %1", error.message());
    }
}

// Callers must be ready for null: the row can be out of range, or the object behind the ID may be
// missing or of another type, which dynamic_cast turns into null.
ExcludeRule *ExclusionRulesViewController::ruleAt(int row) const
{
    // The rows as the table shows them, which the fetch may already have moved past.
    if (row < 0 || row >= m_rowIDs.size())
        return nullptr;
    return dynamic_cast<ExcludeRule *>(m_context->existingObject(m_rowIDs.at(row)));
}

// Rebuilds all rows from the controller's IDs. With rules A, B, C and B selected in row 1,
// disabling A elsewhere leaves B, C, and B is selected again in row 0.
void ExclusionRulesViewController::reloadData()
{
    // The selected rule stays selected where it is now, so a change made elsewhere (sync, another pane) does
    // not take the user's selection away.
    std::optional<ObjectID> selectedRule;
    // Has to come before m_rowIDs is replaced, as the selected row still refers to the old list.
    // The ID is kept and not the row, which may mean another rule afterwards.
    if (const QModelIndexList selected = tableView->selectionModel()->selectedRows(); !selected.isEmpty())
        if (ExcludeRule *rule = ruleAt(selected.first().row()))
            selectedRule = rule->objectID();
    m_rowIDs = m_fetchedResultsController ? m_fetchedResultsController->fetchedObjectIDs().toList() : QList<ObjectID>();
    const int count = int(m_rowIDs.size());
    // Stays in force to the end of the method, so clearing and selecting again raise no
    // itemSelectionChanged while rows and IDs are out of step.
    const QSignalBlocker quiet(tableView->selectionModel());
    tableView->clearSelection();
    tableView->clearContents();
    tableView->setRowCount(count);
    for (int row = 0; row < count; ++row) {
        auto *cell = new QTableWidgetItem;
        // Without the editable and drag flags the row can be selected and nothing else.
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // A rule that cannot be read or has no application still gets a cell, only an empty one.
        // Skipping it would be harmless to the eye but the row must stay, as row numbers index
        // m_rowIDs.
        if (ExcludeRule *rule = ruleAt(row); rule && rule->app()) {
            const Application *application = rule->app();
            cell->setIcon(iconFromPNG(application->icon()));
            // The disabled form is seen only in debugMode lists. Its text has %@ as the
            // placeholder, which arg does not know, so it is replaced by hand: "Foo" becomes "Foo
            // (Disabled)".
            const QString name = application->name();
            //% "%@ (Disabled)"
            cell->setText(rule->enabled() ? name
                                          : qtTrId("exclusion-rules.%@-disabled").replace(QStringLiteral("%@"), name));
        }
        tableView->setItem(row, 0, cell);
    }
    if (selectedRule) {
        // Gives -1 when the selected rule is no longer listed, for instance after it was disabled;
        // then nothing is selected.
        const int row = int(m_rowIDs.indexOf(*selectedRule));
        if (row >= 0)
            tableView->selectionModel()->select(tableView->model()->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

void ExclusionRulesViewController::updateRemoveSegment()
{
    removeSegment->setEnabled(tableView->selectionModel() && tableView->selectionModel()->hasSelection());
}

// Opens the chooser without blocking: open returns at once and the accepted signal carries on. The
// dialog is modal to this window only, and while the pane is not visible no dialog is opened.
void ExclusionRulesViewController::showOpenPanel()
{
    if (!isVisible())
        return;
    auto *chooser = new ApplicationChooser(window());
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowModality(Qt::WindowModal);
    openPanel = chooser;
    QPointer<ExclusionRulesViewController> self(this);
    // Closing deletes the dialog through the event loop and not on the spot, so its selection can
    // still be read here.
    connect(chooser, &QDialog::accepted, this, [self, chooser] {
        if (self)
            self->addRules(chooser->selectedURLs());
    });
    chooser->open();
    fitWindowToScreen(chooser);
}

// Makes or switches on a rule for each application file. The table is not touched: it follows
// through didChangeContent. An empty list changes no rule and only runs the save.
void ExclusionRulesViewController::addRules(const QList<QUrl> &urls)
{
    // Waits for the block to finish, which is what allows the lambda to hold the list by
    // reference.
    m_context->performAndWait([this, &urls] {
        for (const QUrl &url : urls) {
            ExcludeRule *rule = nullptr;
            // Caught inside the loop, so one application that cannot be read does not keep the
            // others from being added.
            try {
                rule = excludeRule(url, m_context);
            } catch (const StoreError &error) {
                logger().error("Could not read the exclusion rule of an application: %1", error.message());
            }
            if (!rule)
                continue;
            // Removing a rule normally only disables it, so the rule for this application may
            // already exist and needs switching on again.
            rule->setEnabled(true);
            rule->markModified();
            if (Application *application = rule->app())
                application->markModified();
        }
        // One save for the whole batch, after the last application.
        saveIgnoringFailure(m_context);
    });
}

// Runs on each change the user types. Input such as "12x", or an emptied field, leaves the stored
// limit as it was and marks the field; the next readable text stores its value and clears the
// mark.
void ExclusionRulesViewController::sizeLimitTextDidChange(const QString &text)
{
    // Text that reads as no number stores nothing: taking it as zero would turn the limit off unseen.
    const std::optional<float> megabytes = sizeLimitFromText(text);
    if (megabytes)
        sharedDefaults().setValue(SettingsKey::ignoreClipboardDataLargerThan, *megabytes);
    showSizeLimitValidity(megabytes.has_value());
}

void ExclusionRulesViewController::showSizeLimitValidity(bool valid)
{
    QLineEdit *field = ignoreClipboardDataLargerThanTextField;
    // The "invalid" property remembers what the field shows now. Unset it reads as false, so
    // typing valid text from the start changes nothing here, and further keystrokes in the same
    // state do no work.
    if (field->property("invalid").toBool() == !valid)
        return;
    field->setProperty("invalid", !valid);
    // Starts from the parent's palette each time, so going back to valid drops the red text and
    // background without having to remember the earlier colours.
    QPalette palette = field->parentWidget() ? field->parentWidget()->palette() : QPalette();
    if (!valid) {
        palette.setColor(QPalette::Text, QColor(0xc0, 0x1c, 0x28));
        palette.setColor(QPalette::Base, QColor(0xfd, 0xe8, 0xe8));
        //% "Not a number. Enter the size in megabytes, such as %1; the limit stays at what it was."
        field->setToolTip(qtTrId("exclusion-rules.size-limit-invalid").arg(sizeLimitText(1.5f)));
        // The tool tip and the colours do not reach a user of a screen reader, so the same text is
        // given as the accessible description.
        field->setAccessibleDescription(field->toolTip());
    } else {
        field->setToolTip(QString());
        field->setAccessibleDescription(QString());
    }
    field->setPalette(palette);
}

// Serves both the remove button and the Delete key. The key also works with nothing selected, in
// which case only the button's state is refreshed.
void ExclusionRulesViewController::removeSelectedRule()
{
    const QModelIndexList selected =
        tableView->selectionModel() ? tableView->selectionModel()->selectedRows() : QModelIndexList();
    ExcludeRule *rule = selected.isEmpty() ? nullptr : ruleAt(selected.first().row());
    if (rule) {
        // Waiting for the block keeps the rule pointer valid inside it, as nothing else runs on
        // this thread in between.
        m_context->performAndWait([this, rule] {
            try {
                disableOrDeleteRule(rule);
            } catch (const StoreError &error) {
                logger().error("Could not remove the exclusion rule: %1", error.message());
            }
            // Reached after a logged error as well, since the catch above lets the block continue.
            saveIgnoringFailure(m_context);
        });
    }
    updateRemoveSegment();
}

// Normally the rule is kept and only switched off, so adding the application later finds it again.
// In debugMode it is really deleted; a rule without an application is only disabled even then.
void ExclusionRulesViewController::disableOrDeleteRule(ExcludeRule *rule)
{
    Application *application = rule->app();
    if (debugMode && application) {
        // An application with no items left is deleted itself. If items still refer to it, it has
        // to stay, and only the rule goes.
        if (application->items().isEmpty())
            m_context->deleteObject(application);
        else
            m_context->deleteObject(rule);
        return;
    }
    rule->setEnabled(false);
    rule->markModified();
}

// One desktop file among the URLs is enough: "a.desktop" dropped together with "b.txt" is
// accepted, and acceptDrop then picks out the first. Static, so it can answer while dragging
// without a pane.
Qt::DropAction ExclusionRulesViewController::validateDrop(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return Qt::IgnoreAction;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), isDesktopFile) ? Qt::CopyAction : Qt::IgnoreAction;
}

// Adds rules for the desktop files and passes over the other URLs. True says that the data held
// URLs, not that a rule was made for each.
bool ExclusionRulesViewController::acceptDrop(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return false;
    QList<QUrl> desktopFiles;
    for (const QUrl &url : data->urls())
        if (isDesktopFile(url))
            desktopFiles.append(url);
    addRules(desktopFiles);
    return true;
}

namespace {
// The whole text as a number written the C way (optional sign, digits, decimal point, exponent).
std::optional<double> numberInCLocale(const QString &text)
{
    // Kept in a local variable, because the pointers below point into it.
    std::string bytes = text.toStdString();
    const char *begin = bytes.data();
    const char *end = begin + bytes.size();
    // A plus sign is a sign too; std::from_chars only knows the minus.
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-' && begin[1] != '+')
        ++begin;
    double value = 0;
    // from_chars ignores the program's locale and stops at the first character that does not fit.
    // The test of ptr against end therefore rejects "5 MB" and also "1,5", which the locale's
    // reading may still accept. A number too large for a double, such as 1e999, sets an error.
    const std::from_chars_result result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end || begin == end)
        return std::nullopt;
    return value;
}

// The whole text as a number written the locale's way, without group separators: "1.500" in German is no
// fifteen hundred megabytes, and "1,5" in English no fifteen.
std::optional<double> numberInLocale(const QString &text, QLocale locale)
{
    // Changes only this function's copy, as the locale is passed by value. In German "1,5" then
    // gives 1.5, while "1.500" is refused here.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}
} // namespace

// Writes the limit so that sizeLimitFromText reads the same value back. 1.5 gives "1.5" in English
// and "1,5" in German; 2 gives "2.0".
QString ExclusionRulesViewController::sizeLimitText(float megabytes, const QLocale &locale)
{
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same float,
    // for which 64 characters are ample. It adds no terminating zero, so the length is passed on
    // below.
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, megabytes);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Marks a whole number as a decimal one. Text with an exponent, such as "1e+20", is left
    // alone, since ".0" behind it would make it unreadable. This comes before the point is
    // replaced so that the added one is translated too.
    if (std::isfinite(megabytes) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    // Infinity and NaN are words in this notation and have no decimal point to translate.
    if (!std::isfinite(megabytes))
        return text;
    // The shortest C text, in the locale's decimal point and minus sign.
    text.replace(u'.', locale.decimalPoint());
    // Only a leading minus is translated; the sign within an exponent stays as it is.
    if (text.startsWith(u'-'))
        text.replace(0, 1, locale.negativeSign());
    return text;
}

// Tries the C notation first and the locale's only if that fails. With a German locale "1.5" is
// read by the first and "1,5" by the second, both as 1.5; "1.500" is also 1.5, because the first
// reading already succeeds.
std::optional<float> ExclusionRulesViewController::sizeLimitFromText(const QString &text, const QLocale &locale)
{
    std::optional<double> value = numberInCLocale(text);
    if (!value)
        value = numberInLocale(text, locale);
    // "nan" does parse as a number in C notation, but cannot serve as a limit.
    if (!value || std::isnan(*value))
        return std::nullopt;
    // Converting a double beyond the range of float is undefined in C++, so such values become
    // infinity explicitly. The largest float is about 3.4e38, so 1e39 takes this way, and -1e39
    // the one below.
    if (*value > double(std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::infinity();
    if (*value < -double(std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::infinity();
    return float(*value);
}
