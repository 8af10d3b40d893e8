#pragma once

#include <QByteArrayView>
#include <QString>

#include <bitset>

// The reader of JSON's grammar that the syntax check, the client's scan and the emulator's body
// parser share: strict RFC 8259 text (UTF-8 only, well-formed UTF-16 in
// escapes, no lone surrogates, nesting limited so hostile input cannot exhaust the stack),
// pulled one token at a time. Scanning checks everything and copies nothing; a string or a
// number is decoded only when the caller asks, with decodeString() and decodeNumber() on the
// token's text. After an error every further token is the same error.
class JsonTokenizer final {
public:
    static constexpr int MaxDepth = 512;

    enum class Kind : quint8 {
        BeginObject,
        EndObject,
        BeginArray,
        EndArray,
        Key, // a member name; the colon after it is read with it
        String,
        Number,
        True,
        False,
        Null,
        End, // the value is complete and only white space follows
        Error,
    };

    enum class Problem : quint8 {
        None,
        Syntax,
        Utf8,      // bytes that are not UTF-8
        Surrogate, // an escaped UTF-16 surrogate without its other half
        Depth,     // a value nested more than MaxDepth containers deep
    };

    struct Token {
        Kind kind = Kind::Error;
        // Containers around the token; a container's end has the depth of its beginning.
        int depth = 0;
        // The token's bytes: a string or key with its quotes, one bracket for a container.
        qsizetype begin = 0;
        qsizetype end = 0;
        // For strings and keys: whether the literal holds escapes, or bytes beyond ASCII.
        bool escaped = false;
        bool ascii = true;

        qsizetype size() const { return end - begin; }
        bool isValue() const
        {
            return kind != Kind::EndObject && kind != Kind::EndArray && kind != Kind::Key &&
                   kind != Kind::End && kind != Kind::Error;
        }
    };

    explicit JsonTokenizer(QByteArrayView text)
        : m_text(text)
    {
    }

    Token next();
    // Reads all that is left of the text, for a check alone: true when it ends well.
    bool readToEnd();
    // Reads on to the end of the value that starts with token; the end of its last token, or
    // -1 on an error.
    qsizetype skipValue(const Token &token);

    QByteArrayView text() const { return m_text; }
    QByteArrayView text(const Token &token) const
    {
        return m_text.sliced(token.begin, token.size());
    }

    Problem problem() const { return m_problem; }
    // What is wrong, in a few words, and where.
    const char *errorText() const { return m_errorText; }
    qsizetype errorOffset() const { return m_errorOffset; }
    // "<what> at offset <n>", or empty when nothing is wrong.
    QString errorMessage() const;

    // The text of a string literal (quotes included) that the tokenizer has taken; utf8Bytes,
    // when given, receives its length in UTF-8. Never reads outside literal, whatever it holds.
    static QString decodeString(QByteArrayView literal, qsizetype *utf8Bytes = nullptr);
    // The value of a number the tokenizer has taken. A number too small for a double is 0, as
    // a JSON reader reads it; one too large leaves finite false.
    static double decodeNumber(QByteArrayView number, bool *finite);

private:
    enum class Expect : quint8 { Value, FirstMember, FirstElement, Member, AfterValue, Done };

    Token nextToken();
    void value(Token &token);
    void string(Token &token, Kind kind);
    void number(Token &token);
    void literal(Token &token, const char *word, Kind kind);
    void open(Token &token, Kind kind, bool object);
    void close(Token &token, Kind kind);
    void finish(Token &token);
    void afterValue();
    bool escape(qsizetype *pos);
    bool hexUnit(qsizetype *pos, char16_t *unit);
    bool digits(qsizetype *pos);
    qsizetype plainRunEnd(qsizetype from) const;
    qsizetype skipSpace(qsizetype pos) const;
    char at(qsizetype pos) const { return pos < m_text.size() ? m_text.data()[pos] : '\0'; }
    // Records what is wrong and where; false.
    bool error(qsizetype offset, const char *what, Problem problem = Problem::Syntax);
    void errorToken(Token &token) const;
    void fail(Token &token, qsizetype offset, const char *what, Problem problem = Problem::Syntax);

    QByteArrayView m_text;
    qsizetype m_pos = 0;
    int m_depth = 0;
    Expect m_expect = Expect::Value;
    // Whether each open container is an object.
    std::bitset<MaxDepth + 1> m_objects;
    Problem m_problem = Problem::None;
    const char *m_errorText = "";
    qsizetype m_errorOffset = -1;
};
