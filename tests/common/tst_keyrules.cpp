/*
 * Pins down which keys and paths KeyRules accepts and how KeyOrder sorts keys. Tables of cases
 * feed three checks: keyError() is empty for a valid key, splitPath() gives the segments or an
 * error, and compare() returns exactly -1, 0 or 1. The last test hands KeyOrder::Less to std::sort
 * to see the same order in a whole list.
 */
#include "keyorder.h"
#include "keyrules.h"

#include <QTest>
#include <algorithm>

class TestKeyRules final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keys_data();
    void keys();
    void paths_data();
    void paths();
    void order_data();
    void order();
    void sortsMixedKeys();
};

void TestKeyRules::keys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QStringLiteral("TollGatePrice") << true;
    QTest::newRow("blanks around") << QStringLiteral("  AB 12  ") << true;
    QTest::newRow("other script") << QStringLiteral("Ä-ЖЗ 東京") << true;
    QTest::newRow("signs") << QStringLiteral("a-b_c!@%^&*()+=,;:'\"") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("slash") << QStringLiteral("AB/12") << false;
    QTest::newRow("dot") << QStringLiteral("AB.12") << false;
    QTest::newRow("hash") << QStringLiteral("AB#12") << false;
    QTest::newRow("dollar") << QStringLiteral("$AB") << false;
    QTest::newRow("open bracket") << QStringLiteral("AB[") << false;
    QTest::newRow("close bracket") << QStringLiteral("]AB") << false;
    QTest::newRow("newline") << QStringLiteral("AB\n12") << false;
    QTest::newRow("nul") << QString(QChar(0)) << false;
    QTest::newRow("unit separator") << QString(QChar(0x1f)) << false;
    QTest::newRow("delete") << QString(QChar(0x7f)) << false;
    // The two sides of the length limit; x is one byte in UTF-8, so characters and bytes agree
    // here.
    QTest::newRow("768 bytes") << QString(768, QLatin1Char('x')) << true;
    QTest::newRow("769 bytes") << QString(769, QLatin1Char('x')) << false;
}

void TestKeyRules::keys()
{
    QFETCH(QString, key);
    QFETCH(bool, valid);
    // Only whether there is an error counts, so its wording can change freely.
    QCOMPARE(KeyRules::keyError(key).isEmpty(), valid);
}

void TestKeyRules::paths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("segments"); // empty with valid=false for errors
    QTest::addColumn<bool>("valid");
    QTest::newRow("root") << QString() << QStringList() << true;
    QTest::newRow("root slash") << QStringLiteral("/") << QStringList() << true;
    QTest::newRow("two") << QStringLiteral("/a/b") << QStringList{"a", "b"} << true;
    // Empty segments are dropped: a//b/ splits like /a/b, with or without the leading slash.
    QTest::newRow("doubled slashes") << QStringLiteral("a//b/") << QStringList{"a", "b"} << true;
    QTest::newRow("bad segment") << QStringLiteral("/a/b.c") << QStringList() << false;
    QTest::newRow("32 deep") << QStringLiteral("/x").repeated(32)
                             << QStringList(32, QStringLiteral("x")) << true;
    QTest::newRow("33 deep") << QStringLiteral("/x").repeated(33) << QStringList() << false;
    // Each segment of 400 is within the 768 a key may have, but together they pass 800, so it is
    // the whole path that is refused.
    QTest::newRow("too long in all") << QStringLiteral("/") + QString(400, QLatin1Char('a')) +
                                            QStringLiteral("/") + QString(400, QLatin1Char('b'))
                                     << QStringList() << false;
}

void TestKeyRules::paths()
{
    QFETCH(QString, path);
    QFETCH(QStringList, segments);
    QFETCH(bool, valid);
    QStringList got;
    QString error;
    QCOMPARE(KeyRules::splitPath(path, &got, &error), valid);
    // The segments are compared only on success; a failure has to bring a reason.
    if (valid)
        QCOMPARE(got, segments);
    else
        QVERIFY(!error.isEmpty());
}

void TestKeyRules::order_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("numeric not text") << "2"
                                      << "10" << -1;
    QTest::newRow("negative first") << "-5"
                                    << "3" << -1;
    QTest::newRow("integers before text") << "999"
                                          << "a" << -1;
    // Both are 7 as numbers, so the length decides. Otherwise two different keys would compare as
    // equal.
    QTest::newRow("equal value shorter first") << "7"
                                               << "007" << -1;
    // 2147483648 is one more than an int32 holds, so it counts as text and goes after the integer
    // 3.
    QTest::newRow("beyond int32 is text") << "2147483648"
                                          << "3" << 1;
    QTest::newRow("int32 max is integer") << "2147483647"
                                          << "a" << -1;
    // Compared as text, ids of equal length still come in numeric order: here the last digit
    // decides.
    QTest::newRow("16 digit ids are text") << "1700000000000001"
                                           << "1700000000000002" << -1;
    // B is 0x42 and a is 0x61, so capitals go before small letters.
    QTest::newRow("text by code unit") << "B"
                                       << "a" << -1;
    QTest::newRow("prefix first") << "ab"
                                  << "abc" << -1;
    QTest::newRow("same") << "k"
                          << "k" << 0;
    QTest::newRow("leading plus is text") << "+1"
                                          << "2" << 1;
}

void TestKeyRules::order()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(KeyOrder::compare(a, b), expected);
    // Swapping the keys must flip the sign, or std::sort would have no consistent order to rely
    // on. It also spares a mirrored row for every case.
    QCOMPARE(KeyOrder::compare(b, a), -expected);
}

void TestKeyRules::sortsMixedKeys()
{
    QStringList keys{"b", "10", "-1", "a", "2", "007", "7", "1700000000000000"};
    std::sort(keys.begin(), keys.end(), KeyOrder::Less());
    // The 16 digit key is the first of the text keys, since the digit 1 (0x31) is below a (0x61).
    QCOMPARE(keys, (QStringList{"-1", "2", "7", "007", "10", "1700000000000000", "a", "b"}));
}

QTEST_GUILESS_MAIN(TestKeyRules)
#include "tst_keyrules.moc"
