#include "streammessage.h"

#include "jsontree.h"
#include "keyrules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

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

StreamMessage parseWrite(StreamMessage::Kind kind, const QByteArray &data)
{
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
        if (!isStoredForm(data))
            message.data = JsonTree::normalized(message.data);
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
