/*
 * Splits JSON text into tokens with a small state machine and decodes strings and numbers on
 * request. nextToken() looks at m_expect to decide what may come at m_pos, and the handler for
 * that kind of token moves m_pos on and sets the next expectation. m_depth and m_objects remember
 * the open containers, which tells whether a comma leads to a member name or to a value. Errors
 * are stored in the tokenizer and set the state to Done, where it stays. The static decoders use
 * none of this state and expect text that has already been scanned.
 */
#include "jsontokenizer.h"

#include <QChar>

#include <algorithm>
#include <bit>
#include <charconv>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether a number that a double cannot hold is too small (rather than too large): its
// magnitude, the position of its first significant digit plus its exponent, is below 1.
bool underflows(QByteArrayView token)
{
    // For "1e-400" the magnitude is 1 - 400 = -399, so the number is too small. For "0.01e400" the
    // one zero after the point gives -1, and -1 + 400 = 399 means too large.
    qsizetype i = token.startsWith('-') ? 1 : 0;
    qsizetype magnitude = 0;
    bool significant = false;
    for (; i < token.size() && isDigit(token[i]); ++i) {
        significant = significant || token[i] != '0';
        if (significant)
            ++magnitude;
    }
    if (i < token.size() && token[i] == '.') {
        for (++i; i < token.size() && isDigit(token[i]); ++i) {
            // Once a significant digit has been seen, further fraction digits do not move the
            // magnitude; only zeros directly after the point lower it.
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
        // The cap is applied at each digit, so an exponent of any length cannot overflow the
        // 64-bit product.
        for (; i < token.size() && isDigit(token[i]); ++i)
            exponent = std::min<qint64>(exponent * 10 + (token[i] - '0'), 1'000'000'000);
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude <= 0;
}

// Counts the UTF-8 bytes of one UTF-16 unit that is not a surrogate; decodeString() counts
// surrogate halves itself.
qsizetype utf8Length(char16_t unit)
{
    return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

} // namespace

JsonTokenizer::Token JsonTokenizer::next()
{
    return nextToken();
}

// The loop ends because every other kind of token moves the position forward, while End and Error
// are the two outcomes of a finished text.
bool JsonTokenizer::readToEnd()
{
    for (;;) {
        switch (nextToken().kind) {
        case Kind::End:
            return true;
        case Kind::Error:
            return false;
        default:
            break;
        }
    }
}

Q_ALWAYS_INLINE JsonTokenizer::Token JsonTokenizer::nextToken()
{
    Token token;
    for (;;) {
        m_pos = skipSpace(m_pos);
        token.begin = token.end = m_pos;
        token.depth = m_depth;
        // at() yields '\0' past the end, so a text that stops early falls into the error branches
        // below instead of being read out of bounds.
        const char c = at(m_pos);
        switch (m_expect) {
        case Expect::Value:
            value(token);
            return token;
        // The first element has a state of its own so that "[]" is accepted. After a comma the
        // state is Value, where a ']' is an unexpected character, so "[1,]" is refused.
        case Expect::FirstElement:
            if (c == ']')
                close(token, Kind::EndArray);
            else
                value(token);
            return token;
        case Expect::FirstMember:
            if (c == '}') {
                close(token, Kind::EndObject);
                return token;
            }
            // Anything but '}' is treated as after a comma: a member name must follow. Member
            // itself does not accept '}', which refuses a trailing comma in an object.
            [[fallthrough]];
        case Expect::Member:
            if (c == '"')
                string(token, Kind::Key);
            else
                fail(token, m_pos, "a member name is missing");
            return token;
        case Expect::AfterValue: {
            if (m_depth == 0) {
                // The position is compared with the size, not c with '\0', because a NUL byte in
                // the text would look the same as its end.
                if (m_pos < m_text.size())
                    fail(token, m_pos, "unexpected text after the value");
                else
                    finish(token);
                return token;
            }
            const bool object = m_objects[m_depth - 1];
            if (c == ',') {
                ++m_pos;
                m_expect = object ? Expect::Member : Expect::Value;
                continue;
            }
            if (c == (object ? '}' : ']'))
                close(token, object ? Kind::EndObject : Kind::EndArray);
            else
                fail(token, m_pos, object ? "a comma or } is missing" : "a comma or ] is missing");
            return token;
        }
        case Expect::Done:
            // Done is reached by success and by failure alike; m_problem tells them apart, so
            // repeated calls keep giving End or the stored error.
            if (m_problem != Problem::None)
                errorToken(token);
            else
                finish(token);
            return token;
        }
    }
}

qsizetype JsonTokenizer::skipValue(const Token &token)
{
    // token must be the one read last. A scalar has been consumed already, so its own end is the
    // answer and nothing more is read; a key or a closing bracket is no value and gives -1.
    if (token.kind != Kind::BeginObject && token.kind != Kind::BeginArray)
        return token.isValue() ? token.end : -1;
    for (;;) {
        const Token inner = next();
        if (inner.kind == Kind::Error)
            return -1;
        // Depth finds the matching bracket without a stack. In "[1,[2]]" the inner brackets both
        // have depth 1 and are passed over; the last one has depth 0 like the first. End cannot
        // turn up before it, since text that stops inside a container is an error.
        if (inner.depth == token.depth &&
            (inner.kind == Kind::EndObject || inner.kind == Kind::EndArray))
            return inner.end;
    }
}

QString JsonTokenizer::errorMessage() const
{
    if (m_problem == Problem::None)
        return {};
    return QStringLiteral("%1 at offset %2").arg(QLatin1StringView(m_errorText)).arg(m_errorOffset);
}

bool JsonTokenizer::error(qsizetype offset, const char *what, Problem problem)
{
    m_problem = problem;
    m_errorText = what;
    m_errorOffset = offset;
    // Done keeps nextToken() from reading on after a failure.
    m_expect = Expect::Done;
    return false;
}

void JsonTokenizer::errorToken(Token &token) const
{
    token.kind = Kind::Error;
    token.begin = token.end = m_errorOffset;
}

void JsonTokenizer::fail(Token &token, qsizetype offset, const char *what, Problem problem)
{
    error(offset, what, problem);
    errorToken(token);
}

void JsonTokenizer::finish(Token &token)
{
    m_expect = Expect::Done;
    token.kind = Kind::End;
}

Q_ALWAYS_INLINE qsizetype JsonTokenizer::skipSpace(qsizetype pos) const
{
    const char *const data = m_text.data();
    while (pos < m_text.size()) {
        const char c = data[pos];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            break;
        ++pos;
    }
    return pos;
}

Q_ALWAYS_INLINE void JsonTokenizer::afterValue()
{
    // The comma after a value is taken at once, which saves a turn of next() for each member
    // or element. Anything else waits for next(), which reports what is wrong.
    m_expect = Expect::AfterValue;
    // Outside all containers a comma is left in place, so that nextToken() reports it as text
    // after the value. It also keeps the index m_depth - 1 below from becoming negative.
    if (m_depth == 0)
        return;
    m_pos = skipSpace(m_pos);
    if (at(m_pos) == ',') {
        ++m_pos;
        m_expect = m_objects[m_depth - 1] ? Expect::Member : Expect::Value;
    }
}

Q_ALWAYS_INLINE void JsonTokenizer::value(Token &token)
{
    // A container with 512 others around it is still accepted, and open() then writes
    // m_objects[512], which is why the bitset holds MaxDepth + 1 bits. A value inside that
    // container has depth 513 and is refused here.
    if (token.depth > MaxDepth)
        return fail(token, m_pos, "nesting too deep", Problem::Depth);
    switch (at(m_pos)) {
    case '{':
        return open(token, Kind::BeginObject, true);
    case '[':
        return open(token, Kind::BeginArray, false);
    case '"':
        return string(token, Kind::String);
    case 't':
        return literal(token, "true", Kind::True);
    case 'f':
        return literal(token, "false", Kind::False);
    case 'n':
        return literal(token, "null", Kind::Null);
    default:
        if (at(m_pos) == '-' || isDigit(at(m_pos)))
            return number(token);
        return fail(token, m_pos,
                    m_pos >= m_text.size() ? "a value is missing" : "an unexpected character");
    }
}

Q_ALWAYS_INLINE void JsonTokenizer::open(Token &token, Kind kind, bool object)
{
    m_objects[m_depth] = object;
    ++m_depth;
    m_expect = object ? Expect::FirstMember : Expect::FirstElement;
    token.kind = kind;
    token.end = ++m_pos;
}

Q_ALWAYS_INLINE void JsonTokenizer::close(Token &token, Kind kind)
{
    // The depth drops before it is copied to the token, so the closing bracket carries the same
    // depth as the opening one, as skipValue() needs. afterValue() comes last because it must see
    // the enclosing container.
    --m_depth;
    token.kind = kind;
    token.depth = m_depth;
    token.end = ++m_pos;
    afterValue();
}

Q_ALWAYS_INLINE void JsonTokenizer::literal(Token &token, const char *word, Kind kind)
{
    // m_pos advances with the comparison, so an error points at the first wrong character: offset
    // 2 for "trve". For "truex" the word is taken, and the x is refused by the following token.
    for (const char *c = word; *c; ++c, ++m_pos) {
        if (at(m_pos) != *c)
            return fail(token, m_pos, "invalid literal");
    }
    token.kind = kind;
    token.end = m_pos;
    afterValue();
}

Q_ALWAYS_INLINE bool JsonTokenizer::digits(qsizetype *pos)
{
    qsizetype p = *pos;
    // At least one digit is required, and pos is written only on success. This is what refuses
    // "1.", "1e" and a lone minus.
    if (!isDigit(at(p)))
        return error(p, "a digit is missing");
    while (isDigit(at(p)))
        ++p;
    *pos = p;
    return true;
}

Q_ALWAYS_INLINE void JsonTokenizer::number(Token &token)
{
    qsizetype pos = m_pos;
    if (at(pos) == '-')
        ++pos;
    // A leading zero stands alone. In "01" the number ends after the 0, and the 1 is then refused
    // because no value may follow directly.
    if (at(pos) == '0')
        ++pos;
    else if (!digits(&pos))
        return errorToken(token);
    if (at(pos) == '.') {
        ++pos;
        if (!digits(&pos))
            return errorToken(token);
    }
    if (at(pos) == 'e' || at(pos) == 'E') {
        ++pos;
        if (at(pos) == '+' || at(pos) == '-')
            ++pos;
        if (!digits(&pos))
            return errorToken(token);
    }
    token.kind = Kind::Number;
    token.end = m_pos = pos;
    afterValue();
}

Q_ALWAYS_INLINE qsizetype JsonTokenizer::plainRunEnd(qsizetype from) const
{
    const char *const data = m_text.data();
    const qsizetype size = m_text.size();
    qsizetype end = from;
#if defined(__SSE2__)
    // 16 bytes at a time. As signed bytes, those below 0x20 and those from 0x80 on are the
    // ones below 0x20.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // The condition keeps each 16-byte load inside the text; the loop after the #endif handles the
    // remaining bytes, or all of them without SSE2.
    while (end + 16 <= size) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + end));
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
            _mm_cmplt_epi8(bytes, space));
        // Bit i of the mask belongs to byte i, so the number of trailing zero bits is the offset
        // of the first special byte: a mask of 0x28 gives 3.
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0)
            return end + std::countr_zero(unsigned(mask));
        end += 16;
    }
#endif
    while (end < size) {
        const auto c = static_cast<unsigned char>(data[end]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
            break;
        ++end;
    }
    return end;
}

Q_ALWAYS_INLINE void JsonTokenizer::string(Token &token, Kind kind)
{
    const char *const data = m_text.data();
    const qsizetype size = m_text.size();
    qsizetype pos = m_pos + 1; // after the opening quote
    for (;;) {
        // plainRunEnd() stops at a quote, a backslash, a control character, a byte from 0x80 on,
        // or the end. The branches below handle each of these, and all that continue move pos
        // forward.
        pos = plainRunEnd(pos);
        if (pos >= size)
            return fail(token, size, "an unterminated string");
        const auto c = static_cast<uchar>(data[pos]);
        if (c == '"')
            break;
        if (c == '\\') {
            token.escaped = true;
            if (!escape(&pos))
                return errorToken(token);
            continue;
        }
        if (c < 0x20)
            return fail(token, pos, "a control character inside a string");
        // UTF-8, strictly: no overlong forms, no surrogates, nothing above U+10FFFF.
        token.ascii = false;
        int length = 0;
        // low and high bound the second byte alone; later ones may be 0x80 to 0xbf. After 0xe0 it
        // must be at least 0xa0, which refuses overlong forms such as E0 80 80. After 0xed it may
        // not pass 0x9f, which refuses the surrogate U+D800, ED A0 80.
        uchar low = 0x80;
        uchar high = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            low = c == 0xe0 ? 0xa0 : 0x80;
            high = c == 0xed ? 0x9f : 0xbf;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf;
        } else {
            return fail(token, pos, "invalid UTF-8", Problem::Utf8);
        }
        // This must come before the loop, which reads the following bytes directly and not through
        // at().
        if (pos + length > size)
            return fail(token, pos, "invalid UTF-8", Problem::Utf8);
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<uchar>(data[pos + i]);
            if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf))
                return fail(token, pos, "invalid UTF-8", Problem::Utf8);
        }
        pos += length;
    }
    token.kind = kind;
    token.end = m_pos = pos + 1;
    // token.end stays just behind the closing quote while m_pos moves past the colon, so the key's
    // text does not include it. A missing colon turns the token into an error even though the
    // string was valid.
    if (kind == Kind::Key) {
        m_pos = skipSpace(m_pos);
        if (at(m_pos) != ':')
            return fail(token, m_pos, "a colon is missing");
        ++m_pos;
        m_expect = Expect::Value;
    } else {
        afterValue();
    }
}

bool JsonTokenizer::hexUnit(qsizetype *pos, char16_t *unit)
{
    int value = 0;
    for (int i = 0; i < 4; ++i, ++*pos) {
        const int digit = hexValue(at(*pos));
        if (digit < 0)
            return error(*pos, "an invalid \\u escape");
        // Each digit shifts the earlier ones by four bits: 00e9 becomes 14 * 16 + 9 = 233.
        value = value * 16 + digit;
    }
    *unit = char16_t(value);
    return true;
}

bool JsonTokenizer::escape(qsizetype *pos)
{
    // The start is kept because surrogate errors point at the first escape of the pair, whereas a
    // bad digit is reported where it stands.
    const qsizetype backslash = *pos;
    qsizetype p = backslash + 1;
    switch (at(p)) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
        *pos = p + 1;
        return true;
    case 'u':
        break;
    default:
        return error(p, "an unknown escape");
    }
    ++p;
    char16_t first = 0;
    if (!hexUnit(&p, &first))
        return false;
    if (QChar::isHighSurrogate(first)) {
        if (at(p) != '\\' || at(p + 1) != 'u')
            return error(backslash, "a lone UTF-16 surrogate", Problem::Surrogate);
        p += 2;
        char16_t second = 0;
        if (!hexUnit(&p, &second))
            return false;
        if (!QChar::isLowSurrogate(second))
            return error(backslash, "a lone UTF-16 surrogate", Problem::Surrogate);
    } else if (QChar::isLowSurrogate(first)) {
        return error(backslash, "a lone UTF-16 surrogate", Problem::Surrogate);
    }
    *pos = p;
    return true;
}

QString JsonTokenizer::decodeString(QByteArrayView literal, qsizetype *utf8Bytes)
{
    // A literal too short to hold two quotes gives an empty text instead of an invalid slice.
    const QByteArrayView inner =
        literal.size() >= 2 ? literal.sliced(1, literal.size() - 2) : QByteArrayView();
    qsizetype backslash = inner.indexOf('\\');
    // Without a backslash the bytes between the quotes are already the text, so one conversion is
    // enough and their number is the UTF-8 length.
    if (backslash < 0) {
        if (utf8Bytes)
            *utf8Bytes = inner.size();
        return QString::fromUtf8(inner);
    }
    QString text;
    text.reserve(inner.size());
    qsizetype bytes = 0;
    qsizetype run = 0; // start of the plain text not yet appended
    const auto unitAt = [&inner](qsizetype from) {
        int value = 0;
        // Missing digits read as '0' and invalid ones count as 0, so a cut-off escape cannot lead
        // outside the literal.
        for (qsizetype i = from; i < from + 4; ++i)
            value = value * 16 + std::max(0, hexValue(i < inner.size() ? inner[i] : '0'));
        return char16_t(value);
    };
    while (backslash >= 0) {
        // The plain text before the escape is appended in one piece; its UTF-8 length is simply
        // its number of bytes.
        text.append(QString::fromUtf8(inner.sliced(run, backslash - run)));
        bytes += backslash - run;
        qsizetype i = backslash + 1;
        const char e = i < inner.size() ? inner[i] : '\\';
        ++i;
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
            const char16_t unit = unitAt(i);
            i += 4;
            // Both halves of a pair are appended by separate turns of the loop and form one
            // character in the UTF-16 text.
            text.append(QChar(unit));
            // A surrogate pair is one character of four UTF-8 bytes.
            bytes += QChar::isSurrogate(unit) ? 2 : utf8Length(unit);
            break;
        }
        default: // '"', '\\' and '/' stand for themselves
            text.append(QLatin1Char(e));
        }
        // The short escapes all stand for ASCII characters, which take one byte each.
        if (e != 'u')
            ++bytes;
        run = std::min(i, inner.size());
        backslash = inner.indexOf('\\', run);
    }
    text.append(QString::fromUtf8(inner.sliced(run)));
    bytes += inner.size() - run;
    if (utf8Bytes)
        *utf8Bytes = bytes;
    return text;
}

double JsonTokenizer::decodeNumber(QByteArrayView number, bool *finite)
{
    double d = 0;
    const auto result = std::from_chars(number.begin(), number.end(), d);
    *finite = true;
    // from_chars() reports the same error for numbers that are too large and too small, so
    // underflows() has to tell them apart: "1e-400" becomes 0 with finite true, "1e400" sets
    // finite to false.
    if (result.ec == std::errc::result_out_of_range) {
        if (underflows(number))
            return 0;
        *finite = false;
    } else if (result.ec != std::errc()) {
        *finite = false;
    }
    return d;
}
