// Stand-ins for the item list and the lists bar: an item list without items that starts a search when the user
// types, and a bar that names the selected list.
#include "App/Panel/PanelSlots.h"

#include "App/Panel/WindowViewModel.h"
#include "TavrelinKit/PasteList.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Takes the keyboard like the real list and, as it does, turns a typed character into the start of a search.
class EmptyItemList : public QWidget
{
public:
    EmptyItemList(WindowViewModel *windowViewModel, QWidget *parent)
        : QWidget(parent), m_windowViewModel(windowViewModel)
    {
        setFocusPolicy(Qt::StrongFocus);
        setObjectName(QStringLiteral("itemList"));
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const Qt::KeyboardModifiers commandKeys = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
        const QString text = event->text();
        if (m_windowViewModel && !(event->modifiers() & commandKeys) && !text.isEmpty() && text.at(0).isPrint()) {
            Q_EMIT m_windowViewModel->focusSearchField(text);
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    QPointer<WindowViewModel> m_windowViewModel;
};

// Names the selected list, which is the All list until lists can be chosen.
class SelectedListBar : public QWidget
{
public:
    SelectedListBar(WindowViewModel *windowViewModel, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("listsBar"));
        setFixedHeight(listsBarHeight);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 0, 12, 0);
        auto *name = new QLabel(this);
        QFont font = name->font();
        font.setBold(true);
        name->setFont(font);
        layout->addWidget(name);
        layout->addStretch();
        if (!windowViewModel)
            return;
        auto showName = [name](PasteList *list) { name->setText(list ? list->name() : QString()); };
        showName(windowViewModel->selectedList());
        connect(windowViewModel, &WindowViewModel::selectedListChanged, name, showName);
    }
};

} // namespace

QWidget *makeItemListView(ManagedObjectContext *, WindowViewModel *windowViewModel, QWidget *parent)
{
    return new EmptyItemList(windowViewModel, parent);
}

QWidget *itemListFirstResponder(QWidget *itemList)
{
    return itemList;
}

void itemListReloadForQuery(QWidget *) {}

void itemListToggleQuickInsert(QWidget *, QuickInsertMode, bool) {}

void itemListPerformQuickInsert(QWidget *, TavrelinKeyCode) {}

void itemListPerformSelectAction(QWidget *, TavrelinKeyCode) {}

QWidget *makeListsBarView(WindowViewModel *windowViewModel, QWidget *parent)
{
    return new SelectedListBar(windowViewModel, parent);
}
