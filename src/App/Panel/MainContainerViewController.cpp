/*
 * Creates the panel shell from the view model and context and lays it in a grid without margins,
 * so it follows this view's size. As a child widget it is deleted with this view.
 */
#include "App/Panel/MainContainerViewController.h"

#include "App/Panel/PasteViewController.h"
#include "App/Panel/WindowViewModel.h"

#include <QGridLayout>

MainContainerViewController::MainContainerViewController(WindowViewModel *windowViewModel,
                                                         ManagedObjectContext *context, QWidget *parent)
    : VisualEffectView(parent), m_windowViewModel(windowViewModel)
{
    m_pasteViewController = new PasteViewController(windowViewModel, context, this);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pasteViewController, 0, 0);
}
