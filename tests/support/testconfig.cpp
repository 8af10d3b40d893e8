/*
 * Builds the deployment configuration for a test backend from its address and the emulator's
 * constants. The address is the one part that varies: of() derives it from the emulator's port,
 * while json() and write() take it as text. These three go through forHost(), so the struct and
 * the file on disk hold the same values.
 */
#include "testconfig.h"

#include "emulatorprocess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

DeploymentConfig TestConfig::forHost(const QString &hostAndPort)
{
    DeploymentConfig config;
    config.apiKey = QString::fromLatin1(EmulatorProcess::ApiKey);
    config.projectId = QString::fromLatin1(EmulatorProcess::ProjectId);
    config.databaseUrl = QStringLiteral("https://%1-default-rtdb.firebaseio.com")
                             .arg(QLatin1String(EmulatorProcess::ProjectId));
    config.emulatorHost = hostAndPort;
    config.administratorAccounts = {QString::fromLatin1(EmulatorProcess::AdminEmail)};
    return config;
}

DeploymentConfig TestConfig::of(const EmulatorProcess &emulator)
{
    return forHost(hostOf(emulator));
}

QString TestConfig::hostOf(const EmulatorProcess &emulator)
{
    return QStringLiteral("127.0.0.1:%1").arg(emulator.port());
}

QByteArray TestConfig::json(const QString &hostAndPort)
{
    const DeploymentConfig config = forHost(hostAndPort);
    const QJsonObject firebase{{QStringLiteral("apiKey"), config.apiKey},
                               {QStringLiteral("projectId"), config.projectId},
                               {QStringLiteral("databaseURL"), config.databaseUrl}};
    return QJsonDocument(QJsonObject{{QStringLiteral("firebase"), firebase},
                                     {QStringLiteral("emulatorHost"), config.emulatorHost},
                                     {QStringLiteral("administratorAccounts"),
                                      QJsonArray::fromStringList(config.administratorAccounts)}})
        .toJson();
}

bool TestConfig::write(const QString &folder, const QString &hostAndPort)
{
    const QByteArray text = json(hostAndPort);
    QFile file(QDir(folder).filePath(QStringLiteral("tollgate.json")));
    // A short write counts as failure, since the number of bytes taken must equal the length of
    // the text. The folder has to exist already, as open() creates the file but no directories; an
    // older tollgate.json there is replaced.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}
