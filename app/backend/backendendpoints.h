#pragma once

#include "deploymentconfig.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <utility>

// Every address the app calls, built from the deployment configuration. A service with an
// emulator address is reached there over plain http, the way Firebase's own emulators are
// addressed; otherwise at Firebase's hosts over https and the configured database address.
// Each service's own address (authEmulatorHost, databaseEmulatorHost) wins over emulatorHost,
// which names one address for both. Nothing else in the app puts a URL together.
//
// Thread: any; it is an immutable value.
class BackendEndpoints final {
public:
    using Parameters = QList<std::pair<QString, QString>>; // name, value (not encoded)

    explicit BackendEndpoints(const DeploymentConfig &config);

    bool usesAuthEmulator() const { return !m_authHost.isEmpty(); }
    bool usesDatabaseEmulator() const { return !m_databaseHost.isEmpty(); }

    QUrl signUpUrl() const;
    QUrl signInUrl() const;
    QUrl tokenRefreshUrl() const;

    // The REST address of the value at path ("<path>.json"). A non-empty idToken is sent as
    // auth=; parameters are added after it. Keys are percent-encoded here, so any valid key
    // reaches the right location.
    QUrl databaseUrl(const QStringList &path, const QString &idToken = {},
                     const Parameters &parameters = {}) const;

    // The emulator's ns= value: the first DNS label of the configured database address.
    QString databaseNamespace() const { return m_namespace; }

    // The URL as it may appear in a log line: no query at all, since the query carries the
    // API key and the ID token.
    static QString forLog(const QUrl &url);

private:
    QUrl authUrl(const QString &host, const QString &path) const;

    QString m_apiKey;
    QString m_authHost;     // host:port of an emulator, empty for Firebase
    QString m_databaseHost; // likewise
    QUrl m_database;        // scheme, host and base path of the database
    QString m_namespace;
};
