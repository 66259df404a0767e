#pragma once
// A pane of the preferences window: a view of its own fixed size, shown under the window's toolbar. Panes not
// built yet are plain instances of this class, empty pages of the size their pane will have.
#include <QPointer>
#include <QWidget>

class WindowViewModel;

class PreferencesPane : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesPane(QSize size, QWidget *parent = nullptr);

    // The shared panel state; the window hands it to the About pane each time the pane is shown.
    QPointer<WindowViewModel> windowViewModel;

    // Called by the window each time it brings the pane in, also when the pane is in the window already.
    virtual void paneWillAppear() {}
};
