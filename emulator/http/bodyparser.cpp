/*
 * Parses a request body into JSON values in one pass over its tokens, checking the database's
 * limits on the way, so that a bad body is dropped at the first error. value() calls object() and
 * array(), which call value() again for their members. Depth, path length and the count of leaves
 * are running totals that start() resets; enter() and leave() move the first two with each key. A
 * method that returns false has set m_error, and the callers just pass the false on.
 */
#include "bodyparser.h"

#include "keyrules.h"

#include <QJsonObject>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Kind = JsonTokenizer::Kind;
using Members = std::vector<std::pair<QString, QJsonValue>>;

// An object from members in any order: sorted once, so that each insertion appends; of
// members with the same name the last one counts, as in JavaScript.
QJsonValue objectOf(Members &members, bool keepNulls)
{
    // The sort must be stable: equal names stay in the order of the body, and the loop keeps the
    // last of each run. Of {"a":1,"a":null} the null counts, so the 1 is gone and nothing is
    // stored for "a".
    std::stable_sort(members.begin(), members.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QJsonObject object;
    for (size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i].first == members[i + 1].first)
            continue;
        if (keepNulls || !members[i].second.isNull())
            object.insert(members[i].first, members[i].second);
    }
    // An object left without members becomes null, which its parent drops in turn: {"a":{"b":{}}}
    // ends up as null.
    return object.isEmpty() ? QJsonValue() : QJsonValue(object);
}

// Each key counts with the slash before it, in UTF-8: the path /users/é has 6 + 3 = 9 bytes.
// enter() and leave() must count the same way.
qsizetype pathBytes(const QStringList &path)
{
    qsizetype bytes = 0;
    for (const QString &segment : path)
        bytes += 1 + segment.toUtf8().size();
    return bytes;
}

// The text of a key or string token, and its length in UTF-8.
QString textOf(const JsonTokenizer &tokens, const JsonTokenizer::Token &token, qsizetype *bytes)
{
    const QByteArrayView literal = tokens.text(token);
    // Without escapes the characters between the quotes are the text, one byte each: a literal of
    // 6 bytes holds 4. Other literals have to be decoded to learn their length.
    if (token.ascii && !token.escaped) {
        *bytes = literal.size() - 2;
        return QString::fromLatin1(literal.sliced(1, *bytes));
    }
    return JsonTokenizer::decodeString(literal, bytes);
}

} // namespace

// Depth and path length start from base, the location written to, so the limits hold for the full
// path in the tree and not just within the body.
void BodyParser::start(QByteArrayView body, const QStringList &base)
{
    m_tokens = JsonTokenizer(body);
    m_depth = int(base.size());
    m_pathBytes = pathBytes(base);
    m_leaves = 0;
    m_error.clear();
    m_tooLarge = false;
}

// Nothing may follow the value: in the body 1 2 the second number is an error.
bool BodyParser::finish()
{
    return m_tokens.next().kind == Kind::End || tokenError();
}

// value is set before finish() has seen the rest of the body, so it only counts when this returns
// true. The method needs this-> because the parameter hides its name.
bool BodyParser::parseValue(QByteArrayView body, const QStringList &base, QJsonValue *value)
{
    start(body, base);
    return this->value(m_tokens.next(), value) && finish();
}

// Parses the members of a multi-path update, each below its own path. A null value is kept, since
// it deletes; members is only replaced once the whole body has proved valid.
bool BodyParser::parseUpdate(QByteArrayView body, const QStringList &base, QList<Member> *members)
{
    start(body, base);
    const Token first = m_tokens.next();
    if (first.kind != Kind::BeginObject) {
        QJsonValue ignored;
        // The body is read to its end first, so that broken JSON is reported as such, and only a
        // valid value that is no object gets the PATCH message.
        if (value(first, &ignored) && finish())
            invalid(QStringLiteral("PATCH needs a JSON object"));
        return false;
    }
    std::vector<Member> read;
    for (;;) {
        const Token name = m_tokens.next();
        if (name.kind == Kind::EndObject)
            break;
        if (name.kind != Kind::Key)
            return tokenError();
        Member member;
        qsizetype keyBytes = 0;
        member.key = textOf(m_tokens, name, &keyBytes);
        QString problem;
        if (!KeyRules::splitPath(member.key, &member.path, &problem) || member.path.isEmpty()) {
            m_error = problem.isEmpty() ? QStringLiteral("Invalid path: empty key") : problem;
            return false;
        }
        const QStringList full = base + member.path;
        // enter() judges only the keys below this path, so the path itself is checked here.
        problem = KeyRules::pathError(full);
        if (!problem.isEmpty()) {
            m_error = problem;
            return false;
        }
        // Set afresh for each member, as each starts at a depth of its own. m_leaves is not reset:
        // the limit is for the whole request.
        m_depth = int(full.size());
        m_pathBytes = pathBytes(full);
        // Charged for the path itself, so a member that only deletes adds to the request's size
        // too.
        if (!count(PathCost))
            return false;
        if (!value(m_tokens.next(), &member.value))
            return false;
        read.push_back(std::move(member));
    }
    if (!finish())
        return false;
    // Of members with the same name the last one counts.
    std::stable_sort(read.begin(), read.end(),
                     [](const Member &a, const Member &b) { return a.key < b.key; });
    members->clear();
    // Names are compared as written, not as split paths. The test looks only forward, so an entry
    // that has been moved from is not read again.
    for (size_t i = 0; i < read.size(); ++i) {
        if (i + 1 == read.size() || read[i].key != read[i + 1].key)
            members->append(std::move(read[i]));
    }
    return true;
}

// Returns false in every case. The default also covers a valid token in the wrong place, such as a
// second value after the first.
bool BodyParser::tokenError()
{
    switch (m_tokens.problem()) {
    case JsonTokenizer::Problem::Utf8:
        return invalid(QStringLiteral("the body is not valid UTF-8"));
    case JsonTokenizer::Problem::Surrogate:
        return invalid(QStringLiteral("a string holds a lone UTF-16 surrogate"));
    default:
        return invalid(QStringLiteral("couldn't parse JSON object, array, or value: ") +
                       m_tokens.errorMessage());
    }
}

bool BodyParser::invalid(const QString &what)
{
    m_error = QStringLiteral("Invalid data; ") + what + QLatin1Char('.');
    return false;
}

// Called with a key before its value is parsed, and undone by leave() after it. On an error the
// totals stay as they are, since parsing ends there and start() sets them anew. The messages spell
// out the limits, so they have to change along with KeyRules.
bool BodyParser::enter(qsizetype keyBytes)
{
    ++m_depth;
    m_pathBytes += 1 + keyBytes;
    if (m_depth > KeyRules::MaxDepth)
        return invalid(QStringLiteral("the data is nested deeper than 32 levels"));
    if (m_pathBytes > KeyRules::MaxKeyPathBytes)
        return invalid(QStringLiteral("the path of a value is longer than 768 bytes"));
    return true;
}

void BodyParser::leave(qsizetype keyBytes)
{
    --m_depth;
    m_pathBytes -= 1 + keyBytes;
}

bool BodyParser::leaf()
{
    return count(1);
}

// Exactly MaxLeaves still passes. m_tooLarge tells this failure apart from a body that is
// malformed.
bool BodyParser::count(qint64 cost)
{
    m_leaves += cost;
    if (m_leaves <= MaxLeaves)
        return true;
    m_tooLarge = true;
    m_error = QStringLiteral(
        "Data to write exceeds the maximum size that can be modified with a single request.");
    return false;
}

// Takes a token that has been read already, because array() must look at it first to see whether
// the array ends.
bool BodyParser::value(const Token &token, QJsonValue *out)
{
    switch (token.kind) {
    case Kind::BeginObject:
        return object(out);
    case Kind::BeginArray:
        return array(out);
    case Kind::String: {
        const QByteArrayView literal = m_tokens.text(token);
        if (token.ascii && !token.escaped) {
            // A plain ASCII string goes into the value as it is, without a UTF-16 copy in
            // between: a string of megabytes costs milliseconds for each.
            if (literal.size() - 2 > MaxStringBytes)
                return invalid(QStringLiteral("a string value is longer than 10 MB"));
            *out = QJsonValue(QLatin1StringView(literal.sliced(1, literal.size() - 2)));
            return leaf();
        }
        qsizetype bytes = 0;
        QString text = JsonTokenizer::decodeString(literal, &bytes);
        // The limit is in bytes of UTF-8, so the length that decodeString() reports counts, not
        // the size of the QString.
        if (bytes > MaxStringBytes)
            return invalid(QStringLiteral("a string value is longer than 10 MB"));
        *out = std::move(text);
        return leaf();
    }
    case Kind::Number: {
        bool finite = true;
        const double number = JsonTokenizer::decodeNumber(m_tokens.text(token), &finite);
        if (!finite)
            return invalid(QStringLiteral("numbers must be finite"));
        *out = number;
        return leaf();
    }
    case Kind::True:
        *out = true;
        return leaf();
    case Kind::False:
        *out = false;
        return leaf();
    // Not counted as a leaf, because a null stores nothing.
    case Kind::Null:
        *out = QJsonValue();
        return true;
    default:
        return tokenError();
    }
}

bool BodyParser::object(QJsonValue *out)
{
    Members members;
    for (;;) {
        const Token name = m_tokens.next();
        if (name.kind == Kind::EndObject)
            break;
        if (name.kind != Kind::Key)
            return tokenError();
        qsizetype keyBytes = 0;
        QString key = textOf(m_tokens, name, &keyBytes);
        // Keys are checked before their values are read, so the first error in the order of the
        // text is the one reported, and members that are dropped later are checked as well.
        const QString problem = KeyRules::keyError(key);
        if (!problem.isEmpty())
            return invalid(QStringLiteral("couldn't parse key: ") + problem +
                           QStringLiteral(": \"") + key + QLatin1Char('"'));
        if (!enter(keyBytes))
            return false;
        QJsonValue child;
        if (!value(m_tokens.next(), &child))
            return false;
        leave(keyBytes);
        members.emplace_back(std::move(key), std::move(child));
    }
    *out = objectOf(members, false);
    return true;
}

// Arrays become objects with the indexes as keys, and nulls leave gaps: [5,null,7] gives
// {"0":5,"2":7}, and [null] gives null. objectOf() still has to sort, since "10" comes before "2"
// as text.
bool BodyParser::array(QJsonValue *out)
{
    Members members;
    for (qsizetype index = 0;; ++index) {
        const Token element = m_tokens.next();
        if (element.kind == Kind::EndArray)
            break;
        QString key = QString::number(index);
        // The digits of an index are ASCII, so the size of the key is also its length in bytes.
        if (!enter(key.size()))
            return false;
        QJsonValue child;
        if (!value(element, &child))
            return false;
        leave(key.size());
        if (!child.isNull())
            members.emplace_back(std::move(key), std::move(child));
    }
    *out = objectOf(members, false);
    return true;
}
