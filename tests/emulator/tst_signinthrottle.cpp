// The throttle on password guessing, on a clock of its own.
#include "signinthrottle.h"

#include <QTest>

class TestSignInThrottle final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lockAfterFailures_data();
    void lockAfterFailures();
    void addressesAreKeptApart();
    void sourcesAreKeptApart_data();
    void sourcesAreKeptApart();
};

namespace {
const QString Here = QStringLiteral("127.0.0.2");
} // namespace

void TestSignInThrottle::lockAfterFailures_data()
{
    QTest::addColumn<int>("failures");   // in a row, one second apart, the last at 1,000,000 ms
    QTest::addColumn<qint64>("afterMs"); // when the next attempt comes after the last failure
    QTest::addColumn<bool>("allowed");

    QTest::newRow("four: no lock") << 4 << qint64(0) << true;
    QTest::newRow("five: locked at once") << 5 << qint64(0) << false;
    QTest::newRow("five: one second") << 5 << qint64(999) << false;
    QTest::newRow("five: after it") << 5 << qint64(1000) << true;
    QTest::newRow("six: doubled") << 6 << qint64(1999) << false;
    QTest::newRow("six: after it") << 6 << qint64(2000) << true;
    QTest::newRow("nine: sixteen seconds") << 9 << qint64(15999) << false;
    QTest::newRow("forty: at most fifteen minutes")
        << 40 << qint64(SignInThrottle::MaxDelaySeconds * 1000 - 1) << false;
    QTest::newRow("forty: then free")
        << 40 << qint64(SignInThrottle::MaxDelaySeconds * 1000) << true;
}

void TestSignInThrottle::lockAfterFailures()
{
    QFETCH(int, failures);
    QFETCH(qint64, afterMs);
    QFETCH(bool, allowed);
    SignInThrottle throttle;
    const QString email = QStringLiteral("someone@example.com");
    constexpr qint64 last = 1000000;
    for (int i = 0; i < failures; ++i)
        throttle.failed(email, Here, last - (failures - 1 - i) * 1000);
    QCOMPARE(throttle.allowed(email, Here, last + afterMs), allowed);
    // A correct password, once let through, starts afresh.
    throttle.succeeded(email, Here);
    QVERIFY(throttle.allowed(email, Here, last));
}

void TestSignInThrottle::addressesAreKeptApart()
{
    SignInThrottle throttle;
    for (int i = 0; i < 5; ++i)
        throttle.failed(QStringLiteral("Someone@Example.com"), Here, 1000);
    QVERIFY(!throttle.allowed(QStringLiteral("someone@example.com"), Here, 1000));
    QVERIFY(throttle.allowed(QStringLiteral("other@example.com"), Here, 1000));
}

void TestSignInThrottle::sourcesAreKeptApart_data()
{
    QTest::addColumn<int>("sources");    // guessing, each FreeFailures times, all at 1,000,000 ms
    QTest::addColumn<int>("rounds");     // of guesses from each, every 100 s (past each delay)
    QTest::addColumn<bool>("guessers");  // may the first guessing source try again at once
    QTest::addColumn<bool>("elsewhere"); // may the owner, from a source of its own

    QTest::newRow("one source guesses") << 1 << 1 << false << true;
    QTest::newRow("nine sources guess") << 9 << 1 << false << true;
    // Spread over many sources, the guesses lock the address everywhere.
    QTest::newRow("ten sources guess") << 10 << 1 << false << false;
    QTest::newRow("five sources guess twice") << 5 << 2 << false << false;
}

void TestSignInThrottle::sourcesAreKeptApart()
{
    QFETCH(int, sources);
    QFETCH(int, rounds);
    QFETCH(bool, guessers);
    QFETCH(bool, elsewhere);
    QCOMPARE(SignInThrottle::FreeFailuresAcrossSources, 10 * SignInThrottle::FreeFailures);
    SignInThrottle throttle;
    const QString email = QStringLiteral("owner@example.com");
    qint64 now = 1000000;
    for (int round = 0; round < rounds; ++round, now += 100000) {
        for (int source = 0; source < sources; ++source) {
            for (int i = 0; i < SignInThrottle::FreeFailures; ++i)
                throttle.failed(email, QStringLiteral("10.0.0.%1").arg(source), now);
        }
    }
    now -= 100000;
    QCOMPARE(throttle.allowed(email, QStringLiteral("10.0.0.0"), now), guessers);
    QCOMPARE(throttle.allowed(email, QStringLiteral("192.0.2.1"), now), elsewhere);
    // The owner's right password does not lift the others' lock, nor theirs its own.
    throttle.succeeded(email, QStringLiteral("192.0.2.1"));
    QVERIFY(!throttle.allowed(email, QStringLiteral("10.0.0.0"), now));
}

QTEST_GUILESS_MAIN(TestSignInThrottle)
#include "tst_signinthrottle.moc"
