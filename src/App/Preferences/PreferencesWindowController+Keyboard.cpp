// The settings window without a mouse: Tab reaches the toolbar's items, Ctrl+Tab and Ctrl+PageDown show the next
// pane, Ctrl+Shift+Tab and Ctrl+PageUp the previous one (both going round), Escape and Ctrl+W close the window.
#include "App/Preferences/PreferencesWindowController.h"

#include <QActionGroup>
#include <QShortcut>
#include <QToolBar>

void PreferencesWindowController::installKeyboardCommands()
{
    for (QAction *item : m_toolbarItems->actions())
        if (QWidget *button = m_toolbar->widgetForAction(item))
            button->setFocusPolicy(Qt::TabFocus);

    const auto bind = [this](std::initializer_list<QKeySequence> keys, auto command) {
        for (const QKeySequence &key : keys) {
            auto *shortcut = new QShortcut(key, this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, command);
        }
    };
    // Shift+Tab reaches programs as Backtab, with Shift still held.
    bind({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)},
         [this] { showAdjacentPane(1); });
    bind({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
          QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
         [this] { showAdjacentPane(-1); });
    bind({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}, [this] { close(); });
}

void PreferencesWindowController::showAdjacentPane(int step)
{
    const QList<QAction *> items = m_toolbarItems->actions();
    if (items.isEmpty())
        return;
    const qsizetype current = std::max<qsizetype>(0, items.indexOf(m_toolbarItems->checkedAction()));
    const qsizetype next = ((current + step) % items.size() + items.size()) % items.size();
    items[next]->trigger();
}
