#pragma once

#include "jsontokenizer.h"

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
    // The value without the white space around it.
    static QByteArrayView trimmed(QByteArrayView value);

    // Calls visit(name, value) for each member of an object, in the text's order, until it
    // returns false: name is the member name's string literal (quotes included), value the
    // member's value text. False when the value is not an object.
    template <typename Visit> static bool forEachMember(QByteArrayView object, Visit visit);

    // The value text of the object's first member called name; empty when the value is not an
    // object or has no such member.
    static QByteArrayView member(QByteArrayView object, QStringView name);
    // The same with the name as UTF-8, for callers that look up one name in many objects.
    static QByteArrayView memberUtf8(QByteArrayView object, QByteArrayView utf8Name);

    // The text of a string literal (quotes included).
    static QString stringText(QByteArrayView literal);

    // Any JSON value; undefined for empty text.
    static QJsonValue parse(QByteArrayView value);
};

template <typename Visit> bool JsonScan::forEachMember(QByteArrayView object, Visit visit)
{
    using Kind = JsonTokenizer::Kind;
    JsonTokenizer tokens(object);
    if (tokens.next().kind != Kind::BeginObject)
        return false;
    for (;;) {
        const JsonTokenizer::Token name = tokens.next();
        if (name.kind != Kind::Key)
            return true;
        const JsonTokenizer::Token value = tokens.next();
        const qsizetype end = tokens.skipValue(value);
        if (end < 0 || !visit(tokens.text(name), object.sliced(value.begin, end - value.begin)))
            return true;
    }
}
