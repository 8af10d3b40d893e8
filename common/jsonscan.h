#pragma once

#include <QByteArrayView>
#include <QJsonValue>
#include <QString>
#include <QStringView>

// Reading parts of JSON text without parsing all of it: the members of an object, one member's
// value, a string's text. The text must be valid JSON (JsonSyntax::check); white space between
// tokens is allowed. A record of a large location is kept as its JSON text, and a field is
// read from it only when a screen needs it.
class JsonScan final {
public:
    // The first index at or after from that is not white space.
    static qsizetype skipSpace(QByteArrayView text, qsizetype from);
    // The index just after the value that starts at or after from.
    static qsizetype valueEnd(QByteArrayView text, qsizetype from);
    // The value without the white space around it.
    static QByteArrayView trimmed(QByteArrayView value);

    // Calls visit(name, value) for each member of an object, in the text's order, until it
    // returns false: name is the member name's string literal (quotes included), value the
    // member's value text. False when the value is not an object.
    template <typename Visit> static bool forEachMember(QByteArrayView object, Visit visit);

    // The value text of the object's first member called name; empty when the value is not an
    // object or has no such member.
    static QByteArrayView member(QByteArrayView object, QStringView name);

    // The text of a string literal (quotes included).
    static QString stringText(QByteArrayView literal);

    // Any JSON value; undefined for empty text.
    static QJsonValue parse(QByteArrayView value);
};

template <typename Visit> bool JsonScan::forEachMember(QByteArrayView object, Visit visit)
{
    qsizetype pos = skipSpace(object, 0);
    if (pos >= object.size() || object[pos] != '{')
        return false;
    pos = skipSpace(object, pos + 1);
    while (pos < object.size() && object[pos] == '"') {
        const qsizetype nameEnd = valueEnd(object, pos);
        const QByteArrayView name = object.sliced(pos, nameEnd - pos);
        const qsizetype valueStart = skipSpace(object, skipSpace(object, nameEnd) + 1); // ':'
        const qsizetype end = valueEnd(object, valueStart);
        if (!visit(name, object.sliced(valueStart, end - valueStart)))
            return true;
        pos = skipSpace(object, end);
        if (pos < object.size() && object[pos] == ',')
            pos = skipSpace(object, pos + 1);
    }
    return true;
}
