/*
 * Delivers notifications through a single Qt signal. Each observer is a connection whose lambda
 * filters by name and object on the posting thread, then calls the observer there or hands it to
 * the main queue.
 */
#include "Platform/NotificationCenter.h"

#include "Platform/Dispatch.h"

NotificationCenter::NotificationCenter(QObject *parent) : QObject(parent) {}

void NotificationCenter::post(const QString &name, QObject *object, const QVariantMap &userInfo)
{
    Q_EMIT posted(Notification{name, object, userInfo});
}

QMetaObject::Connection NotificationCenter::addObserver(const QString &name, const QObject *context,
                                                        std::function<void(const Notification &)> fn, Delivery delivery,
                                                        const QObject *object)
{
    // The filter keeps the object's address only: it must not keep the object alive or touch it.
    const auto *wanted = static_cast<const void *>(object);
    QPointer<const QObject> guard(context);
    // The direct connection runs the filter inside post() even when the context lives on another
    // thread; an automatic one would queue it there and break PostingThread delivery.
    return connect(
        this, &NotificationCenter::posted, context,
        [name, wanted, fn = std::move(fn), delivery, guard](const Notification &notification) {
            if (!name.isEmpty() && notification.name != name)
                return;
            if (wanted && static_cast<const void *>(notification.object.data()) != wanted)
                return;
            if (delivery == Delivery::PostingThread || MainQueue::isCurrent()) {
                fn(notification);
                return;
            }
            // The context may be destroyed before the queue gets here, and disconnecting does not
            // recall a queued call, so the guard is checked again.
            MainQueue::async([fn, notification, guard] {
                if (guard)
                    fn(notification);
            });
        },
        Qt::DirectConnection);
}
