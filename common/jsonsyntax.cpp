#include "jsonsyntax.h"

namespace {

class Checker {
public:
    explicit Checker(QByteArrayView text)
        : m_text(text)
    {
    }

    QString run()
    {
        skipSpace();
        if (!value(0))
            return m_error;
        skipSpace();
        if (m_pos != m_text.size())
            return fail("unexpected text after the value") ? QString() : m_error;
        return {};
    }

private:
    bool fail(const char *what)
    {
        m_error = QStringLiteral("%1 at offset %2").arg(QLatin1String(what)).arg(m_pos);
        return false;
    }
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    void skipSpace()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_pos;
    }
    bool literal(const char *word)
    {
        for (const char *c = word; *c; ++c, ++m_pos) {
            if (peek() != *c)
                return fail("invalid literal");
        }
        return true;
    }
    bool digits()
    {
        if (peek() < '0' || peek() > '9')
            return fail("a digit is missing");
        while (peek() >= '0' && peek() <= '9')
            ++m_pos;
        return true;
    }
    bool number()
    {
        if (peek() == '-')
            ++m_pos;
        if (peek() == '0') {
            ++m_pos;
        } else if (!digits()) {
            return false;
        }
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
        return true;
    }
    bool string()
    {
        ++m_pos; // the opening quote
        while (!atEnd()) {
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c < 0x20)
                return fail("a control character inside a string");
            if (c == '\\') {
                ++m_pos;
                const char e = peek();
                if (e == 'u') {
                    ++m_pos;
                    for (int i = 0; i < 4; ++i, ++m_pos) {
                        const char h = peek();
                        if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') ||
                              (h >= 'A' && h <= 'F')))
                            return fail("an invalid \\u escape");
                    }
                    continue;
                }
                if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' &&
                    e != 'r' && e != 't')
                    return fail("an unknown escape");
            }
            ++m_pos;
        }
        return fail("an unterminated string");
    }
    bool value(int depth)
    {
        if (depth > JsonSyntax::MaxNesting)
            return fail("nesting too deep");
        switch (peek()) {
        case '{':
            return container(depth, '}', true);
        case '[':
            return container(depth, ']', false);
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            if (peek() == '-' || (peek() >= '0' && peek() <= '9'))
                return number();
            return fail(atEnd() ? "a value is missing" : "an unexpected character");
        }
    }
    bool container(int depth, char close, bool object)
    {
        ++m_pos;
        skipSpace();
        if (peek() == close) {
            ++m_pos;
            return true;
        }
        for (;;) {
            skipSpace();
            if (object) {
                if (peek() != '"')
                    return fail("a member name is missing");
                if (!string())
                    return false;
                skipSpace();
                if (peek() != ':')
                    return fail("a colon is missing");
                ++m_pos;
                skipSpace();
            }
            if (!value(depth + 1))
                return false;
            skipSpace();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == close) {
                ++m_pos;
                return true;
            }
            return fail(object ? "a comma or } is missing" : "a comma or ] is missing");
        }
    }

    QByteArrayView m_text;
    qsizetype m_pos = 0;
    QString m_error;
};

} // namespace

QString JsonSyntax::check(QByteArrayView text)
{
    return Checker(text).run();
}
