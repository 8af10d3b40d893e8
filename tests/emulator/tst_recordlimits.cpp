// The shipped access rules and the forms' limits (common/recordlimits.h) say the same: a text of
// the limit's length is saved, one character more is refused. An emptied field of an existing
// charge is saved too (the edit form writes it so), while a new charge needs every text.
#include "emulatorprocess.h"
#include "recordlimits.h"
#include "testhttp.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>

namespace {

// The keys g1 and AB12 are the ones fieldLength picks for its existing records, and id and noplate
// repeat them.
const QByteArray Fixture =
    R"({"TollGatePrice":{"g1":{"city":"Pune","id":"g1","location":"Gate 4","price":"50",)"
    R"("vehicle":"car"}},"VehicleInfo":{"AB12":{"company":"Tata","model":"Nexon",)"
    R"("noplate":"AB12"}}})";

// A complete charge with short texts, so that a test can replace one field and have the outcome
// depend on that field alone.
QJsonObject charge(const QString &id)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("city"), QStringLiteral("Agra")},
            {QStringLiteral("location"), "NH"},
            {QStringLiteral("price"), QStringLiteral("9")},
            {QStringLiteral("vehicle"), "car"}};
}

QJsonObject registration(const QString &plate)
{
    return {{QStringLiteral("company"), QStringLiteral("Tata")},
            {QStringLiteral("model"), QStringLiteral("Punch")},
            {QStringLiteral("noplate"), plate}};
}

} // namespace

class TestRecordLimits final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void fieldLength_data();
    void fieldLength();

private:
    QString url(const QString &path) const;

    EmulatorProcess m_emulator;
    TestHttp m_http;
    QString m_adminToken;
};

// The path must not carry a query, as one is appended here. The token is percent-encoded because
// characters such as "+" or "&" have a meaning of their own in a query.
QString TestRecordLimits::url(const QString &path) const
{
    return m_emulator.baseUrl() + path + QStringLiteral("?auth=") +
           QString::fromLatin1(QUrl::toPercentEncoding(m_adminToken));
}

void TestRecordLimits::initTestCase()
{
    QVERIFY(m_emulator.start());
    m_adminToken = m_emulator.adminToken();
    // A failure here makes Qt Test skip the rows rather than let each fail in init().
    QVERIFY(!m_adminToken.isEmpty());
}

// Runs before every data row. The PUT at the root replaces the whole tree, so g2 or CD34 saved by
// an earlier row is gone again and g1 and AB12 have their first texts back.
void TestRecordLimits::init()
{
    QCOMPARE(m_http.request("PUT", url(QStringLiteral("/.json")), Fixture).status, 200);
}

void TestRecordLimits::fieldLength_data()
{
    QTest::addColumn<QString>("record"); // "charge" or "registration"
    QTest::addColumn<bool>("existing");  // written over g1 / AB12, or as a new record
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("status");

    // The limits come from the shared header, so changing one there without the access rules makes
    // rows fail here.
    const struct {
        const char *record;
        const char *field;
        int limit;
    } fields[] = {
        {"charge", "city", RecordLimits::ChargeCity},
        {"charge", "location", RecordLimits::ChargeLocation},
        {"charge", "price", RecordLimits::ChargePrice},
        {"registration", "company", RecordLimits::VehicleCompany},
        {"registration", "model", RecordLimits::VehicleModel},
    };
    // Six rows for each field, 30 in all: at and past the limit for a new and an existing record,
    // then empty for both.
    for (const auto &f : fields) {
        const QString record = QLatin1String(f.record);
        for (const bool existing : {false, true}) {
            const char *where = existing ? "existing" : "new";
            QTest::addRow("%s %s %s at the limit", where, f.record, f.field)
                << record << existing << QString::fromLatin1(f.field) << f.limit << 200;
            QTest::addRow("%s %s %s past the limit", where, f.record, f.field)
                << record << existing << QString::fromLatin1(f.field) << f.limit + 1 << 401;
        }
        // Only a charge's texts may be emptied, and only in an entry that exists.
        const bool emptiable = record == QLatin1String("charge");
        QTest::addRow("new %s %s empty", f.record, f.field)
            << record << false << QString::fromLatin1(f.field) << 0 << 401;
        QTest::addRow("existing %s %s empty", f.record, f.field)
            << record << true << QString::fromLatin1(f.field) << 0 << (emptiable ? 200 : 401);
    }
}

void TestRecordLimits::fieldLength()
{
    QFETCH(QString, record);
    QFETCH(bool, existing);
    QFETCH(QString, field);
    QFETCH(int, length);
    QFETCH(int, status);

    const bool isCharge = record == QLatin1String("charge");
    // New records use keys absent from the fixture, g2 and CD34, so that a refused one can be told
    // by its path staying empty.
    const QString key = existing ? (isCharge ? QStringLiteral("g1") : QStringLiteral("AB12"))
                                 : (isCharge ? QStringLiteral("g2") : QStringLiteral("CD34"));
    QJsonObject value = isCharge ? charge(key) : registration(key);
    // A letter outside Latin-1 counts once, as the rules count a string's length.
    value.insert(field, QString(length, QChar(0x00e9)));
    const QString path =
        QStringLiteral("/%1/%2.json")
            .arg(isCharge ? QStringLiteral("TollGatePrice") : QStringLiteral("VehicleInfo"), key);
    // An existing record is patched, which merges the sent fields into it; a new one is put whole.
    const TestHttp::Reply reply = m_http.request(
        existing ? "PATCH" : "PUT", url(path), QJsonDocument(value).toJson(QJsonDocument::Compact));
    QCOMPARE(reply.status, status);
    // The status alone does not show what was stored, so the record is read back whether the write
    // was accepted or refused.
    const TestHttp::Reply stored = m_http.get(url(path));
    if (status == 200) {
        QCOMPARE(stored.json().toObject().value(field).toString(), value.value(field).toString());
    } else if (existing) {
        // A refused patch must change nothing, so the whole record is compared with the fixture
        // and not just the field under test: the patch also carries other texts, such as "Agra"
        // for "Pune", that must not be saved.
        const QJsonObject before =
            QJsonDocument::fromJson(Fixture)
                .object()
                .value(isCharge ? QStringLiteral("TollGatePrice") : QStringLiteral("VehicleInfo"))
                .toObject()
                .value(key)
                .toObject();
        QCOMPARE(stored.json().toObject(), before);
    } else {
        // A path without data reads as JSON null, so this shows that none of the refused record's
        // fields were stored.
        QCOMPARE(stored.body.trimmed(), QByteArray("null"));
    }
}

QTEST_GUILESS_MAIN(TestRecordLimits)
#include "tst_recordlimits.moc"
