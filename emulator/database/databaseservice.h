#pragma once

#include "authcontext.h"
#include "httpresponse.h"
#include "memorybudget.h"
#include "pushidgenerator.h"
#include "streamhub.h"
#include "treestore.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class AccessPolicy;
class HttpConnection;
class HttpRequest;

// The Realtime Database REST interface: /<path>.json with GET (also as an event stream), PUT,
// PATCH (also multi-path), POST and DELETE, ETags and print=silent. All on the server's thread.
class DatabaseService final : public QObject {
    Q_OBJECT
public:
    using TokenVerifier = std::function<std::optional<AuthContext>(const QString &idToken)>;

    DatabaseService(TreeStore *tree, StreamHub *hub, const AccessPolicy *policy,
                    TokenVerifier verifier, QObject *parent = nullptr);

    void setMemoryBudget(MemoryBudget *budget) { m_budget = budget; }

    // Judges a request from its head alone, before its body is read: a response refuses it.
    // The body of a signed-in account's request is charged to that account.
    std::optional<HttpResponse> checkHead(HttpRequest &head) const;
    void handle(HttpConnection *connection, const HttpRequest &request);

    static HttpResponse error(int status, const QString &message);

    // Index-keyed objects in replies as arrays, the way the production service sends them.
    void setArrays(bool on) { m_arrays = on; }

private:
    // What the head of a request says.
    struct Head {
        QByteArray method; // after X-HTTP-Method-Override
        QStringList path;
        std::optional<AuthContext> auth;
        QList<QStringList> consulted; // what a granted read rested on
        bool writeGranted = false;    // the permission, whatever the body holds
    };
    std::optional<HttpResponse> inspect(const HttpRequest &request, Head *head) const;
    void read(HttpConnection *connection, const HttpRequest &request, const Head &head);

    // A checked write waiting for the next group commit.
    struct PendingWrite {
        QPointer<HttpConnection> connection;
        QList<TreeStore::Write> writes;
        StreamHub::Change change;
        QByteArray reply;
        QStringList path;
        QByteArray ifMatch;
        std::optional<AuthContext> auth;
        bool silent = false;
        bool wantEtag = false;
        bool granted = false;       // by the head alone: only the values remain to be judged
        MemoryBudget::Lease parsed; // the parsed values, their leaves and the reply, until done
    };

    // Checks a write and fills pending; returns a response with status 0 when it may go ahead.
    HttpResponse prepareWrite(const HttpRequest &request, const Head &head, PendingWrite *pending);
    void flush();
    void reclaimSpace(); // after large deletes, a step per turn of the event loop
    QByteArray etagOf(const QByteArray &json) const;

    TreeStore *m_tree;
    StreamHub *m_hub;
    const AccessPolicy *m_policy;
    TokenVerifier m_verifier;
    PushIdGenerator m_pushIds;
    MemoryBudget *m_budget = nullptr;
    std::vector<PendingWrite> m_pending;
    bool m_flushQueued = false;
    bool m_reclaimQueued = false;
    bool m_arrays = false;
};
