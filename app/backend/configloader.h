#pragma once

#include "deploymentconfig.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Finds and reads the deployment configuration, tollgate.json. The app reads no command line:
// the file is looked for next to the executable, then in the per-user configuration folder.
// The first file found is the one used; a broken file is an error, never a reason to fall back
// to the next folder, so the user fixes the file they meant.
//
// The environment variables of Firebase's tools, FIREBASE_AUTH_EMULATOR_HOST and
// FIREBASE_DATABASE_EMULATOR_HOST, override the file's addresses of the two services, so that
// `firebase emulators:exec` and scripts written for Firebase's SDKs point the app at the
// official Emulator Suite without editing the file.
//
// Thread: any; it only reads files.
class ConfigLoader final {
public:
    static constexpr const char *FileName = "tollgate.json";

    // The executable's folder, then QStandardPaths::AppConfigLocation. Needs the application
    // object (and its name) to exist.
    static QStringList searchFolders();

    // Loads the first tollgate.json in folders. On failure returns false and sets error to a
    // message that names the file (or the folders searched when there is none) and the problem.
    // fileName, when given, receives the file that was read.
    static bool
    load(const QStringList &folders, DeploymentConfig *config, QString *error,
         QString *fileName = nullptr,
         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
};
