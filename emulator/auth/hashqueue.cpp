/*
 * Keeps waiting jobs per key and hands them to a thread pool, at most m_threads at once. A
 * submitted job joins its key's list, and dispatch() starts jobs while a thread is free. The
 * function a job returns runs back on this object's thread, which then dispatches again, so the
 * counters need no lock.
 */
#include "hashqueue.h"

#include <QtConcurrent/QtConcurrentRun>

HashQueue::HashQueue(int threads, QObject *parent)
    : QObject(parent)
    , m_threads(threads)
{
    m_pool.setMaxThreadCount(threads);
}

HashQueue::~HashQueue()
{
    // Results still to come are then dropped with this object's pending events.
    m_pool.waitForDone();
}

bool HashQueue::submit(Lane lane, const QString &key, Work work)
{
    LaneQueue &q = m_lanes[lane == Lane::Administrators ? 0 : 1];
    auto &jobs = q.jobs[key];
    if (int(jobs.size()) >= MaxPerKey || q.size >= MaxPerLane) {
        // The lookup above made an entry for a new key; left empty, it would have no place in
        // turns.
        if (jobs.empty())
            q.jobs.remove(key);
        return false;
    }
    if (jobs.empty())
        q.turns.push_back(key);
    jobs.push_back(std::move(work));
    ++q.size;
    dispatch();
    return true;
}

void HashQueue::dispatch()
{
    while (m_running < m_threads) {
        LaneQueue *q = nullptr;
        for (LaneQueue &lane : m_lanes) {
            if (lane.size > 0) {
                q = &lane;
                break;
            }
        }
        if (!q)
            return;
        const QString key = q->turns.front();
        q->turns.pop_front();
        auto it = q->jobs.find(key);
        Work work = std::move(it->front());
        it->pop_front();
        --q->size;
        if (it->empty())
            q->jobs.erase(it);
        else
            q->turns.push_back(key); // its next job waits for the other keys' turns
        ++m_running;
        QtConcurrent::run(&m_pool, std::move(work))
            .then(this, [this](const std::function<void()> &done) {
                // Lowered before done(), so a submit() made from there can use the freed thread.
                --m_running;
                done();
                dispatch();
            });
    }
}
