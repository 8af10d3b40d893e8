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

bool ConfigLoader::load(const QStringList &folders, DeploymentConfig *config, QString *error,
                        QString *fileName)
{
    const QString name = QLatin1String(FileName);
    QStringList searched;
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        const QString path = QDir(folder).filePath(name);
        searched.append(QDir::toNativeSeparators(folder));
        if (!QFileInfo::exists(path))
            continue;
        if (fileName)
            *fileName = path;
        DeploymentConfig loaded;
        if (!DeploymentConfig::load(path, &loaded, error))
            return false;
        // DeploymentConfig only checks that the address is there; everything built from it
        // later needs a scheme and a host.
        const QUrl database(loaded.databaseUrl, QUrl::StrictMode);
        if (!database.isValid() || database.host().isEmpty() ||
            (database.scheme() != QLatin1String("https") &&
             database.scheme() != QLatin1String("http"))) {
            *error = QStringLiteral("%1: \"firebase.databaseURL\" must be an address like "
                                    "https://<database>.firebaseio.com")
                         .arg(path);
            return false;
        }
        *config = loaded;
        return true;
    }
    *error = searched.isEmpty()
                 ? QStringLiteral("%1 was not found: there is no folder to look in").arg(name)
                 : QStringLiteral("%1 was not found in %2")
                       .arg(name, searched.join(QLatin1String(" or ")));
    return false;
}
