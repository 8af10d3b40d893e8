#pragma once

#include <QString>
#include <QStringList>
#include <algorithm>

// The database's rules for keys and paths, shared by the client and the emulator so both
// refuse exactly the same input.
class KeyRules final {
public:
    static constexpr int MaxDepth = 32;
    static constexpr int MaxKeyPathBytes = 768;

    // Empty when key is a valid single path segment, else a message saying what is wrong.
    static QString keyError(QStringView key);

    // Splits a slash-separated path ("/a/b", "a/b/", "" for the root) into validated segments.
    // Empty segments from doubled or trailing slashes are skipped, as the service does.
    // Returns false and sets error when a segment is invalid or the path is too deep or long.
    static bool splitPath(QStringView path, QStringList *segments, QString *error);

    // Checks a whole key path: depth and the byte length rule.
    static QString pathError(const QStringList &segments);

    static QString joinPath(const QStringList &segments); // "/a/b", "/" for the root

    // Whether prefix is path itself or one of its ancestors.
    static bool isPrefix(const QStringList &prefix, const QStringList &path)
    {
        return prefix.size() <= path.size() &&
               std::equal(prefix.begin(), prefix.end(), path.begin());
    }
};
