#pragma once

#include "childentry.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// What one event of a database stream asks the client to do.
//
// Thread: any; it is a value.
struct StreamMessage final {
    enum class Kind {
        Put,         // replace the value at path with data (null deletes)
        Patch,       // data is an object: each member is a relative path and its new value
        KeepAlive,   // nothing to do
        Cancel,      // the server stopped serving this location; do not reopen blindly
        AuthRevoked, // the token in the URL is no longer accepted; reopen with a fresh one
        Invalid,     // a put or patch we could not read, or an event type we do not know
    };

    Kind kind = Kind::Invalid;
    QStringList path; // put and patch: where, relative to the listened location
    // put: the payload's "data" member in the database's stored form (JsonTree::normalized);
    // patch: an object of relative paths whose values are in stored form, null deleting.
    QJsonValue data;
    // A put of the listened location itself whose data has children comes as those children
    // instead, each as its JSON text, and data is undefined: the first put of a location may
    // hold a hundred thousand of them, and splitting the text costs far less than parsing it.
    std::optional<ChildEntries> children;
    QString text; // cancel and auth_revoked: the reason given, if any; invalid: what was wrong

    // eventType and data are an event's type and data as the stream parser hands them out.
    // Children split from a put share data's buffer: pass it moved, or it is copied first.
    static StreamMessage parse(const QString &eventType, QByteArray data);
};
