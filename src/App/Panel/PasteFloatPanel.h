#pragma once
// The floating paste panel: a FloatPanel that knows the shared panel state, so that Ctrl+W asks the window
// router to close it. Also the vocabulary of where the panel appears and the readers of the two settings that
// decide where it appears and whether it resets its state.
#include "PanelKit/FloatPanel.h"

#include <QPointer>

class QUndoStack;
class WindowViewModel;

// The keepState setting: what happens to the panel's state (search, list, selection) between showings.
enum class PanelKeepState
{
    resetWhenNewItem = 0,
    alwaysReset = 1,
    keepLastState = 2,
};

class PasteFloatPanel : public FloatPanel
{
    Q_OBJECT
public:
    // Where the panel appears when it is opened; the appearPosition setting.
    enum class AppearPosition
    {
        statusItem = 0,
        cursor = 1,
        lastPosition = 2,
    };
    static QList<AppearPosition> allAppearPositions();
    static std::optional<AppearPosition> appearPositionFromRawValue(qint64 rawValue);
    // The localised name of a position, as the preferences list it.
    static QString description(AppearPosition position);

    explicit PasteFloatPanel(const QRect &contentRect, bool nonActivating = true, bool resizable = true,
                             QWidget *parent = nullptr);

    // Set by the creator before the panel is shown.
    QPointer<WindowViewModel> windowViewModel;
    // The undo stack of the panel's item lists: the application delegate's one stack, which outlives them.
    QPointer<QUndoStack> undoManager;

    // The settings as they are now (read at every call): any appearPosition or keepState other than 1 and 2
    // reads as 0.
    static AppearPosition currentAppearPosition();
    static PanelKeepState currentKeepState();
    static int threeWaySetting(const QString &key);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
