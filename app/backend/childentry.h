#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One child of a location as the cache keeps it: its key and its value as compact JSON text in
// stored form. A hundred thousand records kept as text take a fraction of the memory of parsed
// JSON values, and a list reads only the few fields it shows.
struct ChildEntry final {
    QString key;
    QByteArray json;
};
// Both members may be moved in memory as they are, so inserting into a list of a hundred
// thousand entries is one memmove.
Q_DECLARE_TYPEINFO(ChildEntry, Q_RELOCATABLE_TYPE);

// Children in the database's key order (KeyOrder), each key once. Copies share the list until
// one of them changes.
using ChildEntries = QList<ChildEntry>;
