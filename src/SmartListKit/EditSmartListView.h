#pragma once
// The whole content of the smart-list editor: the list's name, "any" or "all", the condition rows, Cancel and
// Save. It keeps no state of its own: it shows the model and writes every change straight into it.

#include "SmartListKit/SmartListModelProtocol.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class PredicateView;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

class EditSmartListView : public QWidget
{
    Q_OBJECT
public:
    explicit EditSmartListView(SmartListModelProtocol *smartListModel, QWidget *parent = nullptr);

    // The rows shown, in order.
    QList<PredicateView *> predicateViews() const;

private:
    void refresh();
    void removePredicate(const std::shared_ptr<PredicateTypeModel> &row);
    void addPredicate();

    QPointer<SmartListModelProtocol> m_model;
    QList<AppBundle> m_appBundles;
    QLineEdit *m_nameField = nullptr;
    QToolButton *m_composeButton = nullptr;
    QWidget *m_rowsArea = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QPushButton *m_saveButton = nullptr;
    QHash<PredicateTypeModel *, PredicateView *> m_rowViews;
};
