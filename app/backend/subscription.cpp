/*
 * Ties a subscriber to the shared stream of its location: the constructor queues start(), which
 * attaches to the registry's stream, and cancel() detaches again. Once m_cancelled is set it stays
 * set, stopping a start() still queued and any later state change.
 */
#include "subscription.h"

#include "locationstream.h"
#include "streamregistry.h"
#include <QCoreApplication>

Subscription::Subscription(const DatabaseRef &ref, QObject *parent)
    : QObject(parent)
    , m_ref(ref)
{
    // Later, so that the caller can connect first and so that a subscriber never hears of a
    // change before the data it changes.
    QMetaObject::invokeMethod(this, &Subscription::start, Qt::QueuedConnection);
}

Subscription::~Subscription()
{
    cancel();
}

void Subscription::start()
{
    if (m_cancelled)
        return;
    if (!m_ref.isValid()) {
        Q_EMIT error(
            DatabaseError::InvalidKey,
            QCoreApplication::translate("Subscription", "This location cannot be listened to: %1")
                .arg(m_ref.error()));
        setConnectionState(ConnectionState::Refused);
        return;
    }
    m_stream = StreamRegistry::of(m_ref.client())->acquire(m_ref.path());
    m_stream->attach(this);
}

void Subscription::setConnectionState(ConnectionState state)
{
    if (state == m_connectionState || m_cancelled)
        return;
    m_connectionState = state;
    Q_EMIT connectionStateChanged(state);
}

void Subscription::cancel()
{
    m_cancelled = true;
    if (LocationStream *stream = m_stream.data()) {
        // Cleared before detach(), so a cancel() called from within it, or later by the
        // destructor, does not detach twice.
        m_stream = nullptr;
        stream->detach(this);
    }
}
