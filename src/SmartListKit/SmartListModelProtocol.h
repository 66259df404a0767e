#pragma once
// What the rule editor's views need of their model: the rule being edited, its condition rows, Cancel and Save,
// and the applications a condition can name. The views never see the window that hosts them.

#include "SmartListCore/FilterRule.h"
#include "SmartListKit/AppBundle.h"
#include "SmartListKit/PredicateTypeModel.h"

#include <QObject>

class SmartListModelProtocol : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual FilterRule filterRule() const = 0;
    virtual void setFilterRule(const FilterRule &rule) = 0;
    virtual PredicateTypeModelList predicateTypeModels() const = 0;
    virtual void setPredicateTypeModels(const PredicateTypeModelList &rows) = 0;
    virtual void cancel() = 0;
    // The rows must already be written into the rule; saveEditedRule() does that first.
    virtual void save() = 0;
    virtual QList<AppBundle> getAllApplications() const = 0;

    // What the Save button does: the rows' edited conditions replace the rule's, in row order, then save().
    void saveEditedRule();

Q_SIGNALS:
    // After any change of the rule or the rows.
    void objectWillChange();
};
