/*
 * Builds the Advanced preferences pane in code, fills its controls from the shared settings and
 * writes each choice of the user straight back. The slots hang on clicked and activated, which Qt
 * does not emit for changes made through setChecked or setCurrentIndex, so filling a control
 * stores nothing. Pop-up entries carry their meaning as item data, and the slots read that data
 * instead of the row. Observers registered at the end of viewDidLoad bring in later changes of
 * three settings. The size of the store's folder is measured on a thread-pool worker and handed
 * back to the main queue, where a generation number decides whether the result may still be shown.
 */
#include "App/Preferences/AdvancedViewController.h"

#include "App/Core/Settings.h"
#include "App/Panel/HoldModifier.h"
#include "App/Panel/PasteFloatPanel.h"
#include "Platform/Dispatch.h"
#include "Platform/KeyboardInputSource.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "TavrelinKit/AppGroupPersistentContainer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

namespace {
// The log object is built at the first call, which C++ makes thread-safe, and then shared by the
// whole file.
const Logger &logger()
{
    static const Logger log(QStringLiteral("AdvancedViewController"));
    return log;
}

// Makes a label for the left grid column, right-aligned so that it ends next to its control. The
// caller sets the text; the object name is how the label can be found in the widget tree.
QLabel *captionLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Makes the small explanatory text under a control: word-wrapped and at nine tenths of the normal
// point size, so a 10 pt font becomes 9 pt.
QLabel *noteLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    // A palette role and not a fixed colour, so the dimmed text follows a change of the palette.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Adds up file lengths by walking one folder and calling itself for each sub-folder. A folder with
// a 100-byte file and a sub-folder holding a 50-byte file gives 150. These are the lengths of the
// files, not the disk blocks they occupy. A folder that does not exist sets the error and yields
// 0.
qint64 sizeOfDirectory(const std::filesystem::path &folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    if (error)
        return 0;
    qint64 total = 0;
    for (const fs::directory_entry &entry : entries) {
        // symlink_status: a link is never followed, so a loop or a link out of the folder adds nothing.
        const fs::file_status status = entry.symlink_status(error);
        // The call above clears the error when it succeeds, so a failure at one entry does not
        // carry over to the next. An entry whose status cannot be read is passed over and the walk
        // goes on.
        if (error)
            continue;
        if (fs::is_directory(status)) {
            total += sizeOfDirectory(entry.path());
        } else if (fs::is_regular_file(status)) {
            // The file may vanish between the status call and this one. On failure file_size
            // returns the largest uintmax_t value, which must not enter the sum, hence the test
            // before adding.
            const std::uintmax_t size = entry.file_size(error);
            if (!error)
                total += qint64(size);
        }
    }
    return total;
}
} // namespace

// The position in this list is the tag that the history pop-up keeps as item data, and
// onChangeKeepItemsChoices uses that tag as an index into a fresh copy of the list. The setting
// itself holds days: "After One Week" is tag 3 and is stored as 7. Entries can therefore be added
// or moved without changing what a stored value means.
QList<RemoveItemsChoice> RemoveItemsChoice::allCases()
{
    // Titles are looked up at each call, so they follow the installed strings.
    return {
        //% "After One Day"
        {1, qtTrId("days-choices.after-one-day")},
        //% "After Two Days"
        {2, qtTrId("days-choices.after-two-day")},
        //% "After Three Days"
        {3, qtTrId("days-choices.after-three-day")},
        //% "After One Week"
        {7, qtTrId("days-choices.after-one-week")},
        //% "After Two Weeks"
        {14, qtTrId("days-choices.after-two-weeks")},
        //% "After One Month"
        {30, qtTrId("days-choices.after-one-month")},
        //% "After Two Months"
        {60, qtTrId("days-choices.after-two-months")},
        //% "After Six Months"
        {180, qtTrId("days-choices.after-six-months")},
        //% "After One Year"
        {365, qtTrId("days-choices.after-one-year")},
        //% "Manually"
        {0, qtTrId("days-choices.manually")},
    };
}

// The initialiser list sets storeDirectory, while the size label stays without text here:
// viewDidLoad does not call updateDatabaseSizeLabel.
AdvancedViewController::AdvancedViewController(QWidget *parent)
    : PreferencesPane(paneSize, parent), storeDirectory(AppGroupPersistentContainer::defaultDirectoryPath())
{
    setObjectName(QStringLiteral("advancedPane"));
    viewDidLoad();
}

AdvancedViewController::~AdvancedViewController() = default;

// Makes a check box that shows the stored value of the key and runs the given slot when clicked.
// The state is set before connecting, and clicked is used instead of toggled because
// onCheckUseDvorakKeyboardLayout calls setChecked itself; with toggled that would run the slot
// again from within. The key only serves to read the first state, and the slot does the storing.
QCheckBox *AdvancedViewController::makeCheckBox(const char *name, const QString &title, SettingsKey key,
                                                void (AdvancedViewController::*action)())
{
    auto *button = new QCheckBox(title, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setChecked(sharedDefaults().boolForKey(key));
    connect(button, &QCheckBox::clicked, this, action);
    return button;
}

// Creates the controls from top to bottom. The order matters where a setup or update method is
// called: it writes into labels and pop-ups through their member pointers, so these must have been
// created before the call.
void AdvancedViewController::viewDidLoad()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 20);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    // Width is shared between captions and controls in the proportion 2 to 3.
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);
    outer->addLayout(grid);
    outer->addStretch(1);
    int row = 0;
    // Places one line of the grid and moves on to the next. A null caption leaves the left cell
    // empty, so a note or a second check box lines up under the control above it. The first three
    // calls fill rows 0, 1 and 2.
    auto addRow = [&](QLabel *caption, QWidget *control) {
        if (caption)
            grid->addWidget(caption, row, 0);
        grid->addWidget(control, row, 1);
        ++row;
    };
    // A gap is an empty row with a minimum height, and it uses up a row number like any other. The
    // first one is row 5, so the menu bar line lands in row 6.
    auto addGap = [&] { grid->setRowMinimumHeight(row++, 8); };

    pasteOptionsLabel = captionLabel(this, "pasteOptionsLabel");
    //% "Paste Options:"
    pasteOptionsLabel->setText(qtTrId("tavrelin.advanced.paste-options"));
    pasteOptionsRequiresAccessibilityLabel = noteLabel(this, "pasteOptionsRequiresAccessibilityLabel");
    //% "Requires Accessibility Permission"
    pasteOptionsRequiresAccessibilityLabel->setText(qtTrId("tavrelin.advanced.requires-accessibility"));
    vimKeyBindingLabel = captionLabel(this, "vimKeyBindingLabel");
    //% "Vim Key Bindings:"
    vimKeyBindingLabel->setText(qtTrId("tavrelin.advanced.vim-key-bindings"));
    keyboardLayoutLabel = captionLabel(this, "keyboardLayoutLabel");
    //% "Keyboard Layout:"
    keyboardLayoutLabel->setText(qtTrId("tavrelin.advanced.keyboard-layout"));
    // Created here, but placed in the grid further down, next to its keyboard layout caption.
    useDvorakKeyboardLayoutButton =
        makeCheckBox("useDvorakKeyboardLayoutButton",
                     //% "Use Dvorak Keyboard Layout"
                     qtTrId("tavrelin.advanced.use-dvorak-keyboard-layout"), SettingsKey::useDvorakKeyboardLayout,
                     &AdvancedViewController::onCheckUseDvorakKeyboardLayout);
    pasteToActiveAppButton =
        makeCheckBox("pasteToActiveAppButton",
                     //% "Paste to Active app"
                     qtTrId("tavrelin.advanced.paste-to-active-app"), SettingsKey::pasteToActiveApp,
                     &AdvancedViewController::onTogglePasteToActiveApp);
    moveItemsToTopButton =
        makeCheckBox("MoveItemsToTopButton",
                     //% "Move Items to the Top after Pasting"
                     qtTrId("tavrelin.advanced.move-items-to-top-after-pasting"),
                     SettingsKey::moveItemsToTopAfterPasting, &AdvancedViewController::onCheckMoveItemsToTop);
    moveItemsToTopButton->setAccessibleName(QStringLiteral("MoveItemsToTopButton"));
    addRow(pasteOptionsLabel, pasteToActiveAppButton);
    addRow(nullptr, pasteOptionsRequiresAccessibilityLabel);
    addRow(nullptr, moveItemsToTopButton);

    pasteTextOptionLabel = captionLabel(this, "pasteTextOptionLabel");
    pasteTextOptionPopButton = new QComboBox(this);
    pasteTextOptionPopButton->setObjectName(QStringLiteral("pasteTextOptionPopButton"));
    // activated comes only from a choice made by the user, so connecting before the pop-up is
    // filled writes nothing to the settings.
    connect(pasteTextOptionPopButton, &QComboBox::activated, this, &AdvancedViewController::onPasteTextOptionChanged);
    pasteTextOptionTipLabel = noteLabel(this, "pasteTextOptionTipLabel");
    setupPasteTextOptionPopButton();
    updatePasteTextOptionLabels();
    addRow(pasteTextOptionLabel, pasteTextOptionPopButton);
    addRow(nullptr, pasteTextOptionTipLabel);
    addGap();

    menuBarLabel = captionLabel(this, "menuBarLabel");
    //% "Menu Bar:"
    menuBarLabel->setText(qtTrId("tavrelin.advanced.menu-bar"));
    showStatusItemButton = makeCheckBox("showStatusItemButton",
                                        //% "Show Status Icon"
                                        qtTrId("tavrelin.advanced.show-status-icon"), SettingsKey::showStatusItem,
                                        &AdvancedViewController::onToggleShowStatusIcon);
    addRow(menuBarLabel, showStatusItemButton);

    activationBehaviorLabel = captionLabel(this, "activationBehaviorLabel");
    //% "Activation Behavior:"
    activationBehaviorLabel->setText(qtTrId("tavrelin.advanced.activation-behavior"));
    appearPositionPopButton = new QComboBox(this);
    appearPositionPopButton->setObjectName(QStringLiteral("appearPositionPopButton"));
    connect(appearPositionPopButton, &QComboBox::activated, this, &AdvancedViewController::onToggleAppearPosition);
    // Decides by the stored showStatusItem value, not by the check box, whether the status icon is
    // offered as a position.
    setupAppearPositionPopButton();
    addRow(activationBehaviorLabel, appearPositionPopButton);

    whenAppearsLabel = captionLabel(this, "whenAppearsLabel");
    //% "When Appears:"
    whenAppearsLabel->setText(qtTrId("tavrelin.advanced.when-appears"));
    keepStatePopUpButton = new QComboBox(this);
    keepStatePopUpButton->setObjectName(QStringLiteral("KeepStatePopUpButton"));
    keepStatePopUpButton->setAccessibleName(QStringLiteral("KeepStatePopUpButton"));
    connect(keepStatePopUpButton, &QComboBox::activated, this, &AdvancedViewController::onToggleKeepState);
    // Has to exist before updateWhenAppearsDescription is called below, as that method sets its
    // text.
    whenAppearsDescriptionLabel = noteLabel(this, "whenAppearsDescriptionLabel");
    setupKeepStatePopUpButton();
    updateWhenAppearsDescription();
    addRow(whenAppearsLabel, keepStatePopUpButton);
    addRow(nullptr, whenAppearsDescriptionLabel);
    addGap();

    navigationByVimKeysButton =
        makeCheckBox("navigationByVimKeysButton",
                     //% "Navigation Items and Lists by HJKL"
                     qtTrId("tavrelin.advanced.navigation-by-vim-key"), SettingsKey::navigationByVimKey,
                     &AdvancedViewController::onToggleNavigationByVimKey);
    addRow(vimKeyBindingLabel, navigationByVimKeysButton);
    addRow(keyboardLayoutLabel, useDvorakKeyboardLayoutButton);
    addGap();

    removeItemsChoicesLabel = captionLabel(this, "removeItemsChoicesLabel");
    removeItemsChoicesPopButton = new QComboBox(this);
    removeItemsChoicesPopButton->setObjectName(QStringLiteral("removeItemsChoicesPopButton"));
    connect(removeItemsChoicesPopButton, &QComboBox::activated, this,
            &AdvancedViewController::onChangeKeepItemsChoices);
    // Stays without text for now; updateDatabaseSizeLabel fills it when the pane is about to
    // appear or the retention setting changes.
    databaseSizeLabel = noteLabel(this, "databaseSizeLabel");
    setupRemoveItemsChoicesPopButton();
    addRow(removeItemsChoicesLabel, removeItemsChoicesPopButton);
    addRow(nullptr, databaseSizeLabel);
    // With a fixed policy the pop-ups keep the size of their content instead of stretching over
    // the whole column.
    for (QComboBox *popUp : {pasteTextOptionPopButton.data(), appearPositionPopButton.data(),
                             keepStatePopUpButton.data(), removeItemsChoicesPopButton.data()})
        popUp->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // Comes last because the observers' methods use the pop-ups and labels without testing them,
    // so these must all be in place.
    observeSettings();
}

// Registers for the three settings whose change alters something other than the control that
// writes it, or that can be changed from outside this pane's slots. The helper turns an update
// method into a callback of the type that observe takes.
void AdvancedViewController::observeSettings()
{
    // Observers run on the writer's thread; the controls belong to the main thread.
    auto onMain = [this](void (AdvancedViewController::*update)()) {
        // The change passed in is ignored: the update methods read the setting again when they
        // run. An update that waited in the queue thus shows the value of that moment and not an
        // older one.
        return [this, update](const UserDefaults::Change &) {
            if (MainQueue::isCurrent())
                (this->*update)();
            else
                MainQueue::async(this, [this, update] { (this->*update)(); });
        };
    };
    UserDefaults &defaults = sharedDefaults();
    defaults.observe(SettingsKey::removeHistoryItemsAfter, this,
                     onMain(&AdvancedViewController::removeHistoryItemsAfterDidChange));
    defaults.observe(SettingsKey::showStatusItem, this, onMain(&AdvancedViewController::showStatusItemDidChange));
    defaults.observe(SettingsKey::plainTextMode, this, onMain(&AdvancedViewController::updatePasteTextOptionLabels));
}

// Selects the entry for the new value and then redoes the note beneath, which depends on the same
// setting. Filling the pop-up emits no activated, so this does not write the setting back.
void AdvancedViewController::removeHistoryItemsAfterDidChange()
{
    setupRemoveItemsChoicesPopButton();
    updateDatabaseSizeLabel();
}

// The order matters: the pop-up is rebuilt first, then its current entry is stored. If the icon's
// position was the stored one and the icon is switched off, the entry is missing, the first row
// gets selected and its value replaces the stored one. Switching the icon on again brings the
// entry back, but not the earlier choice.
void AdvancedViewController::showStatusItemDidChange()
{
    // Without the icon the panel cannot appear at it: the choice moves on and is stored.
    setupAppearPositionPopButton();
    onToggleAppearPosition();
}

// The folder can have grown or shrunk while the pane was hidden. The other controls keep what they
// were filled with or what an observer brought in.
void AdvancedViewController::paneWillAppear()
{
    updateDatabaseSizeLabel();
}

// Qt has already flipped the box when clicked arrives, so isChecked is the new state.
void AdvancedViewController::saveState(const QCheckBox *button, SettingsKey key)
{
    sharedDefaults().setValue(key, button->isChecked());
}

// Can run any number of times, as it clears the list first. Each entry carries the number of its
// position as data, because leaving out the status icon shifts the rows behind it and a row number
// would then mean something else.
void AdvancedViewController::setupAppearPositionPopButton()
{
    QComboBox *popUp = appearPositionPopButton;
    popUp->clear();
    const qint64 stored = sharedDefaults().integerForKey(SettingsKey::appearPosition);
    const bool showStatusItem = sharedDefaults().boolForKey(SettingsKey::showStatusItem);
    for (PasteFloatPanel::AppearPosition position : PasteFloatPanel::allAppearPositions()) {
        if (position == PasteFloatPanel::AppearPosition::statusItem && !showStatusItem)
            continue;
        popUp->addItem(PasteFloatPanel::description(position), int(position));
    }
    // A stored position that is not on offer gives -1 and the first entry is shown instead. That
    // changes only the display; the setting is written in onToggleAppearPosition.
    const int index = popUp->findData(int(stored));
    popUp->setCurrentIndex(index >= 0 ? index : 0);
}

// Meant to run once: the list is not cleared, so a second call would add the three entries again.
// A stored number that matches no entry gives -1, which leaves the pop-up without a selection.
void AdvancedViewController::setupKeepStatePopUpButton()
{
    QComboBox *popUp = keepStatePopUpButton;
    //% "Reset State when has new item"
    popUp->addItem(qtTrId("tavrelin.keep-state.reset-only-when-new"), int(PanelKeepState::resetWhenNewItem));
    //% "Always Reset to Default State"
    popUp->addItem(qtTrId("tavrelin.keep-state.always-reset-default-state"), int(PanelKeepState::alwaysReset));
    //% "Keep Last State"
    popUp->addItem(qtTrId("tavrelin.keep-state.keep-last-state"), int(PanelKeepState::keepLastState));
    popUp->setCurrentIndex(popUp->findData(int(sharedDefaults().integerForKey(SettingsKey::keepState))));
}

// Takes the state from PasteFloatPanel and not from the pop-up, so the new choice must be stored
// before this is called, as onToggleKeepState does.
void AdvancedViewController::updateWhenAppearsDescription()
{
    switch (PasteFloatPanel::currentKeepState()) {
    case PanelKeepState::resetWhenNewItem:
        //% "Scroll to top and quit search mode when has new item"
        whenAppearsDescriptionLabel->setText(qtTrId("tavrelin.keep-state.description-for-reset-when-new"));
        break;
    case PanelKeepState::alwaysReset:
        //% "Always scroll to top and quit search mode"
        whenAppearsDescriptionLabel->setText(qtTrId("tavrelin.keep-state.description-for-always-reset"));
        break;
    case PanelKeepState::keepLastState:
        //% "Keep search status and scroll position"
        whenAppearsDescriptionLabel->setText(qtTrId("tavrelin.keep-state.description-for-keep"));
        break;
    }
}

// Like the keep-state pop-up this one is filled once and never cleared. The data numbers 0 and 1
// are what gets stored, and updatePasteTextOptionLabels tests for the 1 of plain text.
void AdvancedViewController::setupPasteTextOptionPopButton()
{
    QComboBox *popUp = pasteTextOptionPopButton;
    //% "Paste as Original Text"
    popUp->addItem(qtTrId("tavrelin.paste-text-option.paste-as-original-text"), 0);
    //% "Paste as Plain Text"
    popUp->addItem(qtTrId("tavrelin.paste-text-option.paste-as-plain-text"), 1);
    popUp->setCurrentIndex(popUp->findData(int(sharedDefaults().integerForKey(SettingsKey::pasteTextOption))));
}

// The tip names what holding the modifier does, which is the opposite of the chosen default. With
// option 1, plain text, it tells how to paste the original; with 0 or another value it tells how
// to paste plain text.
void AdvancedViewController::updatePasteTextOptionLabels()
{
    //% "When Pasting Text:"
    pasteTextOptionLabel->setText(qtTrId("tavrelin.advanced.when-pasting-text"));
    const qint64 option = sharedDefaults().integerForKey(SettingsKey::pasteTextOption);
    // Flags that match no known modifier fall back to HoldModifier::option, so the tip has a key
    // to name in that case too.
    const HoldModifier modifier =
        HoldModifiers::fromModifierFlags(sharedDefaults().integerForKey(SettingsKey::plainTextMode))
            .value_or(HoldModifier::option);
    // The %@ belongs to the text ids only. The strings looked up contain %1, which arg fills
    // below.
    const QString format = option == 1 ?
                                       //% "%1 to Paste Original Text"
                               qtTrId("tavrelin.advanced.%@-to-paste-original-text")
                                       :
                                       //% "%1 to Paste Plain Text"
                               qtTrId("tavrelin.advanced.%@-to-paste-plain-text");
    pasteTextOptionTipLabel->setText(format.arg(HoldModifiers::title(modifier)));
}

// Rebuilds the list and selects the entry whose days equal the stored value. Rows and tags differ:
// tags 0 to 8 are in rows 0 to 8, the separator takes row 9, and "Manually" with tag 9 sits in row
// 10. That is why the tag is kept as item data and the selected row is taken from count.
void AdvancedViewController::setupRemoveItemsChoicesPopButton()
{
    QComboBox *popUp = removeItemsChoicesPopButton;
    popUp->clear();
    //% "Remove History Items:"
    removeItemsChoicesLabel->setText(qtTrId("tavrelin.advanced.remove-history-items"));
    const qint64 stored = sharedDefaults().integerForKey(SettingsKey::removeHistoryItemsAfter);
    // Stays -1 when the stored number of days is not in the list, such as 5; the pop-up then shows
    // no selection instead of a wrong one.
    int selected = -1;
    const QList<RemoveItemsChoice> choices = RemoveItemsChoice::allCases();
    for (int tag = 0; tag < choices.size(); ++tag) {
        if (choices[tag].days == 0)
            popUp->insertSeparator(popUp->count());
        popUp->addItem(choices[tag].title, tag);
        if (choices[tag].days == stored)
            selected = popUp->count() - 1;
    }
    popUp->setCurrentIndex(selected);
}

// Shows either the hint for automatic removal or, when the stored days are 0, the size of the
// folder. The size appears in two steps: a "Calculating..." text at once, then the result from the
// worker.
void AdvancedViewController::updateDatabaseSizeLabel()
{
    // Raised before the early return too, so a measurement still running is discarded when a
    // retention period is chosen. If number 4 is under way and the user picks one week, the
    // counter goes to 5 and the result of 4 no longer matches. The counter is read and written on
    // the main thread; the worker only carries a copy.
    const quint64 generation = ++m_sizeGeneration;
    if (sharedDefaults().integerForKey(SettingsKey::removeHistoryItemsAfter) != 0) {
        //% "Items added to normal list won't be removed"
        databaseSizeLabel->setText(qtTrId("tavrelin.advanced.remove-history-items-tips"));
        return;
    }
    //% "Current database size: %1"
    const QString format = qtTrId("tavrelin.advanced.current-database-size-%@");
    //% "Calculating..."
    databaseSizeLabel->setText(format.arg(qtTrId("common.calculating")));
    // Measured on a worker, every time: a big store must not hold the window up.
    QPointer<AdvancedViewController> self(this);
    // Copied so that the worker does not read a member of the pane, which may change or be
    // destroyed meanwhile.
    const QString folder = storeDirectory;
    QThreadPool::globalInstance()->start([self, folder, generation, format] {
        // This is the static member, so it needs no pane and can run after the pane is gone.
        const qint64 size = sizeOfDirectory(folder);
        // Back to the main thread before the guarded pointer is tested and the label is touched,
        // because widgets live and die there.
        MainQueue::async([self, generation, format, size] {
            // A later measurement, or a retention choice made meanwhile, owns the label now.
            if (!self || self->m_sizeGeneration != generation || !self->databaseSizeLabel)
                return;
            // Written in the user's locale with binary units: 1536 bytes read "1.50 KiB" in
            // English.
            self->databaseSizeLabel->setText(format.arg(QLocale().formattedDataSize(size)));
        });
    });
}

// The leading :: reaches the file's own recursive function, which this member of the same name
// hides here.
qint64 AdvancedViewController::sizeOfDirectory(const QString &path)
{
    return ::sizeOfDirectory(std::filesystem::path(path.toStdString()));
}

// Only stores the state. The list of appear positions is adjusted by the showStatusItem observer,
// so it also follows when the setting is changed elsewhere.
void AdvancedViewController::onToggleShowStatusIcon()
{
    saveState(showStatusItemButton, SettingsKey::showStatusItem);
}

void AdvancedViewController::onTogglePasteToActiveApp()
{
    saveState(pasteToActiveAppButton, SettingsKey::pasteToActiveApp);
}

void AdvancedViewController::onToggleNavigationByVimKey()
{
    saveState(navigationByVimKeysButton, SettingsKey::navigationByVimKey);
}

void AdvancedViewController::onCheckMoveItemsToTop()
{
    saveState(moveItemsToTopButton, SettingsKey::moveItemsToTopAfterPasting);
}

// Stores first, because the labels are worked out from the setting and not from the pop-up.
void AdvancedViewController::onPasteTextOptionChanged()
{
    sharedDefaults().setValue(SettingsKey::pasteTextOption, qlonglong(pasteTextOptionPopButton->currentData().toInt()));
    updatePasteTextOptionLabels();
}

// Also called from showStatusItemDidChange, not only for a choice by the user. An empty pop-up has
// no current data, and then the stored position is left alone.
void AdvancedViewController::onToggleAppearPosition()
{
    const QVariant tag = appearPositionPopButton->currentData();
    if (tag.isValid())
        sharedDefaults().setValue(SettingsKey::appearPosition, qlonglong(tag.toInt()));
}

void AdvancedViewController::onToggleKeepState()
{
    sharedDefaults().setValue(SettingsKey::keepState, qlonglong(keepStatePopUpButton->currentData().toInt()));
    updateWhenAppearsDescription();
}

// Translates the tag back into days: tag 3 stores 7, tag 9 stores 0. The label is updated at once,
// which starts a measurement for 0 and replaces a size shown before with the hint for other
// values.
void AdvancedViewController::onChangeKeepItemsChoices()
{
    const int tag = removeItemsChoicesPopButton->currentData().toInt();
    const QList<RemoveItemsChoice> choices = RemoveItemsChoice::allCases();
    if (tag < 0 || tag >= choices.size())
        return;
    sharedDefaults().setValue(SettingsKey::removeHistoryItemsAfter, qlonglong(choices[tag].days));
    updateDatabaseSizeLabel();
}

// Goes by the layout's name, with case observed: a name such as "English (Dvorak)" matches. If the
// platform reports no name, the answer is false.
bool AdvancedViewController::isDvorakLayoutActive()
{
    const std::optional<QString> name = Platform::shared().keyboardInputSource().currentKeyboardLayoutName();
    return name && name->contains(QLatin1String("Dvorak"));
}

// Switching off is stored at once, and so is switching on while a Dvorak layout is in use.
// Otherwise the user is asked first, and the setting keeps its value until "Continue" is pressed.
void AdvancedViewController::onCheckUseDvorakKeyboardLayout()
{
    if (!useDvorakKeyboardLayoutButton->isChecked()) {
        sharedDefaults().setValue(SettingsKey::useDvorakKeyboardLayout, false);
        return;
    }
    if (isDvorakLayoutActive()) {
        sharedDefaults().setValue(SettingsKey::useDvorakKeyboardLayout, true);
        return;
    }
    logger().info("No Dvorak keyboard layout detected in use");
    // Put back before asking, so the box shows what is stored while the dialog is open and
    // cancelling needs no further step. setChecked emits no clicked, so this slot is not entered
    // again.
    useDvorakKeyboardLayoutButton->setChecked(false);
    QMessageBox alert(window());
    alert.setObjectName(QStringLiteral("dvorakNotDetected"));
    alert.setIcon(QMessageBox::Warning);
    //% "No Dvorak keyboard layout detected in use"
    alert.setText(qtTrId("tavrelin.advanced.dvorak-keyboard-layout-not-detected"));
    //% "It seems the Dvorak keyboard layout is not enabled.\n\nYou can click \"Continue\" to use the Dvorak keyboard
    // layout in Tavrelin, but it may affect basic functionality.\n\nIf Tavrelin cannot paste correctly, please uncheck
    // this option."
    alert.setInformativeText(qtTrId("tavrelin.advanced.dvorak-keyboard-layout-not-enabled-tips"));
    //% "Continue"
    QPushButton *continueButton = alert.addButton(qtTrId("common.continue"), QMessageBox::AcceptRole);
    continueButton->setObjectName(QStringLiteral("continueButton"));
    //% "Cancel"
    QPushButton *cancelButton = alert.addButton(qtTrId("common.cancel"), QMessageBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Return continues, while Escape counts as pressing "Cancel".
    alert.setDefaultButton(continueButton);
    alert.setEscapeButton(cancelButton);
    alert.exec();
    if (alert.clickedButton() != continueButton)
        return;
    sharedDefaults().setValue(SettingsKey::useDvorakKeyboardLayout, true);
    // exec runs its own event loop, in which the check box can be destroyed; the guarded pointer
    // is therefore tested again. The setting is stored either way.
    if (useDvorakKeyboardLayoutButton)
        useDvorakKeyboardLayoutButton->setChecked(true);
}
