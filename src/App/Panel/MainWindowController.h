#pragma once
// The detached paste window: an ordinary, movable application window holding the panel content, so that it
// stays on screen while the user works elsewhere. It remembers its frame when it closes.
#include <QWidget>

class QUndoStack;

class MainWindowController : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindowController(QWidget *parent = nullptr);
    ~MainWindowController() override;

    // The panel content; the window takes ownership.
    void setContentViewController(QWidget *content);
    QWidget *contentViewController() const { return m_content; }
    // The window's own undo stack, for the deletions in its item list.
    QUndoStack *undoManager() const { return m_undoManager; }

    // Gives the window this frame (window-manager decorations included), in screen coordinates.
    void setFrame(const QRect &frame);
    // The frame as it is now, decorations included.
    QRect frame() const;

Q_SIGNALS:
    // The window is about to close; its frame is already saved.
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void windowWillCloseHandler();
    void applyPendingFrame();

    QWidget *m_content = nullptr;
    QUndoStack *m_undoManager = nullptr;
    // A frame asked for before the window manager told the size of its decorations; applied again once known.
    std::optional<QRect> m_pendingFrame;
};
