#pragma once
// Share services for tests: offers the services the test names for any non-empty list of items and records
// what was asked for and what was performed.
#include "Platform/SharingService.h"

#include <QStringList>

class FakeSharingServiceProvider : public SharingServiceProvider
{
    Q_OBJECT
public:
    struct Performance
    {
        QString service;
        QList<SharingItem> items;
    };

    using SharingServiceProvider::SharingServiceProvider;

    // The titles of the offered services, in order; none offers nothing.
    QStringList serviceTitles = {QStringLiteral("Copy"), QStringLiteral("Send by E-mail")};

    QList<std::shared_ptr<SharingService>> sharingServices(const QList<SharingItem> &items) override;

    QList<QList<SharingItem>> askedItems;
    QList<Performance> performances;
};
