#include "childsnapshot.h"

#include "jsonwriter.h"

#include <QJsonObject>

ChildSnapshot::ChildSnapshot(const QString &key, const QJsonValue &value)
    : m_key(key)
    , m_value(value.isUndefined() ? QJsonValue() : value)
{
}

ChildSnapshot ChildSnapshot::child(const QString &name) const
{
    return ChildSnapshot(name, m_value.toObject().value(name));
}

QString ChildSnapshot::text() const
{
    return textOf(m_value);
}

QString ChildSnapshot::textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("null");
    return QString::fromUtf8(JsonWriter::write(value));
}
