#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <deque>
#include <functional>

// Password hashing jobs, run a few at a time on worker threads, taken in a fair order: the
// administrators' accounts have a lane of their own that goes first, and within a lane the
// sources (the clients' network addresses) take turns, one job each. A flood of sign-ins from
// one source, for whatever e-mail addresses, then neither starves an administrator nor makes
// a client elsewhere wait behind more than one job of each source. Each source may have
// MaxPerKey jobs waiting (its share) and a lane MaxPerLane; past that submit() refuses.
// Lives on the server's thread.
class HashQueue final : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxPerKey = 8;
    static constexpr int MaxPerLane = 128;

    // Runs on a worker; returns what is then run on the queue's thread.
    using Work = std::function<std::function<void()>()>;
    enum class Lane { Administrators, Everyone };

    explicit HashQueue(int threads, QObject *parent = nullptr);
    ~HashQueue() override;

    bool submit(Lane lane, const QString &key, Work work);

private:
    struct LaneQueue {
        QHash<QString, std::deque<Work>> jobs;
        std::deque<QString> turns; // keys with jobs, in the order they are served
        int size = 0;
    };
    void dispatch();

    QThreadPool m_pool;
    LaneQueue m_lanes[2];
    int m_running = 0;
    int m_threads;
};
