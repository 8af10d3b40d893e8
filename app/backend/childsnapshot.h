#pragma once

#include "childentry.h"

#include <QByteArray>
#include <QExplicitlySharedDataPointer>
#include <QJsonValue>
#include <QSharedData>
#include <QString>

// One child as the database reports it: its key and its value, which is an object, text, a
// number, a boolean, or absent (null).
//
// The value is held as its JSON text, shared with the cache it came from; value() parses it,
// and child() and text() read only what they need, so a list of a hundred thousand records
// costs little more than their text. A whole location's value is held as the cache's list of
// children, shared as well, and its text is made only when asked for.
//
// Thread: any; it is a value.
class ChildSnapshot final {
public:
    ChildSnapshot() = default;
    ChildSnapshot(const QString &key, const QJsonValue &value);
    // json is one JSON value (RFC 8259); empty or "null" when absent.
    static ChildSnapshot fromJson(const QString &key, const QByteArray &json);
    // A value with these children (in key order, each key once), sharing them.
    static ChildSnapshot fromChildren(const QString &key, const ChildEntries &children);

    const QString &key() const { return m_key; }
    QJsonValue value() const; // null when absent
    // The value as JSON text; empty when absent.
    QByteArray json() const;
    bool exists() const { return !m_json.isEmpty() || m_whole; }

    // The child called name, absent unless this value is an object that has it.
    ChildSnapshot child(const QString &name) const;

    // What a screen shows or searches: a text value as it is, "null" when absent, and other
    // values as compact JSON ("12.5", "true", "{\"a\":1}").
    QString text() const;
    static QString textOf(const QJsonValue &value);

private:
    // The children of a whole value, held apart so that the snapshot of a child, of which a
    // list keeps a million, is no larger than its key and its text.
    struct Whole final : QSharedData {
        ChildEntries children; // never empty
    };

    QString m_key;
    // At most one of the two holds the value.
    QByteArray m_json;
    QExplicitlySharedDataPointer<const Whole> m_whole;
};
