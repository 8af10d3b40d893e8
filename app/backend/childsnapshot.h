#pragma once

#include <QJsonValue>
#include <QString>

// One child as the database reports it: its key and its value, which is an object, text, a
// number, a boolean, or absent (null).
//
// Thread: any; it is a value.
class ChildSnapshot final {
public:
    ChildSnapshot() = default;
    ChildSnapshot(const QString &key, const QJsonValue &value);

    const QString &key() const { return m_key; }
    const QJsonValue &value() const { return m_value; } // null when absent
    bool exists() const { return !m_value.isNull(); }

    // The child called name, absent unless this value is an object that has it.
    ChildSnapshot child(const QString &name) const;

    // What a screen shows or searches: a text value as it is, "null" when absent, and other
    // values as compact JSON ("12.5", "true", "{\"a\":1}").
    QString text() const;
    static QString textOf(const QJsonValue &value);

private:
    QString m_key;
    QJsonValue m_value;
};
