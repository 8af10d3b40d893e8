/*
 * Cuts an expression into tokens on demand, with every method working on one cursor, m_at, that
 * moves forward through the text. The operator tests leave the cursor where it was when they fail,
 * so a caller can try one operator after another. The literal readers expect the caller to have
 * peeked at the first character already; they answer a malformed literal with an empty optional
 * and fill in problem. After such a failure the cursor stays where scanning stopped, so the place
 * to report is problem->at, not position().
 */
#include "ruleslexer.h"

// Keeps a reference, so text must outlive the lexer. Leading blanks are not skipped here.
RulesLexer::RulesLexer(const QString &text)
    : m_text(text)
{
}

void RulesLexer::skipSpace()
{
    while (!atEnd() && peek().isSpace())
        ++m_at;
}

// Tests a plain prefix, so longer operators have to be tried first: accept("<") on "<=" would take
// the "<" and leave "=".
bool RulesLexer::accept(QLatin1StringView op)
{
    if (QStringView(m_text).mid(m_at).startsWith(op)) {
        m_at += op.size();
        skipSpace();
        return true;
    }
    return false;
}

bool RulesLexer::acceptExact(QLatin1StringView op, QChar notFollowedBy)
{
    if (!QStringView(m_text).mid(m_at).startsWith(op))
        return false;
    // A null notFollowedBy means no restriction. Without that test it would equal the null that
    // peek() gives at the end of the text.
    if (!notFollowedBy.isNull() && peek(op.size()) == notFollowedBy)
        return false;
    m_at += op.size();
    skipSpace();
    return true;
}

QString RulesLexer::identifier()
{
    const qsizetype start = m_at;
    if (!atEnd() &&
        (peek().isLetter() || peek() == QLatin1Char('_') || peek() == QLatin1Char('$'))) {
        ++m_at;
        while (!atEnd() && (peek().isLetterOrNumber() || peek() == QLatin1Char('_') ||
                            peek() == QLatin1Char('$')))
            ++m_at;
    }
    return m_text.mid(start, m_at - start);
}

std::optional<QString> RulesLexer::stringLiteral(Problem *problem)
{
    const qsizetype at = m_at;
    const QChar quote = peek();
    ++m_at;
    QString value;
    while (!atEnd() && peek() != quote) {
        QChar c = peek();
        ++m_at;
        if (c == QLatin1Char('\\')) {
            if (atEnd())
                break;
            const QChar e = peek();
            ++m_at;
            switch (e.unicode()) {
            case 'n':
                c = QLatin1Char('\n');
                break;
            case 't':
                c = QLatin1Char('\t');
                break;
            case 'r':
                c = QLatin1Char('\r');
                break;
            case 'u': {
                bool ok = false;
                const uint code = m_text.mid(m_at, 4).toUInt(&ok, 16);
                // mid() returns fewer than four characters near the end, and "41" alone would
                // convert well, so the length is checked too. The reported position, m_at - 2, is
                // that of the backslash.
                if (!ok || m_text.mid(m_at, 4).size() != 4) {
                    *problem = {QStringLiteral("bad \\u escape"), m_at - 2};
                    return std::nullopt;
                }
                m_at += 4;
                c = QChar(char16_t(code));
                break;
            }
            default:
                c = e;
                break;
            }
        }
        value.append(c);
    }
    if (atEnd()) {
        *problem = {QStringLiteral("unterminated string"), at};
        return std::nullopt;
    }
    ++m_at;
    skipSpace();
    return value;
}

std::optional<double> RulesLexer::numberLiteral(Problem *problem)
{
    const qsizetype at = m_at;
    while (!atEnd() && (peek().isDigit() || peek() == QLatin1Char('.')))
        ++m_at;
    if (!atEnd() && (peek() == QLatin1Char('e') || peek() == QLatin1Char('E'))) {
        ++m_at;
        if (peek() == QLatin1Char('+') || peek() == QLatin1Char('-'))
            ++m_at;
        while (!atEnd() && peek().isDigit())
            ++m_at;
    }
    bool ok = false;
    const double value = m_text.mid(at, m_at - at).toDouble(&ok);
    if (!ok || (!atEnd() && (peek().isLetter() || peek() == QLatin1Char('_')))) {
        *problem = {QStringLiteral("malformed number"), at};
        return std::nullopt;
    }
    skipSpace();
    return value;
}

std::optional<RulesLexer::RegexLiteral> RulesLexer::regexLiteral(Problem *problem)
{
    const qsizetype at = m_at;
    ++m_at;
    RegexLiteral literal;
    bool inClass = false;
    while (!atEnd() && (peek() != QLatin1Char('/') || inClass)) {
        const QChar c = peek();
        ++m_at;
        literal.pattern.append(c);
        // An escaped character is copied with its backslash, so "\/" does not end the literal and
        // "\]" does not end a class.
        if (c == QLatin1Char('\\') && !atEnd()) {
            literal.pattern.append(peek());
            ++m_at;
        } else if (c == QLatin1Char('[')) {
            inClass = true;
        } else if (c == QLatin1Char(']')) {
            inClass = false;
        }
    }
    if (atEnd()) {
        *problem = {QStringLiteral("unterminated regular expression"), at};
        return std::nullopt;
    }
    ++m_at;
    const qsizetype flagsAt = m_at;
    while (!atEnd() && peek().isLetter())
        ++m_at;
    literal.flags = m_text.mid(flagsAt, m_at - flagsAt);
    skipSpace();
    return literal;
}
