#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// One child of a location as the cache keeps it: its key and its value as compact JSON text in
// stored form. A hundred thousand records kept as text take a fraction of the memory of parsed
// JSON values, and a list reads only the few fields it shows.
struct ChildEntry final {
    QString key;
    QByteArray json;
};

// Children in the database's key order (KeyOrder), each key once.
using ChildEntries = std::vector<ChildEntry>;
