#pragma once
// The settings window: a toolbar of seven panes (General, Shortcuts, Exclusion Rules, Sync, Advanced, Labs,
// About) swapped into one window, which takes each pane's size while its top edge stays in place. Panes are made
// on first use and kept while the window lives. Closing the window asks the window router to forget it.
#include <QMainWindow>
#include <QPointer>

class PreferencesPane;
class QActionGroup;
class QToolBar;
class WindowViewModel;

class PreferencesWindowController : public QMainWindow
{
    Q_OBJECT
public:
    // Toolbar item identifiers (the actions' object names).
    static constexpr const char *generalIdentifier = "general";
    static constexpr const char *shortcutsIdentifier = "shortcuts";
    static constexpr const char *excludeRulesIdentifier = "excludeRules";
    static constexpr const char *syncIdentifier = "sync";
    static constexpr const char *advancedIdentifier = "advanced";
    static constexpr const char *labsIdentifier = "labs";
    static constexpr const char *aboutIdentifier = "about";

    // Builds the window with the General pane in it, not yet shown.
    explicit PreferencesWindowController(WindowViewModel *windowViewModel = nullptr, QWidget *parent = nullptr);
    ~PreferencesWindowController() override;

    QPointer<WindowViewModel> windowViewModel;

    QToolBar *toolbar() const { return m_toolbar; }
    QAction *generalToolbarItem = nullptr;
    QAction *shortcutsToolbarItem = nullptr;
    QAction *syncToolbarItem = nullptr;
    QAction *exclusionRulesToolbarItem = nullptr;
    QAction *labsToolbarItem = nullptr;
    QAction *aboutToolbarItem = nullptr;
    QAction *advancedToolbarItem = nullptr;
    // The identifier of the item shown as selected; empty when none is.
    QString selectedItemIdentifier() const;

    // The panes, made on first use.
    PreferencesPane *generalViewController();
    PreferencesPane *exclusionRulesViewController();
    PreferencesPane *shortcutsViewController();
    PreferencesPane *syncViewController();
    PreferencesPane *aboutViewController();
    PreferencesPane *advancedViewController();
    PreferencesPane *labsViewController();

    // Puts the pane's view into the window at its own size, then shows the window in front.
    void setContentPane(QWidget *pane);
    // The pane in the window now.
    QWidget *contentPane() const { return m_contentPane; }

    void showGeneralPane();
    void showShortcutsPane();
    void showExclusionRulesPane();
    void showSyncPane();
    void showAdvancedPane();
    void showLabsPane();
    void showAboutPane();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void windowDidLoad();
    // Keys of the window (PreferencesWindowController+Keyboard.cpp).
    void installKeyboardCommands();
    void showAdjacentPane(int step);
    QAction *addToolbarItem(const char *identifier, void (PreferencesWindowController::*show)(), const char *themeIcon,
                            const char *bundledIcon);
    void selectPane(const char *identifier, QAction *item);

    QToolBar *m_toolbar = nullptr;
    QActionGroup *m_toolbarItems = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_contentPane = nullptr;
    QPointer<PreferencesPane> m_generalViewController;
    QPointer<PreferencesPane> m_exclusionRulesViewController;
    QPointer<PreferencesPane> m_shortcutsViewController;
    QPointer<PreferencesPane> m_syncViewController;
    QPointer<PreferencesPane> m_aboutViewController;
    QPointer<PreferencesPane> m_advancedViewController;
    QPointer<PreferencesPane> m_labsViewController;
};
