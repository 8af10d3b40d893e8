/*
 * Rewrites JSON so that objects with densely used index keys become arrays, at every depth. The
 * text forms, for a whole reply and for a stream frame, parse their input, pass the values through
 * the same recursive conversion and write the result back. No state is kept between calls.
 */
#include "arrayrendering.h"

#include "jsonwriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The index a key names, or -1 when it is no array index.
qint64 indexOf(const QString &key)
{
    // Nine digits at most keep the index far from overflow. "0" passes, while "01" stays an
    // ordinary key.
    if (key.isEmpty() || key.size() > 9 || (key.size() > 1 && key.front() == QLatin1Char('0')))
        return -1;
    qint64 index = 0;
    for (const QChar c : key) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        index = index * 10 + (c.unicode() - '0');
    }
    return index;
}

QJsonValue parse(const QByteArray &json)
{
    // Wrapped, so that a bare string, number or null reads too.
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]");
    // Empty input gives an empty array, whose element 0 is undefined, just like text that does not
    // parse.
    return document.isArray() ? document.array().at(0) : QJsonValue(QJsonValue::Undefined);
}

} // namespace

QJsonValue ArrayRendering::value(const QJsonValue &value)
{
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &item : value.toArray())
            out.append(ArrayRendering::value(item));
        return out;
    }
    if (!value.isObject())
        return value;
    const QJsonObject object = value.toObject();
    qint64 largest = -1;
    // An empty object starts out as false and so stays an object.
    bool indices = !object.isEmpty();
    for (auto it = object.begin(); it != object.end() && indices; ++it) {
        const qint64 index = indexOf(it.key());
        indices = index >= 0;
        largest = std::max(largest, index);
    }
    // Keys 0 and 3 give 3 < 4, an array of four; keys 0 and 4 give 4 < 4, still an object. The
    // test also bounds the array at twice the member count, so one huge index cannot allocate a
    // huge array.
    if (indices && largest < 2 * object.size()) {
        QJsonArray out;
        // Counting up gives numeric order, where the object's own order puts "10" before "2". A
        // missing key yields undefined, which append stores as null.
        for (qint64 i = 0; i <= largest; ++i)
            out.append(ArrayRendering::value(object.value(QString::number(i))));
        return out;
    }
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key(), ArrayRendering::value(it.value()));
    return out;
}

QByteArray ArrayRendering::json(const QByteArray &json)
{
    const QJsonValue parsed = parse(json);
    // Text that cannot be parsed goes back as it came.
    return parsed.isUndefined() ? json : JsonWriter::write(value(parsed));
}

QByteArray ArrayRendering::frame(const QByteArray &frame)
{
    const bool put = frame.startsWith("event: put\n");
    if (!put && !frame.startsWith("event: patch\n"))
        return frame;
    // Seven is the length of "\ndata: ", so start is the first byte of the JSON; end is the blank
    // line closing the frame.
    const qsizetype start = frame.indexOf("\ndata: ") + 7;
    const qsizetype end = frame.lastIndexOf("\n\n");
    QJsonObject payload = parse(frame.mid(start, end - start)).toObject();
    const QJsonValue data = payload.value(QLatin1String("data"));
    if (put) {
        payload.insert(QLatin1String("data"), value(data));
    } else {
        // A patch's members are paths, never indices of one array.
        QJsonObject members = data.toObject();
        for (auto it = members.begin(); it != members.end(); ++it)
            it.value() = value(it.value());
        payload.insert(QLatin1String("data"), members);
    }
    // path first, as the service writes it
    QByteArray out = frame.left(start);
    // Written by hand because QJsonObject sorts its keys and would put data before path.
    out.append("{\"path\":");
    JsonWriter::appendString(out, payload.value(QLatin1String("path")).toString());
    out.append(",\"data\":");
    JsonWriter::append(out, payload.value(QLatin1String("data")));
    out.append("}\n\n");
    return out;
}
