#include "jsonscan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

} // namespace

qsizetype JsonScan::skipSpace(QByteArrayView text, qsizetype from)
{
    while (from < text.size() && isSpace(text[from]))
        ++from;
    return from;
}

qsizetype JsonScan::valueEnd(QByteArrayView text, qsizetype from)
{
    qsizetype pos = skipSpace(text, from);
    const qsizetype size = text.size();
    if (pos >= size)
        return pos;
    const char *const data = text.data();
    int depth = 0;
    do {
        const char c = data[pos++];
        if (c == '"') {
            while (pos < size) {
                const char d = data[pos++];
                if (d == '\\')
                    ++pos;
                else if (d == '"')
                    break;
            }
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (depth == 0) {
            // A number or a literal: it runs up to the next delimiter.
            while (pos < size && !isSpace(data[pos]) && data[pos] != ',' && data[pos] != '}' &&
                   data[pos] != ']')
                ++pos;
        }
    } while (depth > 0 && pos < size);
    return pos;
}

QByteArrayView JsonScan::trimmed(QByteArrayView value)
{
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

QString JsonScan::stringText(QByteArrayView literal)
{
    const QByteArrayView quoted = trimmed(literal);
    if (quoted.size() < 2)
        return {};
    const QByteArrayView inner = quoted.sliced(1, quoted.size() - 2);
    if (!inner.contains('\\'))
        return QString::fromUtf8(inner);
    QString text;
    text.reserve(inner.size());
    qsizetype run = 0; // start of the plain text not yet appended
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] != '\\')
            continue;
        text.append(QString::fromUtf8(inner.sliced(run, i - run)));
        const char e = inner[++i];
        switch (e) {
        case 'b':
            text.append(QLatin1Char('\b'));
            break;
        case 'f':
            text.append(QLatin1Char('\f'));
            break;
        case 'n':
            text.append(QLatin1Char('\n'));
            break;
        case 'r':
            text.append(QLatin1Char('\r'));
            break;
        case 't':
            text.append(QLatin1Char('\t'));
            break;
        case 'u': {
            char16_t unit = 0;
            for (int k = 0; k < 4 && i + 1 < inner.size(); ++k)
                unit = char16_t(unit * 16 + hexDigit(inner[++i]));
            text.append(QChar(unit));
            break;
        }
        default: // '"', '\\' and '/' stand for themselves
            text.append(QLatin1Char(e));
        }
        run = i + 1;
    }
    text.append(QString::fromUtf8(inner.sliced(run)));
    return text;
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
