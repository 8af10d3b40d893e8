/*
 * Checks over HTTP who may read and write which paths of the emulator's JSON tree. initTestCase()
 * gathers a token for each kind of caller, genuine or forged, in m_tokens and the uids of the real
 * accounts in m_uids. The tables name callers and write <who> for a uid; url() and withUids() fill
 * these in when a request is sent. init() puts the same tree back before each row, so rows do not
 * depend on one another. The last three tests and the expiry test start emulators of their own,
 * with their own options, administrators or passwords.
 */
#include "emulatorprocess.h"
#include "testhttp.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <vector>

namespace {

// Registrations and a charge as the app writes them, and something elsewhere. AB12 is the
// customer's, CD34 the neighbour's; OLD9 was registered before owners were recorded; the
// registration of GONE was deleted, its owner record left behind. <who> stands for a uid.
const QByteArray Fixture = R"({"Other":{"k":1},)"
                           R"("TollGatePrice":{"g1":{"city":"Pune","id":"g1","location":"Gate 4",)"
                           R"("price":"50","vehicle":"car"}},)"
                           R"("VehicleInfo":{"AB12":{"company":"Tata","model":"Nexon",)"
                           R"("noplate":"AB12"},"CD34":{"company":"Kia","model":"Seltos",)"
                           R"("noplate":"CD34"},"OLD9":{"company":"Fiat","model":"Uno",)"
                           R"("noplate":"OLD9"}},)"
                           R"("VehicleOwners":{"AB12":"<customer>","CD34":"<neighbour>",)"
                           R"("GONE":"<neighbour>"}})";

// The form the parts of a JWT take: the URL alphabet, without the trailing = signs. The forged
// tokens must have it too, so that they are refused for what they say and not for how they are
// written.
QByteArray base64Url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray fromBase64Url(const QByteArray &data)
{
    return QByteArray::fromBase64(data, QByteArray::Base64UrlEncoding);
}

// Reads the payload, the second of the token's dot-separated parts, without checking the
// signature. A string without a second part gives an empty object, so callers then see an empty
// sub or an exp of 0.
QJsonObject claims(const QString &token)
{
    return QJsonDocument::fromJson(fromBase64Url(token.toLatin1().split('.').value(1))).object();
}

// Compares the whole object, so an answer that carries the error and anything beside it does not
// pass.
bool isPermissionDenied(const TestHttp::Reply &reply)
{
    return reply.status == 401 &&
           reply.json().toObject() ==
               QJsonObject{{QStringLiteral("error"), QStringLiteral("Permission denied")}};
}

// The plate goes in unescaped, so it must need no JSON escaping. The make and model differ from
// those in the fixture on purpose of the checks in access(): replacing AB12, a Tata Nexon there,
// with this Maruti Swift changes the tree.
QByteArray registration(const QByteArray &plate)
{
    return R"({"company":"Maruti","model":"Swift","noplate":")" + plate + R"("})";
}

// A registration as the app writes it: a PATCH at the root with the record and its owner.
QByteArray registered(const QByteArray &plate, const QByteArray &owner,
                      const QByteArray &record = {})
{
    // For NEW1 and customer this gives
    // {"VehicleInfo/NEW1":{...},"VehicleOwners/NEW1":"<customer>"}. The owner is a name from the
    // tables, still to be replaced by withUids(); a record passed in stands in for the usual one,
    // whatever its shape.
    return R"({"VehicleInfo/)" + plate + R"(":)" +
           (record.isEmpty() ? registration(plate) : record) + R"(,"VehicleOwners/)" + plate +
           R"(":"<)" + owner + R"(>"})";
}

// Puts each uid in for its <who>.
QByteArray withUids(QByteArray text, const QHash<QString, QString> &uids)
{
    // The angle brackets are part of the match, so a name that merely occurs in the text is left
    // alone. A name without a uid, such as garbage, keeps its placeholder.
    for (auto it = uids.cbegin(); it != uids.cend(); ++it)
        text.replace('<' + it.key().toUtf8() + '>', it.value().toUtf8());
    return text;
}

} // namespace

// Qt Test calls initTestCase() once and init() before each test function and each of its data
// rows; a slot ending in _data fills the table for the slot of the same name.
class TestAccess final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void access_data();
    void access();
    void answersCarryOnlyWhatTheCallerMayRead_data();
    void answersCarryOnlyWhatTheCallerMayRead();
    void expiredTokenIsRefused();
    void administratorEmailIgnoresCase();
    void lookalikesAreNotAdministrators();
    void setPasswordEnablesAnAccount();

private:
    QString url(const QString &path, const QString &who) const;
    QByteArray tree();

    // Shared by the table-driven tests, which rely on init() to undo what the row before them
    // wrote.
    EmulatorProcess m_emulator;
    TestHttp m_http;
    QHash<QString, QString> m_tokens; // who -> the auth= value
    // who -> uid, for the accounts that signed in to m_emulator; the forged tokens have no entry.
    QHash<QString, QString> m_uids;
};

// Turns a path from the tables into a full address for the caller. "nobody" sends no auth
// parameter at all, while "empty" sends one without a value, so the two are separate cases. A
// misspelt name also ends up with an empty value, since the lookup then finds nothing.
QString TestAccess::url(const QString &path, const QString &who) const
{
    QString p = path;
    for (auto it = m_uids.cbegin(); it != m_uids.cend(); ++it)
        p.replace(QLatin1Char('<') + it.key() + QLatin1Char('>'), it.value());
    if (who == QLatin1String("nobody"))
        return m_emulator.baseUrl() + p;
    return m_emulator.baseUrl() + p + QStringLiteral("?auth=") +
           QString::fromLatin1(QUrl::toPercentEncoding(m_tokens.value(who)));
}

// The whole database as an administrator sees it. Tests compare the bytes from before and after a
// request to tell whether it wrote something.
QByteArray TestAccess::tree()
{
    return m_http.get(url(QStringLiteral("/.json"), QStringLiteral("admin"))).body;
}

void TestAccess::initTestCase()
{
    QVERIFY(m_emulator.start());
    const QString base = m_emulator.baseUrl();
    const QString key = m_emulator.apiKey();
    const QString adminPassword = m_emulator.adminPassword();
    // A failed sign-in or sign-up gives an empty string here, which the loop over m_tokens below
    // reports together with the caller's name.
    auto signIn = [&](const QString &email, const QString &password) {
        const TestHttp::Reply r = m_http.signIn(base, key, email, password);
        return r.json().toObject().value(QStringLiteral("idToken")).toString();
    };
    auto signUp = [&](const QString &email) {
        const TestHttp::Reply r = m_http.signUp(base, key, email, QStringLiteral("secret-12"));
        return r.json().toObject().value(QStringLiteral("idToken")).toString();
    };

    m_tokens[QStringLiteral("admin")] =
        signIn(QLatin1String(EmulatorProcess::AdminEmail), adminPassword);
    // The same administrator spelt in another case: a later row expects this token to have the
    // administrator's rights too.
    m_tokens[QStringLiteral("admin in upper case")] =
        signIn(QStringLiteral("ADMIN@Example.COM"), adminPassword);
    // Accounts an administrator created, and one anybody made with the public sign-up.
    m_tokens[QStringLiteral("customer")] =
        m_emulator.customerToken(QStringLiteral("driver@example.com"));
    m_tokens[QStringLiteral("neighbour")] =
        m_emulator.customerToken(QStringLiteral("neighbour@example.com"));
    m_tokens[QStringLiteral("lookalike")] =
        m_emulator.customerToken(QStringLiteral("admin@example.com.evil.test"));
    // Goes through the public sign-up and gets no record in init(), so it has a valid token but is
    // not enabled.
    m_tokens[QStringLiteral("self-made")] = signUp(QStringLiteral("walk-in@example.com"));
    m_tokens[QStringLiteral("deleted account")] =
        m_emulator.customerToken(QStringLiteral("gone@example.com"));
    // Must run before the forged tokens are added: the empty one would fail the check, and others
    // carry the administrator's claims or none that can be read.
    for (auto it = m_tokens.cbegin(); it != m_tokens.cend(); ++it) {
        QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
        m_uids[it.key()] = claims(it.value()).value(QStringLiteral("sub")).toString();
    }
    // Done after the uid was taken from the token. The token was issued by this emulator with a
    // proper signature, so its refusal shows that the account is looked up as well.
    const TestHttp::Reply deleted = m_http.postJson(
        base + QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:delete?key=") + key,
        QJsonObject{
            {QStringLiteral("idToken"), m_tokens.value(QStringLiteral("deleted account"))}});
    QCOMPARE(deleted.status, 200);

    // Tokens that were not issued by this emulator for these accounts.
    const QList<QByteArray> user = m_tokens.value(QStringLiteral("customer")).toLatin1().split('.');
    const QList<QByteArray> admin = m_tokens.value(QStringLiteral("admin")).toLatin1().split('.');
    // Header, payload and signature; the indexes used below rely on all three being there.
    QCOMPARE(user.size(), 3);
    QCOMPARE(admin.size(), 3);
    QByteArray signature = fromBase64Url(user.at(2));
    // Flips one bit in a middle byte of the decoded signature. Changing the last base64 character
    // instead might touch only bits that decoding drops, which would leave the signature as it
    // was.
    signature[signature.size() / 2] = char(signature.at(signature.size() / 2) ^ 0x01);
    m_tokens[QStringLiteral("empty")] = QString();
    m_tokens[QStringLiteral("garbage")] = QStringLiteral("not-a-token");
    m_tokens[QStringLiteral("bad signature")] =
        QString::fromLatin1(user.at(0) + '.' + user.at(1) + '.' + base64Url(signature));
    // The administrator's payload between the customer's header and signature: each part is
    // genuine, but the signature was made over a different payload.
    m_tokens[QStringLiteral("admin claims, user signature")] =
        QString::fromLatin1(user.at(0) + '.' + admin.at(1) + '.' + user.at(2));
    // The header says that there is no signature, and the part after the last dot is empty. A
    // server that lets the token choose its algorithm would accept the administrator's claims
    // here.
    m_tokens[QStringLiteral("unsigned")] =
        QString::fromLatin1(base64Url(R"({"alg":"none","typ":"JWT"})") + '.' + admin.at(1) + '.');

    // A second emulator signs in its own administrator under the same address, so this token is
    // well formed and names an administrator, yet comes from another issuer.
    EmulatorProcess other;
    TestHttp otherHttp;
    QVERIFY(other.start());
    m_tokens[QStringLiteral("other emulator")] =
        otherHttp.idToken(other.baseUrl(), other.apiKey(),
                          QLatin1String(EmulatorProcess::AdminEmail), other.adminPassword());
    // Needs its own check, because the token was added after the loop above; an empty one would
    // only repeat the "empty" case.
    QVERIFY(!m_tokens.value(QStringLiteral("other emulator")).isEmpty());
}

// Writes the whole tree with one PUT at the root, which also removes what the last row added. That
// is why rows may go as far as deleting the root. If this fails, Qt Test does not run the row.
void TestAccess::init()
{
    QJsonObject accounts;
    // The deleted account keeps its record, so that its refusal comes from the missing account and
    // not from a missing record. The self-made account is left out, which is what makes it not
    // enabled, and the administrator has no record either but is still expected to get in.
    for (const char *who : {"customer", "neighbour", "lookalike", "deleted account"}) {
        const QString name = QLatin1String(who);
        accounts.insert(m_uids.value(name),
                        claims(m_tokens.value(name)).value(QStringLiteral("email")));
    }
    QByteArray fixture = withUids(Fixture, m_uids);
    // Position 1 is just behind the opening brace, so the text becomes
    // {"CustomerAccounts":{...},"Other":... and the comma at the end joins the two.
    fixture.insert(1, R"("CustomerAccounts":)" +
                          QJsonDocument(accounts).toJson(QJsonDocument::Compact) + ",");
    QCOMPARE(m_http.request("PUT", url(QStringLiteral("/.json"), QStringLiteral("admin")), fixture)
                 .status,
             200);
}

// One row is one request and the status it must get. Values are streamed in the order of the
// columns, so a new column has to be added to the loop and to the row helper alike. What a write
// does to the tree follows from the status and has no column.
void TestAccess::access_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path"); // <who> stands for that account's uid
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("override"); // X-HTTP-Method-Override, if set

    // Without a valid token of an existing account, and without the record an administrator
    // made, nothing can be read or written.
    const char *const strangers[] = {"nobody",
                                     "empty",
                                     "garbage",
                                     "bad signature",
                                     "admin claims, user signature",
                                     "unsigned",
                                     "other emulator",
                                     "deleted account",
                                     "self-made"};
    // Nine callers with eight requests each, 72 rows. The same requests are granted to somebody
    // elsewhere in the table or have a close counterpart there, so it is the caller that makes the
    // difference.
    for (const char *who : strangers) {
        QTest::addRow("%s reads the root", who)
            << who << QByteArray("GET") << "/.json" << QByteArray() << 401 << QByteArray();
        QTest::addRow("%s reads VehicleInfo", who)
            << who << QByteArray("GET") << "/VehicleInfo.json" << QByteArray() << 401
            << QByteArray();
        QTest::addRow("%s reads TollGatePrice", who)
            << who << QByteArray("GET") << "/TollGatePrice/g1.json" << QByteArray() << 401
            << QByteArray();
        // The body names the caller as owner. For the deleted and the self-made account that
        // becomes their real uid, so the write has the form that is granted to an enabled
        // customer.
        QTest::addRow("%s creates a registration", who)
            << who << QByteArray("PATCH") << "/.json" << registered("NEW1", who) << 401
            << QByteArray();
        QTest::addRow("%s replaces a registration", who)
            << who << QByteArray("PATCH") << "/.json" << registered("AB12", who) << 401
            << QByteArray();
        QTest::addRow("%s deletes a registration", who)
            << who << QByteArray("DELETE") << "/VehicleInfo/AB12.json" << QByteArray() << 401
            << QByteArray();
        QTest::addRow("%s writes TollGatePrice", who)
            << who << QByteArray("PUT") << "/TollGatePrice/g1/price.json" << QByteArray(R"("0")")
            << 401 << QByteArray();
        // Writing one's own record would turn a self-made account into an enabled one. For the
        // deleted account the record is already there, and the write is still refused.
        QTest::addRow("%s enables itself", who)
            << who << QByteArray("PUT")
            << QString::fromLatin1("/CustomerAccounts/<%1>.json").arg(QLatin1String(who))
            << QByteArray(R"("me@example.com")") << 401 << QByteArray();
    }

    // Shortens the rows that follow: who and name are plain literals, and without the last
    // argument no override header is sent.
    auto row = [](const char *name, const char *who, const QByteArray &method, const QString &path,
                  const QByteArray &body, int status, const QByteArray &override = {}) {
        QTest::newRow(name) << QString::fromLatin1(who) << method << path << body << status
                            << override;
    };
    // A self-made account may see that it is not enabled, and nothing else.
    row("self-made reads its record", "self-made", "GET", "/CustomerAccounts/<self-made>.json", {},
        200);
    // A customer reads the charges and the registrations ...
    row("customer reads TollGatePrice", "customer", "GET", "/TollGatePrice.json", {}, 200);
    row("customer reads VehicleInfo", "customer", "GET", "/VehicleInfo.json", {}, 200);
    // Reading works below a registration as well, down to a single field.
    row("customer reads a registration", "customer", "GET", "/VehicleInfo/AB12/model.json", {},
        200);
    row("customer reads its record", "customer", "GET", "/CustomerAccounts/<customer>.json", {},
        200);
    // ... but not the accounts nor the root.
    row("customer reads another's record", "customer", "GET", "/CustomerAccounts/<lookalike>.json",
        {}, 401);
    // A customer may read its own record but not the list, which would show the uids and e-mails
    // of the others.
    row("customer lists the accounts", "customer", "GET", "/CustomerAccounts.json", {}, 401);
    row("customer reads the root", "customer", "GET", "/.json", {}, 401);
    row("customer reads elsewhere", "customer", "GET", "/Other.json", {}, 401);
    // Registrations: who may create, replace and delete one. The owner is recorded in the same
    // write, and only the owner, or an administrator, replaces a registration.
    row("customer creates a registration", "customer", "PATCH", "/.json",
        registered("NEW1", "customer"), 200);
    // The record itself is well formed; what is missing is the owner, which has to come in the
    // same write.
    row("customer creates a registration without its owner", "customer", "PUT",
        "/VehicleInfo/NEW1.json", registration("NEW1"), 401);
    row("customer creates a registration for another", "customer", "PATCH", "/.json",
        registered("NEW1", "neighbour"), 401);
    // The other half on its own: an owner record without a registration would reserve a plate.
    row("customer claims a plate without registering it", "customer", "PUT",
        "/VehicleOwners/NEW1.json", R"("<customer>")", 401);
    // The fixture still names the neighbour as owner of GONE, but with no registration under it
    // the plate is free, and the new owner takes the place of the old.
    row("customer registers a plate whose registration was deleted", "customer", "PATCH", "/.json",
        registered("GONE", "customer"), 200);
    row("customer replaces its registration", "customer", "PATCH", "/.json",
        registered("AB12", "customer"), 200);
    // Needs no owner in the body, since the fixture already records this customer as the owner of
    // AB12.
    row("customer replaces its registration in place", "customer", "PUT", "/VehicleInfo/AB12.json",
        registration("AB12"), 200);
    row("customer writes one field of its registration", "customer", "PUT",
        "/VehicleInfo/AB12/model.json", R"("Punch")", 200);
    // The caller is the neighbour, whatever the row's name says: AB12 belongs to the account
    // called customer.
    row("customer replaces another's registration", "neighbour", "PATCH", "/.json",
        registered("AB12", "neighbour"), 401);
    row("customer replaces another's registration in place", "neighbour", "PUT",
        "/VehicleInfo/AB12.json", registration("AB12"), 401);
    // CD34 is the neighbour's own and AB12 is not. The path that is not allowed refuses the whole
    // request, so CD34 must stay unchanged too.
    row("customer patches another's company", "neighbour", "PATCH", "/VehicleInfo.json",
        R"({"AB12/company":"Changed","CD34/company":"Changed"})", 401);
    row("customer takes over another's plate", "neighbour", "PUT", "/VehicleOwners/AB12.json",
        R"("<neighbour>")", 401);
    // Not even the present owner may change the owner record of an existing registration.
    row("customer hands its plate to another", "customer", "PUT", "/VehicleOwners/AB12.json",
        R"("<neighbour>")", 401);
    // OLD9 has a registration but no owner record, so no customer counts as its owner; the
    // administrator's rows further down may write to it.
    row("customer replaces a registration without an owner", "customer", "PATCH", "/.json",
        registered("OLD9", "customer"), 401);
    row("customer claims a registration without an owner", "customer", "PUT",
        "/VehicleOwners/OLD9.json", R"("<customer>")", 401);
    // One PATCH may hold several registrations, as long as each has its owner beside it.
    row("customer patches two registrations at the root", "customer", "PATCH", "/.json",
        R"({"VehicleInfo/NEW3":)" + registration("NEW3") + R"(,"VehicleInfo/NEW4":)" +
            registration("NEW4") + R"(,"VehicleOwners/NEW3":"<customer>",)" +
            R"("VehicleOwners/NEW4":"<customer>"})",
        200);
    // The header turns the POST into a PATCH, and it is judged as one: a plain POST would push a
    // child under a new key.
    row("customer registers by override", "customer", "POST", "/.json",
        registered("NEW5", "customer"), 200, "PATCH");
    // Owning a registration allows replacing it, not deleting it. The rows below try the other
    // ways to the same end.
    row("customer deletes its registration", "customer", "DELETE", "/VehicleInfo/AB12.json", {},
        401);
    // The administrator sends this very body further down and is granted it.
    row("customer deletes its registration and owner", "customer", "PATCH", "/.json",
        R"({"VehicleInfo/AB12":null,"VehicleOwners/AB12":null})", 401);
    row("customer deletes another's registration", "neighbour", "DELETE", "/VehicleInfo/AB12.json",
        {}, 401);
    row("customer deletes VehicleInfo", "customer", "DELETE", "/VehicleInfo.json", {}, 401);
    // The override must not get round the rule either: the request is judged as the DELETE it asks
    // for, not as a POST.
    row("customer deletes VehicleInfo by override", "customer", "POST", "/VehicleInfo.json", {},
        401, "DELETE");
    // A null in a PATCH deletes what is at its path, so this is a DELETE of the whole of
    // VehicleInfo in another form.
    row("customer nulls VehicleInfo at the root", "customer", "PATCH", "/.json",
        R"({"VehicleInfo":null})", 401);
    row("customer nulls a registration by PATCH", "customer", "PATCH", "/VehicleInfo.json",
        R"({"AB12":null})", 401);
    // A PUT replaces everything below its path, so this would drop AB12, CD34 and OLD9 while
    // adding NEW1.
    row("customer replaces VehicleInfo", "customer", "PUT", "/VehicleInfo.json",
        R"({"NEW1":)" + registration("NEW1") + "}", 401);
    row("customer replaces VehicleOwners", "customer", "PUT", "/VehicleOwners.json",
        R"({"NEW1":"<customer>"})", 401);
    row("customer pushes a registration", "customer", "POST", "/VehicleInfo.json",
        registration("NEW1"), 401); // the key is a push id, not the plate
    // Without its model the registration would no longer have the required shape, though the
    // customer may write a new value to that same field.
    row("customer deletes one field", "customer", "DELETE", "/VehicleInfo/AB12/model.json", {},
        401);
    row("customer reads the owners", "customer", "GET", "/VehicleOwners.json", {}, 401);
    // The owner records are closed to customers altogether, even the one that holds the caller's
    // own uid.
    row("customer reads its plate's owner", "customer", "GET", "/VehicleOwners/AB12.json", {}, 401);
    row("customer puts a price", "customer", "PUT", "/TollGatePrice/g1/price.json", R"("0")", 401);
    row("customer deletes a price", "customer", "DELETE", "/TollGatePrice/g1.json", {}, 401);
    row("customer writes elsewhere", "customer", "PUT", "/Other/k.json", "2", 401);
    row("customer enables another", "customer", "PUT", "/CustomerAccounts/<self-made>.json",
        R"("walk-in@example.com")", 401);
    // The first two paths would be granted by themselves; the price is not the customer's to
    // write. The request is refused as a whole, and access() checks that NEW1 was not created.
    row("customer mixes an allowed and a refused path", "customer", "PATCH", "/.json",
        R"({"VehicleInfo/NEW1":)" + registration("NEW1") +
            R"(,"VehicleOwners/NEW1":"<customer>","TollGatePrice/g1/price":"0"})",
        401);
    // NEW2 has neither model nor noplate, and that keeps the valid NEW1 out as well.
    row("customer mixes a valid and an invalid registration", "customer", "PATCH", "/.json",
        R"({"VehicleInfo/NEW1":)" + registration("NEW1") +
            R"(,"VehicleInfo/NEW2":{"company":"x"},"VehicleOwners/NEW1":"<customer>",)" +
            R"("VehicleOwners/NEW2":"<customer>"})",
        401);
    // The shape of a registration.
    row("registration without a model", "customer", "PATCH", "/.json",
        registered("NEW1", "customer", R"({"company":"Tata","noplate":"NEW1"})"), 401);
    // The fields are a closed set: one more than company, model and noplate is refused.
    row("registration with another field", "customer", "PATCH", "/.json",
        registered("NEW1", "customer",
                   R"({"company":"Tata","model":"Nexon","noplate":"NEW1","owner":"me"})"),
        401);
    // The noplate inside must equal the key: here the key is NEW1 and the record says AB12.
    row("registration under another plate", "customer", "PATCH", "/.json",
        registered("NEW1", "customer", registration("AB12")), 401);
    row("registration with a number", "customer", "PATCH", "/.json",
        registered("NEW1", "customer", R"({"company":7,"model":"Nexon","noplate":"NEW1"})"), 401);
    row("registration with an empty field", "customer", "PATCH", "/.json",
        registered("NEW1", "customer", R"({"company":"","model":"Nexon","noplate":"NEW1"})"), 401);
    // This row and the next mark the limit from both sides: 201 characters are refused and 200 are
    // accepted.
    row("registration with an oversize field", "customer", "PATCH", "/.json",
        registered("NEW1", "customer",
                   R"({"company":")" + QByteArray(201, 'x') +
                       R"(","model":"Nexon","noplate":"NEW1"})"),
        401);
    row("registration at its longest", "customer", "PATCH", "/.json",
        registered("NEW1", "customer",
                   R"({"company":")" + QByteArray(200, 'x') +
                       R"(","model":"Nexon","noplate":"NEW1"})"),
        200);
    row("registration as a string", "customer", "PATCH", "/.json",
        registered("NEW1", "customer", R"("NEW1")"), 401);
    // The lookalike is an enabled customer, so it gets a customer's rights, as the next row shows,
    // and none of an administrator's.
    row("lookalike e-mail puts a price", "lookalike", "PUT", "/TollGatePrice/g1/price.json",
        R"("8")", 401);
    row("lookalike e-mail creates a registration", "lookalike", "PATCH", "/.json",
        registered("NEW1", "lookalike"), 200);
    // Administrators read and write everywhere, within the shapes.
    row("admin reads the root", "admin", "GET", "/.json", {}, 200);
    row("admin lists the accounts", "admin", "GET", "/CustomerAccounts.json", {}, 200);
    row("admin puts a charge", "admin", "PUT", "/TollGatePrice/g2.json",
        R"({"city":"Agra","id":"g2","location":"NH 19","price":"90","vehicle":"truck"})", 200);
    // An empty vehicle is accepted, but the field has to be there, and the next row shows that a
    // value outside the known types is not.
    row("admin puts a charge without a type", "admin", "PUT", "/TollGatePrice/g2.json",
        R"({"city":"Agra","id":"g2","location":"NH 19","price":"90","vehicle":""})", 200);
    row("admin puts a charge of an unknown type", "admin", "PUT", "/TollGatePrice/g2.json",
        R"({"city":"Agra","id":"g2","location":"NH 19","price":"90","vehicle":"bus"})", 401);
    row("admin puts a charge without a price", "admin", "PUT", "/TollGatePrice/g2.json",
        R"({"city":"Agra","id":"g2","location":"NH 19","vehicle":"car"})", 401);
    // The id must equal the key, as noplate must for a registration: the key is g2 and the record
    // says g1.
    row("admin puts a charge under another id", "admin", "PUT", "/TollGatePrice/g2.json",
        R"({"city":"Agra","id":"g1","location":"NH 19","price":"90","vehicle":"car"})", 401);
    row("admin deletes a charge", "admin", "DELETE", "/TollGatePrice/g1.json", {}, 200);
    // An administrator may create a registration without an owner record, which the same PUT from
    // a customer may not.
    row("admin creates a registration", "admin", "PUT", "/VehicleInfo/NEW1.json",
        registration("NEW1"), 200);
    row("admin replaces a customer's registration", "admin", "PUT", "/VehicleInfo/AB12.json",
        registration("AB12"), 200);
    row("admin replaces a registration without an owner", "admin", "PUT", "/VehicleInfo/OLD9.json",
        registration("OLD9"), 200);
    row("admin records the owner of a registration", "admin", "PUT", "/VehicleOwners/OLD9.json",
        R"("<neighbour>")", 200);
    // The shapes bind administrators as well: an owner may be missing but not empty.
    row("admin records an empty owner", "admin", "PUT", "/VehicleOwners/OLD9.json", R"("")", 401);
    row("admin deletes a registration and its owner", "admin", "PATCH", "/.json",
        R"({"VehicleInfo/AB12":null,"VehicleOwners/AB12":null})", 200);
    // Paths in two parts of the tree in one write. The new model differs from Nexon and the new
    // price from 50, so the change can be seen.
    row("admin patches charges and registrations", "admin", "PATCH", "/.json",
        R"({"VehicleInfo/AB12/model":"Punch","TollGatePrice/g1/price":"0"})", 200);
    row("admin enables an account", "admin", "PUT", "/CustomerAccounts/<self-made>.json",
        R"("walk-in@example.com")", 200);
    // Only the case of the letters differs from the row above, which is granted.
    row("admin records an e-mail not in lower case", "admin", "PUT",
        "/CustomerAccounts/<self-made>.json", R"("Walk-In@example.com")", 401);
    row("admin writes elsewhere", "admin", "PUT", "/Other/k.json", "2", 200);
    row("admin deletes VehicleInfo", "admin", "DELETE", "/VehicleInfo.json", {}, 200);
    row("admin deletes the root", "admin", "DELETE", "/.json", {}, 200);
    row("admin signed in upper case puts a price", "admin in upper case", "PUT",
        "/TollGatePrice/g1/price.json", R"("8")", 200);
    // The answer is 400 and not 401: the key is not a valid path, whoever sends it. The tree must
    // stay as it was here too.
    row("path escape in a patch", "admin", "PATCH", "/VehicleInfo.json",
        R"({"../TollGatePrice/g1":0})", 400);
}

// Sends one row's request and checks the status, the body of a refusal and the effect on the tree.
// The tree is read as administrator, so the effect is seen whatever the caller itself may read.
void TestAccess::access()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, override);

    TestHttp::Headers headers;
    if (!override.isEmpty())
        headers.append({"X-HTTP-Method-Override", override});
    // Taken after init() has restored the fixture and just before the request, so a difference
    // later is this request's doing.
    const QByteArray before = tree();
    const TestHttp::Reply r =
        m_http.request(method, url(path, who), withUids(body, m_uids), headers);
    // QCOMPARE returns from the function when it fails, so the steps after it can rely on the
    // expected status.
    QCOMPARE(r.status, status);
    if (status == 401)
        QVERIFY2(isPermissionDenied(r), r.body.constData());
    // Reads are judged by their status alone; what follows is about writes. A row that expects 200
    // for a write must therefore send something that differs from the fixture.
    if (method == "GET")
        return;
    // A refused write leaves everything as it was, an accepted one changes something.
    if (status == 200)
        QVERIFY(tree() != before);
    else
        QCOMPARE(tree(), before);
}

// Each row is a write that the caller may make, at a path that it may or may not read. This sets
// apart the right to write from the right to see the value in the answer.
void TestAccess::answersCarryOnlyWhatTheCallerMayRead_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body"); // a permitted write, as a PATCH
    QTest::addColumn<bool>("mayRead");    // at path

    // Used at the root by both the customer and the administrator. Its placeholder names the
    // customer in both rows, so the owner of AB12 stays the same.
    const QByteArray ownRegistration = registered("AB12", "customer");
    QTest::newRow("customer at the root") << "customer"
                                          << "/.json" << ownRegistration << false;
    // An empty PATCH changes nothing, so it is granted even at a path where the customer may
    // neither read nor write.
    QTest::newRow("customer at an owner record")
        << "customer"
        << "/VehicleOwners/AB12.json" << QByteArray(R"({})") << false;
    // The body is relative to the path, so the key is model and not VehicleInfo/AB12/model.
    QTest::newRow("customer at its registration")
        << "customer"
        << "/VehicleInfo/AB12.json" << QByteArray(R"({"model":"Punch"})") << true;
    QTest::newRow("administrator at the root") << "admin"
                                               << "/.json" << ownRegistration << true;
}

void TestAccess::answersCarryOnlyWhatTheCallerMayRead()
{
    // A write's answers, refused on a condition or granted, carry the value at its path, or
    // its ETag, only to a caller who may read them there.
    QFETCH(QString, who);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, mayRead);
    const QByteArray write = withUids(body, m_uids);
    // The neighbour's uid stands in the account list and in the owner records, both closed to the
    // customer, so finding it in an answer shows that protected data came along.
    const QByteArray secret = m_uids.value(QStringLiteral("neighbour")).toUtf8();
    const QByteArray before = tree();
    // Without this the later checks that the uid is absent could pass simply because it was never
    // in the tree.
    QVERIFY(before.contains(secret));

    // The ETag given matches no value, so the condition fails and nothing is written. Such an
    // answer would normally hand back the current value and its ETag to try again with.
    const TestHttp::Reply conditional =
        m_http.request("PATCH", url(path, who), write, {{"if-match", "bogus"}});
    QCOMPARE(conditional.status, 412);
    QCOMPARE(tree(), before);
    // The ETag must be there exactly when the caller may read: it also tells something about the
    // value, as it allows one to notice a change.
    QCOMPARE(!conditional.header("etag").isEmpty(), mayRead);
    if (mayRead) {
        // A caller who may read gets the current value, the same bytes as a plain read as
        // administrator returns.
        QCOMPARE(conditional.body, m_http.get(url(path, QStringLiteral("admin"))).body);
        // With the ETag it was given, the same write goes through.
        const TestHttp::Reply again = m_http.request("PATCH", url(path, who), write,
                                                     {{"if-match", conditional.header("etag")}});
        QCOMPARE(again.status, 200);
    } else {
        // Three samples of what the customer may not see through a refused write at these paths:
        // the neighbour's uid, the e-mails of the account list and the company of the neighbour's
        // car.
        QVERIFY2(!conditional.body.contains(secret), conditional.body.constData());
        QVERIFY2(!conditional.body.contains("example.com"), conditional.body.constData());
        QVERIFY2(!conditional.body.contains("Kia"), conditional.body.constData());
    }

    // Without a condition this time, but asking for the ETag. Where the caller may read, the write
    // above has already been made, and repeating it must still be granted.
    const TestHttp::Reply granted =
        m_http.request("PATCH", url(path, who), write, {{"X-Firebase-ETag", "true"}});
    QCOMPARE(granted.status, 200);
    QCOMPARE(!granted.header("etag").isEmpty(), mayRead);
    if (!mayRead)
        QVERIFY2(!granted.body.contains(secret), granted.body.constData());
}

// Sends the same requests with the same tokens before and after they expire. The first pass shows
// that nothing but the expiry can explain the refusals in the second.
void TestAccess::expiredTokenIsRefused()
{
    EmulatorProcess emulator;
    TestHttp http;
    // A lifetime of five seconds keeps the wait short, but leaves little time for the first pass,
    // hence the repeated rounds below.
    QVERIFY(emulator.start({QStringLiteral("--token-lifetime"), QStringLiteral("5")}));
    const QString base = emulator.baseUrl();
    QString user;
    QString admin;
    qint64 userExpiry = 0;
    qint64 adminExpiry = 0;
    // Replaces both tokens and their expiry times. A token that cannot be read yields an exp of 0,
    // so the result is false and the test stops there.
    const auto signIn = [&] {
        user = emulator.customerToken(QStringLiteral("late@example.com"));
        admin = http.idToken(base, emulator.apiKey(), QLatin1String(EmulatorProcess::AdminEmail),
                             emulator.adminPassword());
        userExpiry = claims(user).value(QStringLiteral("exp")).toInteger();
        adminExpiry = claims(admin).value(QStringLiteral("exp")).toInteger();
        return !user.isEmpty() && !admin.isEmpty() && userExpiry > 0 && adminExpiry > 0;
    };

    struct Request {
        // Points to user or admin above, so a request carries the token that the variable holds
        // when it is sent.
        const QString *token;
        QByteArray method;
        QString path;
        QByteArray body;
    };
    // Made after each sign-in: the registration names its owner, the account just signed in.
    std::vector<Request> requests;
    const auto makeRequests = [&] {
        // The order matters: the PATCH creates P1 and the DELETE removes it. Its owner record
        // remains, which does not hinder registering P1 again, neither in a later round nor, were
        // it not for the expiry, in the second pass.
        requests = {
            {&user, "GET", QStringLiteral("/TollGatePrice.json"), {}},
            {&user, "GET", QStringLiteral("/VehicleInfo.json"), {}},
            {&user, "PATCH", QStringLiteral("/.json"),
             withUids(
                 registered("P1", "user"),
                 {{QStringLiteral("user"), claims(user).value(QStringLiteral("sub")).toString()}})},
            {&admin, "DELETE", QStringLiteral("/VehicleInfo/P1.json"), {}},
            {&admin, "PUT", QStringLiteral("/Other/price.json"), "2"},
            {&admin, "PATCH", QStringLiteral("/.json"), R"({"Other/k":3})"},
        };
    };
    // The token needs no percent-encoding here, as it consists of URL-safe base64 and dots.
    auto send = [&](const Request &r) {
        return http.request(r.method, base + r.path + QStringLiteral("?auth=") + *r.token, r.body);
    };
    // While valid, the same requests go through; so the refusals below are the expiry's. A
    // request answered after its token expired proves nothing either way, so the round is run
    // again with fresh tokens until every answer came while they were valid.
    bool controlled = false;
    // An answer that comes too late ends the round, and the next one signs in anew; after five
    // such rounds the test gives up.
    for (int round = 0; round < 5 && !controlled; ++round) {
        QVERIFY(signIn());
        makeRequests();
        controlled = true;
        for (const Request &r : requests) {
            const TestHttp::Reply reply = send(r);
            // Looked at before the status, since a late request may rightly be refused. The
            // earlier of the two expiries counts for both tokens, so one answered before it was
            // sent with a token still valid.
            if (QDateTime::currentSecsSinceEpoch() >= qMin(userExpiry, adminExpiry)) {
                controlled = false;
                break;
            }
            QVERIFY2(reply.status == 200, qPrintable(QStringLiteral("%1 %2: %3 %4")
                                                         .arg(QString::fromLatin1(r.method), r.path)
                                                         .arg(reply.status)
                                                         .arg(QString::fromUtf8(reply.body))));
        }
    }
    QVERIFY2(controlled, "no round of requests was answered within the tokens' five seconds");

    // Waits until the clock is past the later expiry, so that both tokens have run out. exp is in
    // whole seconds: with 100 the wait ends at 101.
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() > qMax(userExpiry, adminExpiry),
                             15000);
    // Signs in each time it is called, because the stored administrator token has expired and a
    // new one would not last long either.
    auto tree = [&] {
        const QString fresh =
            http.idToken(base, emulator.apiKey(), QLatin1String(EmulatorProcess::AdminEmail),
                         emulator.adminPassword());
        return http.get(base + QStringLiteral("/.json?auth=") + fresh).body;
    };
    // Taken after the successful pass, whose writes are therefore part of it; only the refused
    // requests lie between this and the last comparison.
    const QByteArray before = tree();
    for (const Request &r : requests) {
        const TestHttp::Reply reply = send(r);
        QVERIFY2(isPermissionDenied(reply),
                 qPrintable(QStringLiteral("%1 %2: %3 %4")
                                .arg(QString::fromLatin1(r.method), r.path)
                                .arg(reply.status)
                                .arg(QString::fromUtf8(reply.body))));
    }
    QCOMPARE(tree(), before);
}

// The setting spells the address in mixed case and the sign-in in lower case; both must lead to
// the same administrator.
void TestAccess::administratorEmailIgnoresCase()
{
    // The configuration may spell the administrator's e-mail in any case.
    EmulatorProcess emulator;
    TestHttp http;
    QVERIFY(emulator.setAdministrators({QStringLiteral("Admin@EXAMPLE.com")}));
    QVERIFY(emulator.start());

    // The password is taken from the emulator's output, where it follows the address. The match
    // ignores case, so it does not matter which spelling is printed.
    static const QRegularExpression created(
        QStringLiteral("(?i)administrator account admin@example\\.com with password: (\\S+)"));
    const auto m = created.match(QString::fromUtf8(emulator.output()));
    QVERIFY2(m.hasMatch(), emulator.output().constData());
    const QString token = http.idToken(emulator.baseUrl(), emulator.apiKey(),
                                       QStringLiteral("admin@example.com"), m.captured(1));
    QVERIFY(!token.isEmpty());
    // Other is closed to customers, so a granted write there proves administrator rights and not
    // just a valid sign-in.
    const TestHttp::Reply r = http.request(
        "PUT", emulator.baseUrl() + QStringLiteral("/Other/price.json?auth=") + token, "9");
    QCOMPARE(r.status, 200);
}

// Signs up addresses that look like an administrator's or fold to one, and checks that each
// becomes an ordinary account without rights.
void TestAccess::lookalikesAreNotAdministrators()
{
    // Addresses that case folding, or a trim, would take for an administrator's.
    EmulatorProcess emulator;
    TestHttp http;
    QVERIFY(emulator.setAdministrators({QStringLiteral("admin@example.com"),
                                        QStringLiteral("boss@example.com"),
                                        QStringLiteral("kim@example.com")}));
    QVERIFY(emulator.start());
    const QString base = emulator.baseUrl();
    // Shows that the real administrator can write, and leaves the 1 that the end of the test looks
    // for.
    QVERIFY(http.request("PUT",
                         base + QStringLiteral("/Other/k.json?auth=") + emulator.adminToken(), "1")
                .status == 200);

    const QString lookalikes[] = {
        QStringLiteral("bo\u017Fs@example.com"), // long s: folds to s, stays itself in lower case
        QStringLiteral("k\u0131m@example.com"),  // dotless i
        QStringLiteral("k\u0130m@example.com"),  // capital I with a dot
        QStringLiteral("\uFF42oss@example.com"), // full-width b
        QStringLiteral("\uFF2BIM@example.com"),  // full-width K
    };
    for (const QString &email : lookalikes) {
        // The sign-up has to succeed: it shows that the address is taken as a new one and not as
        // that of the existing administrator.
        const TestHttp::Reply up =
            http.signUp(base, emulator.apiKey(), email, QStringLiteral("secret-12"));
        QVERIFY2(up.status == 200,
                 qPrintable(email + QLatin1Char(' ') + QString::fromUtf8(up.body)));
        const QString token = up.json().toObject().value(QStringLiteral("idToken")).toString();
        QVERIFY(!token.isEmpty());
        // Both requests are open to an administrator, as the rows of access_data() show, so being
        // refused both means that the account has not been taken for one.
        for (const char *method : {"DELETE", "GET"}) {
            const TestHttp::Reply r =
                http.request(method, base + QStringLiteral("/.json?auth=") + token);
            QVERIFY2(isPermissionDenied(r),
                     qPrintable(email + QLatin1Char(' ') + QLatin1String(method)));
        }
    }
    // The Kelvin sign lower-cases to k: that address is the administrator's own, taken.
    const TestHttp::Reply kelvin =
        http.signUp(base, emulator.apiKey(), QStringLiteral("\u212Aim@example.com"),
                    QStringLiteral("secret-12"));
    QCOMPARE(kelvin.status, 400);
    QVERIFY(kelvin.body.contains("EMAIL_EXISTS"));
    // The value from the start is still there, so none of the DELETEs at the root took effect.
    QCOMPARE(http.get(base + QStringLiteral("/Other/k.json?auth=") + emulator.adminToken()).body,
             QByteArray("1"));
}

// Sets passwords from the command line between two runs of the server, then checks that the
// customer's account is enabled and that the administrator's was not added to the list.
void TestAccess::setPasswordEnablesAnAccount()
{
    EmulatorProcess emulator;
    TestHttp http;
    QVERIFY(emulator.start());
    // The commands run while the server is down, and the second start has to find what they
    // stored.
    emulator.terminate();
    QByteArray output;
    // The password is passed with a newline and used without it at the sign-in below, so the
    // newline must not become part of it. The address is given in mixed case and used in lower
    // case.
    QCOMPARE(
        emulator.runOnce({QStringLiteral("--set-password"), QStringLiteral("Clerk@Example.com")},
                         "secret-12\n", &output),
        0);
    // An administrator's password leaves the account list as it is.
    QCOMPARE(emulator.runOnce(
                 {QStringLiteral("--set-password"), QLatin1String(EmulatorProcess::AdminEmail)},
                 "secret-34\n", &output),
             0);
    QVERIFY(emulator.start());
    const QString base = emulator.baseUrl();
    const QString clerk = http.idToken(base, emulator.apiKey(), QStringLiteral("clerk@example.com"),
                                       QStringLiteral("secret-12"));
    QVERIFY(!clerk.isEmpty());
    const QString uid = claims(clerk).value(QStringLiteral("sub")).toString();
    // An account that is not enabled gets 401 for this path, so 200 shows that setting the
    // password also made the record.
    QCOMPARE(http.get(base + QStringLiteral("/VehicleInfo.json?auth=") + clerk).status, 200);
    // Signs in with the new password, which shows that the second command did take effect.
    const QString admin =
        http.idToken(base, emulator.apiKey(), QLatin1String(EmulatorProcess::AdminEmail),
                     QStringLiteral("secret-34"));
    // Compares the whole list: one entry, the clerk's, with the address in lower case and none for
    // the administrator.
    QCOMPARE(http.get(base + QStringLiteral("/CustomerAccounts.json?auth=") + admin).json(),
             QJsonValue(QJsonObject{{uid, QStringLiteral("clerk@example.com")}}));
}

// Runs the tests with an event loop but without a GUI, so no display is needed. The moc file is
// included below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestAccess)
#include "tst_access.moc"
