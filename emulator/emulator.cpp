/*
 * Puts the emulator together and routes requests to its services. open() builds the stores bottom
 * up, from the data folder to the access policy, and can be used without serving; listen() needs a
 * successful open(), since it hands the raw pointers made there to the services and callbacks.
 * Requests go to the authentication service if it claims the path, else to the database, with
 * stream requests optionally redirected to a second server. One memory budget is shared by both
 * servers, the stream hub and the database service.
 */
#include "emulator.h"

#include "accesspolicy.h"
#include "accountstore.h"
#include "authservice.h"
#include "databaseservice.h"
#include "filelimit.h"
#include "httpmethod.h"
#include "httprequest.h"
#include "httpresponse.h"
#include "httpserver.h"
#include "httpstatus.h"
#include "memorybudget.h"
#include "ruleset.h"
#include "storage.h"
#include "streamhub.h"
#include "tokenissuer.h"
#include "tokensigner.h"
#include "treestore.h"

#include <algorithm>

Emulator::Emulator(DeploymentConfig config, Options options, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_options(std::move(options))
    , m_budget(std::make_unique<MemoryBudget>(m_options.memoryBudgetBytes))
{
}

// Both servers are null if listen() was not called, and deleting null does nothing, so an emulator
// that was only opened takes the same way out.
Emulator::~Emulator()
{
    delete m_server; // connections first: they may still reference the services
    m_server = nullptr;
    delete m_redirectTarget;
    m_redirectTarget = nullptr;
}

// Stops at the first step that fails, with the reason in error. The order is fixed by use:
// accounts need the storage connection, the token issuer needs accounts and signer, and the policy
// needs the tree.
bool Emulator::open(QString *error, bool createAdministrators)
{
    m_storage = std::make_unique<Storage>();
    if (!m_storage->open(m_options.dataDir, error))
        return false;
    m_signer = std::make_unique<TokenSigner>();
    if (!m_signer->open(m_options.dataDir, error))
        return false;
    m_accounts = std::make_unique<AccountStore>(m_storage->connectionName());
    // The line break keeps the two parts apart: without it "ab" with "c" and "a" with "bc" would
    // give the same scope. It is set before load(), so it is in place when the accounts are read.
    m_accounts->setRefreshTokenScope(m_config.projectId + QLatin1Char('\n') + m_config.apiKey);
    if (!m_accounts->load(error))
        return false;
    m_tokens = std::make_unique<TokenIssuer>(m_config.projectId, m_accounts.get(), m_signer.get(),
                                             m_options.tokenLifetimeSeconds);
    if (createAdministrators) {
        m_createdAdmins = m_accounts->ensureAdministrators(m_config.administratorAccounts, error);
        // The call returns the accounts it created, so a failure shows only in the text of error.
        // The caller must therefore pass in an empty string, or old text would count as a failure.
        if (!error->isEmpty())
            return false;
    }
    m_tree = std::make_unique<TreeStore>(m_storage.get());
    if (!m_tree->prepare(error))
        return false;
    // Rules given in the options win. The shipped ones are loaded only without them, and are given
    // the configured administrators.
    std::shared_ptr<const RuleSet> rules = m_options.rules;
    if (!rules) {
        rules = RuleSet::load(RuleSet::shippedText(), QStringLiteral("the shipped rules"),
                              m_config.administratorAccounts, error);
        if (!rules)
            return false;
    }
    m_policy = std::make_unique<AccessPolicy>(rules, m_tree.get());
    return true;
}

// To be called once, after open(): it creates the services first and the server that routes to
// them last.
bool Emulator::listen(QString *error)
{
    m_auth = new AuthService(m_config, m_accounts.get(), m_tokens.get(), this);
    AccountStore *accounts = m_accounts.get();
    const TokenIssuer *tokens = m_tokens.get();
    const AccessPolicy *policy = m_policy.get();
    m_hub = new StreamHub(
        [accounts, tokens, policy](const AuthContext &context, const QStringList &path,
                                   QList<QStringList> *consulted) {
            // The order decides the verdict. A missing or disabled account means AccessLost even
            // if its token has been revoked as well; TokenRevoked is left for accounts that are
            // still usable.
            if (context.uid.isEmpty()) // a stream opened without signing in
                return policy->canRead(std::nullopt, path, consulted)
                           ? StreamHub::Verdict::Allowed
                           : StreamHub::Verdict::AccessLost;
            const auto account = accounts->byUid(context.uid);
            if (!account || account->disabled)
                return StreamHub::Verdict::AccessLost;
            if (!tokens->stillValid(context))
                return StreamHub::Verdict::TokenRevoked;
            return policy->canRead(context, path, consulted) ? StreamHub::Verdict::Allowed
                                                             : StreamHub::Verdict::AccessLost;
        },
        m_options.keepAliveSeconds, this);
    // Revoking an account makes the hub check that account's streams again at once.
    connect(m_auth, &AuthService::accountRevoked, m_hub, &StreamHub::recheckAccount);
    m_hub->setMemoryBudget(m_budget.get());
    m_database = new DatabaseService(
        m_tree.get(), m_hub, m_policy.get(),
        [tokens](const QString &token) { return tokens->verify(token); }, this);
    m_database->setMemoryBudget(m_budget.get());
    m_auth->setEnumerationProtection(m_options.enumerationProtection);
    m_hub->setArrays(m_options.arrays);
    m_database->setArrays(m_options.arrays);
    // The second server has to be listening before the first one takes requests, because the
    // Location header needs its port.
    if (m_options.redirectStreams && !listenForRedirects(error))
        return false;

    // A stream's GET is sent on before anything else is judged, as the service does.
    const auto redirected = [this](const HttpRequest &request) {
        // Without redirectStreams there is no second server, so this is false and streams are
        // served here.
        return m_redirectTarget && request.method == HttpMethod::Get &&
               request.header("accept").contains("text/event-stream");
    };
    m_server = new HttpServer(
        [this, redirected](HttpConnection *connection, const HttpRequest &request) {
            if (AuthService::handles(request.path)) {
                m_auth->handle(connection, request);
            } else if (redirected(request)) {
                // As the service sends a stream on to the server that holds the database.
                const QByteArray location = "http://" + m_options.host.toUtf8() + ':' +
                                            QByteArray::number(m_redirectTarget->serverPort()) +
                                            request.target;
                connection->respond(HttpResponse(HttpStatus::TemporaryRedirect,
                                                 "{\n  \"error\" : \"Temporary redirect\"\n}\n")
                                        .withHeader("Location", location));
            } else {
                m_database->handle(connection, request);
            }
        },
        this);
    // Tests in the same order as the handler above, and the two must stay in step, or a request
    // would be judged by one service and answered by another. A redirected stream passes without a
    // verdict, and the handler then answers it.
    m_server->setHeadCheck([this, redirected](HttpRequest &head) -> std::optional<HttpResponse> {
        if (AuthService::handles(head.path))
            return AuthService::checkHead(head);
        if (redirected(head))
            return std::nullopt;
        return m_database->checkHead(head);
    });
    m_server->setMemoryBudget(m_budget.get());
    // Descriptors beyond the connections: the database and its journal, the listening socket,
    // the event loop's own, and some to spare for accepting a connection only to refuse it.
    constexpr qint64 ReservedFiles = 64;
    // With 1024 descriptors the limit becomes 960 connections. The clamp keeps it at 16 or more
    // when few are left, and at 100,000 when there are plenty. If no count is known, the server
    // keeps its own limit.
    const qint64 files = FileLimit::raiseToHard();
    if (files > 0)
        m_server->setMaxConnections(int(std::clamp<qint64>(files - ReservedFiles, 16, 100000)));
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
    // Everything that arrives here goes to the database service, without the redirect test, so a
    // stream that was sent on is not sent on again.
    m_redirectTarget = new HttpServer(
        [this](HttpConnection *connection, const HttpRequest &request) {
            m_database->handle(connection, request);
        },
        this);
    // The same limits as the first address: the head judged before the body, one budget.
    m_redirectTarget->setHeadCheck(
        [this](HttpRequest &head) { return m_database->checkHead(head); });
    m_redirectTarget->setMemoryBudget(m_budget.get());
    // Port 0 lets the system choose a free port; serverPort() then tells which.
    if (m_redirectTarget->listen(QHostAddress(m_options.host), 0))
        return true;
    *error = QStringLiteral("cannot listen on %1 for redirected streams: %2")
                 .arg(m_options.host, m_redirectTarget->errorString());
    return false;
}

// Reports the port the server really has, which matters when the configured one is 0. Before
// listen() has made a server the port reads 0.
QString Emulator::address() const
{
    return QStringLiteral("%1:%2").arg(m_options.host).arg(m_server ? m_server->serverPort() : 0);
}
