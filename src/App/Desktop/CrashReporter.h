#pragma once
// The crash and error reporting client. This build reports to nobody: start-up options, the user and the
// breadcrumbs go to the log, so a support mail's recent log carries them.
#include <QList>
#include <QPair>
#include <QString>

class CrashReporter
{
public:
    struct Options
    {
        QString endpoint; // configured outside the code base; empty: nothing is sent anywhere
        double appHangTimeoutInterval = 10.0;
        double tracesSampleRate = 1.0;
        bool enableCoreDataTracing = false;
        bool enableSwizzling = false;
    };
    using Data = QList<QPair<QString, QString>>;

    static CrashReporter &shared();
    void start(const Options &options);
    void setUser(const QString &identifier);
    void addBreadcrumb(const QString &category, const Data &data);

private:
    bool m_started = false;
};
