/*
 * Reads a JSON settings file into a DeploymentConfig and answers questions about the result.
 * load() checks that the file opens and is not too large, then hands its bytes to parse(), which
 * takes the required Firebase keys, the optional emulator addresses and the administrator list in
 * that order. The first problem found ends the work with a message in error. isHostAndPort() vets
 * the emulator addresses, and isAdministrator() later searches the accounts that parse()
 * collected.
 */
#include "deploymentconfig.h"

#include "textcase.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

bool DeploymentConfig::load(const QString &fileName, DeploymentConfig *config, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QCoreApplication::translate("DeploymentConfig", "%1: cannot be read (%2)")
                     .arg(fileName, file.errorString());
        return false;
    }
    // The size is tested before readAll(), so an oversized file is refused without being loaded
    // into memory. A file of exactly 1048576 bytes still passes.
    if (file.size() > 1024 * 1024) {
        *error =
            QCoreApplication::translate("DeploymentConfig", "%1: the file is larger than 1 MiB")
                .arg(fileName);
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
        *error =
            QCoreApplication::translate("DeploymentConfig", "%1: not valid JSON at offset %2 (%3)")
                .arg(fileName)
                .arg(parseError.offset)
                .arg(parseError.errorString());
        return false;
    }
    if (!doc.isObject()) {
        *error = QCoreApplication::translate("DeploymentConfig",
                                             "%1: the top level must be a JSON object")
                     .arg(fileName);
        return false;
    }
    const QJsonObject root = doc.object();
    const QJsonValue firebase = root.value(QStringLiteral("firebase"));
    if (!firebase.isObject()) {
        *error = QCoreApplication::translate("DeploymentConfig",
                                             "%1: the key \"firebase\" is missing or not an object")
                     .arg(fileName);
        return false;
    }
    // Values gather in a local object that is copied to config only after the last check. A
    // failure at any step therefore leaves the caller's config as it was, never half filled.
    DeploymentConfig result;
    const QJsonObject fb = firebase.toObject();
    // The table pairs each key with the field it fills, so a new required string needs one more
    // row and no new code.
    const struct {
        const char *key;
        QString *target;
    } required[] = {{"apiKey", &result.apiKey},
                    {"projectId", &result.projectId},
                    {"databaseURL", &result.databaseUrl}};
    for (const auto &field : required) {
        const QJsonValue v = fb.value(QLatin1String(field.key));
        // A value of blanks alone counts as empty, because the test runs on the trimmed text that
        // is also what gets stored.
        if (!v.isString() || v.toString().trimmed().isEmpty()) {
            *error = QCoreApplication::translate("DeploymentConfig",
                                                 "%1: the key \"firebase.%2\" is missing or empty")
                         .arg(fileName, QLatin1String(field.key));
            return false;
        }
        *field.target = v.toString().trimmed();
    }
    const struct {
        const char *key;
        QString *target;
    } hosts[] = {{"emulatorHost", &result.emulatorHost},
                 {"authEmulatorHost", &result.authEmulatorHost},
                 {"databaseEmulatorHost", &result.databaseEmulatorHost}};
    for (const auto &field : hosts) {
        const QJsonValue host = root.value(QLatin1String(field.key));
        // A key that is absent or set to null leaves the field empty, which means no emulator. An
        // empty string is different: it goes on to isHostAndPort() and is refused.
        if (host.isUndefined() || host.isNull())
            continue;
        const QString text = host.toString().trimmed();
        // toString() gives an empty text for a value that is not a string, so a bare 9000 ends in
        // the same message as a malformed address.
        if (!host.isString() || !isHostAndPort(text)) {
            *error = QCoreApplication::translate("DeploymentConfig",
                                                 "%1: \"%2\" must be \"host:port\", for example "
                                                 "\"127.0.0.1:9000\"")
                         .arg(fileName, QLatin1String(field.key));
            return false;
        }
        *field.target = text;
    }
    // The list must be present but may be empty; with [] the load succeeds and isAdministrator()
    // returns false for every address.
    const QJsonValue admins = root.value(QStringLiteral("administratorAccounts"));
    if (!admins.isArray()) {
        *error = QCoreApplication::translate(
                     "DeploymentConfig",
                     "%1: the key \"administratorAccounts\" is missing or not a list")
                     .arg(fileName);
        return false;
    }
    for (const QJsonValue &v : admins.toArray()) {
        if (!v.isString() || !v.toString().contains(QLatin1Char('@'))) {
            *error =
                QCoreApplication::translate(
                    "DeploymentConfig", "%1: \"administratorAccounts\" must list e-mail addresses")
                    .arg(fileName);
            return false;
        }
        result.administratorAccounts.append(v.toString().trimmed());
    }
    *config = result;
    return true;
}

bool DeploymentConfig::isHostAndPort(const QString &text)
{
    // The last colon separates the port, so "[::1]:9000" splits into "[::1]" and "9000". A result
    // of -1 (no colon) or 0 (no host, as in ":9000") is refused. A slash anywhere rules out a
    // scheme or a path.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0 || text.contains(QLatin1Char('/')) || text.contains(QLatin1Char(' ')))
        return false;
    const QString port = text.mid(colon + 1);
    // "localhost:" leaves an empty port, for which toInt() reports failure. 65535 is accepted and
    // 65536 is not; 0 passes too.
    bool portOk = false;
    const int number = port.toInt(&portOk);
    // Digits only: toInt() also takes a sign and surrounding blanks.
    return portOk && number >= 0 && number <= 65535 &&
           std::all_of(port.cbegin(), port.cend(), [](QChar c) { return c.isDigit(); });
}

bool DeploymentConfig::isAdministrator(const QString &email) const
{
    // Exactly the lower-case forms: case folding would let "boſs@example.com" (long s)
    // pass for "boss@example.com", which the rules' toLowerCase() does not.
    if (email.isEmpty())
        return false;
    const QString lower = TextCase::toLowerCase(email);
    for (const QString &admin : administratorAccounts) {
        // The configured accounts keep their spelling and are lowered at each comparison, so both
        // sides go through the same conversion.
        if (TextCase::toLowerCase(admin) == lower)
            return true;
    }
    return false;
}
