#include "bodyparser.h"

#include "keyrules.h"

#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

namespace {

using Members = std::vector<std::pair<QString, QJsonValue>>;

// An object from members in any order: sorted once, so that each insertion appends; of
// members with the same name the last one counts, as in JavaScript.
QJsonValue objectOf(Members &members, bool keepNulls)
{
    std::stable_sort(members.begin(), members.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QJsonObject object;
    for (size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i].first == members[i + 1].first)
            continue;
        if (keepNulls || !members[i].second.isNull())
            object.insert(members[i].first, members[i].second);
    }
    return object.isEmpty() ? QJsonValue() : QJsonValue(object);
}

qsizetype pathBytes(const QStringList &path)
{
    qsizetype bytes = 0;
    for (const QString &segment : path)
        bytes += 1 + segment.toUtf8().size();
    return bytes;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Whether a number that a double cannot hold is too small (rather than too large): its
// magnitude, the position of its first significant digit plus its exponent, is below 1.
bool underflows(QByteArrayView token)
{
    qsizetype i = token.startsWith('-') ? 1 : 0;
    qsizetype magnitude = 0;
    bool significant = false;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        significant = significant || token[i] != '0';
        if (significant)
            ++magnitude;
    }
    if (i < token.size() && token[i] == '.') {
        for (++i; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
            if (significant)
                continue;
            if (token[i] != '0')
                significant = true;
            else
                --magnitude;
        }
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        const bool negative = i < token.size() && token[i] == '-';
        if (i < token.size() && (token[i] == '-' || token[i] == '+'))
            ++i;
        qint64 exponent = 0;
        for (; i < token.size(); ++i)
            exponent = std::min<qint64>(exponent * 10 + (token[i] - '0'), 1'000'000'000);
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude <= 0;
}

} // namespace

void BodyParser::start(QByteArrayView body, const QStringList &base)
{
    m_text = body;
    m_pos = 0;
    m_depth = int(base.size());
    m_pathBytes = pathBytes(base);
    m_leaves = 0;
    m_error.clear();
    m_tooLarge = false;
}

bool BodyParser::finish()
{
    skipSpace();
    return m_pos == m_text.size() || syntax("unexpected text after the value");
}

bool BodyParser::parseValue(QByteArrayView body, const QStringList &base, QJsonValue *value)
{
    start(body, base);
    return this->value(value) && finish();
}

bool BodyParser::parseUpdate(QByteArrayView body, const QStringList &base, QList<Member> *members)
{
    start(body, base);
    skipSpace();
    if (peek() != '{') {
        QJsonValue ignored;
        if (value(&ignored) && finish())
            invalid(QStringLiteral("PATCH needs a JSON object"));
        return false;
    }
    std::vector<Member> read;
    ++m_pos;
    skipSpace();
    if (peek() == '}') {
        ++m_pos;
    } else {
        for (;;) {
            skipSpace();
            if (peek() != '"')
                return syntax("a member name is missing");
            Member member;
            qsizetype keyBytes = 0;
            if (!string(&member.key, &keyBytes))
                return false;
            skipSpace();
            if (peek() != ':')
                return syntax("a colon is missing");
            ++m_pos;
            QString problem;
            if (!KeyRules::splitPath(member.key, &member.path, &problem) || member.path.isEmpty()) {
                m_error = problem.isEmpty() ? QStringLiteral("Invalid path: empty key") : problem;
                return false;
            }
            const QStringList full = base + member.path;
            problem = KeyRules::pathError(full);
            if (!problem.isEmpty()) {
                m_error = problem;
                return false;
            }
            m_depth = int(full.size());
            m_pathBytes = pathBytes(full);
            if (!count(PathCost))
                return false;
            if (!value(&member.value))
                return false;
            read.push_back(std::move(member));
            skipSpace();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == '}') {
                ++m_pos;
                break;
            }
            return syntax("a comma or } is missing");
        }
    }
    if (!finish())
        return false;
    // Of members with the same name the last one counts.
    std::stable_sort(read.begin(), read.end(),
                     [](const Member &a, const Member &b) { return a.key < b.key; });
    members->clear();
    for (size_t i = 0; i < read.size(); ++i) {
        if (i + 1 == read.size() || read[i].key != read[i + 1].key)
            members->append(std::move(read[i]));
    }
    return true;
}

bool BodyParser::syntax(const char *what)
{
    return invalid(QStringLiteral("couldn't parse JSON object, array, or value: %1 at offset %2")
                       .arg(QLatin1String(what))
                       .arg(m_pos));
}

bool BodyParser::invalid(const QString &what)
{
    m_error = QStringLiteral("Invalid data; ") + what + QLatin1Char('.');
    return false;
}

char BodyParser::peek() const
{
    return m_pos < m_text.size() ? m_text[m_pos] : '\0';
}

void BodyParser::skipSpace()
{
    while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return;
        ++m_pos;
    }
}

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

bool BodyParser::value(QJsonValue *out)
{
    skipSpace();
    switch (peek()) {
    case '{':
        return object(out);
    case '[':
        return array(out);
    case '"': {
        // A plain ASCII string goes into the value as it is, without a UTF-16 copy in
        // between: a string of megabytes costs milliseconds for each.
        const qsizetype end = plainRunEnd(m_pos + 1);
        if (end < m_text.size() && m_text[end] == '"') {
            if (end - m_pos - 1 > MaxStringBytes)
                return invalid(QStringLiteral("a string value is longer than 10 MB"));
            *out = QJsonValue(QLatin1StringView(m_text.sliced(m_pos + 1, end - m_pos - 1)));
            m_pos = end + 1;
            return leaf();
        }
        QString text;
        qsizetype bytes = 0;
        if (!string(&text, &bytes))
            return false;
        if (bytes > MaxStringBytes)
            return invalid(QStringLiteral("a string value is longer than 10 MB"));
        *out = text;
        return leaf();
    }
    case 't':
        *out = true;
        return literal("true") && leaf();
    case 'f':
        *out = false;
        return literal("false") && leaf();
    case 'n':
        *out = QJsonValue();
        return literal("null");
    default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9'))
            return number(out) && leaf();
        return syntax(m_pos >= m_text.size() ? "a value is missing" : "an unexpected character");
    }
}

bool BodyParser::literal(const char *word)
{
    for (const char *c = word; *c; ++c, ++m_pos) {
        if (peek() != *c)
            return syntax("invalid literal");
    }
    return true;
}

bool BodyParser::number(QJsonValue *out)
{
    const qsizetype begin = m_pos;
    const auto digits = [this] {
        if (peek() < '0' || peek() > '9')
            return syntax("a digit is missing");
        while (peek() >= '0' && peek() <= '9')
            ++m_pos;
        return true;
    };
    if (peek() == '-')
        ++m_pos;
    if (peek() == '0')
        ++m_pos;
    else if (!digits())
        return false;
    if (peek() == '.') {
        ++m_pos;
        if (!digits())
            return false;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++m_pos;
        if (peek() == '+' || peek() == '-')
            ++m_pos;
        if (!digits())
            return false;
    }
    const QByteArrayView token = m_text.sliced(begin, m_pos - begin);
    double d = 0;
    const auto result = std::from_chars(token.begin(), token.end(), d);
    if (result.ec == std::errc::result_out_of_range) {
        if (!underflows(token))
            return invalid(QStringLiteral("numbers must be finite"));
        d = 0;
    } else if (result.ec != std::errc() || result.ptr != token.end()) {
        return syntax("an invalid number");
    }
    *out = d;
    return true;
}

bool BodyParser::object(QJsonValue *out)
{
    ++m_pos;
    Members members;
    skipSpace();
    if (peek() == '}') {
        ++m_pos;
        *out = QJsonValue();
        return true;
    }
    for (;;) {
        skipSpace();
        if (peek() != '"')
            return syntax("a member name is missing");
        QString key;
        qsizetype keyBytes = 0;
        if (!string(&key, &keyBytes))
            return false;
        skipSpace();
        if (peek() != ':')
            return syntax("a colon is missing");
        ++m_pos;
        const QString problem = KeyRules::keyError(key);
        if (!problem.isEmpty())
            return invalid(QStringLiteral("couldn't parse key: ") + problem +
                           QStringLiteral(": \"") + key + QLatin1Char('"'));
        if (!enter(keyBytes))
            return false;
        QJsonValue child;
        if (!value(&child))
            return false;
        leave(keyBytes);
        members.emplace_back(std::move(key), std::move(child));
        skipSpace();
        if (peek() == ',') {
            ++m_pos;
            continue;
        }
        if (peek() == '}') {
            ++m_pos;
            break;
        }
        return syntax("a comma or } is missing");
    }
    *out = objectOf(members, false);
    return true;
}

bool BodyParser::array(QJsonValue *out)
{
    ++m_pos;
    Members members;
    skipSpace();
    if (peek() == ']') {
        ++m_pos;
        *out = QJsonValue();
        return true;
    }
    for (qsizetype index = 0;; ++index) {
        QString key = QString::number(index);
        if (!enter(key.size()))
            return false;
        QJsonValue child;
        if (!value(&child))
            return false;
        leave(key.size());
        if (!child.isNull())
            members.emplace_back(std::move(key), std::move(child));
        skipSpace();
        if (peek() == ',') {
            ++m_pos;
            continue;
        }
        if (peek() == ']') {
            ++m_pos;
            break;
        }
        return syntax("a comma or ] is missing");
    }
    *out = objectOf(members, false);
    return true;
}

bool BodyParser::string(QString *out, qsizetype *utf8Bytes)
{
    ++m_pos; // the opening quote
    // Most strings are plain ASCII without escapes: one copy.
    const qsizetype end = plainRunEnd(m_pos);
    if (end < m_text.size() && m_text[end] == '"') {
        *out = QString::fromLatin1(m_text.sliced(m_pos, end - m_pos));
        *utf8Bytes = end - m_pos;
        m_pos = end + 1;
        return true;
    }
    QString text = QString::fromLatin1(m_text.sliced(m_pos, end - m_pos));
    qsizetype bytes = end - m_pos;
    m_pos = end;
    while (m_pos < m_text.size()) {
        const auto c = static_cast<unsigned char>(m_text[m_pos]);
        if (c == '"') {
            ++m_pos;
            *out = std::move(text);
            *utf8Bytes = bytes;
            return true;
        }
        if (c < 0x20)
            return syntax("a control character inside a string");
        if (c == '\\') {
            if (!escape(&text, &bytes))
                return false;
            continue;
        }
        if (c < 0x80) {
            text.append(QLatin1Char(char(c)));
            ++bytes;
            ++m_pos;
            continue;
        }
        // UTF-8, strictly: no overlong forms, no surrogates, nothing above U+10FFFF.
        int length = 0;
        char32_t code = 0;
        uchar low = 0x80;
        uchar high = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
            code = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            code = c & 0x0f;
            low = c == 0xe0 ? 0xa0 : 0x80;
            high = c == 0xed ? 0x9f : 0xbf;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            code = c & 0x07;
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf;
        } else {
            return invalid(QStringLiteral("the body is not valid UTF-8"));
        }
        if (m_pos + length > m_text.size())
            return invalid(QStringLiteral("the body is not valid UTF-8"));
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<uchar>(m_text[m_pos + i]);
            if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf))
                return invalid(QStringLiteral("the body is not valid UTF-8"));
            code = (code << 6) | (next & 0x3f);
        }
        if (code > 0xffff) {
            text.append(QChar(QChar::highSurrogate(code)));
            text.append(QChar(QChar::lowSurrogate(code)));
        } else {
            text.append(QChar(char16_t(code)));
        }
        bytes += length;
        m_pos += length;
    }
    return syntax("an unterminated string");
}

qsizetype BodyParser::plainRunEnd(qsizetype from) const
{
    // Long runs are looked through 32 bytes at a time, each block without a branch, so that
    // the compiler takes it in a few steps.
    const auto special = [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return static_cast<unsigned char>((c == '"') | (c == '\\') | (c < 0x20) | (c >= 0x80));
    };
    constexpr qsizetype Block = 32;
    qsizetype end = from;
    while (end + Block <= m_text.size()) {
        unsigned char found = 0;
        for (qsizetype i = 0; i < Block; ++i)
            found |= special(m_text[end + i]);
        if (found)
            break;
        end += Block;
    }
    while (end < m_text.size() && !special(m_text[end]))
        ++end;
    return end;
}

bool BodyParser::escape(QString *out, qsizetype *utf8Bytes)
{
    ++m_pos; // the backslash
    const char e = peek();
    ++m_pos;
    char16_t plain = 0;
    switch (e) {
    case '"':
    case '\\':
    case '/':
        plain = char16_t(e);
        break;
    case 'b':
        plain = u'\b';
        break;
    case 'f':
        plain = u'\f';
        break;
    case 'n':
        plain = u'\n';
        break;
    case 'r':
        plain = u'\r';
        break;
    case 't':
        plain = u'\t';
        break;
    case 'u':
        break;
    default:
        --m_pos;
        return syntax("an unknown escape");
    }
    if (plain) {
        out->append(QChar(plain));
        ++*utf8Bytes;
        return true;
    }
    const auto unit = [this](char16_t *value) {
        int v = 0;
        for (int i = 0; i < 4; ++i, ++m_pos) {
            const int h = hexValue(peek());
            if (h < 0)
                return syntax("an invalid \\u escape");
            v = v * 16 + h;
        }
        *value = char16_t(v);
        return true;
    };
    char16_t first = 0;
    if (!unit(&first))
        return false;
    if (QChar::isLowSurrogate(first))
        return invalid(QStringLiteral("a string holds a lone UTF-16 surrogate"));
    if (!QChar::isHighSurrogate(first)) {
        out->append(QChar(first));
        *utf8Bytes += first < 0x80 ? 1 : first < 0x800 ? 2 : 3;
        return true;
    }
    char16_t second = 0;
    if (peek() != '\\' || m_pos + 1 >= m_text.size() || m_text[m_pos + 1] != 'u')
        return invalid(QStringLiteral("a string holds a lone UTF-16 surrogate"));
    m_pos += 2;
    if (!unit(&second))
        return false;
    if (!QChar::isLowSurrogate(second))
        return invalid(QStringLiteral("a string holds a lone UTF-16 surrogate"));
    out->append(QChar(first));
    out->append(QChar(second));
    *utf8Bytes += 4;
    return true;
}
