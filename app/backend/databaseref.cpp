#include "databaseref.h"

#include "backendlog.h"
#include "databaseclient.h"
#include "keyrules.h"
#include "queuedresult.h"
#include <QCoreApplication>

DatabaseRef::DatabaseRef(DatabaseClient *client, const QStringList &path, const QString &error)
    : m_client(client)
    , m_path(path)
    , m_error(error)
{
}

DatabaseRef DatabaseRef::child(const QString &key) const
{
    QStringList path = m_path;
    path.append(key);
    QString error = m_error;
    if (error.isEmpty()) {
        const QString problem = KeyRules::keyError(key);
        error = problem.isEmpty()
                    ? KeyRules::pathError(path)
                    : QCoreApplication::translate("DatabaseRef", "invalid key: %1").arg(problem);
    }
    return DatabaseRef(m_client, path, error);
}

bool DatabaseRef::isValid() const
{
    return m_client && m_error.isEmpty();
}

DatabaseClient *DatabaseRef::client() const
{
    return m_client;
}

QString DatabaseRef::error() const
{
    if (!m_client)
        return QCoreApplication::translate("DatabaseRef", "the reference belongs to no database");
    return m_error;
}

QString DatabaseRef::pathText() const
{
    return KeyRules::joinPath(m_path);
}

void DatabaseRef::set(const QJsonValue &value) const
{
    set(value, nullptr, {});
}

void DatabaseRef::set(const QJsonValue &value, QObject *context, DatabaseDone done) const
{
    write("PUT", value, context, std::move(done));
}

void DatabaseRef::update(const QJsonObject &fields) const
{
    update(fields, nullptr, {});
}

void DatabaseRef::update(const QJsonObject &fields, QObject *context, DatabaseDone done) const
{
    write("PATCH", fields, context, std::move(done));
}

void DatabaseRef::remove() const
{
    remove(nullptr, {});
}

void DatabaseRef::remove(QObject *context, DatabaseDone done) const
{
    write("DELETE", QJsonValue(), context, std::move(done));
}

void DatabaseRef::write(const QByteArray &verb, const QJsonValue &body, QObject *context,
                        DatabaseDone done) const
{
    if (m_client) {
        m_client->write(*this, verb, body, context, std::move(done));
        return;
    }
    // No client to send it: it still completes, as every write does.
    DatabaseResult result;
    result.error = DatabaseError::InvalidKey;
    result.message = databaseErrorMessage(result.error, error());
    result.path = pathText();
    qCWarning(lcBackend, "write to %s failed: %s", qPrintable(result.path),
              qPrintable(result.message));
    postResult(context, done, result);
}
