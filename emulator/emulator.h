#pragma once

#include "deploymentconfig.h"

#include <QObject>
#include <QPair>
#include <memory>

class RuleSet;

class AccessPolicy;
class AccountStore;
class AuthService;
class DatabaseService;
class HttpServer;
class MemoryBudget;
class Storage;
class StreamHub;
class TokenIssuer;
class TokenSigner;
class TreeStore;

// The whole emulator: storage, the two services and the HTTP server that routes to them.
class Emulator final : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString dataDir;
        QString host = QStringLiteral("127.0.0.1");
        int port = 9000;
        int tokenLifetimeSeconds = 3600;
        int keepAliveSeconds = 30;
        qint64 memoryBudgetBytes = 512LL * 1024 * 1024;
        // The database's security rules; none: the rules shipped with the emulator.
        std::shared_ptr<const RuleSet> rules;
        // Behaviours of the production services, for tests (see the README).
        bool enumerationProtection = false;
        bool redirectStreams = false; // a stream's GET is sent to a second address
        bool arrays = false;
    };

    Emulator(DeploymentConfig config, Options options, QObject *parent = nullptr);
    ~Emulator() override;

    // Opens the data folder without serving. With createAdministrators, every configured
    // administrator e-mail without an account gets one with a random password.
    bool open(QString *error, bool createAdministrators = true);
    // Administrator accounts created by open(), with their one-time passwords.
    QList<QPair<QString, QString>> createdAdministrators() const { return m_createdAdmins; }

    bool listen(QString *error);
    QString address() const; // "127.0.0.1:PORT"

    TreeStore *treeStore() const { return m_tree.get(); }
    AccountStore *accountStore() const { return m_accounts.get(); }

private:
    bool listenForRedirects(QString *error);

    DeploymentConfig m_config;
    Options m_options;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<AccountStore> m_accounts;
    std::unique_ptr<TokenSigner> m_signer;
    std::unique_ptr<TokenIssuer> m_tokens;
    std::unique_ptr<TreeStore> m_tree;
    std::unique_ptr<AccessPolicy> m_policy;
    std::unique_ptr<MemoryBudget> m_budget;
    QList<QPair<QString, QString>> m_createdAdmins;
    AuthService *m_auth = nullptr;
    StreamHub *m_hub = nullptr;
    DatabaseService *m_database = nullptr;
    HttpServer *m_server = nullptr;
    HttpServer *m_redirectTarget = nullptr;
};
