/*
 * Checks the record types with no server: charge ids that rise with each call, a charge read from
 * a JSON child, and the plate check. The tests share no state. Qt Test runs plates_data() first
 * and then plates() once for each of its rows.
 */
#include "childsnapshot.h"
#include "tollgatecharge.h"
#include "vehicleregistration.h"

#include <QJsonDocument>
#include <QTest>

class TestRecords final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chargeIds();
    void chargeFieldsAsText();
    void plates_data();
    void plates();
};

void TestRecords::chargeIds()
{
    // 16 digits for any moment after September 2001, increasing, so key order is opening order.
    QString previous = TollGateCharge::newId();
    for (int i = 0; i < 1000; ++i) {
        const QString id = TollGateCharge::newId();
        QCOMPARE(id.size(), 16);
        // Compared as numbers here and as text below: the two orders agree only while the ids have
        // equal length, since "9" sorts after "10" as text.
        QVERIFY(id.toLongLong() > previous.toLongLong());
        QVERIFY(id > previous);
        previous = id;
    }
    const qint64 nowUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    // An id is a count of microseconds since the epoch; the last one must lie less than 10 s from
    // the clock.
    QVERIFY(qAbs(previous.toLongLong() - nowUs) < 10'000'000);
}

void TestRecords::chargeFieldsAsText()
{
    const QJsonObject value =
        QJsonDocument::fromJson(R"({"id":"1","city":"Pune","price":"12,50 EUR","vehicle":""})")
            .object();
    const TollGateCharge charge = TollGateCharge::fromSnapshot(ChildSnapshot("1", value));
    QCOMPARE(charge.city, QStringLiteral("Pune"));
    QCOMPARE(charge.price, QStringLiteral("12,50 EUR"));
    // A field that is present but empty stays empty, unlike the missing location below.
    QCOMPARE(charge.vehicle, QString(""));
    QCOMPARE(charge.location, QStringLiteral("null")); // a missing field reads as "null"
    QCOMPARE(charge.toJson().keys().size(), 5);
}

void TestRecords::plates_data()
{
    QTest::addColumn<QString>("plate");
    QTest::addColumn<bool>("valid");
    QTest::newRow("letters and digits") << "AB 123" << true;
    QTest::newRow("blanks around") << "  AB 123 " << true;
    QTest::newRow("other scripts") << "МН 77 東京" << true;
    QTest::newRow("signs") << "AB-12_!@%&*()+=,;:'\"" << true;
    QTest::newRow("slash") << "AB/123" << false;
    QTest::newRow("dot") << "AB.123" << false;
    QTest::newRow("hash") << "AB#1" << false;
    QTest::newRow("dollar") << "AB$1" << false;
    QTest::newRow("open bracket") << "AB[1" << false;
    QTest::newRow("close bracket") << "AB]1" << false;
    QTest::newRow("tab") << "AB\t1" << false;
    QTest::newRow("delete character") << QStringLiteral("AB") + QChar(0x7f) << false;
}

void TestRecords::plates()
{
    QFETCH(QString, plate);
    QFETCH(bool, valid);
    const QString error = VehicleRegistration::plateError(plate);
    // An empty text means the plate is accepted, so the wording of an error is left open.
    QCOMPARE(error.isEmpty(), valid);
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
