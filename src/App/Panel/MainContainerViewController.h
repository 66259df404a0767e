#pragma once
// The content of every panel window (the float panel and the detached window): a translucent background
// holding that window's panel shell, which always fills it.
#include "App/Panel/WindowViewModel.h"
#include "PanelKit/VisualEffectView.h"

#include <QPointer>

class ManagedObjectContext;
class PasteViewController;

class MainContainerViewController : public VisualEffectView
{
    Q_OBJECT
public:
    // context: where the item list fetches from, the store's view context unless given.
    explicit MainContainerViewController(WindowViewModel *windowViewModel, ManagedObjectContext *context = nullptr,
                                         QWidget *parent = nullptr);

    WindowViewModel *windowViewModel() const { return m_windowViewModel; }
    PasteViewController *pasteViewController() const { return m_pasteViewController; }

private:
    QPointer<WindowViewModel> m_windowViewModel;
    PasteViewController *m_pasteViewController = nullptr;
};
