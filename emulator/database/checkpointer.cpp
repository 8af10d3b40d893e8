#include "checkpointer.h"

#include <QFile>
#include <chrono>
#include <sqlite3.h>

namespace {
// SQLite's own threshold for an automatic checkpoint: about 4 MB of journal.
constexpr int CheckpointPages = 1000;
constexpr std::chrono::milliseconds Pause(50);
} // namespace

Checkpointer::~Checkpointer()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    sqlite3_close(m_db);
}

bool Checkpointer::start(const QString &databaseFile, QString *error)
{
    const QByteArray file = QFile::encodeName(databaseFile);
    if (sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_busy_timeout(m_db, 2000) != SQLITE_OK ||
        // The copy syncs the journal before it and the database file after it, as the server's
        // own connection would.
        sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
        *error = QStringLiteral("cannot open the database for checkpoints: %1")
                     .arg(QString::fromUtf8(sqlite3_errmsg(m_db)));
        return false;
    }
    m_thread = std::thread(&Checkpointer::run, this);
    return true;
}

void Checkpointer::attach(sqlite3 *connection)
{
    sqlite3_wal_hook(connection, &Checkpointer::onCommit, this);
}

int Checkpointer::onCommit(void *self, sqlite3 *, const char *, int pages)
{
    if (pages >= CheckpointPages)
        static_cast<Checkpointer *>(self)->request();
    return SQLITE_OK;
}

void Checkpointer::request()
{
    {
        const std::lock_guard lock(m_mutex);
        m_wanted = true;
    }
    m_wake.notify_one();
}

void Checkpointer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_wanted || m_stopping; });
        if (m_stopping)
            return;
        m_wanted = false;
        lock.unlock();
        // What cannot be copied now (a reader still needs it) is copied at a later request.
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
        // While writes keep coming, every commit asks again: one copy per pause at most, so
        // that a stream of small writes does not turn into a stream of syncs.
        m_wake.wait_for(lock, Pause, [this] { return m_stopping; });
    }
}
