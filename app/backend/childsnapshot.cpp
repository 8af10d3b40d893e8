/*
 * Holds a value in one of two forms, JSON text or a shared list of children, and the readers
 * branch on which one is set. Text is scanned or parsed on demand; a list is searched by key, or
 * turned into an object only when its text or parsed value is asked for. Absence is the state with
 * neither form set, so null, empty text and an empty list all have to end up there.
 */
#include "childsnapshot.h"

#include "jsonscan.h"
#include "jsonwriter.h"
#include "keyorder.h"

#include <QJsonObject>

#include <algorithm>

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

ChildSnapshot ChildSnapshot::fromChildren(const QString &key, const ChildEntries &children)
{
    ChildSnapshot snapshot;
    snapshot.m_key = key;
    // An empty list leaves both forms unset, so exists() is false and Whole never holds an empty
    // list.
    if (!children.isEmpty()) {
        auto *whole = new Whole;
        whole->children = children;
        snapshot.m_whole.reset(whole);
    }
    return snapshot;
}

QByteArray ChildSnapshot::json() const
{
    if (!m_whole)
        return m_json;
    // Room for the two braces, then for each child three UTF-8 bytes per UTF-16 unit of the key,
    // two quotes, a colon and a comma. Key "ab" with value 12 reserves 2 + 6 + 2 + 4 = 14 bytes
    // for the 9 of {"ab":12}. Escapes may need more; append() then grows the buffer.
    qsizetype size = 2;
    for (const ChildEntry &entry : m_whole->children)
        size += entry.key.size() * 3 + entry.json.size() + 4;
    QByteArray json;
    json.reserve(size);
    json.append('{');
    for (const ChildEntry &entry : m_whole->children) {
        if (json.size() > 1)
            json.append(',');
        JsonWriter::appendString(json, entry.key);
        json.append(':').append(entry.json);
    }
    json.append('}');
    return json;
}

QJsonValue ChildSnapshot::value() const
{
    if (m_whole) {
        QJsonObject object;
        for (const ChildEntry &entry : m_whole->children)
            object.insert(entry.key, JsonScan::parse(entry.json));
        return object;
    }
    if (m_json.isEmpty())
        return QJsonValue();
    return JsonScan::parse(m_json);
}

ChildSnapshot ChildSnapshot::child(const QString &name) const
{
    if (m_whole) {
        const ChildEntries &children = m_whole->children;
        // The binary search works only while the list is sorted by KeyOrder::less. It stops at the
        // first key not less than name, which may be a different key, hence the comparison below.
        const auto it = std::lower_bound(
            children.cbegin(), children.cend(), name,
            [](const ChildEntry &entry, const QString &k) { return KeyOrder::less(entry.key, k); });
        return fromJson(name, it != children.cend() && it->key == name ? it->json : QByteArray());
    }
    return fromJson(name, JsonScan::member(m_json, name).toByteArray());
}

QString ChildSnapshot::text() const
{
    if (m_whole)
        return textOf(value());
    const QByteArrayView json = JsonScan::trimmed(m_json);
    if (json.isEmpty())
        return QStringLiteral("null");
    // Text is shown without its quotes, so it must not go through textOf() as raw JSON would.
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
