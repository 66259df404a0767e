#pragma once
// The Advanced pane: paste, panel, keyboard, status-icon and history options. Each control writes its setting at
// once and the parts that act on it read it there. Beside the retention choice it shows, while items are only
// removed by hand, the size of the store's folder, measured on a worker each time the pane comes up.
#include "App/Preferences/PreferencesPane.h"

#include <QPointer>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
enum class SettingsKey;

// The retention choices of the history pop-up, in menu order; days 0 means never removed automatically.
struct RemoveItemsChoice
{
    int days;
    QString title;

    static QList<RemoveItemsChoice> allCases();
};

class AdvancedViewController : public PreferencesPane
{
    Q_OBJECT
public:
    static constexpr QSize paneSize{640, 480};

    explicit AdvancedViewController(QWidget *parent = nullptr);
    ~AdvancedViewController() override;

    QPointer<QLabel> pasteOptionsLabel;
    QPointer<QLabel> pasteOptionsRequiresAccessibilityLabel;
    QPointer<QLabel> activationBehaviorLabel;
    QPointer<QLabel> vimKeyBindingLabel;
    QPointer<QLabel> keyboardLayoutLabel;
    QPointer<QCheckBox> useDvorakKeyboardLayoutButton;
    QPointer<QCheckBox> pasteToActiveAppButton;
    QPointer<QComboBox> appearPositionPopButton;
    QPointer<QLabel> menuBarLabel;
    QPointer<QCheckBox> showStatusItemButton;
    QPointer<QLabel> whenAppearsLabel;
    QPointer<QLabel> whenAppearsDescriptionLabel;
    QPointer<QComboBox> keepStatePopUpButton;
    QPointer<QLabel> pasteTextOptionLabel;
    QPointer<QComboBox> pasteTextOptionPopButton;
    QPointer<QLabel> pasteTextOptionTipLabel;
    QPointer<QCheckBox> moveItemsToTopButton;
    QPointer<QCheckBox> navigationByVimKeysButton;
    QPointer<QLabel> removeItemsChoicesLabel;
    QPointer<QComboBox> removeItemsChoicesPopButton;
    QPointer<QLabel> databaseSizeLabel;

    // The folder whose size the pane shows; the store's unless a test sets another.
    QString storeDirectory;

    void setupAppearPositionPopButton();
    void setupKeepStatePopUpButton();
    void updateWhenAppearsDescription();
    void setupPasteTextOptionPopButton();
    void updatePasteTextOptionLabels();
    void setupRemoveItemsChoicesPopButton();
    void updateDatabaseSizeLabel();

    void onToggleShowStatusIcon();
    void onTogglePasteToActiveApp();
    void onPasteTextOptionChanged();
    void onToggleAppearPosition();
    void onCheckUseDvorakKeyboardLayout();
    void onToggleKeepState();
    void onToggleNavigationByVimKey();
    void onChangeKeepItemsChoices();
    void onCheckMoveItemsToTop();

    // Whether the layout typing goes through now is a Dvorak one.
    static bool isDvorakLayoutActive();
    // The bytes of the regular files under the folder, sub-folders included; symbolic links are not followed and
    // count nothing, and a folder or entry that cannot be read counts 0.
    static qint64 sizeOfDirectory(const QString &path);

    void paneWillAppear() override;

private:
    void viewDidLoad();
    QCheckBox *makeCheckBox(const char *name, const QString &title, SettingsKey key,
                            void (AdvancedViewController::*action)());
    static void saveState(const QCheckBox *button, SettingsKey key);
    void observeSettings();
    void removeHistoryItemsAfterDidChange();
    void showStatusItemDidChange();

    // Counts the measurements started, so that only the latest one may set the label.
    quint64 m_sizeGeneration = 0;
};
