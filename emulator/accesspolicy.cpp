/*
 * Decides who may read and write: reading takes any auth context, while writing outside
 * VehicleInfo takes an administrator. writeHeadCheck follows the same rules as canWrite but
 * answers NeedsBody where the path alone cannot settle the matter, so the two must change
 * together.
 */
#include "accesspolicy.h"

AccessPolicy::AccessPolicy(const DeploymentConfig &config)
    : m_config(config)
{
}

bool AccessPolicy::canRead(const std::optional<AuthContext> &auth, const QStringList &) const
{
    return auth.has_value();
}

bool AccessPolicy::canWrite(const std::optional<AuthContext> &auth, const QStringList &path) const
{
    if (!auth)
        return false;
    if (isAdministrator(*auth))
        return true;
    // The first segment decides, so VehicleInfo itself and all below it are open to any auth
    // context. first() needs a non-empty list, hence the order of the tests.
    return !path.isEmpty() && path.first() == QLatin1String("VehicleInfo");
}

AccessPolicy::HeadDecision AccessPolicy::writeHeadCheck(const std::optional<AuthContext> &auth,
                                                        const QStringList &path) const
{
    if (!auth)
        return HeadDecision::Deny;
    if (isAdministrator(*auth))
        return HeadDecision::Allow;
    if (path.isEmpty())
        return HeadDecision::NeedsBody; // a root PATCH may name VehicleInfo paths only
    return path.first() == QLatin1String("VehicleInfo") ? HeadDecision::Allow : HeadDecision::Deny;
}

bool AccessPolicy::isAdministrator(const AuthContext &auth) const
{
    // Without an e-mail nobody is an administrator, whatever the configuration would answer for an
    // empty text.
    return !auth.email.isEmpty() && m_config.isAdministrator(auth.email);
}
