// The throttle on password guessing, on a clock of its own.
#include "signinthrottle.h"

#include <QTest>

class TestSignInThrottle final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lockAfterFailures_data();
    void lockAfterFailures();
    void addressesAreKeptApart();
};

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
        throttle.failed(email, last - (failures - 1 - i) * 1000);
    QCOMPARE(throttle.allowed(email, last + afterMs), allowed);
    // A correct password, once let through, starts afresh.
    throttle.succeeded(email);
    QVERIFY(throttle.allowed(email, last));
}

void TestSignInThrottle::addressesAreKeptApart()
{
    SignInThrottle throttle;
    for (int i = 0; i < 5; ++i)
        throttle.failed(QStringLiteral("Someone@Example.com"), 1000);
    QVERIFY(!throttle.allowed(QStringLiteral("someone@example.com"), 1000));
    QVERIFY(throttle.allowed(QStringLiteral("other@example.com"), 1000));
}

QTEST_GUILESS_MAIN(TestSignInThrottle)
#include "tst_signinthrottle.moc"
