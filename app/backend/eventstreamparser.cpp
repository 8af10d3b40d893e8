#include "eventstreamparser.h"

#include <algorithm>
#include <bit>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr QByteArrayView ByteOrderMark("\xEF\xBB\xBF");

// The first CR or LF in [from, end), or end. A location's first put is one data line of up to
// a hundred megabytes, so this looks at 16 bytes at a time.
const char *findLineEnd(const char *from, const char *end)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - from >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)));
        if (mask != 0)
            return from + std::countr_zero(unsigned(mask));
        from += 16;
    }
#endif
    while (from < end && *from != '\n' && *from != '\r')
        ++from;
    return from;
}

} // namespace

EventStreamParser::EventStreamParser(qsizetype maxEventBytes)
    : m_maxEventBytes(maxEventBytes)
{
}

QList<EventStreamParser::Event> EventStreamParser::feed(QByteArrayView chunk)
{
    QList<Event> events;
    if (hasError())
        return events;
    if (m_atStreamStart) {
        // The mark may arrive split over chunks, so hold the first bytes until they either
        // complete it or stop matching it.
        const qsizetype take = std::min(ByteOrderMark.size() - m_head.size(), chunk.size());
        m_head.append(chunk.first(take));
        chunk = chunk.sliced(take);
        if (m_head.size() < ByteOrderMark.size() && ByteOrderMark.startsWith(m_head))
            return events;
        m_atStreamStart = false;
        const QByteArray head = std::exchange(m_head, {});
        if (head != ByteOrderMark)
            consume(head, events);
    }
    consume(chunk, events);
    return events;
}

void EventStreamParser::consume(QByteArrayView bytes, QList<Event> &events)
{
    qsizetype pos = 0;
    if (m_skipLf && !bytes.isEmpty()) {
        m_skipLf = false;
        if (bytes.front() == '\n')
            pos = 1;
    }
    while (pos < bytes.size() && !hasError()) {
        const auto end = findLineEnd(bytes.begin() + pos, bytes.end());
        const qsizetype endPos = end - bytes.begin();
        const QByteArrayView piece = bytes.sliced(pos, endPos - pos);
        if (end == bytes.end()) {
            appendUnfinished(piece);
            return;
        }
        pos = endPos + 1;
        if (*end == '\r') {
            if (pos < bytes.size()) {
                if (bytes[pos] == '\n')
                    ++pos;
            } else {
                m_skipLf = true;
            }
        }
        if (m_inDataLine) {
            m_inDataLine = false;
            m_data.append(piece);
            m_data.append('\n');
            checkLimit();
        } else if (m_line.isEmpty()) {
            processLine(piece, events);
        } else {
            m_line.append(piece);
            if (checkLimit()) {
                // Moved out first so the limit does not count the line twice once it is data.
                const QByteArray line = std::exchange(m_line, {});
                processLine(line, events);
            }
        }
    }
}

void EventStreamParser::appendUnfinished(QByteArrayView piece)
{
    if (m_inDataLine) {
        m_data.append(piece);
        checkLimit();
        return;
    }
    m_line.append(piece);
    // A long data line goes into the event's data as it arrives instead of through m_line, so
    // that a large event (a location's first put) is copied once rather than twice. Past six
    // bytes it is known whether a space follows the colon.
    if (m_line.size() > 5 && m_line.startsWith("data:")) {
        QByteArrayView value = QByteArrayView(m_line).sliced(5);
        if (value.startsWith(' '))
            value = value.sliced(1);
        m_data.append(value);
        m_line.clear();
        m_inDataLine = true;
    }
    checkLimit();
}

void EventStreamParser::processLine(QByteArrayView line, QList<Event> &events)
{
    if (line.isEmpty()) {
        // A blank line ends the event. Without any data line there is nothing to dispatch,
        // but the event type still starts afresh.
        if (!m_data.isEmpty()) {
            m_data.chop(1);
            events.append({m_type.isEmpty() ? QStringLiteral("message") : m_type, m_data});
        }
        m_data.clear();
        m_type.clear();
        return;
    }
    if (line.front() == ':')
        return;
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView field = colon < 0 ? line : line.first(colon);
    QByteArrayView value = colon < 0 ? QByteArrayView() : line.sliced(colon + 1);
    if (value.startsWith(' '))
        value = value.sliced(1);

    if (field == "event") {
        m_type = QString::fromUtf8(value);
    } else if (field == "data") {
        m_data.append(value);
        m_data.append('\n');
        checkLimit();
    } else if (field == "retry") {
        const bool digits = !value.isEmpty() && std::all_of(value.begin(), value.end(), [](char c) {
            return c >= '0' && c <= '9';
        });
        bool ok = false;
        const qint64 ms = digits ? value.toLongLong(&ok) : 0;
        if (ok)
            m_retry = std::chrono::milliseconds(ms);
    }
    // "id" only matters for resuming with Last-Event-ID, which the database does not offer;
    // other fields are ignored as the format requires.
}

bool EventStreamParser::checkLimit()
{
    if (m_line.size() + m_data.size() <= m_maxEventBytes)
        return true;
    m_error = QStringLiteral("An event in the stream is larger than %1 bytes").arg(m_maxEventBytes);
    m_line.clear();
    m_data.clear();
    m_type.clear();
    m_inDataLine = false;
    return false;
}
