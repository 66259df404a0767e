#pragma once
// One condition row of the rule editor: the kind menu, the control for the condition's value, and the remove and
// add buttons. It edits only its own row model; adding and removing rows is the editor's business.

#include "SmartListKit/AppBundle.h"
#include "SmartListKit/PredicateTypeModel.h"

#include <QWidget>

#include <functional>
#include <memory>

class QDateEdit;
class QHBoxLayout;
class QLineEdit;
class QToolButton;
class RoundButton;

class PredicateView : public QWidget
{
    Q_OBJECT
public:
    PredicateView(std::shared_ptr<PredicateTypeModel> model, QList<AppBundle> appBundles,
                  std::function<void(const std::shared_ptr<PredicateTypeModel> &)> onDeletePredicate,
                  std::function<void()> onAddPredicate, QWidget *parent = nullptr);

    const std::shared_ptr<PredicateTypeModel> &model() const { return m_model; }
    void setDisableAdd(bool disable);
    void setDisableRemove(bool disable);

private:
    // What the value control looks like; the controls are made again only when this changes, so typing in the
    // keyword field or picking a day keeps the control and its focus.
    enum class ValueShape
    {
        application,
        relativeDate,
        fixedDate,
        contentType,
        keywords,
    };
    static ValueShape shapeOf(const PredicateType &type);

    void refresh();
    void rebuildValueControls(ValueShape shape);
    QToolButton *makePullDownButton(const QString &objectName);

    std::shared_ptr<PredicateTypeModel> m_model;
    QList<AppBundle> m_appBundles;
    std::function<void(const std::shared_ptr<PredicateTypeModel> &)> m_onDeletePredicate;
    std::function<void()> m_onAddPredicate;

    QToolButton *m_kindButton = nullptr;
    QWidget *m_valueArea = nullptr;
    QHBoxLayout *m_valueLayout = nullptr;
    QToolButton *m_valueButton = nullptr;
    QDateEdit *m_datePicker = nullptr;
    QLineEdit *m_keywordField = nullptr;
    RoundButton *m_removeButton = nullptr;
    RoundButton *m_addButton = nullptr;
    std::optional<ValueShape> m_shape;
};
