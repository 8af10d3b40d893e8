#pragma once

#include "authcontext.h"
#include "pushidgenerator.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

class AccessPolicy;
class HttpConnection;
class HttpRequest;
class HttpResponse;
class StreamHub;
class TreeStore;

// The Realtime Database REST interface: /<path>.json with GET (also as an event stream), PUT,
// PATCH (also multi-path), POST and DELETE, ETags and print=silent. All on the server's thread.
class DatabaseService final : public QObject {
    Q_OBJECT
public:
    using TokenVerifier = std::function<std::optional<AuthContext>(const QString &idToken)>;

    DatabaseService(TreeStore *tree, StreamHub *hub, const AccessPolicy *policy,
                    TokenVerifier verifier, QObject *parent = nullptr);

    void handle(HttpConnection *connection, const HttpRequest &request);

    static HttpResponse error(int status, const QString &message);

private:
    HttpResponse write(const QByteArray &method, const HttpRequest &request,
                       const QStringList &path, const std::optional<AuthContext> &auth);
    QByteArray etagOf(const QByteArray &json) const;

    TreeStore *m_tree;
    StreamHub *m_hub;
    const AccessPolicy *m_policy;
    TokenVerifier m_verifier;
    PushIdGenerator m_pushIds;
};
