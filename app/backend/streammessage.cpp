#include "streammessage.h"

#include "childcache.h"
#include "jsonscan.h"
#include "jsonsyntax.h"
#include "jsontree.h"
#include "keyorder.h"
#include "keyrules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

namespace {

StreamMessage invalid(const QString &why)
{
    StreamMessage message;
    message.kind = StreamMessage::Kind::Invalid;
    message.text = why;
    return message;
}

// Servers have been seen to send the reason as a JSON string, as raw text, or as null.
QString reasonText(const QByteArray &data)
{
    const QByteArray trimmed = data.trimmed();
    // Wrapping the text in an array lets QJsonDocument read a bare string or null.
    QJsonParseError error;
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + trimmed + ']', &error);
    if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1) {
        const QJsonValue value = wrapped.array().first();
        if (value.isNull())
            return {};
        if (value.isString())
            return value.toString();
    }
    return QString::fromUtf8(trimmed);
}

// Whether JSON text holds no array, no null and no empty object outside its strings, that is,
// whether its value is already in stored form. The first put of a location can carry a hundred
// thousand children; scanning its bytes costs a fraction of rebuilding the parsed value.
bool isStoredForm(QByteArrayView json)
{
    const char *p = json.data();
    const char *const end = p + json.size();
    while (p < end) {
        const char c = *p++;
        if (c == '"') {
            while (p < end) {
                const char d = *p++;
                if (d == '\\')
                    ++p;
                else if (d == '"')
                    break;
            }
        } else if (c == '[' || c == 'n') {
            return false;
        } else if (c == '{') {
            while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
                ++p;
            if (p < end && *p == '}')
                return false;
        }
    }
    return true;
}

// A put of the location itself with an object as its data, from the payload's text: the
// members of data become the children as they stand, when they are in stored form already.
// Empty when that does not apply.
std::optional<ChildEntries> splitChildren(const QByteArray &payload)
{
    QByteArrayView path;
    QByteArrayView data;
    const bool isObject =
        JsonScan::forEachMember(payload, [&](QByteArrayView name, QByteArrayView value) {
            if (name == "\"path\"" && path.isEmpty())
                path = value;
            else if (name == "\"data\"" && data.isEmpty())
                data = value;
            return true;
        });
    if (!isObject || path.isEmpty() || data.isEmpty() || data.front() != '{' || !isStoredForm(data))
        return std::nullopt;
    QStringList relative;
    QString why;
    if (path.front() != '"' || !KeyRules::splitPath(JsonScan::stringText(path), &relative, &why) ||
        !relative.isEmpty())
        return std::nullopt;

    ChildEntries children;
    bool ordered = true;
    JsonScan::forEachMember(data, [&](QByteArrayView name, QByteArrayView value) {
        children.push_back({JsonScan::stringText(name), value.toByteArray()});
        const qsizetype count = children.size();
        if (ordered && count > 1)
            ordered = KeyOrder::less(children.at(count - 2).key, children.at(count - 1).key);
        return true;
    });
    if (!ordered) {
        // Not in the database's order, or a key given twice (the first one counts).
        std::stable_sort(
            children.begin(), children.end(),
            [](const ChildEntry &a, const ChildEntry &b) { return KeyOrder::less(a.key, b.key); });
        children.erase(
            std::unique(children.begin(), children.end(),
                        [](const ChildEntry &a, const ChildEntry &b) { return a.key == b.key; }),
            children.end());
    }
    return children;
}

StreamMessage parseWrite(StreamMessage::Kind kind, const QByteArray &data)
{
    const QString syntaxError = JsonSyntax::check(data);
    if (!syntaxError.isEmpty())
        return invalid(QStringLiteral("Malformed JSON in stream event: ") + syntaxError);
    if (kind == StreamMessage::Kind::Put) {
        if (std::optional<ChildEntries> children = splitChildren(data)) {
            StreamMessage message;
            message.kind = kind;
            message.data = QJsonValue(QJsonValue::Undefined);
            message.children = std::move(children);
            return message;
        }
    }

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return invalid(QStringLiteral("Malformed JSON in stream event: ") + error.errorString());
    if (!document.isObject())
        return invalid(QStringLiteral("Stream event payload is not a JSON object"));
    const QJsonObject payload = document.object();
    const QJsonValue path = payload.value(QLatin1String("path"));
    if (!path.isString())
        return invalid(QStringLiteral("Stream event has no \"path\" string"));
    if (!payload.contains(QLatin1String("data")))
        return invalid(QStringLiteral("Stream event has no \"data\" member"));

    StreamMessage message;
    message.kind = kind;
    QString why;
    if (!KeyRules::splitPath(path.toString(), &message.path, &why))
        return invalid(why);
    message.data = payload.value(QLatin1String("data"));

    if (kind == StreamMessage::Kind::Put) {
        message.data = JsonTree::normalized(message.data);
        if (message.path.isEmpty() && message.data.isObject()) {
            message.children = ChildCache::entriesOf(message.data.toObject());
            message.data = QJsonValue(QJsonValue::Undefined);
        }
    } else {
        if (!message.data.isObject())
            return invalid(QStringLiteral("Patch data is not a JSON object"));
        const QJsonObject children = message.data.toObject();
        QJsonObject stored;
        for (auto it = children.begin(); it != children.end(); ++it) {
            QStringList relative;
            if (!KeyRules::splitPath(it.key(), &relative, &why))
                return invalid(why);
            if (relative.isEmpty())
                return invalid(QStringLiteral("Patch key names no child: \"%1\"").arg(it.key()));
            why = KeyRules::pathError(message.path + relative);
            if (!why.isEmpty())
                return invalid(why);
            // Null stays: in a patch it deletes.
            stored.insert(it.key(), JsonTree::normalized(it.value()));
        }
        message.data = stored;
    }
    return message;
}

} // namespace

StreamMessage StreamMessage::parse(const QString &eventType, const QByteArray &data)
{
    if (eventType == QLatin1String("put"))
        return parseWrite(Kind::Put, data);
    if (eventType == QLatin1String("patch"))
        return parseWrite(Kind::Patch, data);
    StreamMessage message;
    if (eventType == QLatin1String("keep-alive")) {
        message.kind = Kind::KeepAlive;
    } else if (eventType == QLatin1String("cancel")) {
        message.kind = Kind::Cancel;
        message.text = reasonText(data);
    } else if (eventType == QLatin1String("auth_revoked")) {
        message.kind = Kind::AuthRevoked;
        message.text = reasonText(data);
    } else {
        return invalid(QStringLiteral("Unknown stream event type \"%1\"").arg(eventType));
    }
    return message;
}
