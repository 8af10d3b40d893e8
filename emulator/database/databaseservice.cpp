#include "databaseservice.h"

#include "accesspolicy.h"
#include "arrayrendering.h"
#include "bodyparser.h"
#include "httpconnection.h"
#include "httpmethod.h"
#include "httprequest.h"
#include "httpresponse.h"
#include "httpstatus.h"
#include "jsonwriter.h"
#include "keyrules.h"
#include "memorybudget.h"
#include "streamhub.h"
#include "treestore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>

namespace {

const QString PermissionDenied = QStringLiteral("Permission denied");

// What a write's parse is counted at in the memory budget, before it is made: the values (up to
// twice the text, as UTF-16), the leaves made of them and the reply; and the values' objects,
// about a hundred bytes for the shortest value text of three, at most 16,000 of them.
constexpr qint64 ParsedBytesPerBodyByte = 3;
constexpr qint64 ObjectBytesPerBodyByte = 32;
constexpr qint64 MaxObjectBytes = 2 * 1024 * 1024;

qint64 parsedBytes(qint64 bodyBytes)
{
    return ParsedBytesPerBodyByte * bodyBytes +
           std::min(ObjectBytesPerBodyByte * bodyBytes, MaxObjectBytes);
}

bool decodePath(const QByteArray &rawPath, QStringList *segments, QString *error)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(rawPath);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (utf8.hasError()) {
        *error = QStringLiteral("Invalid path: not valid UTF-8");
        return false;
    }
    return KeyRules::splitPath(text, segments, error);
}

// A body that is one string literal, parsed already, that the JSON writer would write back
// byte for byte.
bool isPlainStringLiteral(QByteArrayView body)
{
    return body.size() >= 2 && body.front() == '"' && body.back() == '"' &&
           !JsonWriter::needsEscape(body.sliced(1, body.size() - 2));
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
    JsonWriter::appendString(body, message);
    body.append("\n}\n");
    return HttpResponse(status, body);
}

QByteArray DatabaseService::etagOf(const QByteArray &json) const
{
    return QCryptographicHash::hash(json, QCryptographicHash::Sha1).toBase64();
}

std::optional<HttpResponse> DatabaseService::inspect(const HttpRequest &request, Head *head) const
{
    head->method = request.method;
    if (head->method == HttpMethod::Post && request.hasHeader("x-http-method-override"))
        head->method = request.header("x-http-method-override").toUpper();

    if (!request.path.endsWith(".json"))
        return error(HttpStatus::NotFound,
                     QStringLiteral("Not found: database paths end in .json"));
    QString problem;
    if (!decodePath(request.path.chopped(5), &head->path, &problem))
        return error(HttpStatus::BadRequest, problem);
    for (const char *query :
         {"orderBy", "limitToFirst", "limitToLast", "startAt", "endAt", "equalTo", "shallow"}) {
        if (request.hasQuery(QLatin1String(query)))
            return error(HttpStatus::BadRequest,
                         QStringLiteral("Query parameter %1 is not supported by this emulator")
                             .arg(QLatin1String(query)));
    }
    const QByteArray &m = head->method;
    if (m != HttpMethod::Get && m != HttpMethod::Put && m != HttpMethod::Patch &&
        m != HttpMethod::Post && m != HttpMethod::Delete)
        return error(HttpStatus::MethodNotAllowed, QStringLiteral("Method not allowed"));

    const QString token = request.queryValue(QStringLiteral("auth"));
    head->auth.reset();
    if (!token.isEmpty())
        head->auth = m_verifier(token);
    if (m == HttpMethod::Get) {
        if (!m_policy->canRead(head->auth, head->path, &head->consulted))
            return error(HttpStatus::Unauthorized, PermissionDenied);
    } else {
        const AccessPolicy::HeadDecision decision =
            m_policy->writeHeadCheck(head->auth, head->path);
        if (decision == AccessPolicy::HeadDecision::Deny)
            return error(HttpStatus::Unauthorized, PermissionDenied);
        head->writeGranted = decision == AccessPolicy::HeadDecision::Allow;
    }
    return std::nullopt;
}

std::optional<HttpResponse> DatabaseService::checkHead(HttpRequest &head) const
{
    Head inspected;
    std::optional<HttpResponse> refusal = inspect(head, &inspected);
    if (inspected.auth)
        head.account = "account " + inspected.auth->uid.toUtf8();
    return refusal;
}

void DatabaseService::handle(HttpConnection *connection, const HttpRequest &request)
{
    Head head;
    if (std::optional<HttpResponse> refusal = inspect(request, &head)) {
        connection->respond(*refusal);
        return;
    }
    if (head.method == HttpMethod::Get) {
        read(connection, request, head);
        return;
    }
    PendingWrite pending;
    const HttpResponse refused = prepareWrite(request, head, &pending);
    if (refused.status != 0) {
        connection->respond(refused);
        return;
    }
    pending.connection = connection;
    m_pending.push_back(std::move(pending));
    if (!m_flushQueued) {
        // Requests that arrive in the same turn of the event loop share one commit.
        m_flushQueued = true;
        QMetaObject::invokeMethod(this, &DatabaseService::flush, Qt::QueuedConnection);
    }
}

void DatabaseService::read(HttpConnection *connection, const HttpRequest &request, const Head &head)
{
    const bool stream = request.header("accept").contains("text/event-stream");
    QByteArray json;
    QString problem;
    if (!(stream && m_hub->hasSnapshot(head.path)) &&
        !m_tree->readJson(head.path, &json, &problem)) {
        qWarning("database read failed: %s", qPrintable(problem));
        connection->respond(
            error(HttpStatus::InternalServerError, QStringLiteral("Internal server error")));
        return;
    }
    // The value is held until the client has taken it: it must fit in what is left.
    MemoryBudget::Lease room(m_budget);
    if (!room.trySet(json.size())) {
        connection->respond(error(HttpStatus::ServiceUnavailable,
                                  QStringLiteral("The server is busy; try again later")));
        return;
    }
    if (stream) {
        m_hub->subscribe(connection, head.path, head.auth.value_or(AuthContext()), json,
                         head.consulted);
        return;
    }
    if (m_arrays)
        json = ArrayRendering::json(json);
    // Hashing a large value costs; only do it for a caller that asks about ETags.
    const QByteArray ifNoneMatch = request.header("if-none-match");
    const bool wantEtag = request.header("x-firebase-etag") == "true";
    const QByteArray etag = (wantEtag || !ifNoneMatch.isEmpty()) ? etagOf(json) : QByteArray();
    if (!ifNoneMatch.isEmpty() && ifNoneMatch == etag) {
        connection->respond(HttpResponse(HttpStatus::NotModified, {}).withHeader("ETag", etag));
        return;
    }
    const bool silent = request.queryValue(QStringLiteral("print")) == QLatin1String("silent");
    HttpResponse response = silent ? HttpResponse::noContent() : HttpResponse(HttpStatus::Ok, json);
    if (wantEtag)
        response.withHeader("ETag", etag);
    connection->respond(response);
}

HttpResponse DatabaseService::prepareWrite(const HttpRequest &request, const Head &head,
                                           PendingWrite *pending)
{
    const QByteArray &method = head.method;
    const QStringList &path = head.path;
    const std::optional<AuthContext> &auth = head.auth;
    // What parsing makes of the body (the values, their leaves for the store, the reply) is
    // held until the write is done, and is counted before it is made: a few times the body.
    MemoryBudget::Lease parsed(m_budget);
    if (!parsed.trySet(parsedBytes(request.body.size())))
        return error(HttpStatus::ServiceUnavailable,
                     QStringLiteral("The server is busy; try again later"));
    QString problem;
    BodyParser parser;
    const auto refusal = [&parser] {
        return error(parser.tooLarge() ? HttpStatus::ContentTooLarge : HttpStatus::BadRequest,
                     parser.error());
    };

    QList<TreeStore::Write> writes;
    StreamHub::Change change;
    QByteArray reply;
    if (method == HttpMethod::Patch) {
        QList<BodyParser::Member> members;
        if (!parser.parseUpdate(request.body, path, &members))
            return refusal();
        QList<QStringList> targets;
        targets.reserve(members.size());
        QJsonObject replyObject;
        for (const BodyParser::Member &member : std::as_const(members)) {
            const QStringList full = path + member.path;
            targets.append(full);
            writes.append({full, member.value});
            change.children.insert(member.path.join(QLatin1Char('/')), member.value);
            replyObject.insert(member.key, member.value);
        }
        // After sorting, a path that lies below another follows it at once (or below the
        // paths that follow it), so neighbours are all there is to compare.
        std::sort(targets.begin(), targets.end());
        for (qsizetype i = 1; i < targets.size(); ++i) {
            if (KeyRules::isPrefix(targets.at(i - 1), targets.at(i)))
                return error(HttpStatus::BadRequest,
                             QStringLiteral("Invalid data; path %1 is an ancestor of %2 "
                                            "in the same update.")
                                 .arg(KeyRules::joinPath(targets.at(i - 1)),
                                      KeyRules::joinPath(targets.at(i))));
        }
        change.patch = true;
        change.path = path;
        reply = JsonWriter::write(replyObject);
    } else {
        QStringList target = path;
        if (method == HttpMethod::Post) {
            target.append(m_pushIds.next(QDateTime::currentMSecsSinceEpoch()));
            problem = KeyRules::pathError(target);
            if (!problem.isEmpty())
                return error(HttpStatus::BadRequest, problem);
        }
        QJsonValue stored;
        if (method != HttpMethod::Delete && !parser.parseValue(request.body, target, &stored))
            return refusal();
        // A scalar's text is written once, for the store and the answer alike: a string of
        // megabytes costs milliseconds each time.
        const bool scalar = stored.isBool() || stored.isDouble() || stored.isString();
        QByteArray text;
        std::shared_ptr<const TreeStore::Leaves> leaves;
        if (stored.isString() && isPlainStringLiteral(request.body))
            text = request.body; // what the writer would make of it, byte for byte
        else if (scalar)
            text = JsonWriter::write(stored);
        else if (stored.isObject())
            leaves = TreeStore::leavesOf(target, stored); // for the store and the answer
        writes.append({target, stored, text, leaves});
        change.path = target;
        change.data = stored;
        if (method == HttpMethod::Post)
            reply = JsonWriter::write(QJsonObject{{QStringLiteral("name"), target.last()}});
        else if (leaves)
            reply = TreeStore::json(*leaves);
        else
            reply = scalar ? text : JsonWriter::write(stored);
    }

    pending->parsed = std::move(parsed);
    pending->writes = std::move(writes);
    pending->change = std::move(change);
    pending->reply = std::move(reply);
    pending->path = path;
    pending->auth = auth;
    pending->granted = head.writeGranted;
    pending->silent = request.queryValue(QStringLiteral("print")) == QLatin1String("silent");
    pending->wantEtag = request.header("x-firebase-etag") == "true";
    if (method != HttpMethod::Post)
        pending->ifMatch = request.header("if-match");
    return HttpResponse(0, {});
}
void DatabaseService::flush()
{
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
        responses[i] =
            error(HttpStatus::InternalServerError, QStringLiteral("Internal server error"));
        if (!began)
            continue;
        // Judged here, within the transaction and after the writes before it, so the rules
        // see the data this write will really change. A failed .validate answers as a refused
        // permission does, as the service's REST interface does.
        if (m_policy->checkWrite(w.auth, w.path, w.writes, w.granted) !=
            AccessPolicy::WriteVerdict::Allowed) {
            responses[i] = error(HttpStatus::Unauthorized, PermissionDenied);
            continue;
        }
        // What is at the path now, and its ETag, go only to a caller who may read it there: a
        // write permission is no read permission (a customer may PATCH the root). For any other
        // caller a condition never holds, so that it cannot probe the value with guessed ETags,
        // and its answers carry neither the value nor an ETag.
        const bool mayRead =
            (!w.ifMatch.isEmpty() || w.wantEtag) && m_policy->canRead(w.auth, w.path);
        if (!w.ifMatch.isEmpty()) {
            if (!mayRead) {
                responses[i] = error(HttpStatus::PreconditionFailed,
                                     QStringLiteral("The condition was not met"));
                continue;
            }
            QByteArray current;
            if (!m_tree->readJson(w.path, &current, &problem))
                continue;
            if (etagOf(current) != w.ifMatch) {
                responses[i] = HttpResponse(HttpStatus::PreconditionFailed, current)
                                   .withHeader("ETag", etagOf(current));
                continue;
            }
        }
        if (!m_tree->applyInTransaction(w.writes, &problem)) {
            qWarning("database write failed: %s", qPrintable(problem));
            continue;
        }
        applied[i] = true;
        responses[i] = w.silent ? HttpResponse::noContent() : HttpResponse(HttpStatus::Ok, w.reply);
        if (mayRead) {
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
        if (applied[i] && !committed)
            responses[i] =
                error(HttpStatus::InternalServerError, QStringLiteral("Internal server error"));
        if (applied[i] && committed)
            m_hub->publish(batch[i].change);
        if (batch[i].connection)
            batch[i].connection->respond(responses[i]);
    }
    // Free pages go back to the file system after the answers, a step per turn.
    if (committed && !m_reclaimQueued) {
        m_reclaimQueued = true;
        QTimer::singleShot(0, this, &DatabaseService::reclaimSpace);
    }
}

void DatabaseService::reclaimSpace()
{
    m_reclaimQueued = m_tree->reclaimSpace();
    if (m_reclaimQueued)
        QTimer::singleShot(0, this, &DatabaseService::reclaimSpace);
}
