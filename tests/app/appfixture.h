#pragma once

#include "apptest.h"
#include "emulatorprocess.h"
#include "myapp.h"
#include "testhttp.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// The whole app against a real emulator, for tests that drive it as its users do: the emulator
// and the client library live for the test case, a fresh window for each test function. Call
// the four steps from the test class's slots of the same names.
class AppFixture {
protected:
    // clientEmail is a customer account (with clientPassword) that the fixture creates and
    // enables. rules, when given, replace the shipped rules.
    explicit AppFixture(const QString &clientEmail, const QByteArray &rules = {},
                        const QString &clientPassword = QStringLiteral("secret1"));

    void startBackend();    // initTestCase
    void openApp();         // init: the window shows splash, then Login
    void closeApp();        // cleanup: also undoes useBackend(), a pause and a moved clock
    void shutDownBackend(); // cleanupTestCase

    // Closes the window and points the client library at the backend on port instead; the
    // next closeApp() points it back at the fixture's emulator, whatever failed meanwhile.
    void useBackend(quint16 port);

    void signIn(const QString &email, const QString &password);
    // The stack splash, Login, and the menu of the account signed in.
    void openMenu(bool administrator);
    Screen *top() const { return m_app->navigation()->top(); }
    QStringList screens() const { return screenNames(m_app->navigation()); }
    QString shownNotice() const { return notice(m_app->navigation()); }
    // A form on top of the stack with valid input: "add", "edit", "register", "signup", or
    // "signup taken" with the client's address, which has an account already.
    Screen *openFilledForm(const QString &form);
    // Reads what a form writes, as the database holds it then; undefined when nothing. Made
    // while the form is there, read after it has gone.
    std::function<QJsonValue()> written(Screen *form);
    // prefix and eight letters and digits that no other test uses.
    static QString unique(const QString &prefix);

    // A top-level node as the database holds it now, read with the administrator's rights.
    QJsonObject stored(const QString &path);
    // Writes or (with a null value) deletes as another administrator would.
    bool write(const QString &path, const QJsonValue &value);

    const QString m_clientEmail;
    const QByteArray m_rules;
    const QString m_clientPassword;
    const QString m_adminEmail = QString::fromLatin1(EmulatorProcess::AdminEmail);
    EmulatorProcess m_emulator;
    QTemporaryDir m_configDir;
    std::unique_ptr<MyApp> m_app;
    TestHttp m_http;
    QString m_adminToken;

private:
    void connectTo(quint16 port);
    quint16 m_backendPort = 0; // of the backend the client library uses
};
