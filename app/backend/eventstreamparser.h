#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// Reads a text/event-stream body as it arrives, in chunks of any size, and hands back each event
// once its terminating blank line has been seen. Follows the WHATWG rules for line ends, the
// leading byte order mark, comments and fields.
//
// A stream never ends on its own, so a server that sends one endless line or event would make us
// buffer without limit. Past maxEventBytes buffered for one event the parser stops for good:
// hasError() turns true and feed() returns nothing more. The owner should drop the connection.
//
// Thread: a value; use it from one thread at a time.
class EventStreamParser final {
public:
    struct Event {
        QString type; // "message" when the event named none
        QByteArray data;

        friend bool operator==(const Event &, const Event &) = default;
    };

    static constexpr qsizetype DefaultMaxEventBytes = qsizetype(256) * 1024 * 1024;

    explicit EventStreamParser(qsizetype maxEventBytes = DefaultMaxEventBytes);

    // Returns the events completed by this chunk, in stream order.
    QList<Event> feed(QByteArrayView chunk);

    bool hasError() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    // The delay the server asked for with a "retry:" field, if it sent one.
    std::optional<std::chrono::milliseconds> reconnectionTime() const { return m_retry; }

private:
    void consume(QByteArrayView bytes, QList<Event> &events);
    void appendUnfinished(QByteArrayView piece); // a piece of a line whose end is yet to come
    void processLine(QByteArrayView line, QList<Event> &events);
    bool checkLimit();

    qsizetype m_maxEventBytes;
    bool m_atStreamStart = true;
    QByteArray m_head; // the first bytes, held until we know whether they are a byte order mark
    bool m_skipLf =
        false;         // the previous chunk ended in CR, so a leading LF belongs to that line end
    QByteArray m_line; // an unfinished line carried over from earlier chunks
    bool m_inDataLine = false; // the unfinished line is a data line, read into m_data directly
    QByteArray m_data;         // data lines of the current event, each followed by LF
    QString m_type;
    std::optional<std::chrono::milliseconds> m_retry;
    QString m_error;
};
