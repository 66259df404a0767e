/*
 * Builds a recording service for each title on every request; performing one adds its title and
 * items to the provider's list instead of sharing anything.
 */
#include "support/FakeSharingServiceProvider.h"

namespace {

class RecordingService : public SharingService
{
public:
    RecordingService(FakeSharingServiceProvider *provider, QString title)
        : m_provider(provider), m_title(std::move(title))
    {}
    QString menuItemTitle() const override { return m_title; }
    QIcon image() const override { return QIcon(); }
    void perform(const QList<SharingItem> &items) override { m_provider->performances.append({m_title, items}); }

private:
    // Not owned: the provider must outlive the services it hands out.
    FakeSharingServiceProvider *m_provider;
    QString m_title;
};

} // namespace

QList<std::shared_ptr<SharingService>> FakeSharingServiceProvider::sharingServices(const QList<SharingItem> &items)
{
    // Noted before the empty check, so a request without items is recorded too.
    askedItems.append(items);
    QList<std::shared_ptr<SharingService>> services;
    if (items.isEmpty())
        return services;
    for (const QString &title : std::as_const(serviceTitles))
        services.append(std::make_shared<RecordingService>(this, title));
    return services;
}
