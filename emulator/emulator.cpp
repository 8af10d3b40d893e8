#include "emulator.h"

#include "accesspolicy.h"
#include "accountstore.h"
#include "authservice.h"
#include "databaseservice.h"
#include "httprequest.h"
#include "httpresponse.h"
#include "httpserver.h"
#include "storage.h"
#include "streamhub.h"
#include "tokensigner.h"
#include "treestore.h"

Emulator::Emulator(DeploymentConfig config, Options options, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_options(std::move(options))
    , m_policy(std::make_unique<AccessPolicy>(m_config))
{
}

Emulator::~Emulator()
{
    delete m_server; // connections first: they may still reference the services
    m_server = nullptr;
    delete m_redirectTarget;
    m_redirectTarget = nullptr;
}

bool Emulator::open(QString *error, bool createAdministrators)
{
    m_storage = std::make_unique<Storage>();
    if (!m_storage->open(m_options.dataDir, error))
        return false;
    m_signer = std::make_unique<TokenSigner>();
    if (!m_signer->open(m_options.dataDir, error))
        return false;
    m_accounts = std::make_unique<AccountStore>(m_storage.get());
    if (!m_accounts->load(error))
        return false;
    if (createAdministrators) {
        m_createdAdmins = m_accounts->ensureAdministrators(m_config.administratorAccounts, error);
        if (!error->isEmpty())
            return false;
    }
    m_tree = std::make_unique<TreeStore>(m_storage.get());
    return m_tree->prepare(error);
}

bool Emulator::listen(QString *error)
{
    m_auth = new AuthService(m_config, m_accounts.get(), m_signer.get(),
                             m_options.tokenLifetimeSeconds, this);
    AccountStore *accounts = m_accounts.get();
    AuthService *auth = m_auth;
    const AccessPolicy *policy = m_policy.get();
    m_hub = new StreamHub(
        [accounts, auth, policy](const AuthContext &context, const QStringList &path) {
            const auto account = accounts->byUid(context.uid);
            if (!account || account->disabled)
                return StreamHub::Verdict::AccessLost;
            if (!auth->stillValid(context))
                return StreamHub::Verdict::TokenRevoked;
            return policy->canRead(context, path) ? StreamHub::Verdict::Allowed
                                                  : StreamHub::Verdict::AccessLost;
        },
        m_options.keepAliveSeconds, this);
    connect(m_auth, &AuthService::accountRevoked, m_hub, &StreamHub::recheckAccount);
    m_database = new DatabaseService(
        m_tree.get(), m_hub, m_policy.get(),
        [auth](const QString &token) { return auth->verifyIdToken(token); }, this);
    m_auth->setEnumerationProtection(m_options.enumerationProtection);
    m_hub->setArrays(m_options.arrays);
    m_database->setArrays(m_options.arrays);
    if (m_options.redirectStreams && !listenForRedirects(error))
        return false;

    m_server = new HttpServer(
        [this](HttpConnection *connection, const HttpRequest &request) {
            if (AuthService::handles(request.path)) {
                m_auth->handle(connection, request);
            } else if (m_redirectTarget && request.method == "GET" &&
                       request.header("accept").contains("text/event-stream")) {
                // As the service sends a stream on to the server that holds the database.
                const QByteArray location = "http://" + m_options.host.toUtf8() + ':' +
                                            QByteArray::number(m_redirectTarget->serverPort()) +
                                            request.target;
                connection->respond(
                    HttpResponse(307, "{\n  \"error\" : \"Temporary redirect\"\n}\n")
                        .withHeader("Location", location));
            } else {
                m_database->handle(connection, request);
            }
        },
        this);
    if (!m_server->listen(QHostAddress(m_options.host), quint16(m_options.port))) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(m_options.host)
                     .arg(m_options.port)
                     .arg(m_server->errorString());
        return false;
    }
    return true;
}

bool Emulator::listenForRedirects(QString *error)
{
    m_redirectTarget = new HttpServer(
        [this](HttpConnection *connection, const HttpRequest &request) {
            m_database->handle(connection, request);
        },
        this);
    if (m_redirectTarget->listen(QHostAddress(m_options.host), 0))
        return true;
    *error = QStringLiteral("cannot listen on %1 for redirected streams: %2")
                 .arg(m_options.host, m_redirectTarget->errorString());
    return false;
}

QString Emulator::address() const
{
    return QStringLiteral("%1:%2").arg(m_options.host).arg(m_server ? m_server->serverPort() : 0);
}
