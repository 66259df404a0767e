#pragma once
// Reads another program's clipboard offer on a thread and an X connection of its own, under one time budget per
// copy, so that an owner that is slow, drips its data or sends garbage costs this thread and never the caller's.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class X11PasteboardReader
{
public:
    struct Read
    {
        std::optional<QByteArray> data;
        qint64 oversizeBytes = 0; // at least this many bytes when the data was over the limit
        qint64 limit = 0;         // the bound the read was made under
    };
    // Which of the offered targets to read, in order, each with its byte bound. Runs on the reading thread.
    using Chooser = std::function<QList<QPair<QByteArray, qint64>>(const QList<QByteArray> &offered)>;
    struct Result
    {
        quint64 id = 0;
        bool complete = false;     // false: the owner missed the budget or the read was given up
        QList<QByteArray> offered; // the owner's targets, each once, in its order
        QHash<QByteArray, Read> reads;
    };
    // Runs on the reading thread when a read ends, also when it was given up.
    using Completion = std::function<void(Result result)>;

    // The most targets an offer may list; more are not read.
    static constexpr int maximumTargets = 1024;

    // Opens its own connection to the display (DISPLAY when empty); isValid() says whether that worked.
    explicit X11PasteboardReader(const QByteArray &displayName = {});
    ~X11PasteboardReader();
    X11PasteboardReader(const X11PasteboardReader &) = delete;
    X11PasteboardReader &operator=(const X11PasteboardReader &) = delete;

    bool isValid() const;

    // Starts reading the CLIPBOARD selection as it is now; a read still running is given up first.
    void start(quint64 id, int budgetMs, Chooser chooser, Completion completion);
    // Gives up the running read, if any; once this returns, no chooser or completion of it runs any more.
    void cancel();

private:
    struct Connection;
    struct Job
    {
        quint64 id = 0;
        int budgetMs = 0;
        Chooser chooser;
        Completion completion;
    };

    void run();
    void wake();
    bool isCancelled(quint64 id);

    std::unique_ptr<Connection> m_x;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Job> m_next;
    quint64 m_latest = 0;       // the id of the newest request; older jobs stop at their next step
    quint64 m_running = 0;      // the id of the job on the thread, 0 when none
    std::mutex m_callbackMutex; // held while a chooser or completion runs
    bool m_stop = false;
    int m_wakeFd = -1;
};
