/*
 * Checks TextSearch in two ways. Rows of hand-picked texts, each with a start offset and an
 * expected result, drive find, and a generated series compares both find and forEach with
 * QByteArray::indexOf. Results are byte offsets, with -1 for no match.
 */
#include "textsearch.h"

#include <QTest>

#include <vector>

class TestTextSearch final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with find() by the _data suffix and runs find() once per row, so the two
    // must be renamed together.
    void find_data();
    void find();
    void againstPlainSearch();
};

void TestTextSearch::find_data()
{
    QTest::addColumn<QByteArray>("haystack");
    QTest::addColumn<QByteArray>("needle");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("found");

    const QByteArray pad(40, 'a');
    QTest::newRow("one byte") << QByteArray("leeds") << QByteArray("d") << 0 << 3;
    QTest::newRow("one byte, from past it") << QByteArray("leeds") << QByteArray("e") << 3 << -1;
    QTest::newRow("empty needle") << QByteArray("york") << QByteArray() << 2 << 2;
    QTest::newRow("needle longer") << QByteArray("ab") << QByteArray("abc") << 0 << -1;
    QTest::newRow("whole text") << QByteArray("harrogate") << QByteArray("harrogate") << 0 << 0;
    // Around the 16-byte blocks: the last place a block tries, the first after it, the tail.
    for (const int at : {0, 13, 14, 15, 16, 17, 31, 32, 37, 38}) {
        // A match at 13 fills bytes 13 to 15, the end of the first sixteen, while one at 14 runs
        // over into the next. At 38 only two bytes are left to replace, so the text grows to 41.
        QByteArray text = pad;
        text.replace(at, 3, "xyz");
        QTest::addRow("three bytes at %d", at) << text << QByteArray("xyz") << 0 << at;
    }
    QTest::newRow("at the very end") << pad + "xyz" << QByteArray("xyz") << 0 << 40;
    QTest::newRow("cut off by the end") << pad + "xy" << QByteArray("xyz") << 0 << -1;
    // First and last bytes agree at many places, the middle only at one.
    QTest::newRow("first and last agree")
        << QByteArray("abcaXcabcaXcabca") + "abYc" + "abcabc" << QByteArray("abYc") << 0 << 16;
    QTest::newRow("from skips an earlier one")
        << QByteArray("lee lee lee lee lee lee lee") << QByteArray("lee") << 1 << 4;
    // The byte c3 occurs at 4 and again at 9, so agreeing on the first byte alone is not enough.
    // The literal is split because the e would otherwise be read as part of the hex escape.
    QTest::newRow("UTF-8") << QByteArray("stra\xc3\x9f"
                                         "e m\xc3\xbcnster")
                           << QByteArray("\xc3\xbc") << 0 << 9;
    QTest::newRow("long needle") << pad + "0123456789abcdefghij" + pad
                                 << QByteArray("0123456789abcdefghij") << 0 << 40;
}

void TestTextSearch::find()
{
    QFETCH(QByteArray, haystack);
    QFETCH(QByteArray, needle);
    QFETCH(int, from);
    QFETCH(int, found);
    QCOMPARE(TextSearch::find(haystack, needle, from), qsizetype(found));
}

// Short texts over a small alphabet, so that partial matches are everywhere, against the plain
// search of QByteArray.
void TestTextSearch::againstPlainSearch()
{
    // A fixed seed gives the same texts on every run, so a failing round can be repeated.
    quint32 state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int round = 0; round < 2000; ++round) {
        QByteArray text;
        const int length = int(next() % 70);
        for (int i = 0; i < length; ++i)
            text.append(char('a' + next() % 3));
        QByteArray needle;
        const int needleLength = 1 + int(next() % 5);
        for (int i = 0; i < needleLength; ++i)
            needle.append(char('a' + next() % 3));
        // The check for an empty text avoids a modulo by zero.
        const int from = length == 0 ? 0 : int(next() % uint(length));
        QCOMPARE(TextSearch::find(text, needle, from), text.indexOf(needle, from));

        // Every occurrence, overlapping ones included, in order.
        std::vector<qsizetype> expected;
        // Stepping on by one byte instead of the needle's length keeps overlaps: "aa" in "aaa"
        // gives 0 and 1.
        for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1))
            expected.push_back(at);
        std::vector<qsizetype> found;
        TextSearch::forEach(text, needle, [&found](qsizetype at) { found.push_back(at); });
        QCOMPARE(found, expected);
    }
}

QTEST_GUILESS_MAIN(TestTextSearch)
#include "tst_textsearch.moc"
