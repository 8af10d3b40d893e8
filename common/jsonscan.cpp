/*
 * Finds and decodes pieces of JSON text on top of JsonTokenizer. The lookups walk an object with
 * forEachMember() and return views into the caller's text, so that text must outlive them.
 * stringText() and parse() turn such a view into a Qt value of its own.
 */
#include "jsonscan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

} // namespace

qsizetype JsonScan::skipSpace(QByteArrayView text, qsizetype from)
{
    while (from < text.size() && isSpace(text[from]))
        ++from;
    return from;
}

QByteArrayView JsonScan::trimmed(QByteArrayView value)
{
    // For blank text skipSpace() returns the size, so from equals to and the result is an empty
    // view.
    qsizetype from = skipSpace(value, 0);
    qsizetype to = value.size();
    while (to > from && isSpace(value[to - 1]))
        --to;
    return value.sliced(from, to - from);
}

QByteArrayView JsonScan::member(QByteArrayView object, QStringView name)
{
    const QByteArray utf8Name = name.toUtf8();
    QByteArrayView found;
    forEachMember(object, [&](QByteArrayView literal, QByteArrayView value) {
        const QByteArrayView inner = literal.sliced(1, literal.size() - 2);
        const bool same = inner.contains('\\') ? stringText(literal) == name : inner == utf8Name;
        if (same)
            found = value;
        return !same;
    });
    return found;
}

QByteArrayView JsonScan::memberUtf8(QByteArrayView object, QByteArrayView utf8Name)
{
    QByteArrayView found;
    forEachMember(object, [&](QByteArrayView literal, QByteArrayView value) {
        const QByteArrayView inner = literal.sliced(1, literal.size() - 2);
        // Only an escaped name costs a decoding and a conversion back to UTF-8.
        const bool same =
            inner.contains('\\') ? stringText(literal).toUtf8() == utf8Name : inner == utf8Name;
        if (same)
            found = value;
        return !same;
    });
    return found;
}

QString JsonScan::stringText(QByteArrayView literal)
{
    return JsonTokenizer::decodeString(trimmed(literal));
}

QJsonValue JsonScan::parse(QByteArrayView value)
{
    const QByteArrayView text = trimmed(value);
    if (text.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    if (text.front() == '{')
        return QJsonDocument::fromJson(text.toByteArray()).object();
    // QJsonDocument reads objects and arrays only; an array around the value lets it read any.
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[').append(text).append(']');
    return QJsonDocument::fromJson(wrapped).array().at(0);
}
