#pragma once

#include <QByteArray>
#include <QJsonValue>

// Compact JSON text with every object's members in the database's default key order
// (QJsonDocument would sort them by plain text order).
class JsonWriter final {
public:
    static QByteArray write(const QJsonValue &value);
    static void append(QByteArray &out, const QJsonValue &value);
    static void appendString(QByteArray &out, QStringView text);
    static void appendUtf8String(QByteArray &out, QByteArrayView utf8);
    // Whether appendUtf8String escapes any byte of utf8, that is, writes more than the text
    // between two quotes.
    static bool needsEscape(QByteArrayView utf8);
};
