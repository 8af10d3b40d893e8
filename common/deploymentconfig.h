#pragma once

#include <QString>
#include <QStringList>

// The deployment configuration shared by the app and the emulator (tollgate.json):
//   { "firebase": { "apiKey", "projectId", "databaseURL" },
//     "emulatorHost": "127.0.0.1:9000",          (optional)
//     "authEmulatorHost": "127.0.0.1:9099",      (optional, the app only)
//     "databaseEmulatorHost": "127.0.0.1:9000",  (optional, the app only)
//     "administratorAccounts": ["admin@example.com"] }
class DeploymentConfig final {
public:
    QString apiKey;
    QString projectId;
    QString databaseUrl;
    QString emulatorHost; // empty when the real services are used
    // Firebase's own emulators serve each service on an address of its own; these name them
    // and, when set, take precedence over emulatorHost for their service.
    QString authEmulatorHost;
    QString databaseEmulatorHost;
    QStringList administratorAccounts;

    // Reads and checks the file. On failure returns false and sets error to a message that
    // names the file and the problem.
    static bool load(const QString &fileName, DeploymentConfig *config, QString *error);
    static bool parse(const QByteArray &json, const QString &fileName, DeploymentConfig *config,
                      QString *error);

    // Whether text is an emulator address as Firebase's tools write it: "host:port", no scheme.
    static bool isHostAndPort(const QString &text);

    // Administrators are matched by their lower-case e-mail (as the rules language and
    // JavaScript lower-case it), exactly.
    bool isAdministrator(const QString &email) const;
};
