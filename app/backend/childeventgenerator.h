#pragma once

#include "childcache.h"
#include "childevent.h"
#include "streammessage.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

// Applies the writes of a location's stream to its cache and says what listeners should hear,
// the way Firebase's own clients do: child_removed, child_added, child_moved, child_changed and
// then value, each group in key order, each added/moved/changed event carrying the key before it
// in the updated cache.
//
// Paths are relative to the listened location. Until the cache is complete (the stream's first
// event is a put of the whole location) writes below the location are ignored and raise nothing:
// the whole value arriving next replaces them anyway.
//
// Thread: any; it keeps no state of its own, and a cache is used from one thread at a time.
class ChildEventGenerator final {
public:
    // Whether value events carry the whole value. Making it parses every child, so a live
    // feed leaves it out and hands listeners the cache's children instead.
    enum class ValueData { Include, Omit };

    static QList<ChildEvent> put(ChildCache &cache, const QStringList &path, const QJsonValue &data,
                                 ValueData valueData = ValueData::Include);

    // Each member of children is a relative path below path ("a" or "a/b") and its new value;
    // null removes. Shallower paths are applied before deeper ones.
    static QList<ChildEvent> patch(ChildCache &cache, const QStringList &path,
                                   const QJsonObject &children,
                                   ValueData valueData = ValueData::Include);

    // A put or patch message, whose data is in stored form already; any other kind changes
    // nothing.
    static QList<ChildEvent> apply(ChildCache &cache, const StreamMessage &message,
                                   ValueData valueData = ValueData::Include);
};
