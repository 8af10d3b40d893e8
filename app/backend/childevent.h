#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// One event for the listeners of a location.
//
// Thread: any; it is a value.
struct ChildEvent final {
    // In the order the events of one change are delivered.
    enum Type { ChildRemoved, ChildAdded, ChildMoved, ChildChanged, Value };

    Type type = Value;
    QString key; // the child's key; empty for Value
    QJsonValue
        value; // removed: the old value; added, moved, changed: the new one; Value: the whole
    // The key just before this child in the location's order after the change, or none when it
    // comes first. Only added, moved and changed events carry one.
    std::optional<QString> previousKey;

    friend bool operator==(const ChildEvent &, const ChildEvent &) = default;
};
