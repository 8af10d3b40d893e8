#pragma once

#include "authcontext.h"
#include "deploymentconfig.h"

#include <QStringList>
#include <optional>

// Who may read and write what. Without a valid token nothing is allowed; a signed-in account
// may read everything and write under VehicleInfo; only administrators (the configured
// e-mails, ignoring case) may write anywhere else, TollGatePrice included.
class AccessPolicy final {
public:
    explicit AccessPolicy(const DeploymentConfig &config);

    bool canRead(const std::optional<AuthContext> &auth, const QStringList &path) const;
    bool canWrite(const std::optional<AuthContext> &auth, const QStringList &path) const;
    bool isAdministrator(const AuthContext &auth) const;

private:
    DeploymentConfig m_config;
};
