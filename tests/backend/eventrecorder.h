/*
 * Turns a subscription's signals into a held list of key and value pairs plus a text log, so that
 * a test can compare what a client was told with what the server holds. The connections made in
 * the constructor fill the public fields as signals arrive, and a test reads them afterwards. An
 * event that contradicts the held children is noted in anomalies and fails nothing by itself, so a
 * test has to check that list. The two describe() overloads write the held children and a server's
 * tree in one format, which makes them comparable as strings.
 */
#pragma once

#include "jsonwriter.h"
#include "keyorder.h"
#include "subscription.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>

#include <algorithm>

// Follows a Subscription the way the live list does: it places each added child after its
// previous key, logs every event, and notes each event that cannot be right for the children
// held so far (a child added twice, a change or removal of one that is not there, a previous
// key that does not match).
class EventRecorder final : public QObject {
public:
    using Child = QPair<QString, QJsonValue>;

    // The subscription becomes the parent and deletes the recorder with itself, so a recorder on
    // the stack has to go before its subscription does. Signals emitted before this point are not
    // recorded.
    explicit EventRecorder(Subscription *subscription)
        : QObject(subscription)
    {
        connect(subscription, &Subscription::childAdded, this,
                [this](const ChildSnapshot &child, const std::optional<QString> &previous) {
                    log.append(QStringLiteral("added ") + child.key() + placement(previous));
                    // Checked before the insertion below, which would make the key found every
                    // time. A repeated child is still inserted and is then held twice.
                    if (indexOf(child.key()) >= 0)
                        anomalies.append(QStringLiteral("added again: ") + child.key());
                    // Without a previous key the child goes to the front. With a and c held and
                    // previous a, indexOf gives 0 and b is inserted at 1, between them. An unknown
                    // previous key gives -1 + 1 = 0, so it is noted and the child also lands at
                    // the front.
                    qsizetype at = 0;
                    if (previous) {
                        at = indexOf(*previous) + 1;
                        if (at == 0)
                            anomalies.append(QStringLiteral("unknown previous key: ") + *previous);
                    }
                    children.insert(at, {child.key(), child.value()});
                });
        connect(subscription, &Subscription::childRemoved, this,
                [this](const ChildSnapshot &child) {
                    log.append(QStringLiteral("removed ") + child.key());
                    const qsizetype at = indexOf(child.key());
                    if (at < 0)
                        anomalies.append(QStringLiteral("removed but not held: ") + child.key());
                    else
                        children.removeAt(at);
                });
        connect(subscription, &Subscription::childChanged, this,
                [this](const ChildSnapshot &child, const std::optional<QString> &previous) {
                    log.append(QStringLiteral("changed ") + child.key() + placement(previous));
                    const qsizetype at = indexOf(child.key());
                    if (at < 0) {
                        anomalies.append(QStringLiteral("changed but not held: ") + child.key());
                        return;
                    }
                    // The expected previous key is that of the left neighbour, or none at index 0.
                    // The value is replaced in place even when this check fails, so later events
                    // are judged against current data.
                    if (previous != (at == 0 ? std::nullopt
                                             : std::optional<QString>(children.at(at - 1).first)))
                        anomalies.append(QStringLiteral("wrong previous key: ") + child.key());
                    children[at].second = child.value();
                });
        // In key order a child's place depends on its key alone, so a new value can never move it.
        connect(subscription, &Subscription::childMoved, this, [this](const ChildSnapshot &child) {
            anomalies.append(QStringLiteral("moved in key order: ") + child.key());
        });
        connect(subscription, &Subscription::childrenLoaded, this,
                [this](const ChildEntries &loaded) {
                    log.append(QStringLiteral("loaded %1").arg(loaded.size()));
                    // The bulk load is meant for an empty list; its entries are appended in the
                    // order given, without sorting, so a wrong order stays visible in keys() and
                    // describe().
                    if (!children.isEmpty())
                        anomalies.append(QStringLiteral("loaded over held children"));
                    for (const ChildEntry &child : loaded)
                        children.append(
                            {child.key, ChildSnapshot::fromJson(child.key, child.json).value()});
                });
        connect(subscription, &Subscription::value, this, [this](const ChildSnapshot &location) {
            log.append(QStringLiteral("value"));
            lastValue = location.value();
            ++values;
        });
        connect(subscription, &Subscription::error, this,
                [this](DatabaseError error, const QString &) { errors.append(error); });
        connect(subscription, &Subscription::connectionStateChanged, this,
                [this, subscription](Subscription::ConnectionState state) {
                    // The getter must already return the new state while the signal is being
                    // delivered.
                    if (state != subscription->connectionState())
                        anomalies.append(QStringLiteral("state signal and getter disagree"));
                    states.append(state);
                });
    }

    QStringList log;
    QList<Child> children;
    QStringList anomalies;
    QList<DatabaseError> errors;
    QList<Subscription::ConnectionState> states; // each change, in order
    QJsonValue lastValue;
    int values = 0;

    QStringList keys() const
    {
        QStringList out;
        for (const Child &child : children)
            out.append(child.first);
        return out;
    }

    // The children the way a server holds them: its value as JSON text, keys in key order.
    QString describe() const
    {
        // The held order is kept unsorted on purpose: a misplaced child makes the text differ from
        // that of the server's tree.
        QStringList out;
        for (const Child &child : children)
            out.append(child.first + QLatin1Char('=') +
                       QString::fromUtf8(JsonWriter::write(child.second)));
        return out.join(QLatin1Char(' '));
    }

    static QString describe(const QJsonValue &tree)
    {
        // A value that is not an object, such as null for an empty location, becomes an empty
        // object and so an empty string, the same as a recorder holding no children.
        const QJsonObject object = tree.toObject();
        QStringList keys = object.keys();
        // QJsonObject returns keys in its own string order, which need not be the database's key
        // order.
        std::sort(keys.begin(), keys.end(), KeyOrder::Less());
        QStringList out;
        for (const QString &key : keys)
            out.append(key + QLatin1Char('=') +
                       QString::fromUtf8(JsonWriter::write(object.value(key))));
        return out.join(QLatin1Char(' '));
    }

private:
    static QString placement(const std::optional<QString> &previous)
    {
        return previous ? QStringLiteral(" after ") + *previous : QStringLiteral(" first");
    }

    // Returns the first match, or -1 when the key is not held; the placement of added children
    // relies on -1 + 1 being 0.
    qsizetype indexOf(const QString &key) const
    {
        for (qsizetype i = 0; i < children.size(); ++i) {
            if (children.at(i).first == key)
                return i;
        }
        return -1;
    }
};
