/*
 * Runs the settings window: a click on a toolbar action calls its show method, which checks the
 * action, gets the pane from its getter and hands it to setContentPane. That method swaps the pane
 * into m_content, fixes the window to the pane's size and brings it to the front. The constructor
 * has an order to keep: the actions and m_content come before windowDidLoad, which already shows a
 * pane. Panes stay below the window in the widget tree, in view or not, so Qt deletes them with
 * it.
 */
#include "App/Preferences/PreferencesWindowController.h"

#include "App/Core/WindowFitting.h"
#include "App/Panel/WindowViewModel.h"
#include "App/Preferences/AboutViewController.h"
#include "App/Preferences/AdvancedViewController.h"
#include "App/Preferences/ExclusionRulesViewController.h"
#include "App/Preferences/GeneralViewController.h"
#include "App/Preferences/LabsViewController.h"
#include "App/Preferences/PreferencesPane.h"
#include "App/Preferences/ShortcutsViewController.h"
#include "App/Sync/SyncViewController.h"
#include "Platform/Logger.h"
#include "UtilityKit/WindowUtilities.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QLayout>
#include <QToolBar>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("PreferencesWindow"));
    return log;
}

// The sizes of the panes. Each pane keeps the size it was made with; the window follows it.
} // namespace

PreferencesWindowController::PreferencesWindowController(WindowViewModel *model, QWidget *parent)
    : QMainWindow(parent, Qt::Window), windowViewModel(model)
{
    // The window router releases the controller once the window has closed.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // QMainWindow offers this action in its context menu; disabled, it cannot be used there to
    // hide the toolbar and its pane buttons.
    m_toolbar->toggleViewAction()->setEnabled(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(24, 24));
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_toolbarItems = new QActionGroup(this);
    // Checking one action unchecks the former one, so checkedAction() tells which pane is
    // selected. The order in which actions join the group below is the order showAdjacentPane
    // walks.
    m_toolbarItems->setExclusive(true);

    // Each pane's image comes from the desktop's icon theme, else from our own drawing of it.
    generalToolbarItem = addToolbarItem(generalIdentifier, &PreferencesWindowController::showGeneralPane,
                                        "preferences-system", "ToolbarGeneral");
    shortcutsToolbarItem = addToolbarItem(shortcutsIdentifier, &PreferencesWindowController::showShortcutsPane,
                                          "preferences-desktop-keyboard-shortcuts", "ToolbarShortcuts");
    exclusionRulesToolbarItem =
        addToolbarItem(excludeRulesIdentifier, &PreferencesWindowController::showExclusionRulesPane,
                       "action-unavailable", "ToolbarExclusionRules");
    syncToolbarItem =
        addToolbarItem(syncIdentifier, &PreferencesWindowController::showSyncPane, "view-refresh", "ToolbarSync");
    advancedToolbarItem = addToolbarItem(advancedIdentifier, &PreferencesWindowController::showAdvancedPane,
                                         "preferences-other", "ToolbarAdvanced");
    labsToolbarItem = addToolbarItem(labsIdentifier, &PreferencesWindowController::showLabsPane, "applications-science",
                                     "ToolbarLabs");
    aboutToolbarItem =
        addToolbarItem(aboutIdentifier, &PreferencesWindowController::showAboutPane, "help-about", "ToolbarAbout");

    m_content = new QWidget(this);
    setCentralWidget(m_content);
    windowDidLoad();
    installKeyboardCommands();
}

PreferencesWindowController::~PreferencesWindowController()
{
    logger().debug("PreferencesWindowController deinit");
}

// The identifier becomes the object name, which selectedItemIdentifier returns and selectPane
// asserts on. The text stays empty here; windowDidLoad fills it in.
QAction *PreferencesWindowController::addToolbarItem(const char *identifier,
                                                     void (PreferencesWindowController::*show)(), const char *themeIcon,
                                                     const char *bundledIcon)
{
    const QIcon fallback(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(bundledIcon)));
    QAction *item = m_toolbar->addAction(QIcon::fromTheme(QString::fromLatin1(themeIcon), fallback), QString());
    item->setObjectName(QString::fromLatin1(identifier));
    item->setCheckable(true);
    m_toolbarItems->addAction(item);
    // triggered comes from a click or from trigger(), not from setChecked(), so the setChecked()
    // in selectPane does not call the show method again.
    connect(item, &QAction::triggered, this, show);
    return item;
}

// Shows the General pane first and labels the actions afterwards. The General action has no text
// yet when selectPane copies it into the title, so the title set below has to come later; it stays
// until another pane is selected.
void PreferencesWindowController::windowDidLoad()
{
    showGeneralPane();
    //% "General"
    generalToolbarItem->setText(qtTrId("settings.general"));
    //% "Shortcuts"
    shortcutsToolbarItem->setText(qtTrId("settings.shortcuts"));
    //% "Exclusion Rules"
    exclusionRulesToolbarItem->setText(qtTrId("settings.exclusion-rules"));
    //% "Sync"
    syncToolbarItem->setText(qtTrId("settings.sync"));
    //% "Labs"
    labsToolbarItem->setText(qtTrId("settings.labs"));
    //% "About"
    aboutToolbarItem->setText(qtTrId("settings.about"));
    //% "Advanced"
    advancedToolbarItem->setText(qtTrId("settings.advanced"));
    //% "Settings"
    setWindowTitle(qtTrId("settings.title"));
    setObjectName(QStringLiteral("Settings"));
    setAccessibleName(QStringLiteral("Settings"));
}

QString PreferencesWindowController::selectedItemIdentifier() const
{
    const QAction *checked = m_toolbarItems->checkedAction();
    return checked ? checked->objectName() : QString();
}

// Makes the pane at the first call and returns the same one afterwards. The field is a QPointer:
// if the pane is deleted it turns null and the next call makes a new one. The other getters work
// the same way.
PreferencesPane *PreferencesWindowController::generalViewController()
{
    if (!m_generalViewController)
        m_generalViewController = new GeneralViewController(this);
    return m_generalViewController;
}

PreferencesPane *PreferencesWindowController::exclusionRulesViewController()
{
    if (!m_exclusionRulesViewController)
        m_exclusionRulesViewController = new ExclusionRulesViewController(this);
    return m_exclusionRulesViewController;
}

PreferencesPane *PreferencesWindowController::shortcutsViewController()
{
    if (!m_shortcutsViewController)
        m_shortcutsViewController = new ShortcutsViewController(this);
    return m_shortcutsViewController;
}

PreferencesPane *PreferencesWindowController::syncViewController()
{
    if (!m_syncViewController)
        m_syncViewController = new SyncViewController(this);
    return m_syncViewController;
}

PreferencesPane *PreferencesWindowController::aboutViewController()
{
    if (!m_aboutViewController)
        m_aboutViewController = new AboutViewController(this);
    return m_aboutViewController;
}

PreferencesPane *PreferencesWindowController::advancedViewController()
{
    if (!m_advancedViewController)
        m_advancedViewController = new AdvancedViewController(this);
    return m_advancedViewController;
}

PreferencesPane *PreferencesWindowController::labsViewController()
{
    if (!m_labsViewController)
        m_labsViewController = new LabsViewController(this);
    return m_labsViewController;
}

// A click has checked the action already, but a show method called from code has not, so it is
// checked here. The window title then takes the action's label.
void PreferencesWindowController::selectPane(const char *identifier, QAction *item)
{
    Q_ASSERT(item->objectName() == QLatin1String(identifier));
    item->setChecked(true);
    setWindowTitle(item->text());
}

void PreferencesWindowController::showGeneralPane()
{
    selectPane(generalIdentifier, generalToolbarItem);
    setContentPane(generalViewController());
}

void PreferencesWindowController::showShortcutsPane()
{
    selectPane(shortcutsIdentifier, shortcutsToolbarItem);
    setContentPane(shortcutsViewController());
}

void PreferencesWindowController::showExclusionRulesPane()
{
    selectPane(excludeRulesIdentifier, exclusionRulesToolbarItem);
    setContentPane(exclusionRulesViewController());
}

void PreferencesWindowController::showSyncPane()
{
    selectPane(syncIdentifier, syncToolbarItem);
    setContentPane(syncViewController());
}

void PreferencesWindowController::showAdvancedPane()
{
    selectPane(advancedIdentifier, advancedToolbarItem);
    setContentPane(advancedViewController());
}

void PreferencesWindowController::showLabsPane()
{
    selectPane(labsIdentifier, labsToolbarItem);
    setContentPane(labsViewController());
}

void PreferencesWindowController::showAboutPane()
{
    selectPane(aboutIdentifier, aboutToolbarItem);
    // Every time: the About view reads the model when it is built.
    PreferencesPane *about = aboutViewController();
    // Set before setContentPane, because that calls paneWillAppear and the pane should have the
    // model by then.
    about->windowViewModel = windowViewModel;
    setContentPane(about);
}

// With the pane already in view this skips the removal, but still calls paneWillAppear, measures
// the pane again and raises the window.
void PreferencesWindowController::setContentPane(QWidget *pane)
{
    // The pane's holder, also when a screen too small for the window has put it into a scroll area.
    QWidget *content = m_content;
    if (m_contentPane && m_contentPane != pane) {
        // The pane leaves the window but stays with the controller, to come back as it was.
        m_contentPane->hide();
        m_contentPane->setParent(this);
        m_contentPane->hide();
    }
    // Comes before the size is read, so a pane that resizes itself in paneWillAppear is measured
    // at its new size.
    if (auto *preferencesPane = qobject_cast<PreferencesPane *>(pane))
        preferencesPane->paneWillAppear();
    const QSize paneSize = pane->size();
    pane->setParent(content);
    pane->move(0, 0);
    // Changing a widget's parent hides it, so it has to be shown again.
    pane->show();
    m_contentPane = pane;

    // The window takes the pane's width and, under the toolbar, its height; the top edge stays.
    content->setFixedSize(paneSize);
    // The previous call left minimum and maximum both at the old window size; they are opened up
    // so the resize below can take effect.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Makes the layout take in the content's new fixed size now, not at a later event, before the
    // window is resized.
    layout()->invalidate();
    layout()->activate();
    // A pane of 500 by 300 under a toolbar whose hint is 60 high gives a window of 500 by 360.
    const QSize windowSize(paneSize.width(), m_toolbar->sizeHint().height() + paneSize.height());
    resizeKeepingTop(this, windowSize);
    setFixedSize(windowSize);

    show();
    raise();
    activateWindow();
    // Comes last, as it may rearrange the finished window for a small screen; that is why the
    // holder is reached through m_content and not centralWidget().
    fitWindowToScreen(this);
}

// The base class handles the event first, then the model's signal carries the close request.
// Without a model, or once it has been deleted, nothing is sent.
void PreferencesWindowController::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (windowViewModel)
        Q_EMIT windowViewModel->showWindow(WindowViewModel::WindowType::close(this));
}
