#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class NavigationStack;

// The writes that the window's forms have sent and whose answers have not come yet. A form's
// call runs with this object as its context, so its answer still arrives, and is still told,
// after the form has left the stack; the window asks it whether closing must wait.
//
// Thread: GUI thread only.
class WritesInFlight final : public QObject {
    Q_OBJECT

public:
    // The window's own, made on first use; it lives as long as stack.
    static WritesInFlight *of(NavigationStack *stack);

    int count() const { return m_count; }
    void begin();
    // ok false: failure is the message the user was shown.
    void end(bool ok, const QString &failure);

Q_SIGNALS:
    // The last write in flight has been answered; failures holds the messages of those that
    // failed since the count last rose from zero.
    void settled(const QStringList &failures);

private:
    explicit WritesInFlight(NavigationStack *stack);

    int m_count = 0;
    QStringList m_failures;
};
