#pragma once

#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

// Copies the database's write-ahead journal into the database file on a thread of its own, over
// a connection of its own. The copy syncs both files: after a write of megabytes that costs more
// than the write itself, and on the server's thread every request would wait for it.
//
// It is asked from the server's connection once the journal has grown (see attach()); requests
// that come while a copy runs make one more copy. Readers and the writer go on meanwhile: SQLite
// copies only what no reader still needs, and the journal starts over at the writer's next
// commit after a complete copy.
class Checkpointer final {
public:
    Checkpointer() = default;
    ~Checkpointer(); // finishes the copy in progress, then closes
    Checkpointer(const Checkpointer &) = delete;
    Checkpointer &operator=(const Checkpointer &) = delete;

    // Opens the second connection to databaseFile and starts the thread.
    bool start(const QString &databaseFile, QString *error);
    // Takes over the journal copies of connection, in place of SQLite's automatic checkpoint.
    void attach(sqlite3 *connection);
    void request(); // from any thread

private:
    static int onCommit(void *self, sqlite3 *connection, const char *name, int pages);
    void run();

    sqlite3 *m_db = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_stopping = false;
};
