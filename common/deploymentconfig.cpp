#include "deploymentconfig.h"

#include "textcase.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

bool DeploymentConfig::load(const QString &fileName, DeploymentConfig *config, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot be read (%2)").arg(fileName, file.errorString());
        return false;
    }
    if (file.size() > 1024 * 1024) {
        *error = QStringLiteral("%1: the file is larger than 1 MiB").arg(fileName);
        return false;
    }
    return parse(file.readAll(), fileName, config, error);
}

bool DeploymentConfig::parse(const QByteArray &json, const QString &fileName,
                             DeploymentConfig *config, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("%1: not valid JSON at offset %2 (%3)")
                     .arg(fileName)
                     .arg(parseError.offset)
                     .arg(parseError.errorString());
        return false;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("%1: the top level must be a JSON object").arg(fileName);
        return false;
    }
    const QJsonObject root = doc.object();
    const QJsonValue firebase = root.value(QStringLiteral("firebase"));
    if (!firebase.isObject()) {
        *error =
            QStringLiteral("%1: the key \"firebase\" is missing or not an object").arg(fileName);
        return false;
    }
    DeploymentConfig result;
    const QJsonObject fb = firebase.toObject();
    const struct {
        const char *key;
        QString *target;
    } required[] = {{"apiKey", &result.apiKey},
                    {"projectId", &result.projectId},
                    {"databaseURL", &result.databaseUrl}};
    for (const auto &field : required) {
        const QJsonValue v = fb.value(QLatin1String(field.key));
        if (!v.isString() || v.toString().trimmed().isEmpty()) {
            *error = QStringLiteral("%1: the key \"firebase.%2\" is missing or empty")
                         .arg(fileName, QLatin1String(field.key));
            return false;
        }
        *field.target = v.toString().trimmed();
    }
    const QJsonValue host = root.value(QStringLiteral("emulatorHost"));
    if (!host.isUndefined() && !host.isNull()) {
        const QString text = host.toString().trimmed();
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        bool portOk = false;
        const int port = colon > 0 ? text.mid(colon + 1).toInt(&portOk) : 0;
        if (!host.isString() || colon <= 0 || !portOk || port < 0 || port > 65535 ||
            text.contains(QLatin1Char('/'))) {
            *error = QStringLiteral("%1: \"emulatorHost\" must be \"host:port\", for example "
                                    "\"127.0.0.1:9000\"")
                         .arg(fileName);
            return false;
        }
        result.emulatorHost = text;
    }
    const QJsonValue admins = root.value(QStringLiteral("administratorAccounts"));
    if (!admins.isArray()) {
        *error = QStringLiteral("%1: the key \"administratorAccounts\" is missing or not a list")
                     .arg(fileName);
        return false;
    }
    for (const QJsonValue &v : admins.toArray()) {
        if (!v.isString() || !v.toString().contains(QLatin1Char('@'))) {
            *error = QStringLiteral("%1: \"administratorAccounts\" must list e-mail addresses")
                         .arg(fileName);
            return false;
        }
        result.administratorAccounts.append(v.toString().trimmed());
    }
    *config = result;
    return true;
}

bool DeploymentConfig::isAdministrator(const QString &email) const
{
    // Exactly the lower-case forms: case folding would let "boſs@example.com" (long s)
    // pass for "boss@example.com", which the rules' toLowerCase() does not.
    if (email.isEmpty())
        return false;
    const QString lower = TextCase::toLowerCase(email);
    for (const QString &admin : administratorAccounts) {
        if (TextCase::toLowerCase(admin) == lower)
            return true;
    }
    return false;
}
