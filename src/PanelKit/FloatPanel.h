#pragma once
// A floating, borderless tool window that stays above normal windows on every desktop, places itself next to a
// reference point inside a screen's visible area and remembers its size for every screen height it was shown on.
//
// A non-activating panel never becomes the desktop's active window: while it is key it holds the keyboard
// (an X keyboard grab on its own window), so typing reaches it while the window in front keeps its place and
// stays the target of a synthetic paste. It stops being key when it is ordered out, when another window becomes
// active, or when something else takes the keyboard.
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <optional>

class QGridLayout;
class StatusItem;
class UserDefaults;
class VisualEffectView;

class FloatPanel : public QWidget
{
    Q_OBJECT
public:
    // A screen's full frame and the part of it left to windows (without panels, docks and trays).
    struct ScreenGeometry
    {
        QRect frame;
        QRect visibleFrame;
    };

    // The key of the saved sizes in the standard defaults.
    static inline const QString kFloatPanelSizeKey = QStringLiteral("float-panel-size");

    // contentRect gives the first position and size; nonActivating makes the panel take the keyboard without
    // activating; resizable lets the user drag its edges.
    explicit FloatPanel(const QRect &contentRect, bool nonActivating = true, bool resizable = true,
                        QWidget *parent = nullptr);
    ~FloatPanel() override;

    // Where the saved sizes live: the application's standard defaults unless another suite is given. Without a
    // suite nothing is saved or read.
    void setUserDefaults(UserDefaults *defaults) { m_defaults = defaults; }
    UserDefaults *userDefaults() const { return m_defaults; }

    bool isNonActivating() const { return m_nonActivating; }
    bool isMovableByWindowBackground() const { return m_movableByWindowBackground; }
    void setMovableByWindowBackground(bool movable) { m_movableByWindowBackground = movable; }
    // Whether windows behind can show through (a compositor is running); decided when the panel is made.
    bool isTranslucent() const;

    VisualEffectView *virsualEffectView() const { return m_visualEffectView; }

    virtual void setupPanel();
    // The size saved for a visible height, if a usable one is saved.
    virtual std::optional<QSize> savedSize(double forScreenHeight) const;
    virtual void addVisualEffectView();
    // Adds view filling the whole panel.
    virtual void addContentView(QWidget *view);
    // Adds view filling the visual-effect background (made first when missing).
    virtual void setEffectContentView(QWidget *view);
    // Places the panel under the status item (on the screen nearest to it when it lies on none), or at the
    // top-right of the screen with the pointer when the item's place on screen is unknown.
    virtual void showRelativeTo(const StatusItem *statusItem);
    // Chooses the screen for point, restores the size saved for its visible height, puts the top-left corner
    // near point inside that visible frame and saves the size again. edgeInsets keep the panel that far from the
    // frame's edges (top: how far below point the panel starts).
    virtual void adjustOrigin(const QPoint &on, const QMargins &edgeInsets);
    // The same on the given screens, the main one first.
    void adjustOrigin(const QPoint &on, const QMargins &edgeInsets, const QList<ScreenGeometry> &screens);
    virtual void saveSize(double forScreenHeight);
    virtual void removeSavedSizes();
    // Applies the saved (or current) size with the height cut to forScreenHeight.
    virtual void resizeForScreenHeight(double forScreenHeight);
    // Saves the current size for the screen the panel is on, when the panel is visible.
    virtual void saveCurrentScreenSize();

    // ---- placement rules, without a window ----
    // The screens as the desktop reports them, the primary (main) one first.
    static QList<ScreenGeometry> currentScreens();
    // The main screen's visible frame, or that of the screen holding point when the main visible frame does not
    // hold it, or that of the screen nearest to point when none does; (0, 0, 1280, 800) without screens.
    static QRect visibleFrameForPoint(const QPoint &point, const QList<ScreenGeometry> &screens);
    // The screen whose frame holds point, else the one whose frame is nearest to it (the earlier on a tie), as
    // on monitors of different heights with the tray above the shorter one. screens must not be empty.
    static ScreenGeometry nearestScreen(const QPoint &point, const QList<ScreenGeometry> &screens);
    // The saved size (or the current one) with its height cut to visibleHeight.
    static QSize fittedSize(const QSize &current, const std::optional<QSize> &saved, int visibleHeight);
    // The top-left corner for a panel of size at point: edgeInsets.left() right of point, edgeInsets.top() below
    // it, kept edgeInsets away from the left, right and bottom of the visible frame and never above or left of it.
    static QPoint placedTopLeft(const QPoint &point, const QMargins &edgeInsets, const QSize &size,
                                const QRect &visibleFrame);
    // The reference point and insets under a status item: hanging from the item's left edge one pixel below it
    // (or at the top of the screen when the item lies above it), 20 from the right edge.
    static std::pair<QPoint, QMargins> statusItemAnchor(const QRect &itemGeometry, const QRect &screenFrame);
    // The anchor used when the item's place is unknown: the top-right corner of the visible frame.
    static std::pair<QPoint, QMargins> fallbackStatusItemAnchor(const QRect &visibleFrame);

    // frame moved (and, when larger, shrunk) into the visible frame of the screen it lies most on, or of the main
    // screen when it lies on none: a frame saved on a monitor that is gone opens on one that is there.
    static QRect frameKeptOnScreen(const QRect &frame, const QList<ScreenGeometry> &screens);

    // Texts of sizes as stored: "{width, height}".
    static QString stringFromSize(const QSize &size);
    static std::optional<QSize> sizeFromString(const QString &text);

    // ---- showing and the keyboard ----
    // Shows the panel (without activating it when non-activating) and makes it key.
    void makeKeyAndOrderFront();
    // Shows the panel without making it key.
    void orderFront();
    // Makes a visible panel key again (it takes the keyboard back).
    void makeKeyWindow();
    // Hides the panel; it gives the keyboard back first.
    void orderOut();
    bool isKeyWindow() const { return m_isKey; }
    // Gives the keyboard back to the window in front at once (the server has the release before this returns),
    // so that a synthetic key press made right after reaches that window. The panel stays where it is and is no
    // longer key.
    void resignKeyWindow();
    // The desktop's active window when the panel last became key: the window that typing went to before and
    // that a paste should reach. 0 when unknown.
    quint32 previousActiveWindow() const { return m_previousActiveWindow; }

Q_SIGNALS:
    // The window-delegate callbacks.
    void windowDidResize();
    void windowDidBecomeKey();
    void windowDidResignKey();
    void windowDidBecomeMain();
    void windowDidResignMain();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class ActiveWindowWatcher;
    friend class ActiveWindowWatcher;

    void takeKeyboard();
    void tryGrabKeyboard();
    void becomeKey();
    void resignKey();
    void onActiveWindowChanged(quint32 activeWindow);
    void applyDesktopHints();
    void raiseResizeHandles();

    UserDefaults *m_defaults = nullptr;
    bool m_nonActivating = true;
    bool m_resizable = true;
    bool m_movableByWindowBackground = true;
    QGridLayout *m_layout = nullptr;
    VisualEffectView *m_visualEffectView = nullptr;
    QList<QWidget *> m_resizeHandles;
    // Where a drag of the background started: the pointer and the panel's position.
    std::optional<std::pair<QPoint, QPoint>> m_dragStart;

    bool m_wantsKey = false;
    bool m_isKey = false;
    bool m_hasKeyboard = false;
    int m_grabAttempts = 0;
    QTimer m_grabRetry;
    quint32 m_previousActiveWindow = 0;
    std::unique_ptr<ActiveWindowWatcher> m_activeWindowWatcher;
};
