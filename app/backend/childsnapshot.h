#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// One child as the database reports it: its key and its value, which is an object, text, a
// number, a boolean, or absent (null).
//
// The value is held as its JSON text, shared with the cache it came from; value() parses it,
// and child() and text() read only what they need, so a list of a hundred thousand records
// costs little more than their text.
//
// Thread: any; it is a value.
class ChildSnapshot final {
public:
    ChildSnapshot() = default;
    ChildSnapshot(const QString &key, const QJsonValue &value);
    // json is one JSON value (RFC 8259); empty or "null" when absent.
    static ChildSnapshot fromJson(const QString &key, const QByteArray &json);

    const QString &key() const { return m_key; }
    QJsonValue value() const; // null when absent
    // The value as JSON text; empty when absent.
    const QByteArray &json() const { return m_json; }
    bool exists() const { return !m_json.isEmpty(); }

    // The child called name, absent unless this value is an object that has it.
    ChildSnapshot child(const QString &name) const;

    // What a screen shows or searches: a text value as it is, "null" when absent, and other
    // values as compact JSON ("12.5", "true", "{\"a\":1}").
    QString text() const;
    static QString textOf(const QJsonValue &value);

private:
    QString m_key;
    QByteArray m_json;
};
