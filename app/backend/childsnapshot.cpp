#include "childsnapshot.h"

#include "jsonscan.h"
#include "jsonwriter.h"

ChildSnapshot::ChildSnapshot(const QString &key, const QJsonValue &value)
    : m_key(key)
{
    if (!value.isNull() && !value.isUndefined())
        m_json = JsonWriter::write(value);
}

ChildSnapshot ChildSnapshot::fromJson(const QString &key, const QByteArray &json)
{
    ChildSnapshot snapshot;
    snapshot.m_key = key;
    if (JsonScan::trimmed(json) != "null")
        snapshot.m_json = json;
    return snapshot;
}

QJsonValue ChildSnapshot::value() const
{
    if (m_json.isEmpty())
        return QJsonValue();
    return JsonScan::parse(m_json);
}

ChildSnapshot ChildSnapshot::child(const QString &name) const
{
    return fromJson(name, JsonScan::member(m_json, name).toByteArray());
}

QString ChildSnapshot::text() const
{
    const QByteArrayView json = JsonScan::trimmed(m_json);
    if (json.isEmpty())
        return QStringLiteral("null");
    if (json.front() == '"')
        return JsonScan::stringText(json);
    return textOf(value());
}

QString ChildSnapshot::textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("null");
    return QString::fromUtf8(JsonWriter::write(value));
}
