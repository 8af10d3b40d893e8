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
    // What the head of a write request (its path and token) already tells: Deny when no write
    // at or below path could be granted to this caller whatever the body holds, Allow when any
    // would be, NeedsBody when the answer depends on the body (the paths a PATCH names).
    enum class HeadDecision { Deny, Allow, NeedsBody };

    explicit AccessPolicy(const DeploymentConfig &config);

    HeadDecision writeHeadCheck(const std::optional<AuthContext> &auth,
                                const QStringList &path) const;

    bool canRead(const std::optional<AuthContext> &auth, const QStringList &path) const;
    bool canWrite(const std::optional<AuthContext> &auth, const QStringList &path) const;
    bool isAdministrator(const AuthContext &auth) const;

private:
    DeploymentConfig m_config;
};
