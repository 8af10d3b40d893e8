#pragma once

#include "deploymentconfig.h"
#include "emulatorprocess.h"

#include <QObject>
#include <QTest>

#include <functional>
#include <optional>

// What one asynchronous call handed to its callback, and how often it did.
template <typename Result> struct Awaited {
    std::optional<Result> result;
    int calls = 0;
};

// Starts a call with a context object and a callback, runs the event loop until the callback
// has run and a little longer (so a second completion would be counted), then destroys the
// context so that nothing can arrive afterwards.
template <typename Result>
Awaited<Result>
awaitResult(const std::function<void(QObject *, std::function<void(const Result &)>)> &start,
            int timeoutMs = 20000)
{
    Awaited<Result> awaited;
    QObject context;
    start(&context, [&awaited](const Result &result) {
        ++awaited.calls;
        awaited.result = result;
    });
    if (!QTest::qWaitFor([&] { return awaited.calls > 0; }, timeoutMs))
        return awaited; // the caller finds no result
    QTest::qWait(30);
    return awaited;
}

// The app's configuration for an emulator started by the tests.
inline DeploymentConfig emulatorConfig(const EmulatorProcess &emulator)
{
    DeploymentConfig config;
    config.apiKey = QString::fromLatin1(EmulatorProcess::ApiKey);
    config.projectId = QString::fromLatin1(EmulatorProcess::ProjectId);
    config.databaseUrl = QStringLiteral("https://%1-default-rtdb.firebaseio.com")
                             .arg(QLatin1String(EmulatorProcess::ProjectId));
    config.emulatorHost = QStringLiteral("127.0.0.1:%1").arg(emulator.port());
    config.administratorAccounts = {QString::fromLatin1(EmulatorProcess::AdminEmail)};
    return config;
}
