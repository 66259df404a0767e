#pragma once
// The smart-list editor's model over the store: the rule as edited, its condition rows, and the stored source
// applications that are still installed.

#include "SmartListKit/SmartListModelProtocol.h"

#include <functional>

class ManagedObjectContext;

class SmartListModel : public SmartListModelProtocol
{
    Q_OBJECT
public:
    // A new list's rule, and the rule of a list whose stored rule cannot be read.
    static FilterRule defaultRule();

    // One row per condition of the rule, in order. The application choices are read from the context once,
    // here; without a context there are none.
    explicit SmartListModel(const FilterRule &filterRule, ManagedObjectContext *context = nullptr,
                            QObject *parent = nullptr);

    FilterRule filterRule() const override { return m_filterRule; }
    void setFilterRule(const FilterRule &rule) override;
    PredicateTypeModelList predicateTypeModels() const override { return m_predicateTypeModels; }
    void setPredicateTypeModels(const PredicateTypeModelList &rows) override;
    void cancel() override;
    // Hands a fresh model holding the finished rule to the save callback.
    void save() override;
    QList<AppBundle> getAllApplications() const override { return m_applications; }

    // The stored applications with a name and a bundle identifier whose desktop file is installed, in the
    // store's order; not de-duplicated.
    static QList<AppBundle> getAllApplications(ManagedObjectContext *context);

    std::function<void()> cancelCallback;
    std::function<void(SmartListModel *)> saveCallback;

private:
    FilterRule m_filterRule;
    PredicateTypeModelList m_predicateTypeModels;
    QList<AppBundle> m_applications;
};
