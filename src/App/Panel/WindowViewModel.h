#pragma once
// The one shared panel state and command bus. Published values are properties with change signals
// (a subscriber reads the current value, then connects); command subjects are signals that keep nothing.
// Everything here belongs to the main thread: writers on other threads hop there first (MainQueue::async).
#include "App/Panel/TavrelinKeyCode.h"
#include "TavrelinKit/ObjectID.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteList.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class QMenu;

// The text form of a copy or paste.
enum class PreferTextType
{
    userDefaults = 0,
    plainText = 1,
    originText = 2,
    plainTextWithDashBullet = 3,
    plainTextWithStarBullet = 4,
    plainTextWithNumberedBullet = 5,
    plainTextWithoutBullet = 6,
    markdownForURL = 7,
};

// One copy or paste request: the items in order and the text form to write them in.
struct CopyPasteAction
{
    enum class Action
    {
        copy = 0,
        paste = 1
    };
    Action action = Action::paste;
    PreferTextType preferTextType = PreferTextType::userDefaults;
    QList<PasteItem *> pasteItems;
};

class WindowViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool coreDataIsReady READ coreDataIsReady WRITE setCoreDataIsReady NOTIFY coreDataIsReadyChanged)
    Q_PROPERTY(bool monitorPasteboard READ monitorPasteboard WRITE setMonitorPasteboard NOTIFY monitorPasteboardChanged)
    Q_PROPERTY(
        bool isStandaloneWindow READ isStandaloneWindow WRITE setIsStandaloneWindow NOTIFY isStandaloneWindowChanged)
    Q_PROPERTY(bool hideStatusBar READ hideStatusBar WRITE setHideStatusBar NOTIFY hideStatusBarChanged)
    Q_PROPERTY(bool isPinned READ isPinned WRITE setIsPinned NOTIFY isPinnedChanged)
    Q_PROPERTY(bool enableNewPinFeature READ enableNewPinFeature WRITE setEnableNewPinFeature NOTIFY
                   enableNewPinFeatureChanged)
    Q_PROPERTY(bool hasSelectedItems READ hasSelectedItems WRITE setHasSelectedItems NOTIFY hasSelectedItemsChanged)
    Q_PROPERTY(QString queryText READ queryText WRITE setQueryText NOTIFY queryTextChanged)
    Q_PROPERTY(bool searchTextFieldFocused READ searchTextFieldFocused WRITE setSearchTextFieldFocused NOTIFY
                   searchTextFieldFocusedChanged)
    Q_PROPERTY(bool inSearchMode READ inSearchMode WRITE setInSearchMode NOTIFY inSearchModeChanged)
    Q_PROPERTY(bool titleTextFieldFocused READ titleTextFieldFocused WRITE setTitleTextFieldFocused NOTIFY
                   titleTextFieldFocusedChanged)

public:
    // A window request with its payload.
    enum class PreferenceTab
    {
        general,
        shortcuts,
        sync,
        about
    };
    struct WindowType
    {
        enum class Kind
        {
            close,
            preferences,
            editSmartList,
            editText,
            floatPanel,
            welcome,
            standaloneWindow
        };
        Kind kind = Kind::floatPanel;
        QPointer<QWidget> window; // close: the window that is closing, or none
        PreferenceTab preferenceTab = PreferenceTab::general;
        PasteList *list = nullptr; // editSmartList: none for a new smart list
        PasteItem *item = nullptr; // editText

        static WindowType close(QWidget *window = nullptr);
        static WindowType preferences(PreferenceTab tab);
        static WindowType editSmartList(PasteList *list);
        static WindowType editText(PasteItem *item);
        static WindowType floatPanel();
        static WindowType welcome();
        static WindowType standaloneWindow();
    };
    enum class SelectionTarget
    {
        first,
        last,
        previous,
        next,
        empty
    };
    enum class ScrollDirection
    {
        top,
        bottom
    };

    explicit WindowViewModel(QObject *parent = nullptr);
    ~WindowViewModel() override;

    bool coreDataIsReady() const { return m_coreDataIsReady; }
    void setCoreDataIsReady(bool value);
    bool monitorPasteboard() const { return m_monitorPasteboard; }
    void setMonitorPasteboard(bool value);
    bool isStandaloneWindow() const { return m_isStandaloneWindow; }
    void setIsStandaloneWindow(bool value);
    bool hideStatusBar() const { return m_hideStatusBar; }
    void setHideStatusBar(bool value);
    bool isPinned() const { return m_isPinned; }
    void setIsPinned(bool value);
    bool enableNewPinFeature() const { return m_enableNewPinFeature; }
    void setEnableNewPinFeature(bool value);
    PasteList *selectedList() const { return m_selectedList; }
    void setSelectedList(PasteList *list);
    bool hasSelectedItems() const { return m_hasSelectedItems; }
    void setHasSelectedItems(bool value);
    QString queryText() const { return m_queryText; }
    void setQueryText(const QString &text);
    bool searchTextFieldFocused() const { return m_searchTextFieldFocused; }
    void setSearchTextFieldFocused(bool value);
    bool inSearchMode() const { return m_inSearchMode; }
    void setInSearchMode(bool value);
    bool titleTextFieldFocused() const { return m_titleTextFieldFocused; }
    void setTitleTextFieldFocused(bool value);
    QuickInsertMode quickInsertMode() const { return m_quickInsertMode; }
    void setQuickInsertMode(QuickInsertMode mode);

    QList<TavrelinKeyCode> availableKeyCodes;
    bool isDisplayingQuickPreview = false;

    // Back to the default state: out of search, then the All list rebuilt (or the first list selected).
    void resetToDefaultState();
    // After a capture with keepState 0: out of search, scrolled to the top, first list, nothing selected.
    void resetForNewItems();
    // Not searching and showing the All list.
    bool isInDefaultState() const;

    // Supplies the status menu (built afresh each time it is shown); installed by the status-menu code.
    std::function<QMenu *()> makeStatusMenu;

Q_SIGNALS:
    void coreDataIsReadyChanged(bool value);
    void monitorPasteboardChanged(bool value);
    void isStandaloneWindowChanged(bool value);
    void hideStatusBarChanged(bool value);
    void isPinnedChanged(bool value);
    void enableNewPinFeatureChanged(bool value);
    void selectedListChanged(PasteList *list);
    void hasSelectedItemsChanged(bool value);
    void queryTextChanged(const QString &text);
    void searchTextFieldFocusedChanged(bool value);
    void inSearchModeChanged(bool value);
    void titleTextFieldFocusedChanged(bool value);
    void quickInsertModeChanged(QuickInsertMode mode);

    // Command subjects.
    void pasteItemsWillInsertNewOrUpdateExists(const QList<ObjectID> &objectIDs);
    void pasteItemsDidUpdate();
    void focusSearchField(const QString &initialText);
    void loseSearchFieldFocus();
    void quitSearchMode();
    void loseTitleFieldFocus();
    void performQuickInsert(TavrelinKeyCode key);
    void performSelectAction(TavrelinKeyCode key);
    void showWindow(const WindowViewModel::WindowType &request);
    void pasteAsPlainText();
    void pasteOrCopyPasteItems(const CopyPasteAction &action);
    void toggleAlwaysOnTop();
    void accessoryModePublisher();
    void selectList(WindowViewModel::SelectionTarget target);
    void quickSelectList();
    void selectItem(WindowViewModel::SelectionTarget target);
    void scrollList(WindowViewModel::ScrollDirection direction);
    void hitEnterButton();
    void resetState();
    // Items of this process's item list dropped on a normal list's tab; the item list moves them into it.
    void addItemsToList(const QList<ObjectID> &itemIDs, PasteList *list);
    void didSelectOrDeselectItem();
    void quickPreviewSelectedItems();
    void closeQuickPreivew();
    void onOpenDatabaseView(PasteList *list);
    void onSelectPasteList(int index, PasteList *list);

private:
    bool m_coreDataIsReady = false;
    bool m_monitorPasteboard = true;
    bool m_isStandaloneWindow = false;
    bool m_hideStatusBar = false;
    bool m_isPinned = false;
    bool m_enableNewPinFeature = false;
    PasteList *m_selectedList = nullptr;
    bool m_hasSelectedItems = false;
    QString m_queryText;
    bool m_searchTextFieldFocused = false;
    bool m_inSearchMode = false;
    bool m_titleTextFieldFocused = false;
    QuickInsertMode m_quickInsertMode = QuickInsertMode::turnOff;
};
