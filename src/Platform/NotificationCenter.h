// Named notifications within the process: a poster names the notification and may give an object and user
// info; observers choose a name (and optionally an object) and live as long as their context object.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>

struct Notification
{
    QString name;
    // The object the notification is about, if any; compared by identity, cleared when it is destroyed.
    QPointer<QObject> object;
    QVariantMap userInfo;
};

class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    enum class Delivery
    {
        // The observer runs inside post(), on the poster's thread.
        PostingThread,
        // The observer runs on the main thread: inside post() when posted there, otherwise later through the
        // main queue (the poster does not wait).
        MainQueue,
    };

    explicit NotificationCenter(QObject *parent = nullptr);

    void post(const QString &name, QObject *object = nullptr, const QVariantMap &userInfo = {});

    // Observes notifications called name (an empty name observes all); with object set, only those about it.
    // The observation ends when context is destroyed or the connection is disconnected.
    QMetaObject::Connection addObserver(const QString &name, const QObject *context,
                                        std::function<void(const Notification &)> fn,
                                        Delivery delivery = Delivery::PostingThread, const QObject *object = nullptr);

Q_SIGNALS:
    void posted(const Notification &notification);
};

Q_DECLARE_METATYPE(Notification)
