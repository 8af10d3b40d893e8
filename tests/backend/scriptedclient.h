#pragma once

#include "authclient.h"
#include "awaitresult.h"
#include "databaseclient.h"
#include "scriptedbackend.h"
#include "testconfig.h"

#include <QDateTime>

#include <memory>

// A client of a ScriptedBackend, signed in by start() unless told otherwise, with a wall clock
// the test can move (clockOffset, in milliseconds).
struct ScriptedClient {
    ScriptedBackend server;
    std::unique_ptr<AuthClient> auth;
    DatabaseClient *database = nullptr; // a child of auth
    qint64 clockOffset = 0;

    bool start(bool signIn = true)
    {
        if (!server.listen())
            return false;
        auth = std::make_unique<AuthClient>(TestConfig::forHost(server.hostAndPort()));
        auth->setClock([this] { return QDateTime::currentMSecsSinceEpoch() + clockOffset; });
        database = new DatabaseClient(auth.get(), auth.get());
        return !signIn || this->signIn();
    }

    bool signIn()
    {
        const auto signedIn = awaitResult<AuthResult>(
            std::function<void(QObject *, AuthClient::Done)>([this](QObject *context, auto done) {
                auth->signIn(QStringLiteral("user@example.com"), QStringLiteral("secret"), context,
                             done);
            }));
        return signedIn.result->ok();
    }
};
