#pragma once

#include <QLatin1StringView>
#include <QString>
#include <optional>

// The characters of one rule's expression: a cursor over its text that steps over blanks,
// operators, names and literals for the parser (RulesExpression), which asks for what it may
// find next. Each accepted token leaves the cursor on the next one, past any blanks; a name is
// the exception, as what follows it decides what it is.
class RulesLexer final {
public:
    // What makes a literal malformed, and where (0-based, in the rule's text).
    struct Problem {
        QString message;
        qsizetype at = 0;
    };
    struct RegexLiteral {
        QString pattern; // as written between the slashes
        QString flags;
    };

    explicit RulesLexer(const QString &text);

    qsizetype position() const { return m_at; }
    bool atEnd() const { return m_at >= m_text.size(); }
    QChar peek(qsizetype ahead = 0) const
    {
        return m_at + ahead < m_text.size() ? m_text.at(m_at + ahead) : QChar();
    }
    void skipSpace();

    // Steps over op and the blanks after it when the text goes on with op.
    bool accept(QLatin1StringView op);
    // The same, for an operator that must not be the start of a longer one ("!" of "!=").
    bool acceptExact(QLatin1StringView op, QChar notFollowedBy);
    // A name (letters, digits, _ and $, not starting with a digit); empty when there is none.
    // Leaves the blanks after it.
    QString identifier();

    // The literal that starts at the cursor, its quote, digit or slash not yet taken.
    std::optional<QString> stringLiteral(Problem *problem);
    std::optional<double> numberLiteral(Problem *problem);
    std::optional<RegexLiteral> regexLiteral(Problem *problem);

private:
    const QString &m_text;
    qsizetype m_at = 0;
};
