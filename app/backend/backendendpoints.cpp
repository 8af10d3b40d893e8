/*
 * Builds the addresses of the sign-up, sign-in, token refresh and database calls. The constructor
 * settles the hosts, namespace and base path once, and the URL methods then read them without
 * changing them. The three account addresses go through authUrl, which picks emulator or https and
 * adds the API key. databaseUrl makes the same choice for the database and escapes each key
 * itself.
 */
#include "backendendpoints.h"

#include <QUrlQuery>

namespace {

// QUrlQuery leaves '+' and some other characters as they are, and servers read a raw '+' as
// a space; encoding every value fully avoids that.
void addItem(QUrlQuery &query, const QString &name, const QString &value)
{
    query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                       QString::fromLatin1(QUrl::toPercentEncoding(value)));
}

} // namespace

// m_database is declared before m_namespace in the class, so it is already set when the namespace
// is taken from its host: "demo.example.com" gives "demo".
BackendEndpoints::BackendEndpoints(const DeploymentConfig &config)
    : m_apiKey(config.apiKey)
    , m_authHost(config.authEmulatorHost.isEmpty() ? config.emulatorHost : config.authEmulatorHost)
    , m_databaseHost(config.databaseEmulatorHost.isEmpty() ? config.emulatorHost
                                                           : config.databaseEmulatorHost)
    , m_database(config.databaseUrl)
    , m_namespace(m_database.host().section(QLatin1Char('.'), 0, 0))
{
    m_database.setQuery(QString());
    m_database.setFragment(QString());
    QString base = m_database.path();
    // databaseUrl puts a slash before each key, so a base path left ending in one would give a
    // double slash. "/a//" becomes "/a", and "/" becomes empty.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    m_database.setPath(base);
}

QUrl BackendEndpoints::authUrl(const QString &host, const QString &path) const
{
    QUrl url;
    if (usesAuthEmulator()) {
        // The emulator takes the real service's host as the first path segment, so one address
        // serves both hosts.
        url = QUrl(QStringLiteral("http://%1/%2%3").arg(m_authHost, host, path));
    } else {
        url = QUrl(QStringLiteral("https://%1%2").arg(host, path));
    }
    QUrlQuery query;
    addItem(query, QStringLiteral("key"), m_apiKey);
    url.setQuery(query);
    return url;
}

QUrl BackendEndpoints::signUpUrl() const
{
    return authUrl(QStringLiteral("identitytoolkit.googleapis.com"),
                   QStringLiteral("/v1/accounts:signUp"));
}

QUrl BackendEndpoints::signInUrl() const
{
    return authUrl(QStringLiteral("identitytoolkit.googleapis.com"),
                   QStringLiteral("/v1/accounts:signInWithPassword"));
}

QUrl BackendEndpoints::tokenRefreshUrl() const
{
    return authUrl(QStringLiteral("securetoken.googleapis.com"), QStringLiteral("/v1/token"));
}

QUrl BackendEndpoints::databaseUrl(const QStringList &path, const QString &idToken,
                                   const Parameters &parameters) const
{
    QUrl url;
    QString fullPath;
    if (usesDatabaseEmulator()) {
        url = QUrl(QStringLiteral("http://%1").arg(m_databaseHost));
    } else {
        url = m_database;
        fullPath = m_database.path();
    }
    // Every character but the unreserved ones is escaped: servers differ in how they read a
    // raw '+', '&' or '=' in a path (some as a space), and an escaped one reads the same
    // everywhere.
    QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(fullPath, "/"));
    for (const QString &key : path)
        encoded += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(key));
    // With no keys the loop adds no slash, so the root needs its own: "/.json", while the key "a"
    // gives "/a.json".
    encoded += QLatin1String(path.isEmpty() ? "/.json" : ".json");
    // The path is already escaped. Strict mode keeps "%2F" as it is, where the default mode would
    // escape its percent sign again.
    url.setPath(encoded, QUrl::StrictMode);

    QUrlQuery query;
    if (usesDatabaseEmulator())
        addItem(query, QStringLiteral("ns"), m_namespace);
    if (!idToken.isEmpty())
        addItem(query, QStringLiteral("auth"), idToken);
    for (const auto &[name, value] : parameters)
        addItem(query, name, value);
    url.setQuery(query);
    return url;
}

QString BackendEndpoints::forLog(const QUrl &url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}
