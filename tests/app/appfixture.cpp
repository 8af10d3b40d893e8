/*
 * Runs the app's window against its own emulator process through the real client library, and
 * gives test classes the steps to open it, sign in, fill forms and read back what was stored.
 * startBackend must come first: it settles the port and fetches the administrator token that
 * stored and write reuse. Each openApp is paired with a closeApp, which also restores the backend,
 * a paused emulator and the clock, so that one test's changes do not reach the next.
 */
#include "appfixture.h"

#include "admin/adminpage.h"
#include "admin/registeredcust.h"
#include "admin/tolldetails.h"
#include "admin/tolledit.h"
#include "authclient.h"
#include "client/homepage.h"
#include "client/registervehicle.h"
#include "splash.h"
#include "tollgatecharge.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrl>
#include <QUuid>

AppFixture::AppFixture(const QString &clientEmail, const QByteArray &rules,
                       const QString &clientPassword)
    : m_clientEmail(clientEmail)
    , m_rules(rules)
    , m_clientPassword(clientPassword)
{
}

void AppFixture::startBackend()
{
    if (!m_rules.isEmpty())
        QVERIFY(m_emulator.useRules(m_rules));
    // Rules are handed over before start(); the port is read after it, because connectTo writes it
    // into the client's configuration.
    QVERIFY(m_emulator.start());
    connectTo(m_emulator.port());
    m_adminToken = m_http.idToken(m_emulator.baseUrl(), m_emulator.apiKey(), m_adminEmail,
                                  m_emulator.adminPassword());
    QVERIFY(!m_adminToken.isEmpty());
    QVERIFY(!m_emulator.customerToken(m_clientEmail, m_clientPassword).isEmpty());
}

void AppFixture::openApp()
{
    m_app = std::make_unique<MyApp>(splash::opening(std::chrono::milliseconds(20)));
    m_app->navigation()->setAnimated(false);
    m_app->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
    // Waits for the 20 ms splash to give way, so that a test begins with Login on top.
    QTRY_COMPARE(screens(), QStringList({"splash", "Login"}));
}

void AppFixture::closeApp()
{
    // The window goes first, because connectTo below may shut down the client library it works
    // with.
    m_app.reset();
    m_emulator.resume(); // a test that paused it may have failed before resuming
    if (m_backendPort != m_emulator.port())
        connectTo(m_emulator.port());
    if (AuthClient *auth = AuthClient::instance()) {
        auth->setClock([] { return QDateTime::currentMSecsSinceEpoch(); });
        auth->signOut();
    }
}

void AppFixture::shutDownBackend()
{
    AuthClient::shutdown();
}

void AppFixture::useBackend(quint16 port)
{
    m_app.reset();
    connectTo(port);
}

void AppFixture::connectTo(quint16 port)
{
    AuthClient::shutdown();
    // Recorded before the checks that can return early, so closeApp sees the changed port and
    // reconnects even when one of them failed.
    m_backendPort = port;
    QVERIFY(writeConfig(m_configDir.path(), configFor(port)));
    AuthClient::initialise({m_configDir.path()});
    QTRY_VERIFY(AuthClient::instance());
}

void AppFixture::signIn(const QString &email, const QString &password)
{
    bool done = false;
    bool ok = false;
    // Declared after the two flags, so it is destroyed before them if the wait gives up and
    // returns; the callback writes to both by reference.
    QObject context;
    AuthClient::instance()->signIn(email, password, &context,
                                   [&done, &ok](const AuthResult &result) {
                                       done = true;
                                       ok = result.ok();
                                   });
    QTRY_VERIFY(done);
    QVERIFY(ok);
}

void AppFixture::openMenu(bool administrator)
{
    // Signs in through the library and pushes the menu directly; the Login screen underneath stays
    // untouched.
    if (administrator) {
        signIn(m_adminEmail, m_emulator.adminPassword());
        m_app->navigation()->push(new AdminPage);
    } else {
        signIn(m_clientEmail, m_clientPassword);
        m_app->navigation()->push(new HomePage);
    }
}

QJsonObject AppFixture::stored(const QString &path)
{
    const TestHttp::Reply reply =
        m_http.get(m_emulator.baseUrl() + QLatin1Char('/') + path + ".json?auth=" + m_adminToken);
    // A reply that is not a JSON object, such as null, becomes an empty object.
    return reply.json().toObject();
}

bool AppFixture::write(const QString &path, const QJsonValue &value)
{
    // QUrl encodes the path, so a key such as "BK 1a2b3c4d" is sent with %20 for its blank.
    QUrl url(m_emulator.baseUrl());
    url.setPath(QLatin1Char('/') + path + QLatin1String(".json"));
    url.setQuery(QLatin1String("auth=") + m_adminToken);
    // A value other than null must be an object: toObject() would turn a string or a number into
    // {}.
    const QByteArray method = value.isNull() ? "DELETE" : "PUT";
    const QByteArray body = value.isNull()
                                ? QByteArray()
                                : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return m_http.request(method, url.toString(QUrl::FullyEncoded), body).status == 200;
}

Screen *AppFixture::openFilledForm(const QString &form)
{
    Screen *screen = nullptr;
    if (form == u"add") {
        screen = new TollDetails;
    } else if (form == u"edit") {
        const QString key = TollGateCharge::newId();
        screen = new TollEdit(key, "Graz", "A9", key, "30", "car");
    } else if (form == u"register") {
        screen = new RegisterVehicle;
    } else {
        screen = new RegisteredCust;
    }
    m_app->navigation()->push(screen);
    if (form == u"add" || form == u"edit") {
        typeInto(screen, "cityField", "Salzburg");
        typeInto(screen, "locationField", unique("A10 "));
        typeInto(screen, "priceField", "9");
    } else if (form == u"register") {
        typeInto(screen, "companyField", "Fiat");
        typeInto(screen, "modelField", "Ducato");
        typeInto(screen, "plateField", unique("BK "));
    } else {
        typeInto(screen, "emailField",
                 form == u"signup taken" ? m_clientEmail : unique("new") + "@example.com");
        typeInto(screen, "passwordField", "secret1");
        typeInto(screen, "confirmPasswordField", "secret1");
    }
    return screen;
}

// Path and key are copied into the reader, so it no longer needs the form, but it does need this
// fixture. For a form of another type the path stays empty, and the reader returns a null value
// without a request.
std::function<QJsonValue()> AppFixture::written(Screen *form)
{
    QString path;
    QString key;
    if (auto *details = qobject_cast<TollDetails *>(form)) {
        path = QStringLiteral("TollGatePrice");
        key = details->entryId();
    } else if (qobject_cast<RegisterVehicle *>(form)) {
        path = QStringLiteral("VehicleInfo");
        key = field(form, "plateField")->text();
    }
    return [this, path, key] { return path.isEmpty() ? QJsonValue() : stored(path).value(key); };
}

QString AppFixture::unique(const QString &prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::Id128).left(8);
}
