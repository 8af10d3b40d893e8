#pragma once

#include <QByteArray>
#include <QtGlobal>

// The backend's time, as this machine's clock corrected by an offset estimated from the servers'
// answers (the HTTP Date header of every reply), the way Firebase's own clients keep a server
// time offset. Records that are ordered by the time they were made take it from here, so that a
// machine whose clock runs hours ahead or behind does not sort its records apart from everyone
// else's.
//
// A Date header has whole seconds and arrives some time after it was written: an estimate within
// MarginMs of this machine's clock counts as no difference.
//
// Thread: any; the offset is one atomic value shared by the process.
class ServerClock final {
public:
    static constexpr qint64 MarginMs = 2000;

    // Takes the Date header of a reply that arrived at localMs (ms since 1970 on this machine's
    // clock). An empty or malformed header changes nothing.
    static void noteDate(const QByteArray &httpDate, qint64 localMs);
    // Server time minus this machine's time, in ms; 0 until a Date header says otherwise.
    static qint64 offsetMs();
    // Microseconds since 1970 by the server's clock.
    static qint64 nowMicroseconds();
    static void reset(); // for tests
};
