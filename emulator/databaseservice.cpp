/*
 * Answers the REST requests on the database tree. handle() turns the URL into a list of keys and
 * the auth parameter into a context, then answers a GET straight from the tree or hands its
 * connection to the stream hub. A write is only checked and prepared at that point: it waits in
 * m_pending until a queued flush() applies the whole batch in one transaction. Writers get their
 * answers, and streams their events, once that transaction has ended, so a success is not reported
 * before its commit. A write refused during preparation is answered at once and does not enter the
 * batch.
 */
#include "databaseservice.h"

#include "accesspolicy.h"
#include "arrayrendering.h"
#include "httpconnection.h"
#include "httprequest.h"
#include "httpresponse.h"
#include "jsonsyntax.h"
#include "jsontree.h"
#include "jsonwriter.h"
#include "keyrules.h"
#include "streamhub.h"
#include "treestore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

namespace {

// Counted in bytes of UTF-8, not in characters: 10,485,760 of them.
constexpr qsizetype MaxStringBytes = 10 * 1024 * 1024;

const QString PermissionDenied = QStringLiteral("Permission denied");

// Parses any JSON value (QJsonDocument alone only takes objects and arrays at the top).
bool parseValue(const QByteArray &body, QJsonValue *value, QString *error)
{
    // Stateless makes a sequence cut off at the end of the body an error as well, instead of
    // holding it back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(body);
    if (utf8.hasError()) {
        *error = QStringLiteral("Invalid data; the body is not valid UTF-8.");
        return false;
    }
    const QString syntax = JsonSyntax::check(body);
    if (!syntax.isEmpty()) {
        *error = QStringLiteral("Invalid data; couldn't parse JSON object, array, or value: ") +
                 syntax + QLatin1Char('.');
        return false;
    }
    // The brackets make any value the element of an array, which fromJson() accepts at the top: 5
    // is parsed as an array holding 5. The size test keeps a list such as 1,2 from passing as one
    // value.
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "\n]", &parseError);
    if (parseError.error != QJsonParseError::NoError || doc.array().size() != 1) {
        *error = QStringLiteral("Invalid data; couldn't parse JSON object, array, or value.");
        return false;
    }
    *value = doc.array().at(0);
    return true;
}

// Values the database cannot hold: too long strings and numbers that are not finite.
QString valueError(const QJsonValue &value)
{
    // Goes down through objects and arrays and returns the first error it meets, or an empty
    // string when the whole value can be stored.
    switch (value.type()) {
    case QJsonValue::String:
        // One UTF-16 unit takes at most three bytes in UTF-8, so a short string passes without
        // being converted: 3,000,000 units make at most 9,000,000 bytes. At 4,000,000 units the
        // bound is 12,000,000, and only then are the real bytes counted.
        if (value.toString().size() * 3 > MaxStringBytes &&
            value.toString().toUtf8().size() > MaxStringBytes)
            return QStringLiteral("Invalid data; a string value is longer than 10 MB.");
        break;
    case QJsonValue::Double:
        if (!std::isfinite(value.toDouble()))
            return QStringLiteral("Invalid data; numbers must be finite.");
        break;
    case QJsonValue::Object: {
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString e = valueError(it.value());
            if (!e.isEmpty())
                return e;
        }
        break;
    }
    case QJsonValue::Array:
        for (const QJsonValue &v : value.toArray()) {
            const QString e = valueError(v);
            if (!e.isEmpty())
                return e;
        }
        break;
    default:
        break;
    }
    return {};
}

// Returns an empty string when value may be stored at path, else the message for the client. Call
// it before normalizing, with the full path of the target.
QString checkWritable(const QStringList &path, const QJsonValue &value)
{
    // The limit holds for path and value together: a path of 30 keys leaves room for two more
    // levels.
    if (path.size() + JsonTree::depth(value) > KeyRules::MaxDepth)
        return QStringLiteral("Invalid data; the data is nested deeper than 32 levels.");
    QString e = JsonTree::keysError(value);
    if (!e.isEmpty())
        return QStringLiteral("Invalid data; couldn't parse key: ") + e;
    return valueError(value);
}

bool decodePath(const QByteArray &rawPath, QStringList *segments, QString *error)
{
    // Percent escapes are resolved before the path is split, so an escaped slash is already a
    // plain one when splitPath() sees it.
    const QByteArray bytes = QByteArray::fromPercentEncoding(rawPath);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (utf8.hasError()) {
        *error = QStringLiteral("Invalid path: not valid UTF-8");
        return false;
    }
    return KeyRules::splitPath(text, segments, error);
}

// A path counts as a prefix of itself. The size test has to come first, because std::equal() reads
// as many elements of path as prefix has.
bool isPrefix(const QStringList &prefix, const QStringList &path)
{
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

} // namespace

DatabaseService::DatabaseService(TreeStore *tree, StreamHub *hub, const AccessPolicy *policy,
                                 TokenVerifier verifier, QObject *parent)
    : QObject(parent)
    , m_tree(tree)
    , m_hub(hub)
    , m_policy(policy)
    , m_verifier(std::move(verifier))
{
}

HttpResponse DatabaseService::error(int status, const QString &message)
{
    // The service pretty-prints its error bodies.
    QByteArray body("{\n  \"error\" : ");
    // The message may quote client input such as a key, so it is written as a JSON string with its
    // escapes rather than pasted in.
    JsonWriter::appendString(body, message);
    body.append("\n}\n");
    return HttpResponse(status, body);
}

// Depends on nothing but the JSON text, so equal values rendered alike share an ETag. A location
// that holds nothing has one too, that of the text "null", which lets a client make a write
// conditional on absence.
QByteArray DatabaseService::etagOf(const QByteArray &json) const
{
    return QCryptographicHash::hash(json, QCryptographicHash::Sha1).toBase64();
}

void DatabaseService::handle(HttpConnection *connection, const HttpRequest &request)
{
    QByteArray method = request.method;
    // Only a POST can stand in for another method. From here on the local method decides, not
    // request.method.
    if (method == "POST" && request.hasHeader("x-http-method-override"))
        method = request.header("x-http-method-override").toUpper();

    if (!request.path.endsWith(".json")) {
        connection->respond(error(404, QStringLiteral("Not found: database paths end in .json")));
        return;
    }
    QStringList path;
    QString problem;
    // 5 is the length of ".json".
    if (!decodePath(request.path.chopped(5), &path, &problem)) {
        connection->respond(error(400, problem));
        return;
    }
    // Refused rather than ignored: without this, a filtered request would be answered with the
    // whole value. The test comes before the one of the method, so it holds for writes too.
    for (const char *query :
         {"orderBy", "limitToFirst", "limitToLast", "startAt", "endAt", "equalTo", "shallow"}) {
        if (request.hasQuery(QLatin1String(query))) {
            connection->respond(
                error(400, QStringLiteral("Query parameter %1 is not supported by this emulator")
                               .arg(QLatin1String(query))));
            return;
        }
    }
    if (method != "GET" && method != "PUT" && method != "PATCH" && method != "POST" &&
        method != "DELETE") {
        connection->respond(error(405, QStringLiteral("Method not allowed")));
        return;
    }

    // Stays empty without a token, and also when the verifier gives nothing for the one sent. What
    // such a request may do is up to the policy.
    std::optional<AuthContext> auth;
    const QString token = request.queryValue(QStringLiteral("auth"));
    if (!token.isEmpty())
        auth = m_verifier(token);
    const bool silent = request.queryValue(QStringLiteral("print")) == QLatin1String("silent");

    if (method == "GET") {
        if (!m_policy->canRead(auth, path)) {
            connection->respond(error(401, PermissionDenied));
            return;
        }
        QByteArray json;
        // Reads the tree as last committed. Writes that are still waiting in m_pending do not
        // show, even if their requests came first.
        if (!m_tree->readJson(path, &json, &problem)) {
            qWarning("database read failed: %s", qPrintable(problem));
            connection->respond(error(500, QStringLiteral("Internal server error")));
            return;
        }
        // The value just read goes along as the stream's starting point. No flush() can run
        // between the read and the subscription, so the stream neither misses a change nor gets
        // one twice.
        if (request.header("accept").contains("text/event-stream")) {
            m_hub->subscribe(connection, path, *auth, json);
            return;
        }
        if (m_arrays)
            json = ArrayRendering::json(json);
        // Hashing a large value costs; only do it for a caller that asks about ETags.
        const QByteArray ifNoneMatch = request.header("if-none-match");
        const bool wantEtag = request.header("x-firebase-etag") == "true";
        const QByteArray etag = (wantEtag || !ifNoneMatch.isEmpty()) ? etagOf(json) : QByteArray();
        // A match is answered without the value. The ETag goes along here even if the client did
        // not send x-firebase-etag.
        if (!ifNoneMatch.isEmpty() && ifNoneMatch == etag) {
            connection->respond(HttpResponse(304, {}).withHeader("ETag", etag));
            return;
        }
        HttpResponse response = silent ? HttpResponse::noContent() : HttpResponse(200, json);
        if (wantEtag)
            response.withHeader("ETag", etag);
        connection->respond(response);
        return;
    }
    PendingWrite pending;
    const HttpResponse refused = prepareWrite(method, request, path, auth, &pending);
    // Status 0 is prepareWrite()'s sign that nothing was refused and pending is filled in.
    if (refused.status != 0) {
        connection->respond(refused);
        return;
    }
    pending.connection = connection;
    m_pending.push_back(std::move(pending));
    // One flush() is queued for a batch. Queueing it, rather than calling it, is what gives the
    // requests behind this one time to join.
    if (!m_flushQueued) {
        // Requests that arrive in the same turn of the event loop share one commit.
        m_flushQueued = true;
        QMetaObject::invokeMethod(this, &DatabaseService::flush, Qt::QueuedConnection);
    }
}

// Checks a write completely and fills in pending without touching the tree. Returns the refusal,
// or a response of status 0 when the write may go on to flush(). pending is only filled in at the
// end, so a refusal leaves it as it was.
HttpResponse DatabaseService::prepareWrite(const QByteArray &method, const HttpRequest &request,
                                           const QStringList &path,
                                           const std::optional<AuthContext> &auth,
                                           PendingWrite *pending)
{
    QString problem;
    // For a DELETE this stays null, and writing null deletes, so a DELETE runs through the same
    // branch as a PUT.
    QJsonValue body;
    if (method != "DELETE" && !parseValue(request.body, &body, &problem))
        return error(400, problem);

    QList<TreeStore::Write> writes;
    StreamHub::Change change;
    QByteArray reply;
    if (method == "PATCH") {
        if (!body.isObject())
            return error(400, QStringLiteral("Invalid data; PATCH needs a JSON object."));
        const QJsonObject members = body.toObject();
        QList<QStringList> targets;
        for (auto it = members.begin(); it != members.end(); ++it) {
            QStringList rel;
            // A member's name may itself be a path, "a/b" for instance, which makes the update
            // reach several levels down. An empty one would mean the patched location itself and
            // is refused.
            if (!KeyRules::splitPath(it.key(), &rel, &problem) || rel.isEmpty())
                return error(400, problem.isEmpty() ? QStringLiteral("Invalid path: empty key")
                                                    : problem);
            const QStringList full = path + rel;
            problem = KeyRules::pathError(full);
            if (problem.isEmpty())
                problem = checkWritable(full, it.value());
            if (!problem.isEmpty())
                return error(400, problem);
            // The right to write is asked for each target, not for the patched location, and one
            // refusal turns down the whole update.
            if (!m_policy->canWrite(auth, full))
                return error(401, PermissionDenied);
            targets.append(full);
            // A value that normalizes to undefined goes into the change as null, so that the
            // deletion still appears there.
            const QJsonValue stored = JsonTree::normalized(it.value());
            writes.append({full, stored});
            change.children.insert(rel.join(QLatin1Char('/')),
                                   stored.isUndefined() ? QJsonValue() : stored);
        }
        // Sorted by length, a path can only be a prefix of one that follows it, so the loops below
        // compare each pair once. Two members that lead to the same path are caught as well, since
        // isPrefix() accepts equal paths.
        std::sort(targets.begin(), targets.end(),
                  [](const QStringList &a, const QStringList &b) { return a.size() < b.size(); });
        for (qsizetype i = 0; i < targets.size(); ++i) {
            for (qsizetype j = i + 1; j < targets.size(); ++j) {
                if (isPrefix(targets.at(i), targets.at(j)))
                    return error(400, QStringLiteral("Invalid data; path %1 is an ancestor of %2 "
                                                     "in the same update.")
                                          .arg(KeyRules::joinPath(targets.at(i)),
                                               KeyRules::joinPath(targets.at(j))));
            }
        }
        // Without members the loop above has asked the policy nothing, so the location itself is
        // checked here.
        if (members.isEmpty() && !m_policy->canWrite(auth, path))
            return error(401, PermissionDenied);
        change.patch = true;
        change.path = path;
        // The answer repeats the body as parsed, nulls included, while a PUT is answered with the
        // normalized value.
        reply = JsonWriter::write(body);
    } else {
        QStringList target = path;
        if (method == "POST") {
            // The new key makes the path longer than the one requested, so the path's limits are
            // checked on the result.
            target.append(m_pushIds.next(QDateTime::currentMSecsSinceEpoch()));
            problem = KeyRules::pathError(target);
            if (!problem.isEmpty())
                return error(400, problem);
        }
        problem = checkWritable(target, body);
        if (!problem.isEmpty())
            return error(400, problem);
        if (!m_policy->canWrite(auth, target))
            return error(401, PermissionDenied);
        const QJsonValue stored = JsonTree::normalized(body);
        writes.append({target, stored});
        change.path = target;
        change.data = stored;
        if (method == "POST")
            reply = JsonWriter::write(QJsonObject{{QStringLiteral("name"), target.last()}});
        else
            reply = JsonWriter::write(stored);
    }

    pending->writes = std::move(writes);
    pending->change = std::move(change);
    pending->reply = std::move(reply);
    // The requested location, which for a POST is the parent of the new child and for a PATCH the
    // node above its targets. flush() takes both ETags from here.
    pending->path = path;
    pending->silent = request.queryValue(QStringLiteral("print")) == QLatin1String("silent");
    pending->wantEtag = request.header("x-firebase-etag") == "true";
    // A POST carries no condition into flush(), whatever its headers say.
    if (method != "POST")
        pending->ifMatch = request.header("if-match");
    return HttpResponse(0, {});
}

void DatabaseService::flush()
{
    // Cleared before any work, and the batch swapped out, so that a write arriving while answers
    // go out lands in a fresh m_pending and queues its own flush().
    m_flushQueued = false;
    std::vector<PendingWrite> batch;
    batch.swap(m_pending);
    if (batch.empty())
        return;
    QString problem;
    const bool began = m_tree->begin(&problem);
    std::vector<HttpResponse> responses(batch.size());
    std::vector<bool> applied(batch.size(), false);
    for (size_t i = 0; i < batch.size(); ++i) {
        PendingWrite &w = batch[i];
        // The answer unless something better replaces it: each continue below that sets no
        // response leaves this one standing.
        responses[i] = error(500, QStringLiteral("Internal server error"));
        if (!began)
            continue;
        if (!w.ifMatch.isEmpty()) {
            QByteArray current;
            // Compared inside the transaction, after the earlier writes of the batch. If two
            // requests carry the same ETag and the first changes the value, the second finds
            // another ETag and gets 412 with the current value.
            if (!m_tree->readJson(w.path, &current, &problem))
                continue;
            if (etagOf(current) != w.ifMatch) {
                responses[i] = HttpResponse(412, current).withHeader("ETag", etagOf(current));
                continue;
            }
        }
        // A failed request is skipped and the batch goes on, since each request's writes are
        // applied as a whole or not at all.
        if (!m_tree->applyInTransaction(w.writes, &problem)) {
            qWarning("database write failed: %s", qPrintable(problem));
            continue;
        }
        applied[i] = true;
        responses[i] = w.silent ? HttpResponse::noContent() : HttpResponse(200, w.reply);
        // Read before the next request of the batch is applied, so the ETag belongs to the state
        // this write left behind.
        if (!w.ifMatch.isEmpty() || w.wantEtag) {
            QByteArray now;
            if (m_tree->readJson(w.path, &now, &problem))
                responses[i].withHeader("ETag", etagOf(now));
        }
    }
    const bool committed = began && m_tree->commit(&problem);
    if (began && !committed)
        qWarning("database commit failed: %s", qPrintable(problem));
    // Answers and events only after the commit, in commit order.
    for (size_t i = 0; i < batch.size(); ++i) {
        // When the commit fails, the successes noted above no longer hold and turn into errors.
        if (applied[i] && !committed)
            responses[i] = error(500, QStringLiteral("Internal server error"));
        // Published whether or not there is a connection left to answer, because the data has
        // changed either way.
        if (applied[i] && committed)
            m_hub->publish(batch[i].change);
        if (batch[i].connection)
            batch[i].connection->respond(responses[i]);
    }
}
