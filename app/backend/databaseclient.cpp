/*
 * Turns reads and writes into REST requests carrying the account's token, and reports how each
 * ended as a DatabaseResult. The path, and for a write the keys in its data, are checked first;
 * then a token is obtained, the request sent and the reply mapped to a DatabaseError. These steps
 * finish after the call has returned, so they carry copies of what they need along with a finish
 * closure, which logs a failure and passes the result to the caller. A new branch has to call
 * finish exactly once, or hand it on as the retry of a refused write does.
 */
#include "databaseclient.h"

#include "authclient.h"
#include "backendlog.h"
#include "jsontree.h"
#include "jsonwriter.h"
#include "queuedresult.h"
#include "streamregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace {

// A key may hold any character but a control character, which would break a log line; those
// are shown as escapes, and a long text is cut.
QString printable(const QString &text)
{
    // The cut counts characters before escaping: a tab becomes the four characters \x09 but uses
    // up only one of the 200.
    QString out;
    for (const QChar c : QStringView(text).left(200)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return text.size() > 200 ? out + QStringLiteral("...") : out;
}

} // namespace

DatabaseClient::DatabaseClient(AuthClient *auth, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
{
}

DatabaseClient *DatabaseClient::instance(QString *error)
{
    AuthClient *auth = AuthClient::instance(error);
    if (!auth)
        return nullptr;
    // One database per default client, living as long as it does.
    auto *database = auth->findChild<DatabaseClient *>(QString(), Qt::FindDirectChildrenOnly);
    // Having auth as parent is what lets the next call find this object, instead of making a
    // second one with its own transport.
    return database ? database : new DatabaseClient(auth, auth);
}

DatabaseRef DatabaseClient::root()
{
    return DatabaseRef(this, {}, {});
}

DatabaseRef DatabaseClient::ref(const QString &name)
{
    return root().child(name);
}

const BackendEndpoints &DatabaseClient::endpoints() const
{
    return m_auth->endpoints();
}

void DatabaseClient::readOnce(const DatabaseRef &ref, QObject *context, ReadDone done)
{
    const QString pathText = ref.pathText();
    // The QPointer turns null once context is destroyed. It is tested before anything else, so a
    // read without a living context reports nothing, not even to the log.
    auto finish = [pathText, guard = QPointer<QObject>(context),
                   done](DatabaseError error, const QString &message, const QJsonValue &value) {
        if (!guard)
            return;
        DatabaseResult result;
        result.error = error;
        result.message = message;
        result.path = pathText;
        if (!result.ok())
            qCInfo(lcBackend, "read of %s failed: %s", qPrintable(printable(pathText)),
                   qPrintable(printable(message)));
        // Queued even for a path refused at once, so done never runs inside readOnce() and callers
        // can finish their own setup first. Qt drops the queued call if context is destroyed
        // before it runs.
        QMetaObject::invokeMethod(
            guard.data(), [done, result, value] { done(result, value); }, Qt::QueuedConnection);
    };
    if (!ref.error().isEmpty()) {
        finish(DatabaseError::InvalidKey,
               databaseErrorMessage(DatabaseError::InvalidKey, ref.error()), {});
        return;
    }
    const QStringList path = ref.path();
    m_auth->validToken(this, [this, path, finish](const TokenResult &token) {
        if (!token.ok()) {
            finish(databaseErrorFromAuth(token.error), token.message, {});
            return;
        }
        const QUrl url = endpoints().databaseUrl(path, token.idToken);
        m_transport.send("GET", url, {}, {}, this, [this, finish](const RestReply &reply) {
            noteAnswer(reply);
            const DatabaseError error = databaseErrorFromReply(reply);
            if (error != DatabaseError::None) {
                const QString detail = error == DatabaseError::UnexpectedReply
                                           ? QStringLiteral("HTTP %1").arg(reply.status)
                                           : databaseReplyMessage(reply.body);
                finish(error, databaseErrorMessage(error, detail), {});
                return;
            }
            QJsonParseError parseError;
            // QJsonDocument takes only an object or array at the top level, while a location may
            // hold a plain value, so the body is wrapped: 5 becomes [5] and null becomes [null].
            // The size check catches what the brackets would hide: an empty body gives [], with no
            // element, and "1,2" gives two.
            const QJsonDocument doc = QJsonDocument::fromJson("[" + reply.body + "]", &parseError);
            if (parseError.error != QJsonParseError::NoError || doc.array().size() != 1) {
                finish(DatabaseError::UnexpectedReply,
                       databaseErrorMessage(DatabaseError::UnexpectedReply,
                                            QStringLiteral("HTTP %1").arg(reply.status)),
                       {});
                return;
            }
            finish(DatabaseError::None, {}, doc.array().at(0));
        });
    });
}

void DatabaseClient::noteAnswer(const RestReply &reply)
{
    // Any status counts, a 401 or 503 included, because it shows that something replied. A failed
    // transfer shows nothing of the kind.
    if (reply.failure != RestReply::Failure::None)
        return;
    // The server is back: the event streams waiting to reconnect need not wait any longer.
    if (auto *streams = findChild<StreamRegistry *>(QString(), Qt::FindDirectChildrenOnly))
        streams->serverAnswered();
}

void DatabaseClient::write(const DatabaseRef &ref, const QByteArray &verb, const QJsonValue &body,
                           QObject *context, DatabaseDone done, bool multiPath)
{
    const QString pathText = ref.pathText();
    // Without a callback nobody would hear of a failure, so it goes to the log.
    const bool logFailure = !context || !done;
    // Runs whether or not there is a callback, so failures reach the log either way. The log level
    // is settled before sending: if context is destroyed later, the failure is still logged as
    // information, not as a warning.
    auto finish = [pathText, logFailure, guard = QPointer<QObject>(context),
                   done](DatabaseError error, const QString &message) {
        DatabaseResult result;
        result.error = error;
        result.message = message;
        result.path = pathText;
        if (!result.ok()) {
            const QString line = QStringLiteral("write to %1 failed: %2")
                                     .arg(printable(pathText), printable(message));
            if (logFailure)
                qCWarning(lcBackend, "%s", qPrintable(line));
            else
                qCInfo(lcBackend, "%s", qPrintable(line));
        }
        postResult(guard.data(), done, result);
    };

    QString problem = ref.error();
    // A bad path is reported ahead of bad data. In a multi-path body the outer names are paths
    // such as "a/b" rather than keys, so only the values below them go through keysError(), and
    // the loop stops at the first problem.
    if (problem.isEmpty() && multiPath) {
        const QJsonObject values = body.toObject();
        for (auto it = values.begin(); it != values.end() && problem.isEmpty(); ++it)
            problem = JsonTree::keysError(it.value());
    } else if (problem.isEmpty()) {
        problem = JsonTree::keysError(body);
    }
    if (!problem.isEmpty()) {
        finish(DatabaseError::InvalidKey, databaseErrorMessage(DatabaseError::InvalidKey, problem));
        return;
    }
    // Empty text tells send() to leave out both the body and the content type.
    const QByteArray json = verb == "DELETE" ? QByteArray() : JsonWriter::write(body);
    send(verb, ref.path(), json, false, finish);
}

void DatabaseClient::send(const QByteArray &verb, const QStringList &path, const QByteArray &json,
                          bool refreshFirst, const Finish &finish)
{
    // Everything is captured by value because the token may arrive after send() has returned and
    // its reference arguments are gone.
    auto withToken = [this, verb, json, path, finish](const TokenResult &token) {
        if (!token.ok()) {
            finish(databaseErrorFromAuth(token.error), token.message);
            return;
        }
        // With print=silent the database answers a successful write with 204 and no body, which
        // the 2xx check accepts.
        const QUrl url = endpoints().databaseUrl(
            path, token.idToken, {{QStringLiteral("print"), QStringLiteral("silent")}});
        m_transport.send(
            verb, url, json.isEmpty() ? QByteArray() : QByteArray("application/json"), json, this,
            [this, verb, json, path, finish, fresh = token.fresh](const RestReply &reply) {
                noteAnswer(reply);
                const DatabaseError error = databaseErrorFromReply(reply);
                if (error == DatabaseError::PermissionDenied && !fresh) {
                    // The service refuses an expired or revoked token the way it refuses the
                    // rules: only a refusal of a token it issued moments ago is the rules.
                    qCInfo(lcBackend, "write refused; trying once more with a new token");
                    // A refused write changed nothing, so repeating it cannot apply it twice.
                    // finish goes along unused, so the caller hears only the second outcome. The
                    // repeating stops because a refusal of a fresh token is final; this relies on
                    // refreshToken() marking its token as fresh.
                    send(verb, path, json, true, finish);
                    return;
                }
                const QString detail = error == DatabaseError::UnexpectedReply
                                           ? QStringLiteral("HTTP %1").arg(reply.status)
                                           : databaseReplyMessage(reply.body);
                finish(error, databaseErrorMessage(error, detail));
            },
            [this, path](const RestReply &reply) {
                // The callback has already heard of the timeout and must not run again, so this
                // outcome leaves through lateAnswer. A refusal arriving here is passed on as it
                // is, with no second attempt.
                noteAnswer(reply);
                DatabaseResult result;
                result.error = databaseErrorFromReply(reply);
                // Rebuilt from the segments, since the DatabaseRef is not kept: "a" and "b" give
                // "/a/b", and the root gives "/".
                result.path = QLatin1Char('/') + path.join(QLatin1Char('/'));
                const QString detail = result.error == DatabaseError::UnexpectedReply
                                           ? QStringLiteral("HTTP %1").arg(reply.status)
                                           : databaseReplyMessage(reply.body);
                result.message = databaseErrorMessage(result.error, detail);
                qCInfo(lcBackend, "write to %s answered after its timeout: %s",
                       qPrintable(printable(result.path)),
                       result.ok() ? "saved" : qPrintable(printable(result.message)));
                Q_EMIT lateAnswer(result);
            });
    };
    // The retry has to force a refresh, as validToken() may hand back the very token that was
    // refused.
    if (refreshFirst)
        m_auth->refreshToken(this, withToken);
    else
        m_auth->validToken(this, withToken);
}
