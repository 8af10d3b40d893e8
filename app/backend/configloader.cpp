/*
 * Walks the folders in order and lets the first one that holds the file decide the result: the
 * file is parsed, its database address checked, and the emulator addresses from the environment
 * laid over it. All of this happens on a local copy that reaches the caller only after the last
 * check, so a failed load leaves the caller's configuration as it was.
 */
#include "configloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

QStringList ConfigLoader::searchFolders()
{
    return {QCoreApplication::applicationDirPath(),
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)};
}

namespace {

// Fills in the addresses given in the environment; an empty variable counts as unset, as in
// Firebase's SDKs.
bool applyEnvironment(const QProcessEnvironment &environment, DeploymentConfig *config,
                      QString *error)
{
    // Pairs each variable with the field it overrides, so both get the same trimming, check and
    // message.
    const struct {
        const char *variable;
        QString *target;
    } hosts[] = {{"FIREBASE_AUTH_EMULATOR_HOST", &config->authEmulatorHost},
                 {"FIREBASE_DATABASE_EMULATOR_HOST", &config->databaseEmulatorHost}};
    for (const auto &host : hosts) {
        const QString value = environment.value(QLatin1String(host.variable)).trimmed();
        if (value.isEmpty())
            continue;
        if (!DeploymentConfig::isHostAndPort(value)) {
            *error = QCoreApplication::translate(
                         "ConfigLoader", "The environment variable %1 must be \"host:port\", for "
                                         "example \"127.0.0.1:9099\"; it is \"%2\"")
                         .arg(QLatin1String(host.variable), value);
            // The first address may already be stored when the second is refused. That does no
            // harm because load() passes its local copy and drops it on failure.
            return false;
        }
        *host.target = value;
    }
    return true;
}

} // namespace

bool ConfigLoader::load(const QStringList &folders, DeploymentConfig *config, QString *error,
                        QString *fileName, const QProcessEnvironment &environment)
{
    const QString name = QLatin1String(FileName);
    QStringList searched;
    for (const QString &folder : folders) {
        // QDir takes an empty path as the working directory, so without this check a file lying
        // there would be picked up.
        if (folder.isEmpty())
            continue;
        const QString path = QDir(folder).filePath(name);
        // Kept for the final message. Empty names are not recorded, so a list of nothing else
        // reports that there is no folder to look in.
        searched.append(QDir::toNativeSeparators(folder));
        if (!QFileInfo::exists(path))
            continue;
        // Set before parsing, so the caller learns which file was chosen even when it turns out to
        // be broken.
        if (fileName)
            *fileName = path;
        DeploymentConfig loaded;
        if (!DeploymentConfig::load(path, &loaded, error))
            return false;
        // DeploymentConfig only checks that the address is there; everything built from it
        // later needs a scheme and a host.
        const QUrl database(loaded.databaseUrl, QUrl::StrictMode);
        // The host has to be checked apart from validity: "localhost:9000" parses as scheme
        // "localhost" with path "9000" and no host.
        if (!database.isValid() || database.host().isEmpty() ||
            (database.scheme() != QLatin1String("https") &&
             database.scheme() != QLatin1String("http"))) {
            *error = QCoreApplication::translate(
                         "ConfigLoader", "%1: \"firebase.databaseURL\" must be an address like "
                                         "https://<database>.firebaseio.com")
                         .arg(path);
            return false;
        }
        // Comes after the file's own checks, so a broken file is an error even when the
        // environment replaces its addresses.
        if (!applyEnvironment(environment, &loaded, error))
            return false;
        *config = loaded;
        return true;
    }
    *error = searched.isEmpty()
                 ? QCoreApplication::translate("ConfigLoader",
                                               "%1 was not found: there is no folder to look in")
                       .arg(name)
                 : QCoreApplication::translate("ConfigLoader", "%1 was not found in %2")
                       .arg(name, searched.join(QLatin1String(" or ")));
    return false;
}
