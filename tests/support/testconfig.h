#pragma once

#include "deploymentconfig.h"

#include <QByteArray>
#include <QString>

class EmulatorProcess;

// The configuration the tests and benchmarks give the app for a backend they started: the test
// emulator's API key and project, its administrator (EmulatorProcess::AdminEmail), and the
// backend's address. Scripted backends take it as well; they do not look at the key.
class TestConfig final {
public:
    static DeploymentConfig forHost(const QString &hostAndPort); // "127.0.0.1:PORT"
    static DeploymentConfig of(const EmulatorProcess &emulator);
    // The same as the text of a tollgate.json.
    static QByteArray json(const QString &hostAndPort);
    // Writes that text as tollgate.json into folder.
    static bool write(const QString &folder, const QString &hostAndPort);
    static QString hostOf(const EmulatorProcess &emulator);
};
