#pragma once

#include "databaseerror.h"

#include <QString>

#include <functional>

// How a database write ended.
struct DatabaseResult final {
    DatabaseError error = DatabaseError::None;
    QString message; // for the user; empty on success
    QString path;    // the location written, "/a/b"

    bool ok() const { return error == DatabaseError::None; }
};

using DatabaseDone = std::function<void(const DatabaseResult &)>;
