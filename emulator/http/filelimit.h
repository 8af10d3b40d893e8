#pragma once

#include <QtGlobal>

// The process's limit of open files (RLIMIT_NOFILE on Unix).
class FileLimit final {
public:
    // Raises the soft limit to the hard limit and returns the soft limit now in force, or -1
    // where there is no such limit to read.
    static qint64 raiseToHard();
};
