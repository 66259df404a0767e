#pragma once
// The smart-list editor window: creates a smart list, or changes the name and rule of one, and stores the rule on
// Save. The router keeps one and sets it up again for every request.

#include "App/Lists/SmartListModel.h"
#include "TavrelinKit/ObjectID.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class ManagedObjectContext;
class PasteList;
class WindowViewModel;

class EditSmartListWindowController : public QWidget
{
    Q_OBJECT
public:
    explicit EditSmartListWindowController(QWidget *parent = nullptr);
    ~EditSmartListWindowController() override;

    WindowViewModel *windowViewModel() const { return m_windowViewModel; }
    void setWindowViewModel(WindowViewModel *model) { m_windowViewModel = model; }
    ManagedObjectContext *context() const { return m_context; }
    void setContext(ManagedObjectContext *context) { m_context = context; }

    // The list whose rule is edited, none for a new smart list; replaces whatever the window showed.
    void configure(PasteList *pasteList);
    // Stores the model's rule, refreshes the panel when the edited list is the selected one, and closes the
    // window. A rule that cannot be stored keeps the window open with the rule as edited, and says why.
    void save(SmartListModel *model);

    // The model behind the view shown now.
    SmartListModel *smartListModel() const { return m_model; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showSaveError(const QString &reason);

    std::optional<ObjectID> m_pasteList;
    QPointer<WindowViewModel> m_windowViewModel;
    ManagedObjectContext *m_context = nullptr;
    QPointer<SmartListModel> m_model;
    QPointer<QWidget> m_view;
};
