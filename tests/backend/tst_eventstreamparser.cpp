/*
 * Feeds hand-written event streams to EventStreamParser and compares the events, the error state
 * and the reconnection time that come out. Events are flattened to "type|data" strings, so a table
 * row can state its expected result as a plain string list. The parse and limit tests run each row
 * several times with the bytes cut at different places, because the result must not depend on how
 * the input was split. A parser keeps state between feeds, so each run starts with a new one.
 */
#include "eventstreamparser.h"

#include <QTest>

namespace {

QStringList describe(const QList<EventStreamParser::Event> &events)
{
    QStringList out;
    for (const auto &event : events)
        out.append(event.type + QLatin1Char('|') + QString::fromUtf8(event.data));
    return out;
}

// The cuts are absolute offsets in ascending order within the stream; a descending pair would ask
// sliced for a negative length. With 10 bytes and cuts 3 and 7 the parser gets bytes 0-2, 3-6 and
// 7-9. No cuts means a single feed.
QStringList parseInChunks(const QByteArray &stream, const QList<qsizetype> &cuts)
{
    EventStreamParser parser;
    QList<EventStreamParser::Event> events;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        events += parser.feed(QByteArrayView(stream).sliced(from, cut - from));
        from = cut;
    }
    events += parser.feed(QByteArrayView(stream).sliced(from));
    return describe(events);
}

} // namespace

// Qt Test runs the private slots as tests and pairs each with the _data slot of the same name,
// which fills its rows first. Renaming one without the other breaks that pairing.
class TestEventStreamParser final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void limit_data();
    void limit();
    void retry_data();
    void retry();
};

void TestEventStreamParser::parse_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("database frames")
        << QByteArray("event: put\ndata: {\"path\":\"/\",\"data\":{\"a\":1}}\n\n"
                      "event: keep-alive\ndata: null\n\n")
        << QStringList{"put|{\"path\":\"/\",\"data\":{\"a\":1}}", "keep-alive|null"};
    QTest::newRow("CRLF line ends") << QByteArray("event: put\r\ndata: 1\r\n\r\ndata: 2\r\n\r\n")
                                    << QStringList{"put|1", "message|2"};
    // The last CR must dispatch its event at once: the parser cannot wait to see whether an LF
    // follows.
    QTest::newRow("CR line ends") << QByteArray("event: put\rdata: 1\r\rdata: 2\r\r")
                                  << QStringList{"put|1", "message|2"};
    // CR ends a, CRLF ends b, and the lone LF after it is the blank line that dispatches both.
    QTest::newRow("mixed line ends") << QByteArray("data: a\rdata: b\r\n\ndata: c\n\r")
                                     << QStringList{"message|a\nb", "message|c"};
    QTest::newRow("LF CR is two line ends")
        << QByteArray("data: a\n\rdata: b\n\n") << QStringList{"message|a", "message|b"};
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows, and "da" would be two more.
    QTest::newRow("byte order mark dropped") << QByteArray("\xEF\xBB\xBF"
                                                           "data: a\n\n")
                                             << QStringList{"message|a"};
    // Only the very first one is a mark; the second is part of the first field's name.
    QTest::newRow("second byte order mark kept") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                               "data: a\n\ndata: b\n\n")
                                                 << QStringList{"message|b"};
    QTest::newRow("byte order mark later kept") << QByteArray("data: a\n\n\xEF\xBB\xBF"
                                                              "data: b\n\n")
                                                << QStringList{"message|a"};
    // Two of the three mark bytes arrive, then a different one. They must return to the line as
    // ordinary content, which makes the first field's name unknown and loses a.
    QTest::newRow("bytes like the start of a mark kept") << QByteArray("\xEF\xBB"
                                                                       "data: a\n\ndata: b\n\n")
                                                         << QStringList{"message|b"};
    QTest::newRow("comments") << QByteArray(": hello\ndata: a\n: between\ndata: b\n\n:ping\n\n")
                              << QStringList{"message|a\nb"};
    // A bare "data" adds an empty value, so three lines join to "", "" and "x" with two line
    // feeds. A bare "event" sets an empty type, which reads as message.
    QTest::newRow("field without colon") << QByteArray("data\ndata\ndata: x\n\nevent\ndata: y\n\n")
                                         << QStringList{"message|\n\nx", "message|y"};
    QTest::newRow("only one space dropped")
        << QByteArray("data:  two\n\ndata:none\n\ndata:\tx\n\n")
        << QStringList{"message| two", "message|none", "message|\tx"};
    QTest::newRow("colon in value")
        << QByteArray("data: {\"a\":\"b:c\"}\n\n") << QStringList{"message|{\"a\":\"b:c\"}"};
    // Field names are case-sensitive: if "Event: x" matched, the type would be x instead of
    // message.
    QTest::newRow("unknown fields ignored")
        << QByteArray("foo: bar\nid: 7\nDATA: no\ndata: a\nEvent: x\n\n")
        << QStringList{"message|a"};
    QTest::newRow("event without data discarded, type reset")
        << QByteArray("event: put\n\ndata: a\n\n") << QStringList{"message|a"};
    // A data line with an empty value still makes an event, per the WHATWG algorithm.
    QTest::newRow("empty data line dispatched")
        << QByteArray("event: cancel\ndata:\n\n") << QStringList{"cancel|"};
    QTest::newRow("type applies to one event only")
        << QByteArray("event: patch\ndata: 1\n\ndata: 2\n\nevent: put\nevent: patch\ndata: 3\n\n")
        << QStringList{"patch|1", "message|2", "patch|3"};
    QTest::newRow("empty type means message")
        << QByteArray("event:\ndata: a\n\n") << QStringList{"message|a"};
    // The line with b is complete, but no blank line follows, so its event stays undelivered.
    QTest::newRow("partial event at end")
        << QByteArray("data: a\n\ndata: b\n") << QStringList{"message|a"};
    QTest::newRow("partial line at end")
        << QByteArray("data: a\n\nevent: put\ndata: b") << QStringList{"message|a"};
    QTest::newRow("blank lines alone") << QByteArray("\n\r\n\r\n") << QStringList{};
    QTest::newRow("UTF-8 passes through")
        << QByteArray("event: put\ndata: \"\xC3\xA9\xE2\x82\xAC\"\n\n")
        << QStringList{QStringLiteral("put|\"\u00E9\u20AC\"")};
    // Line ends are looked for many bytes at a time: lines of every length up to past two such
    // blocks, each kind of line end, a CR or LF as the first and last byte of a block.
    for (const QByteArray &end : {QByteArray("\n"), QByteArray("\r"), QByteArray("\r\n")}) {
        QByteArray stream;
        QStringList events;
        // The text below has exactly 40 characters, so left(length) really gives every length from
        // 0 to 40.
        for (int length = 0; length <= 40; ++length) {
            const QByteArray text =
                QByteArray("0123456789abcdefghijklmnopqrstuvwxyz:. \t").left(length);
            // The second, empty data line adds a line feed to the expected data: length 3 gives
            // "012" plus a line feed, and length 0 just the line feed.
            stream += "event: put" + end + "data: " + text + end + "data:" + end + end;
            events.append(QStringLiteral("put|") + QString::fromLatin1(text) + QLatin1Char('\n'));
        }
        // The line end is shown in hex, as 0d0a for CRLF, to keep control characters out of the
        // row name.
        QTest::addRow("lines of 0 to 40 bytes, ends %s", end.toHex().constData())
            << stream << events;
    }
}

// Network reads split the stream anywhere, so every way of cutting it must give the same events.
void TestEventStreamParser::parse()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, events);

    QCOMPARE(parseInChunks(stream, {}), events);
    // Both ends are included, so an empty first and an empty last chunk are tried as well.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        const QStringList got = parseInChunks(stream, {cut});
        if (got != events)
            QFAIL(qPrintable(QStringLiteral("split at %1: %2").arg(cut).arg(got.join(u','))));
    }
    QList<qsizetype> everyByte;
    for (qsizetype cut = 1; cut < stream.size(); ++cut)
        everyByte.append(cut);
    QCOMPARE(parseInChunks(stream, everyByte), events);
}

// In the first row "data: 0123456789" is exactly 16 bytes, so a line at the limit still passes,
// and 50 events show that the count does not build up across events.
void TestEventStreamParser::limit_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("error");

    // The limit below is 16 bytes.
    QTest::newRow("events under the limit, many in total")
        << QByteArray("data: 0123456789\n\n").repeated(50)
        << QStringList(50, QStringLiteral("message|0123456789")) << false;
    QTest::newRow("one long data line")
        << QByteArray("data: a\n\ndata: 0123456789abcdefg\n\n") << QStringList{"message|a"} << true;
    // Each line is only 10 bytes, but the five values hold 20 together: the data gathered for one
    // event is limited too.
    QTest::newRow("many short data lines") << QByteArray("data: 0123\n").repeated(5) + "\n"
                                           << QStringList{} << true;
    // The error has to come without a line end, even for a comment whose text would be thrown
    // away.
    QTest::newRow("a line that never ends")
        << QByteArray(": ").append(QByteArray(100, 'x')) << QStringList{} << true;
    QTest::newRow("nothing after the error")
        << QByteArray("data: 0123456789abcdefghij\n\ndata: a\n\n") << QStringList{} << true;
}

void TestEventStreamParser::limit()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, events);
    QFETCH(bool, error);

    // Feeding goes on after an error, so later chunks must add no events and leave the error set.
    for (const qsizetype chunkSize : {stream.size(), qsizetype(1), qsizetype(7)}) {
        EventStreamParser parser(16);
        QList<EventStreamParser::Event> got;
        for (qsizetype from = 0; from < stream.size(); from += chunkSize)
            got += parser.feed(QByteArrayView(stream).sliced(from).first(
                std::min(chunkSize, stream.size() - from)));
        QCOMPARE(describe(got), events);
        QCOMPARE(parser.hasError(), error);
        QCOMPARE(parser.errorString().isEmpty(), !error);
    }
}

void TestEventStreamParser::retry_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<qint64>("milliseconds"); // -1 for none

    QTest::newRow("none") << QByteArray("data: a\n\n") << qint64(-1);
    // No blank line follows: a retry field counts as soon as its line ends, without an event.
    QTest::newRow("digits") << QByteArray("retry: 3000\n") << qint64(3000);
    QTest::newRow("latest wins") << QByteArray("retry: 3000\nretry: 10\n\n") << qint64(10);
    QTest::newRow("not a number ignored")
        << QByteArray("retry: 3000\nretry: 5s\nretry: -1\nretry:\n") << qint64(3000);
}

void TestEventStreamParser::retry()
{
    QFETCH(QByteArray, stream);
    QFETCH(qint64, milliseconds);

    EventStreamParser parser;
    parser.feed(stream);
    const auto retry = parser.reconnectionTime();
    // An absent time maps to -1, which cannot be mistaken for a parsed one because "retry: -1" is
    // ignored.
    QCOMPARE(retry ? retry->count() : qint64(-1), milliseconds);
}

QTEST_GUILESS_MAIN(TestEventStreamParser)
#include "tst_eventstreamparser.moc"
