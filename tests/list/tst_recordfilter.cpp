/*
 * Checks the rule that decides whether a record is shown for a search text, and then the title,
 * path, card texts and search behaviour that three screens build on top of it. One data-driven
 * test feeds a single city text and a search to a filter and compares two ways of asking it, by
 * record and by already folded text. The other takes a screen's members, turns a JSON record into
 * a snapshot and runs both the card texts and the filter on it. A Turkish default locale is set
 * before either test runs, so both also show that the results do not follow the locale.
 */
#include "deletetoolgate.h"
#include "recordfilter.h"
#include "recordlistmembers.h"
#include "registeredvehicle.h"
#include "viewcharges.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTest>

namespace {

// Malformed JSON is not reported here: Qt then gives an empty object, so a typo in a test record
// shows up as fields that read "null".
ChildSnapshot fromJson(const QByteArray &json)
{
    return ChildSnapshot(QStringLiteral("key"), QJsonDocument::fromJson(json).object());
}

} // namespace

class TestRecordFilter final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void matches_data();
    void matches();
    void members_data();
    void members();
};

// QTest calls this once before the first test function, so the default locale holds for all the
// rows below.
void TestRecordFilter::initTestCase()
{
    // Lower-casing must not depend on the user's language; under Turkish rules I would lower to
    // a dotless ı.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
}

void TestRecordFilter::matches_data()
{
    QTest::addColumn<QString>("city"); // the filter field's text; a null string leaves it out
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("showAllWhenEmpty");
    QTest::addColumn<bool>("shown");

    // Both sides are folded: "LEE" becomes "lee", which "leeds" contains.
    QTest::newRow("upper-case search, lower-case field") << "leeds"
                                                         << "LEE" << true << true;
    QTest::newRow("lower-case search, upper-case field") << "LEEDS"
                                                         << "eds" << true << true;
    QTest::newRow("a part in the middle") << "Bradford"
                                          << "adfo" << true << true;
    QTest::newRow("letters apart are not a part") << "Leeds"
                                                  << "les" << true << false;
    QTest::newRow("longer than the field") << "Leeds"
                                           << "Leedsx" << true << false;
    // The search is not trimmed: " lee" needs a blank in the field, which "North Leeds" has and
    // "Leeds" lacks.
    QTest::newRow("leading blank, field without one") << "Leeds"
                                                      << " lee" << true << false;
    QTest::newRow("leading blank, field with one") << "North Leeds"
                                                   << " lee" << true << true;
    QTest::newRow("trailing blank is kept") << "Leeds"
                                            << "leeds " << true << false;
    QTest::newRow("blanks only are a search") << "Leeds"
                                              << "  " << true << false;
    // A field that is absent gives the text "null", so "nu" finds it.
    QTest::newRow("missing field reads null") << QString() << "nu" << true << true;
    QTest::newRow("missing field, other text") << QString() << "lee" << true << false;
    QTest::newRow("empty search, show all") << QString() << "" << true << true;
    // An empty text is part of any string, so this case can only be hidden by the ShowNone rule,
    // not by the comparison.
    QTest::newRow("empty search, show none") << "Leeds"
                                             << "" << false << false;
    QTest::newRow("I lowers to i in every language") << "ISPARTA"
                                                     << "isp" << true << true;
    QTest::newRow("dotless i stays apart") << "ISPARTA"
                                           << "ısp" << true << false;
    // İ lowers to two characters, i and the combining dot U+0307. That dot stands between i and z,
    // which is why the plain "izmir" of the next row is not found.
    QTest::newRow("capital I with dot keeps its dot")
        << "İZMİR" << QStringLiteral("i\u0307zmi\u0307r") << true << true;
    QTest::newRow("so a plain i does not find it") << "İZMİR"
                                                   << "izmir" << true << false;
    QTest::newRow("capital sharp s lowers to ß") << "STRAẞE"
                                                 << "straße" << true << true;
    QTest::newRow("ß is not ss") << "Straße"
                                 << "STRASSE" << true << false;
    // Accents are kept: Η lowers to η, while the search has ή.
    QTest::newRow("Greek") << "ΑΘΗΝΑ"
                           << "αθή" << true << false;
    QTest::newRow("Greek, same accents") << "ΑΘΉΝΑ"
                                         << "αθή" << true << true;
    // Σ at the end of a word lowers to σ and not to ς, so the same letter matches wherever it
    // stands.
    QTest::newRow("final sigma is a sigma like any other") << "ΟΔΟΣ"
                                                           << "οδοσ" << true << true;
}

void TestRecordFilter::matches()
{
    QFETCH(QString, city);
    QFETCH(QString, search);
    QFETCH(bool, showAllWhenEmpty);
    QFETCH(bool, shown);

    // The city is inserted only when it is not null. An empty string would count as a present,
    // empty field and not reach the "null" case.
    QJsonObject fields{{"location", "M62"}};
    if (!city.isNull())
        fields.insert(QStringLiteral("city"), city);
    const ChildSnapshot record(QStringLiteral("key"), fields);
    const RecordFilter filter(QStringLiteral("city"),
                              showAllWhenEmpty ? RecordFilter::EmptySearch::ShowAll
                                               : RecordFilter::EmptySearch::ShowNone,
                              search);
    QCOMPARE(filter.matches(record), shown);
    // Folding the text beforehand must give the same verdict as passing the record, since a list
    // may keep folded texts and search those.
    QCOMPARE(filter.matchesFolded(RecordFilter::fold(record.child("city").text())), shown);
}

void TestRecordFilter::members_data()
{
    QTest::addColumn<RecordListMembers>("members");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QStringList>("card"); // badge, bold line, grey line
    QTest::addColumn<QStringList>("shownFor");
    QTest::addColumn<QStringList>("hiddenFor");

    const QByteArray charge =
        R"({"id":"1700000000000000","city":"Leeds","location":"M62 J27","vehicle":"car",)"
        R"("price":"12,50 EUR"})";
    const QByteArray vehicle = R"({"company":"Ford","model":"Focus","noplate":"AB 123"})";

    // Only the city is searched: "m62" and "car" are in the record's other fields and stay hidden,
    // while an empty search shows the record.
    QTest::newRow("DeleteToolGate")
        << DeleteToolGate::listMembers() << "View Toll Gate Details Page"
        << "TollGatePrice" << charge << QStringList{"12,50 EUR", "M62 J27", "M62 J27: car"}
        << QStringList{"", "EE", "l"} << QStringList{"m62", "car"};
    // A missing price reads "null" on the badge, but an empty vehicle stays empty and leaves "A1:
    // " with its trailing blank.
    QTest::newRow("DeleteToolGate, entry without a vehicle type")
        << DeleteToolGate::listMembers() << "View Toll Gate Details Page"
        << "TollGatePrice" << QByteArray(R"({"city":"York","location":"A1","vehicle":""})")
        << QStringList{"null", "A1", "A1: "} << QStringList{"", "yo"} << QStringList{"null"};
    // The same record as for DeleteToolGate, but here an empty search hides it.
    QTest::newRow("viewcharges") << viewcharges::listMembers() << "VIew charges Page"
                                 << "TollGatePrice" << charge
                                 << QStringList{"12,50 EUR", "M62 J27", "M62 J27: car"}
                                 << QStringList{"lEe"} << QStringList{"", "12"};
    QTest::newRow("viewcharges, entry without a city")
        << viewcharges::listMembers() << "VIew charges Page"
        << "TollGatePrice" << QByteArray(R"({"location":"A1"})")
        << QStringList{"null", "A1", "A1: null"} << QStringList{"nu", "NULL"}
        << QStringList{"", "a1"};
    // The number plate is searched with its blank: "b 1" is part of "ab 123", "b1" is not.
    QTest::newRow("registeredvehicle")
        << registeredvehicle::listMembers() << "Registered Vehicle Page"
        << "VehicleInfo" << vehicle << QStringList{"AB 123", "Focus", "Ford Focus"}
        << QStringList{"b 1", "ab"} << QStringList{"", "ford", "b1"};
}

// Each screen's title, path, card texts and filter.
void TestRecordFilter::members()
{
    QFETCH(RecordListMembers, members);
    QFETCH(QString, title);
    QFETCH(QString, path);
    QFETCH(QByteArray, record);
    QFETCH(QStringList, card);
    QFETCH(QStringList, shownFor);
    QFETCH(QStringList, hiddenFor);

    QCOMPARE(members.title, title);
    QCOMPARE(members.path, path);
    const ChildSnapshot snapshot = fromJson(record);
    QCOMPARE(QStringList({members.card.badge(snapshot), members.card.boldLine(snapshot),
                          members.card.greyLine(snapshot)}),
             card);
    // The searches share one data row, so the message names the one that failed; the first failure
    // ends the test function.
    for (const QString &search : shownFor)
        QVERIFY2(members.filterFor(search).matches(snapshot), qPrintable(search));
    for (const QString &search : hiddenFor)
        QVERIFY2(!members.filterFor(search).matches(snapshot), qPrintable(search));
    // Other tests build their LiveList from fieldsRead, so the field being searched has to be
    // listed there.
    QVERIFY(members.fieldsRead.contains(members.filterField));
}

// No window is needed for records, filters and texts, so a core application is enough.
QTEST_GUILESS_MAIN(TestRecordFilter)
#include "tst_recordfilter.moc"
