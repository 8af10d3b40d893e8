/*
 * Validates database keys and paths and reports a problem as translated text, an empty string
 * meaning valid. splitPath runs keyError on each segment, then pathError on the whole list, so
 * depth and total length are judged only once every segment is valid by itself.
 */
#include "keyrules.h"

#include <QCoreApplication>

QString KeyRules::keyError(QStringView key)
{
    if (key.isEmpty())
        return QCoreApplication::translate("KeyRules", "Key can't be empty");
    for (QChar c : key) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f)
            return QCoreApplication::translate("KeyRules", "Key can't contain control characters");
        switch (u) {
        case u'.':
        case u'$':
        case u'#':
        case u'[':
        case u']':
        case u'/':
            return QCoreApplication::translate("KeyRules", "Key can't contain . $ # [ ] or /");
        default:
            break;
        }
    }
    // The limit counts UTF-8 bytes, not characters: 256 characters of three bytes make 768 and
    // pass, 257 do not.
    if (key.toUtf8().size() > MaxKeyPathBytes)
        return QCoreApplication::translate("KeyRules", "Key is longer than 768 bytes");
    return {};
}

// segments is filled as the path is read, so after a failure it may hold the segments accepted so
// far; go by the return value. error is left untouched on success.
bool KeyRules::splitPath(QStringView path, QStringList *segments, QString *error)
{
    segments->clear();
    for (QStringView part : path.split(u'/', Qt::SkipEmptyParts)) {
        const QString problem = keyError(part);
        if (!problem.isEmpty()) {
            *error = QCoreApplication::translate("KeyRules", "Invalid path: %1").arg(problem);
            return false;
        }
        segments->append(part.toString());
    }
    const QString problem = pathError(*segments);
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    return true;
}

QString KeyRules::pathError(const QStringList &segments)
{
    if (segments.size() > MaxDepth)
        return QCoreApplication::translate("KeyRules", "Invalid path: more than 32 levels deep");
    // One byte per segment for its slash, and 1 for the root, which has no segments: "/a/bc"
    // counts 2 + 1 + 2 = 5.
    qsizetype bytes = std::max<qsizetype>(1, segments.size());
    for (const QString &s : segments)
        bytes += s.toUtf8().size();
    if (bytes > MaxKeyPathBytes)
        return QCoreApplication::translate("KeyRules", "Invalid path: longer than 768 bytes");
    return {};
}

QString KeyRules::joinPath(const QStringList &segments)
{
    return QLatin1Char('/') + segments.join(QLatin1Char('/'));
}
