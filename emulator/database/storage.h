#pragma once

#include "checkpointer.h"

#include <QSqlDatabase>
#include <QString>
#include <memory>

// The emulator's SQLite file (data folder / tollgate.sqlite): opens it in WAL mode, brings the
// schema to the current version, and hands out the connection. All on the server's thread.
//
// synchronous=NORMAL in WAL mode: a commit is in the WAL file (the OS's page cache) before it
// returns, so a killed process loses no answered write; only a power loss could.
// One emulator owns its data folder: it holds a lock on the folder's lock file while it runs,
// and a second process on the same folder is refused at once. Within the process, a second
// connection copies the journal into the database file on its own thread (Checkpointer).
class Storage final {
public:
    static constexpr int SchemaVersion = 4;

    Storage() = default;
    ~Storage();
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;

    bool open(const QString &dataDir, QString *error);
    QSqlDatabase database() const;
    // The connection's name, for a store that opens it through QSqlDatabase::database().
    QString connectionName() const { return m_connectionName; }
    QString dataDir() const { return m_dataDir; }

private:
    // Creates the folder for its owner alone, or checks that an existing one is theirs alone.
    static bool prepareFolder(const QString &dataDir, QString *error);
    bool migrate(QString *error);

    bool lockFolder(QString *error);

    QString m_connectionName;
    QString m_dataDir;
    int m_lockFile = -1;
    std::unique_ptr<Checkpointer> m_checkpointer;
};
