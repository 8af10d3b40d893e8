#pragma once

#include "databaseresult.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

class DatabaseClient;

// An immutable path in the database, from the root, as a list of keys. It holds no data.
//
// A key is one non-empty path segment without / . # $ [ ] or the control characters 0-31 and
// 127 (KeyRules). A reference made with an invalid key, or too deep or long a path, is invalid:
// it remembers what was wrong, child() of it stays invalid, and a write on it completes with
// InvalidKey without anything being sent.
//
// Writes complete exactly once through done, unless context is destroyed first (done runs only
// with a context); without a callback a failure is only logged. The data's keys are checked like
// the path's.
//
// Thread: use it on the GUI thread, its DatabaseClient's; done runs there too.
class DatabaseRef final {
public:
    DatabaseRef() = default; // invalid: belongs to no client

    DatabaseRef child(const QString &key) const;

    bool isValid() const;
    QString error() const; // what makes it invalid, empty when valid
    const QStringList &path() const { return m_path; }
    QString key() const { return m_path.isEmpty() ? QString() : m_path.last(); } // "" at the root
    QString pathText() const; // "/a/b", "/" at the root
    DatabaseClient *client() const;

    // Replaces the value here; children value does not name are gone afterwards. A null value
    // removes it.
    void set(const QJsonValue &value) const;
    void set(const QJsonValue &value, QObject *context, DatabaseDone done) const;
    // Writes each named child (null removes one) and leaves the other children as they are.
    void update(const QJsonObject &fields) const;
    void update(const QJsonObject &fields, QObject *context, DatabaseDone done) const;
    // Replaces the value at each of several locations at or below this one, all in one write
    // that takes effect whole or not at all (a multi-path update): each value replaces what is
    // there, as set() does. Each location must be valid, belong to this reference's database
    // and lie below this one; none may lie below another.
    void setTogether(const QList<QPair<DatabaseRef, QJsonValue>> &values, QObject *context,
                     DatabaseDone done) const;
    // Deletes the value here and everything beneath it.
    void remove() const;
    void remove(QObject *context, DatabaseDone done) const;

private:
    friend class DatabaseClient;
    DatabaseRef(DatabaseClient *client, const QStringList &path, const QString &error);

    void write(const QByteArray &verb, const QJsonValue &body, QObject *context, DatabaseDone done,
               bool multiPath = false) const;

    QPointer<DatabaseClient> m_client;
    QStringList m_path;
    QString m_error;
};
