/*
 * Counts begin() against end() and reports the gathered failures when the count returns to zero.
 */
#include "writesinflight.h"

#include "navigationstack.h"

WritesInFlight::WritesInFlight(NavigationStack *stack)
    : QObject(stack)
{
    setObjectName(QStringLiteral("writesInFlight"));
}

WritesInFlight *WritesInFlight::of(NavigationStack *stack)
{
    auto *writes = stack->findChild<WritesInFlight *>(QString(), Qt::FindDirectChildrenOnly);
    return writes ? writes : new WritesInFlight(stack);
}

void WritesInFlight::begin()
{
    // Only a rise from zero starts a new batch; overlapping writes share one list.
    if (m_count++ == 0)
        m_failures.clear();
}

void WritesInFlight::end(bool ok, const QString &failure)
{
    // An unmatched end() is ignored, keeping the count from going negative.
    if (m_count == 0)
        return;
    if (!ok)
        m_failures.append(failure);
    if (--m_count == 0)
        Q_EMIT settled(m_failures);
}
