/*
 * Runs a reusable editor window for the rule of a smart list. configure() builds a fresh model and
 * view and remembers the edited list by its object ID alone; the model's callbacks lead back to
 * close() or save(). save() looks the list up again, or creates one, and stores the rule through
 * the context; a failure rolls the context back and leaves the window open. The context must be
 * set before configure(), because the model receives it there. Closing ends in closeEvent(), which
 * tells the window view model.
 */
#include "App/Lists/EditSmartListWindowController.h"

#include "App/Lists/PasteList+Extension.h"
#include "App/Lists/SmartListModel.h"
#include "App/Panel/WindowViewModel.h"
#include "Platform/Logger.h"
#include "SmartListKit/EditSmartListView.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PasteListStyle.h"
#include "TavrelinKit/StoreError.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {
const Logger &logger()
{
    static const Logger log(QStringLiteral("EditSmartListWindow"));
    return log;
}
} // namespace

EditSmartListWindowController::EditSmartListWindowController(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("EditSmartListWindow"));
    //% "Edit Smart List"
    setWindowTitle(qtTrId("edit-smart-list.title"));
    // Closing only hides the window, so the same object can be configured and shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    resize(700, 360);
    logger().debug(QStringLiteral("EditSmartListWindowController windowDidLoad"));
}

EditSmartListWindowController::~EditSmartListWindowController()
{
    logger().debug(QStringLiteral("EditSmartListWindowController deinit"));
}

void EditSmartListWindowController::configure(PasteList *pasteList)
{
    // The ID is kept instead of the pointer because the list can be deleted while the editor is
    // open; save() then finds nothing under it and reports that.
    m_pasteList = pasteList ? std::optional<ObjectID>(pasteList->objectID()) : std::nullopt;
    // A new list and a list without a readable rule both start from the default rule.
    const FilterRule rule = filterRule(pasteList).value_or(SmartListModel::defaultRule());

    // The view goes before the model it was built on. Both pointers are null on the first call,
    // where delete does nothing.
    delete m_view;
    delete m_model;
    auto *model = new SmartListModel(rule, m_context, this);
    QPointer<EditSmartListWindowController> weakSelf(this);
    // The guard makes a callback do nothing once the window is gone.
    model->cancelCallback = [weakSelf] {
        if (weakSelf)
            weakSelf->close();
    };
    model->saveCallback = [weakSelf](SmartListModel *finished) {
        if (weakSelf)
            weakSelf->save(finished);
    };
    m_model = model;
    m_view = new EditSmartListView(model, this);
    layout()->addWidget(m_view);
}

void EditSmartListWindowController::save(SmartListModel *model)
{
    const FilterRule rule = model->filterRule();
    if (!m_context)
        return;

    PasteList *edited = nullptr;
    QString failure;
    try {
        if (m_pasteList) {
            edited = m_context->existingObject<PasteList>(*m_pasteList);
            if (!edited)
                //% "The list no longer exists."
                failure = qtTrId("edit-smart-list.list-gone");
        } else {
            edited = new PasteList(m_context);
            edited->setListType(PasteList::smartListType);
            edited->setListStyle(qint16(PasteListStyle::richList));
        }
        if (edited && failure.isEmpty()) {
            // An encoding error leaves an existing list untouched, but a new one is already in the
            // context by now, which is why the failure path below rolls back.
            if (const std::optional<CodingError> error = updateFilterRule(edited, rule))
                failure = error->debugDescription;
        }
        if (failure.isEmpty())
            m_context->save();
    } catch (const StoreError &error) {
        failure = error.localizedDescription();
    }
    if (!failure.isEmpty()) {
        // Nothing half-done stays behind: a second Save starts again from the stored state.
        m_context->rollback();
        logger().error(QStringLiteral("Could not save the smart list: %1"), failure);
        showSaveError(failure);
        return;
    }

    // The panel ignores a selected list equal to the one it shows, so it takes the list up again through none.
    if (m_windowViewModel && m_pasteList && m_windowViewModel->selectedList() == edited) {
        m_windowViewModel->setSelectedList(nullptr);
        m_windowViewModel->setSelectedList(edited);
    }
    close();
}

void EditSmartListWindowController::showSaveError(const QString &reason)
{
    //% "The Smart List Could Not Be Saved"
    const QString title = qtTrId("edit-smart-list.save-failed");
    // open() returns at once, so the alert lives on the heap and deletes itself when closed. It
    // blocks only this window, where the edited rule stays on view.
    auto *alert = new QMessageBox(QMessageBox::Critical, title, title, QMessageBox::Ok, this);
    alert->setInformativeText(reason);
    alert->setObjectName(QStringLiteral("smartListSaveFailedAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

void EditSmartListWindowController::closeEvent(QCloseEvent *event)
{
    // The base class decides first; a close that was refused is not reported.
    QWidget::closeEvent(event);
    if (event->isAccepted() && m_windowViewModel)
        Q_EMIT m_windowViewModel->showWindow(WindowViewModel::WindowType::close(this));
}
