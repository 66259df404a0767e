/*
 * Holds the state behind editing a smart list: the filter rule, a row model for each of its
 * predicates and the applications that can be offered. The setters replace a value whole and
 * announce it with objectWillChange, while cancel and save leave through callbacks set by the
 * owner.
 */
#include "App/Lists/SmartListModel.h"

#include "Platform/DesktopApplicationIndex.h"
#include "Platform/Logger.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/StoreError.h"

#include <QImage>
#include <QPixmap>

namespace {
const Logger &logger()
{
    static const Logger log(QStringLiteral("EditSmartListWindow"));
    return log;
}
} // namespace

FilterRule SmartListModel::defaultRule()
{
    return FilterRule{QString(), ComposeType::all, {PredicateType::defaultCreationDate()}};
}

// Without a context no applications are read and that list stays empty.
SmartListModel::SmartListModel(const FilterRule &filterRule, ManagedObjectContext *context, QObject *parent)
    : SmartListModelProtocol(parent), m_filterRule(filterRule)
{
    for (const PredicateType &type : filterRule.predicateTypes)
        m_predicateTypeModels.append(std::make_shared<PredicateTypeModel>(type));
    if (context)
        m_applications = getAllApplications(context);
}

void SmartListModel::setFilterRule(const FilterRule &rule)
{
    m_filterRule = rule;
    Q_EMIT objectWillChange();
}

void SmartListModel::setPredicateTypeModels(const PredicateTypeModelList &rows)
{
    m_predicateTypeModels = rows;
    Q_EMIT objectWillChange();
}

void SmartListModel::cancel()
{
    if (cancelCallback)
        cancelCallback();
}

void SmartListModel::save()
{
    if (!saveCallback)
        return;
    // The copy lives on the stack and is gone when the callback returns, so the receiver must take
    // what it needs during the call and not keep the pointer.
    SmartListModel finished(m_filterRule);
    saveCallback(&finished);
}

QList<AppBundle> SmartListModel::getAllApplications(ManagedObjectContext *context)
{
    QList<Application *> applications;
    try {
        applications = Application::getAllApplications(context);
    } catch (const StoreError &error) {
        logger().error(QStringLiteral("Could not read the applications: %1"), error.message());
        return {};
    }
    // Built once for the whole loop.
    DesktopApplicationIndex installed;
    QList<AppBundle> bundles;
    for (const Application *application : applications) {
        const QString name = application->name();
        const QString bundleID = application->bundleID();
        // An application is left out if it lacks a name or an id, or if the desktop index has no
        // entry for it.
        if (name.isEmpty() || bundleID.isEmpty() || !installed.entryForId(bundleID))
            continue;
        QIcon icon;
        const QImage image = QImage::fromData(application->icon());
        // Missing or unreadable image data gives an empty icon; the application is still listed.
        if (!image.isNull())
            icon = QIcon(QPixmap::fromImage(image));
        bundles.append({name, bundleID, icon});
    }
    return bundles;
}
