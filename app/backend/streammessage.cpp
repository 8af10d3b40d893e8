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
#include <cstring>
#include <utility>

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

// A piece of whole that shares its buffer, as a copy of whole would, instead of copying the
// text: the children of a location's first put stay where the stream put them, and a hundred
// thousand of them cost no allocation each. The buffer lives while any piece of it does; a piece
// that is changed gets a buffer of its own, as any shared QByteArray or QString does.
template <typename Text> Text sharedSlice(Text &whole, qsizetype from, qsizetype size)
{
    typename Text::DataPointer slice = whole.data_ptr(); // takes a reference
    if (!slice.d)
        return whole.sliced(from, size); // raw data: no buffer to share
    slice.ptr += from;
    slice.size = size;
    return Text(std::move(slice));
}

// The keys of many children, written one after another into a few shared buffers instead of
// an allocation each: a million keys of twenty characters take 40 MB this way, and half as much
// again as single strings. Each key is followed by a NUL, as a QString's text is.
class KeyArena final {
public:
    QString add(QByteArrayView literal, const JsonTokenizer::Token &token)
    {
        const QByteArrayView inner = literal.sliced(1, literal.size() - 2);
        if (token.escaped || !token.ascii || inner.size() >= ChunkSize / 4)
            return token.escaped ? JsonTokenizer::decodeString(literal) : QString::fromUtf8(inner);
        if (m_used + inner.size() + 1 > m_chunk.size()) {
            m_chunk = QString(ChunkSize, Qt::Uninitialized);
            m_base = reinterpret_cast<char16_t *>(m_chunk.data());
            m_used = 0;
        }
        char16_t *const out = m_base + m_used;
        for (qsizetype i = 0; i < inner.size(); ++i)
            out[i] = char16_t(uchar(inner[i]));
        out[inner.size()] = u'\0';
        QString key = sharedSlice(m_chunk, m_used, inner.size());
        m_used += inner.size() + 1;
        return key;
    }

private:
    static constexpr qsizetype ChunkSize = 16 * 1024; // characters

    QString m_chunk;
    char16_t *m_base = nullptr; // m_chunk's text, written past the keys handed out
    qsizetype m_used = 0;
};

// One pass of the tokenizer over a put's payload: it checks the whole text, and when the payload
// is a put of the listened location itself whose data is an object already in stored form (no
// array, no null, no empty object anywhere in it), gives the data's members as the children,
// sharing the payload's buffer. The first put of a location can carry a hundred thousand
// children; reading them this way costs a fraction of parsing and rebuilding the value.
struct PutScan {
    QString syntaxError;                  // empty when the payload is valid JSON
    std::optional<ChildEntries> children; // set when the put can be taken as its children
};

PutScan scanPut(QByteArray &payload)
{
    using Kind = JsonTokenizer::Kind;
    PutScan scan;
    // Written to below only once the scan is through and the put is taken as its children; the
    // children's texts point into it until then.
    char *const bytes = payload.data();
    JsonTokenizer tokens(payload);
    QByteArrayView path;
    bool dataSeen = false;
    bool storedForm = false;
    ChildEntries children;
    KeyArena keys;
    bool ordered = true;

    // The members of data, while they are in stored form. False on a syntax error.
    const auto readData = [&] {
        storedForm = true;
        for (;;) {
            const JsonTokenizer::Token key = tokens.next();
            if (key.kind == Kind::EndObject)
                break;
            if (key.kind != Kind::Key)
                return false;
            const JsonTokenizer::Token value = tokens.next();
            qsizetype end = value.end;
            if (value.kind == Kind::BeginObject || value.kind == Kind::BeginArray) {
                storedForm = storedForm && value.kind == Kind::BeginObject;
                Kind previous = value.kind;
                for (;;) {
                    const JsonTokenizer::Token inner = tokens.next();
                    if (inner.kind == Kind::Error)
                        return false;
                    if (inner.kind == Kind::BeginArray || inner.kind == Kind::Null ||
                        (inner.kind == Kind::EndObject && previous == Kind::BeginObject))
                        storedForm = false;
                    previous = inner.kind;
                    if (inner.depth == value.depth &&
                        (inner.kind == Kind::EndObject || inner.kind == Kind::EndArray)) {
                        end = inner.end;
                        break;
                    }
                }
            } else if (!value.isValue()) {
                return false;
            } else if (value.kind == Kind::Null) {
                storedForm = false;
            }
            if (!storedForm) {
                children.clear();
                continue;
            }
            children.push_back({keys.add(tokens.text(key), key),
                                // Where the text lies for now; see below.
                                QByteArray::fromRawData(bytes + value.begin, end - value.begin)});
            const qsizetype count = children.size();
            if (ordered && count > 1)
                ordered = KeyOrder::less(children.at(count - 2).key, children.at(count - 1).key);
        }
        // An empty object is not in stored form either.
        storedForm = storedForm && !children.isEmpty();
        return true;
    };

    if (tokens.next().kind == Kind::BeginObject) {
        for (;;) {
            const JsonTokenizer::Token name = tokens.next();
            if (name.kind != Kind::Key)
                break;
            const JsonTokenizer::Token value = tokens.next();
            const QByteArrayView literal = tokens.text(name);
            if (literal == "\"data\"" && !dataSeen) {
                // The first one counts, as in the database's own reading.
                dataSeen = true;
                if (value.kind == Kind::BeginObject) {
                    if (!readData())
                        break;
                    continue;
                }
            }
            const qsizetype end = tokens.skipValue(value);
            if (end < 0)
                break;
            if (literal == "\"path\"" && path.isEmpty())
                path = QByteArrayView(payload).sliced(value.begin, end - value.begin);
        }
    }
    if (!tokens.readToEnd()) {
        scan.syntaxError = tokens.errorMessage();
        return scan;
    }
    if (!storedForm || path.isEmpty() || path.front() != '"')
        return scan;
    QStringList relative;
    QString why;
    if (!KeyRules::splitPath(JsonScan::stringText(path), &relative, &why) || !relative.isEmpty())
        return scan;

    // The children's texts are moved together to the front of the buffer, each followed by a
    // NUL (QByteArray::constData() promises one), and the rest is given back: the keys, the
    // separators and the white space between them take a sixth of a location's first put. Each
    // child's text then shares the buffer.
    // Each text only moves towards the front, and never onto the texts after it: at least its
    // key lay before it.
    qsizetype to = 0;
    for (const ChildEntry &child : std::as_const(children)) {
        const qsizetype size = child.json.size();
        std::memmove(bytes + to, child.json.constData(), size_t(size));
        bytes[to + size] = '\0';
        to += size + 1;
    }
    payload.truncate(to);
    payload.squeeze();
    qsizetype at = 0;
    for (ChildEntry &child : children) {
        const qsizetype size = child.json.size();
        child.json = sharedSlice(payload, at, size);
        at += size + 1;
    }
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
    scan.children = std::move(children);
    return scan;
}

StreamMessage parseWrite(StreamMessage::Kind kind, QByteArray data)
{
    if (kind == StreamMessage::Kind::Put) {
        PutScan scan = scanPut(data);
        if (!scan.syntaxError.isEmpty())
            return invalid(QStringLiteral("Malformed JSON in stream event: ") + scan.syntaxError);
        if (scan.children) {
            StreamMessage message;
            message.kind = kind;
            message.data = QJsonValue(QJsonValue::Undefined);
            message.children = std::move(scan.children);
            return message;
        }
    } else {
        const QString syntaxError = JsonSyntax::check(data);
        if (!syntaxError.isEmpty())
            return invalid(QStringLiteral("Malformed JSON in stream event: ") + syntaxError);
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

StreamMessage StreamMessage::parse(const QString &eventType, QByteArray data)
{
    if (eventType == QLatin1String("put"))
        return parseWrite(Kind::Put, std::move(data));
    if (eventType == QLatin1String("patch"))
        return parseWrite(Kind::Patch, std::move(data));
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
