// Calls the running program's Activate method (answered on its main thread) with an address it ignores, the
// given number of times, a pause apart, and prints each round trip in milliseconds, one a line. A call that gets
// no answer within the bound prints "miss".
//
//     ActivateLatency <calls> <pause-ms> [bound-ms]
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int calls = arguments.value(1, QStringLiteral("20")).toInt();
    const int pauseMs = arguments.value(2, QStringLiteral("20")).toInt();
    const int boundMs = arguments.value(3, QStringLiteral("5000")).toInt();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "ActivateLatency: no session bus\n");
        return 1;
    }
    for (int i = 0; i < calls; ++i) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("app.tavrelin.Tavrelin"), QStringLiteral("/app/tavrelin/Tavrelin/SingleInstance"),
            QStringLiteral("app.tavrelin.Tavrelin.SingleInstance"), QStringLiteral("Activate"));
        call << QStringList{QStringLiteral("tavrelin:ignored")};
        QElapsedTimer timer;
        timer.start();
        const QDBusMessage reply = bus.call(call, QDBus::Block, boundMs);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (reply.type() == QDBusMessage::ReplyMessage)
            std::printf("%.3f\n", ms);
        else
            std::printf("miss\n");
        std::fflush(stdout);
        QThread::msleep(pauseMs);
    }
    return 0;
}
