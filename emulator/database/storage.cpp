#include "storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <sqlite3.h>
#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

Storage::~Storage()
{
    // The server's connection closes last, so that it copies what is left of the journal into
    // the database file and removes the journal.
    m_checkpointer.reset();
    if (!m_connectionName.isEmpty()) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
#ifdef Q_OS_UNIX
    if (m_lockFile >= 0)
        ::close(m_lockFile);
#endif
}

bool Storage::lockFolder(QString *error)
{
#ifdef Q_OS_UNIX
    // A lock the system drops with the process, however it ends: no stale lock after kill -9.
    const QByteArray file =
        QFile::encodeName(QDir(m_dataDir).filePath(QStringLiteral("tollgate.lock")));
    m_lockFile = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFile < 0) {
        *error = QStringLiteral("cannot open the lock file in the data folder: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(m_lockFile, LOCK_EX | LOCK_NB) != 0) {
        *error = QStringLiteral("the data folder is in use by another running emulator");
        return false;
    }
#else
    Q_UNUSED(error);
#endif
    return true;
}

bool Storage::prepareFolder(const QString &dataDir, QString *error)
{
    const QFileInfo info(dataDir);
    if (!info.exists()) {
        // Made for the emulator alone: password hashes and the signing secret live here.
        const QString parent = info.absoluteDir().absolutePath();
        if (!QDir().mkpath(parent) ||
            !QDir().mkdir(info.absoluteFilePath(), QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner)) {
            *error = QStringLiteral("cannot create the data folder %1").arg(dataDir);
            return false;
        }
        return true;
    }
    if (!info.isDir()) {
        *error = QStringLiteral("%1 is not a folder").arg(dataDir);
        return false;
    }
#ifdef Q_OS_UNIX
    // A folder the emulator did not make is someone's: its rights are not changed behind their
    // back, and it is not used while others may read or replace what would be kept in it.
    struct stat st {};
    if (::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) != 0 ||
        st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        *error = QStringLiteral("the data folder %1 is open to other users (mode %2); it would "
                                "hold password hashes and the token secret. Name a folder that "
                                "does not exist yet, which the emulator then creates for its "
                                "owner alone, or make this one yours alone (chmod 700).")
                     .arg(dataDir)
                     .arg(QString::number(st.st_mode & 07777, 8));
        return false;
    }
#endif
    return true;
}

bool Storage::open(const QString &dataDir, QString *error)
{
    m_dataDir = dataDir;
    if (!prepareFolder(dataDir, error) || !lockFolder(error))
        return false;
    m_connectionName = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(QDir(dataDir).filePath(QStringLiteral("tollgate.sqlite")));
    if (!db.open()) {
        *error = QStringLiteral("cannot open the database: %1").arg(db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    for (const char *pragma :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON",
          "PRAGMA busy_timeout=2000",
          // Reads of large subtrees scan many pages: map the file instead of
          // copying each page in, and keep more of it cached.
          "PRAGMA mmap_size=1073741824", "PRAGMA cache_size=-65536",
          // The journal is cut back after each checkpoint instead of keeping its largest size.
          "PRAGMA journal_size_limit=67108864",
          // Debian's SQLite zeroes every freed page, and so writes a deleted value of
          // megabytes to the journal once more. Deleted bytes within pages that are written
          // anyway are still cleared; freed pages go back to the file system (see TreeStore).
          "PRAGMA secure_delete=FAST"}) {
        if (!q.exec(QString::fromLatin1(pragma))) {
            *error = QStringLiteral("cannot set up the database: %1").arg(q.lastError().text());
            return false;
        }
    }
    // Pages freed by deletes go back to the file system a little at a time (see TreeStore).
    // A database made before that was possible is rewritten once to allow it.
    if (q.exec(QStringLiteral("PRAGMA auto_vacuum")) && q.next() && q.value(0).toInt() != 2) {
        if (!q.exec(QStringLiteral("PRAGMA auto_vacuum=INCREMENTAL")) ||
            !q.exec(QStringLiteral("VACUUM"))) {
            *error = QStringLiteral("cannot set up the database: %1").arg(q.lastError().text());
            return false;
        }
    }
    if (!migrate(error))
        return false;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        *error = QStringLiteral("the SQLite driver does not expose its connection");
        return false;
    }
    m_checkpointer = std::make_unique<Checkpointer>();
    if (!m_checkpointer->start(db.databaseName(), error))
        return false;
    m_checkpointer->attach(*static_cast<sqlite3 *const *>(handle.constData()));
    return true;
}

QSqlDatabase Storage::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool Storage::migrate(QString *error)
{
    QSqlDatabase db = database();
    QSqlQuery q(db);
    if (!q.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT)"))) {
        *error = q.lastError().text();
        return false;
    }
    int version = 0;
    if (q.exec(QStringLiteral("SELECT value FROM meta WHERE key='schema_version'")) && q.next())
        version = q.value(0).toInt();
    if (version > SchemaVersion) {
        *error = QStringLiteral("the data folder was written by a newer emulator (schema %1)")
                     .arg(version);
        return false;
    }
    // Ordered upgrade steps; step i brings the schema from version i to i + 1.
    static const char *const steps[][4] = {
        {"CREATE TABLE leaves(path TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID",
         "CREATE TABLE accounts(uid TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, "
         "password_hash TEXT NOT NULL, created_at INTEGER NOT NULL, "
         "valid_since INTEGER NOT NULL, disabled INTEGER NOT NULL DEFAULT 0)",
         "CREATE TABLE refresh_tokens(token_hash TEXT PRIMARY KEY, uid TEXT NOT NULL "
         "REFERENCES accounts(uid) ON DELETE CASCADE, auth_time INTEGER NOT NULL, "
         "created_at INTEGER NOT NULL)",
         "CREATE INDEX refresh_tokens_uid ON refresh_tokens(uid)"},
        // Leaves move to a rowid table with the path in its own index: in a table keyed by
        // path, every search that passed a large value read all of it to compare keys.
        {"CREATE TABLE leaves_v2(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, "
         "value TEXT NOT NULL)",
         "INSERT INTO leaves_v2(path, value) SELECT path, value FROM leaves ORDER BY path",
         "DROP TABLE leaves", "ALTER TABLE leaves_v2 RENAME TO leaves"},
        // Password changes count, so tokens issued in the second of a change can be told apart.
        {"ALTER TABLE accounts ADD COLUMN token_generation INTEGER NOT NULL DEFAULT 0", nullptr,
         nullptr, nullptr},
        // Small objects may be stored as one row (see TreeStore). Rows of single scalars stay
        // as they are; the version keeps older emulators, which would take such a row for a
        // scalar, from opening the folder.
        {nullptr, nullptr, nullptr, nullptr},
    };
    for (int step = version; step < SchemaVersion; ++step) {
        if (!db.transaction()) {
            *error = db.lastError().text();
            return false;
        }
        for (const char *sql : steps[step]) {
            if (sql && !q.exec(QString::fromLatin1(sql))) {
                *error = QStringLiteral("schema upgrade failed: %1").arg(q.lastError().text());
                db.rollback();
                return false;
            }
        }
        q.prepare(
            QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('schema_version', ?)"));
        q.addBindValue(QString::number(step + 1));
        if (!q.exec() || !db.commit()) {
            *error = QStringLiteral("schema upgrade failed: %1").arg(q.lastError().text());
            db.rollback();
            return false;
        }
    }
    return true;
}
