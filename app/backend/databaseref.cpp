/*
 * Builds references to database locations and turns each kind of write on them into one verb with
 * a JSON body. A reference carries its own error, so an invalid one can be passed along and the
 * failure surfaces when something is written. The writes all end in write(), which hands them to
 * the client or, when there is none, posts a failed result itself.
 */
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

// The first error sticks: a child of an invalid reference copies that error but still gets the
// longer path, so a message can name the full location. The key is checked before the path as a
// whole.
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
    // Tested before m_error, which may be empty here: a default-made reference has no client, and
    // the QPointer also turns null once the client is destroyed.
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

void DatabaseRef::setTogether(const QList<QPair<DatabaseRef, QJsonValue>> &values, QObject *context,
                              DatabaseDone done) const
{
    QJsonObject body;
    QString problem;
    for (const auto &[ref, value] : values) {
        // The size test must come before first(), which needs at least that many keys in the list.
        // This location itself is refused too, as its relative key would be empty.
        if (!ref.isValid())
            problem = ref.error();
        else if (ref.m_client != m_client || ref.m_path.size() <= m_path.size() ||
                 ref.m_path.first(m_path.size()) != m_path)
            problem = QCoreApplication::translate("DatabaseRef", "%1 does not lie below %2")
                          .arg(ref.pathText(), pathText());
        if (!problem.isEmpty())
            break;
        // Keys are relative paths: from /a, the locations /a/b/c and /a/d become "b/c" and "d". A
        // location given twice keeps the later value.
        body.insert(ref.m_path.sliced(m_path.size()).join(QLatin1Char('/')), value);
    }
    if (problem.isEmpty()) {
        const QStringList keys = body.keys(); // a handful: each pair is compared
        // The added slash keeps "ab" from counting as below "a", while "a/b" does. Comparing
        // sorted neighbours would not be enough: "a-b" sorts between "a" and "a/b".
        for (const QString &upper : keys) {
            for (const QString &lower : keys) {
                if (problem.isEmpty() && lower.startsWith(upper + QLatin1Char('/')))
                    problem = QCoreApplication::translate("DatabaseRef", "%1 lies below %2")
                                  .arg(lower, upper);
            }
        }
    }
    if (!problem.isEmpty()) {
        // Made invalid, the write completes with the reason and nothing is sent.
        DatabaseRef(m_client, m_path, problem).write("PATCH", body, context, std::move(done));
        return;
    }
    write("PATCH", body, context, std::move(done), true);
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
                        DatabaseDone done, bool multiPath) const
{
    if (m_client) {
        m_client->write(*this, verb, body, context, std::move(done), multiPath);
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
