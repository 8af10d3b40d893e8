/*
 * Picks single figures out of Linux's status file for this process, and restarts the peak through
 * clear_refs.
 */
#include "processmemory.h"

#include <QByteArray>
#include <QFile>

namespace {

double statusFieldMB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // With the field cut off and the blanks trimmed, "VmRSS:   2048 kB" leaves "2048 kB"; its
        // first word, divided by 1024, gives 2 MB.
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

double ProcessMemory::residentMB()
{
    return statusFieldMB("VmRSS:");
}

double ProcessMemory::peakMB()
{
    return statusFieldMB("VmHWM:");
}

bool ProcessMemory::resetPeak()
{
    // Writing 5 to clear_refs resets VmHWM (Linux 4.0 and later).
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}
