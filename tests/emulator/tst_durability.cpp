/*
 * Checks that a change the emulator has answered is still there after the process is killed with
 * -9 and started again on the same data folder. One test runs several chains of writes at once,
 * kills the emulator from inside an answer's handler, and compares what it reads after the restart
 * with what the chains recorded. The other makes a single change of each kind, kills the process
 * that made it as soon as it reports success, and looks for the change after a restart. Both get
 * their token before the first kill and read with it afterwards, so a token has to outlive a
 * restart too.
 */
#include "emulatorprocess.h"
#include "testhttp.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <memory>

namespace {

// Writes one after another over its own connection until a write is not answered. Every
// other write is a PATCH at the root that sets the same value at two places, p/... and q/...
class Writer final {
public:
    Writer(QNetworkAccessManager *manager, const QString &baseUrl, const QString &token,
           const QString &name, std::function<void()> onAnswer)
        : m_manager(manager)
        , m_baseUrl(baseUrl)
        , m_token(token)
        , m_name(name)
        , m_onAnswer(std::move(onAnswer))
    {
    }

    // To be called once: each answer sends the next write, so a second call would run two chains
    // on the same counter and records.
    void start() { next(); }
    // True from construction on, and false once a request ends with anything but a 200.
    bool running() const { return m_running; }

    // The key here leaves out the leading d/, for example r0w1/0 -> 1.
    QHash<QString, QByteArray> answeredPuts;     // path -> value
    QHash<QString, QJsonObject> answeredPatches; // key below p/ and q/ -> value
    // Filled before the request goes out, so it also holds the PATCH that the kill left
    // unanswered.
    QStringList sentPatches;
    int answers = 0;

private:
    void next()
    {
        // The count before the increment names the write and picks its kind. For r0w1, count 0 is
        // a PUT to /d/r0w1/0.json and count 1 a PATCH of p/r0w1/1 and q/r0w1/1.
        const QString key = QStringLiteral("%1/%2").arg(m_name).arg(m_count);
        const bool patch = m_count % 2 == 1;
        ++m_count;
        QByteArray body;
        QString path;
        QJsonObject value;
        if (patch) {
            // Enough leaves that the two halves cannot share one small page write.
            for (int i = 0; i < 20; ++i)
                value.insert(QStringLiteral("f%1").arg(i), QStringLiteral("%1-%2").arg(key).arg(i));
            body = QJsonDocument(QJsonObject{{QStringLiteral("p/") + key, value},
                                             {QStringLiteral("q/") + key, value}})
                       .toJson(QJsonDocument::Compact);
            path = QStringLiteral("/.json");
            sentPatches.append(key);
        } else {
            // The count is already incremented, so write 0 stores 1, write 2 stores 3. A stored
            // value is thus at least 1 and differs from the 0 that a missing one reads as.
            body = QByteArray::number(m_count);
            path = QStringLiteral("/d/") + key + QStringLiteral(".json");
        }
        QNetworkRequest request(QUrl(m_baseUrl + path + QStringLiteral("?auth=") + m_token));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QBuffer *buffer = new QBuffer;
        buffer->setData(body);
        QNetworkReply *reply =
            m_manager->sendCustomRequest(request, patch ? "PATCH" : "PUT", buffer);
        // The request reads from the buffer while it is being sent, so the buffer has to live as
        // long as the reply and goes with it.
        buffer->setParent(reply);
        // The locals are captured by value because next() returns long before the answer. The
        // Writer itself is captured by pointer and must outlive the request.
        QObject::connect(reply, &QNetworkReply::finished, reply, [=, this] {
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Without an answer the attribute is unset and reads as 0. The write is then not
            // recorded as answered, and the chain ends here.
            if (status != 200) {
                m_running = false;
                return;
            }
            // Recorded before the callback, which may kill the emulator: the write whose answer
            // sets off the kill must be among those checked.
            if (patch)
                answeredPatches.insert(key, value);
            else
                answeredPuts.insert(key, body);
            ++answers;
            m_onAnswer();
            // Sent even when the callback has just killed the emulator. That request fails, and
            // its failure is what sets m_running to false.
            next();
        });
    }

    QNetworkAccessManager *m_manager;
    QString m_baseUrl;
    QString m_token;
    QString m_name;
    std::function<void()> m_onAnswer;
    int m_count = 0;
    bool m_running = true;
};

// Sends one request and kills the emulator with -9 in the same turn of the event loop that
// receives the answer, so that nothing it does after answering can help. The answer's status,
// or 0 when none came.
int answerThenKill(EmulatorProcess &emulator, const QByteArray &method, const QString &url,
                   const QByteArray &body, QJsonObject *answer)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
    int status = 0;
    bool finished = false;
    // The kill comes before the reply is looked at. Status and body have already arrived on this
    // side, so both can still be read afterwards.
    QObject::connect(reply, &QNetworkReply::finished, reply, [&] {
        emulator.kill();
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        *answer = QJsonDocument::fromJson(reply->readAll()).object();
        finished = true;
    });
    // The wait runs the event loop, in which the handler above is called. On a timeout the
    // caller's answer object stays untouched.
    return QTest::qWaitFor([&] { return finished; }, 20000) ? status : 0;
}

} // namespace

// Each test, and each data row, starts an EmulatorProcess of its own, so no state passes from one
// to the next.
class TestDurability final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answeredWritesSurviveKill();
    void answeredChangeSurvivesKill_data();
    void answeredChangeSurvivesKill();
};

// The records of answered and sent writes outlive the rounds, so each restart is checked against
// the writes of all rounds so far, not just the latest.
void TestDurability::answeredWritesSurviveKill()
{
    // Logged so that a failed run's kill points are known. The same seed gives the same points,
    // but not the same interleaving of writes.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    qInfo("random seed %u", seed);

    EmulatorProcess emulator;
    TestHttp http;
    QVERIFY(emulator.start());
    const QString token =
        http.idToken(emulator.baseUrl(), emulator.apiKey(),
                     QLatin1String(EmulatorProcess::AdminEmail), emulator.adminPassword());
    QVERIFY(!token.isEmpty());

    QHash<QString, QByteArray> puts;
    QHash<QString, QJsonObject> patches;
    QStringList sentPatches;
    constexpr int Rounds = 4;
    constexpr int Writers = 4;
    for (int round = 0; round < Rounds; ++round) {
        // A few writers at once, killed with -9 after a random number of answers.
        QNetworkAccessManager manager;
        // From 100 to 499 answers, counted over all writers of the round together.
        const int killAfter = 100 + int(random.bounded(400));
        int answers = 0;
        bool killed = false;
        // Shared by the round's writers through references. Answers already received may still be
        // handled after the kill, so the count can pass killAfter; the equality keeps the kill to
        // one.
        auto onAnswer = [&] {
            // At once: the write just answered is the one most at risk.
            if (++answers == killAfter) {
                emulator.kill();
                killed = true;
            }
        };
        std::vector<std::unique_ptr<Writer>> writers;
        for (int w = 0; w < Writers; ++w) {
            // The round and writer numbers in the name, such as r2w3, keep keys from colliding
            // when the records are merged.
            writers.push_back(std::make_unique<Writer>(&manager, emulator.baseUrl(), token,
                                                       QStringLiteral("r%1w%2").arg(round).arg(w),
                                                       onAnswer));
            writers.back()->start();
        }
        QTRY_VERIFY_WITH_TIMEOUT(killed, 60000);
        // The records are complete only when each writer has seen its last request fail. It also
        // means no reply is left that could call into a Writer about to be destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(writers.begin(), writers.end(),
                                              [](const auto &w) { return w->running(); }),
                                 20000);
        for (const auto &w : writers) {
            puts.insert(w->answeredPuts);
            patches.insert(w->answeredPatches);
            sentPatches += w->sentPatches;
            QVERIFY2(w->answers > 0, "every writer got some writes through");
        }
        qInfo("round %d: killed after %d answered writes", round, answers);

        // Restarted on the same data folder, the emulator has every answered write, and
        // every PATCH wholly or not at all.
        QVERIFY(emulator.start());
        const QString base = emulator.baseUrl() + QStringLiteral("/%1.json?auth=") + token;
        const QJsonObject d = http.get(base.arg(QStringLiteral("d"))).json().toObject();
        const QJsonObject p = http.get(base.arg(QStringLiteral("p"))).json().toObject();
        const QJsonObject q = http.get(base.arg(QStringLiteral("q"))).json().toObject();
        // Looks up a key such as r0w1/5 in two steps. If either part is missing the result is
        // Undefined, not an error.
        auto at = [](const QJsonObject &root, const QString &key) {
            const QStringList parts = key.split(u'/');
            return root.value(parts.at(0)).toObject().value(parts.at(1));
        };
        for (auto it = puts.cbegin(); it != puts.cend(); ++it) {
            QVERIFY2(at(d, it.key()).toInteger() == it.value().toInt(),
                     qPrintable(QStringLiteral("answered PUT of d/%1 lost").arg(it.key())));
        }
        for (auto it = patches.cbegin(); it != patches.cend(); ++it) {
            QVERIFY2(at(p, it.key()).toObject() == it.value() &&
                         at(q, it.key()).toObject() == it.value(),
                     qPrintable(QStringLiteral("answered PATCH of %1 lost").arg(it.key())));
        }
        int unanswered = 0;
        for (const QString &key : std::as_const(sentPatches)) {
            // Covers answered and unanswered PATCHes alike. Undefined equals Undefined, so one
            // that was not applied at all passes, and one found under only p/ or q/ fails.
            QVERIFY2(at(p, key) == at(q, key),
                     qPrintable(QStringLiteral("PATCH of %1 half applied").arg(key)));
            // A PATCH may have been stored although the kill cut off its answer; that is allowed
            // and only counted. The count runs over all rounds so far.
            if (!patches.contains(key) && !at(p, key).isUndefined())
                ++unanswered;
        }
        qInfo("round %d: %d unanswered PATCHes were applied", round, unanswered);
    }
}

void TestDurability::answeredChangeSurvivesKill_data()
{
    // The value selects a branch both before and after the restart. Anything but the first three
    // falls through to set-password, so a new row needs a branch in both places.
    QTest::addColumn<QString>("change");
    QTest::newRow("DELETE") << "DELETE";
    QTest::newRow("POST") << "POST";
    QTest::newRow("account sign-up") << "sign-up";
    QTest::newRow("--set-password") << "set-password";
}

void TestDurability::answeredChangeSurvivesKill()
{
    QFETCH(QString, change);
    EmulatorProcess emulator;
    TestHttp http;
    QVERIFY(emulator.start());
    const QString admin = QLatin1String(EmulatorProcess::AdminEmail);
    const QString token =
        http.idToken(emulator.baseUrl(), emulator.apiKey(), admin, emulator.adminPassword());
    QVERIFY(!token.isEmpty());
    // Asks for the base URL at each call, so requests after the restart go to the address the
    // emulator has then.
    auto url = [&](const QString &path) {
        return emulator.baseUrl() + path + QStringLiteral(".json?auth=") + token;
    };
    const QString signUpUrl =
        emulator.baseUrl() +
        QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signUp?key=") +
        emulator.apiKey();
    const QString email = QStringLiteral("new@example.com");
    // Used by both sign-up and set-password. It must differ from the administrator's first
    // password, or the final check for a 400 could not hold.
    const QString password = QStringLiteral("fresh-secret");

    // The change, answered, and the emulator killed at once.
    QJsonObject answer;
    if (change == "DELETE") {
        QCOMPARE(http.request("PUT", url("/gone"), R"({"a":1})").status, 200);
        QCOMPARE(answerThenKill(emulator, "DELETE", url("/gone"), {}, &answer), 200);
    } else if (change == "POST") {
        QCOMPARE(answerThenKill(emulator, "POST", url("/pushed"), R"({"v":1})", &answer), 200);
    } else if (change == "sign-up") {
        const QJsonObject body{{QStringLiteral("email"), email},
                               {QStringLiteral("password"), password},
                               {QStringLiteral("returnSecureToken"), true}};
        QCOMPARE(answerThenKill(emulator, "POST", signUpUrl,
                                QJsonDocument(body).toJson(QJsonDocument::Compact), &answer),
                 200);
    } else {
        // Stopped, as --set-password needs; it is killed as soon as it says the password is set.
        emulator.terminate();
        QProcess setter;
        setter.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        bool reported = false;
        // Output may come in pieces, so it is collected before the search, and the flag keeps the
        // kill to one. The exit code is not checked, since a killed process has no useful one.
        connect(&setter, &QProcess::readyRead, &setter, [&] {
            output += setter.readAll();
            if (!reported && output.contains("Password set for")) {
                reported = true;
                setter.kill();
            }
        });
        setter.start(EmulatorProcess::binary(),
                     {QStringLiteral("--config"), emulator.configFile(), QStringLiteral("--data"),
                      emulator.dataDir(), QStringLiteral("--set-password"), admin});
        QVERIFY(setter.waitForStarted(10000));
        // The new password goes in as one line on standard input, which is then closed.
        setter.write(password.toUtf8() + '\n');
        setter.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(setter.state() == QProcess::NotRunning, 60000);
        QVERIFY2(reported, output.constData());
    }

    // Restarted on the same data folder, the emulator has it.
    QVERIFY(emulator.start());
    if (change == "DELETE") {
        QCOMPARE(http.get(url("/gone")).body, QByteArray("null"));
    } else if (change == "POST") {
        // The answer to a POST names the key the emulator chose, the only way to know where the
        // value was stored.
        const QString key = answer.value(QStringLiteral("name")).toString();
        QVERIFY(!key.isEmpty());
        QCOMPARE(http.get(url(QStringLiteral("/pushed/") + key)).json().toObject(),
                 QJsonObject({{QStringLiteral("v"), 1}}));
    } else if (change == "sign-up") {
        const TestHttp::Reply signedIn =
            http.signIn(emulator.baseUrl(), emulator.apiKey(), email, password);
        QCOMPARE(signedIn.status, 200);
        // The same localId shows that the sign-in reached the account created before the kill.
        QCOMPARE(signedIn.json().toObject().value(QStringLiteral("localId")),
                 answer.value(QStringLiteral("localId")));
    } else {
        QCOMPARE(http.signIn(emulator.baseUrl(), emulator.apiKey(), admin, password).status, 200);
        // The old password must be refused as well: the change has to replace it, not add a second
        // one that works.
        QCOMPARE(http.signIn(emulator.baseUrl(), emulator.apiKey(), admin, emulator.adminPassword())
                     .status,
                 400);
    }
}

QTEST_GUILESS_MAIN(TestDurability)
#include "tst_durability.moc"
