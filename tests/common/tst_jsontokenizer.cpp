/*
 * Drives a pull tokenizer for JSON: next() hands out one token at a time until End or Error,
 * text() gives a token's bytes, decodeString() and decodeNumber() turn them into values, and
 * skipValue() jumps past a whole value. Texts that must be accepted are flattened by describe()
 * into one line and compared with an expected line; those that must be refused are compared by
 * message, problem and offset. Offsets count bytes from 0. A token's depth is the number of
 * containers around it, and both brackets of a container carry the container's own depth.
 */
#include "jsontokenizer.h"

#include <QTest>

using Kind = JsonTokenizer::Kind;
using Problem = JsonTokenizer::Problem;
Q_DECLARE_METATYPE(JsonTokenizer::Problem)

namespace {

// Every token of json as "<kind><span text>@<depth>", up to the end or the error.
QByteArray describe(QByteArrayView json)
{
    JsonTokenizer tokens(json);
    QByteArray out;
    for (;;) {
        const JsonTokenizer::Token token = tokens.next();
        if (!out.isEmpty())
            out += ' ';
        if (token.kind == Kind::End)
            return out + "end";
        if (token.kind == Kind::Error)
            return out + "error: " + tokens.errorMessage().toUtf8();
        // Brackets, true, false and null get no prefix, since their own text tells them apart. For
        // [1] the whole result is "[@0 num:1@1 ]@0 end".
        const char *kind = token.kind == Kind::Key      ? "key:"
                           : token.kind == Kind::String ? "str:"
                           : token.kind == Kind::Number ? "num:"
                                                        : "";
        out += kind + tokens.text(token).toByteArray() + '@' + QByteArray::number(token.depth);
    }
}

// Wraps inner in arrays: nested(2, "1") gives [[1]], where the 1 has depth 2. With an empty inner
// the innermost array is the deepest value, at depth - 1.
QByteArray nested(int depth, QByteArrayView inner)
{
    return QByteArray(depth, '[') + inner.toByteArray() + QByteArray(depth, ']');
}

} // namespace

class TestJsonTokenizer final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tokens_data();
    void tokens();
    void errors_data();
    void errors();
    void strings_data();
    void strings();
    void numbers_data();
    void numbers();
    void deepestValue();
    void skipValue();
    void errorRepeats();
};

void TestJsonTokenizer::tokens_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("scalar with space around")
        << QByteArray(" \t\r\n-0.5e+3 \n") << QByteArray("num:-0.5e+3@0 end");
    QTest::newRow("nested") << QByteArray(R"({"a":[1,"x",true],"b":{"c":null}})")
                            << QByteArray(R"({@0 key:"a"@1 [@1 num:1@2 str:"x"@2 true@2 ]@1 )"
                                          R"(key:"b"@1 {@1 key:"c"@2 null@2 }@1 }@0 end)");
    // The escaped quote comes back as written: text() returns the source bytes with quotes and
    // backslash, and decoding is left to decodeString().
    QTest::newRow("spans leave out space and colon")
        << QByteArray("{ \"a\" :\t false , \"b\\\"\" : [ ] }")
        << QByteArray(R"({@0 key:"a"@1 false@1 key:"b\""@1 [@1 ]@1 }@0 end)");
    QTest::newRow("empty containers")
        << QByteArray("[{},[]]") << QByteArray("[@0 {@1 }@1 [@1 ]@1 ]@0 end");
    QTest::newRow("numbers") << QByteArray("[0,-0,10,1E5,1e-05,0.25]")
                             << QByteArray("[@0 num:0@1 num:-0@1 num:10@1 num:1E5@1 "
                                           "num:1e-05@1 num:0.25@1 ]@0 end");
    QTest::newRow("DEL and UTF-8 need no escape")
        << QByteArray("\"\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"")
        << QByteArray("str:\"\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"@0 end");
}

void TestJsonTokenizer::tokens()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, expected);
    QCOMPARE(describe(json), expected);
}

void TestJsonTokenizer::errors_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    QTest::addColumn<Problem>("problem");
    const auto row = [](const char *name, const QByteArray &json, const char *message,
                        Problem problem = Problem::Syntax) {
        QTest::newRow(name) << json << QString::fromLatin1(message) << problem;
    };
    row("empty", "", "a value is missing at offset 0");
    row("only space", "  ", "a value is missing at offset 2");
    // A number ends after a leading 0, so the 0 is a complete value and the 1 is left over. Inside
    // an array the same leftover digit is reported as a missing comma.
    row("leading zero", "01", "unexpected text after the value at offset 1");
    row("leading zero in an array", "[-01]", "a comma or ] is missing at offset 3");
    row("plus sign", "+1", "an unexpected character at offset 0");
    row("minus alone", "-", "a digit is missing at offset 1");
    row("point without fraction", "[1.]", "a digit is missing at offset 3");
    row("point without integer", ".5", "an unexpected character at offset 0");
    row("exponent without digits", "1e+", "a digit is missing at offset 3");
    row("trailing comma in an array", "[1,]", "an unexpected character at offset 3");
    row("trailing comma in an object", "{\"a\":1, }", "a member name is missing at offset 8");
    row("leading comma", "[,1]", "an unexpected character at offset 1");
    row("missing comma", "[1 2]", "a comma or ] is missing at offset 3");
    row("wrong closer", "{\"a\":1]", "a comma or } is missing at offset 6");
    row("unquoted key", "{a:1}", "a member name is missing at offset 1");
    row("missing colon", "{\"a\" 1}", "a colon is missing at offset 5");
    row("missing value", "{\"a\":}", "an unexpected character at offset 5");
    row("unclosed", "[[1]", "a comma or ] is missing at offset 4");
    row("two values", "1 2", "unexpected text after the value at offset 2");
    // The offset is that of the first byte that does not fit, here the ] at 4, not the start of
    // the word.
    row("misspelt literal", "[nul]", "invalid literal at offset 4");
    row("literal with a tail", "truex", "unexpected text after the value at offset 4");
    row("unterminated string", "\"ab", "an unterminated string at offset 3");
    row("backslash at the end", "\"a\\", "an unknown escape at offset 3");
    row("unknown escape", R"("a\x")", "an unknown escape at offset 3");
    row("short \\u", R"("\u12")", "an invalid \\u escape at offset 5");
    row("control character", "\"a\x1f\"", "a control character inside a string at offset 2");
    // Surrogate errors point at the backslash that starts the escape, byte 3 here.
    row("lone high surrogate", R"(["a\ud800"])", "a lone UTF-16 surrogate at offset 3",
        Problem::Surrogate);
    row("lone low surrogate", R"("\udc00\ud800")", "a lone UTF-16 surrogate at offset 1",
        Problem::Surrogate);
    row("high surrogate before a plain escape", R"("\ud800\u0041")",
        "a lone UTF-16 surrogate at offset 1", Problem::Surrogate);
    // The second escape has to be read before the first can be judged lone, so its bad digit G at
    // offset 11 is what gets reported, as a syntax error.
    row("high surrogate before a bad escape", R"("\ud800\u00G1")",
        "an invalid \\u escape at offset 11");
    row("lone surrogate in a key", R"({"\udfff":1})", "a lone UTF-16 surrogate at offset 2",
        Problem::Surrogate);
    // UTF-8 errors point at the first byte of the faulty sequence, wherever in it the fault lies.
    row("continuation byte alone", "\"a\x80\"", "invalid UTF-8 at offset 2", Problem::Utf8);
    // C1 BF would encode U+007F, which fits in one byte, and E0 9F BF in the next row U+07FF,
    // which fits in two. UTF-8 allows only the shortest form.
    row("overlong two bytes", "\"\xc1\xbf\"", "invalid UTF-8 at offset 1", Problem::Utf8);
    row("overlong three bytes", "\"\xe0\x9f\xbf\"", "invalid UTF-8 at offset 1", Problem::Utf8);
    // ED BF BF would be U+DFFF, a low surrogate, and F4 90 80 80 in the next row U+110000, one
    // past the last code point.
    row("encoded surrogate", "\"\xed\xbf\xbf\"", "invalid UTF-8 at offset 1", Problem::Utf8);
    row("above U+10FFFF", "\"\xf4\x90\x80\x80\"", "invalid UTF-8 at offset 1", Problem::Utf8);
    row("cut short by the end", "\"\xf0\x9f\x98", "invalid UTF-8 at offset 1", Problem::Utf8);
    row("cut short by the quote", "\"\xe2\x82\"", "invalid UTF-8 at offset 1", Problem::Utf8);
    // The 513 brackets fill offsets 0 to 512 and are accepted; the 1 at offset 513 is refused
    // because it would have depth 513. The next row fails at the same byte, where its 514th
    // bracket stands, however many follow.
    row("513 levels", nested(513, "1"), "nesting too deep at offset 513", Problem::Depth);
    row("hostile nesting", QByteArray(100000, '['), "nesting too deep at offset 513",
        Problem::Depth);
}

void TestJsonTokenizer::errors()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    QFETCH(Problem, problem);
    JsonTokenizer tokens(json);
    JsonTokenizer::Token token;
    // Tokens before the fault are dropped. Stopping at End as well lets a text that was accepted
    // by mistake fail in the message comparison below.
    do {
        token = tokens.next();
    } while (token.kind != Kind::Error && token.kind != Kind::End);
    QCOMPARE(tokens.errorMessage(), message);
    QCOMPARE(tokens.problem(), problem);
    QCOMPARE(token.begin, tokens.errorOffset());
}

void TestJsonTokenizer::strings_data()
{
    QTest::addColumn<QByteArray>("literal");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("utf8Bytes");
    QTest::addColumn<bool>("escaped");
    QTest::addColumn<bool>("ascii");
    QTest::newRow("plain") << QByteArray(R"("plate")") << QStringLiteral("plate") << qsizetype(5)
                           << false << true;
    QTest::newRow("empty") << QByteArray(R"("")") << QString() << qsizetype(0) << false << true;
    QTest::newRow("every short escape")
        << QByteArray(R"("\"\\\/\b\f\n\r\t")") << QStringLiteral("\"\\/\b\f\n\r\t") << qsizetype(8)
        << true << true;
    QTest::newRow("\\u of one, two and three UTF-8 bytes")
        << QByteArray(R"("\u0041\u00E9\u20ac")") << QStringLiteral("A\u00e9\u20ac") << qsizetype(6)
        << true << true;
    // The explicit length 3 keeps the NUL and the b in the expected text.
    QTest::newRow("\\u0000") << QByteArray(R"("a\u0000b")") << QStringView(u"a\0b", 3).toString()
                             << qsizetype(3) << true << true;
    // The two escapes form one code point of four UTF-8 bytes, so with x and y the count is 6;
    // encoding each surrogate by itself would give 8.
    QTest::newRow("escaped surrogate pair")
        << QByteArray(R"("x\ud83d\ude00y")") << QStringLiteral("x\U0001F600y") << qsizetype(6)
        << true << true;
    QTest::newRow("raw UTF-8 beside escapes")
        << QByteArray("\"J\xc3\xb6rg\\n\xf0\x9f\x9a\x97\"")
        << QStringLiteral("J\u00f6rg\n\U0001F697") << qsizetype(10) << true << false;
    QTest::newRow("raw UTF-8 only") << QByteArray("\"\xe2\x82\xac\"") << QStringLiteral("\u20ac")
                                    << qsizetype(3) << false << false;
}

void TestJsonTokenizer::strings()
{
    QFETCH(QByteArray, literal);
    QFETCH(QString, text);
    QFETCH(qsizetype, utf8Bytes);
    QFETCH(bool, escaped);
    QFETCH(bool, ascii);
    JsonTokenizer tokens(literal);
    const JsonTokenizer::Token token = tokens.next();
    QCOMPARE(token.kind, Kind::String);
    QCOMPARE(token.escaped, escaped);
    QCOMPARE(token.ascii, ascii);
    // No length is -1, so the check below fails if decodeString() leaves the count unset.
    qsizetype bytes = -1;
    QCOMPARE(JsonTokenizer::decodeString(tokens.text(token), &bytes), text);
    QCOMPARE(bytes, utf8Bytes);
    QCOMPARE(bytes, text.toUtf8().size());
}

void TestJsonTokenizer::numbers_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("finite");
    QTest::newRow("integer") << QByteArray("-42") << -42.0 << true;
    QTest::newRow("fraction and exponent") << QByteArray("2.5E-3") << 0.0025 << true;
    QTest::newRow("more digits than a double holds")
        << QByteArray("123456789012345678901234567890") << 1.2345678901234568e29 << true;
    QTest::newRow("largest double")
        << QByteArray("1.7976931348623157e308") << 1.7976931348623157e308 << true;
    // Overflow is reported through the flag, and the 0.0 is a filler that is not compared.
    // Underflow, further down, gives zero and still counts as finite.
    QTest::newRow("too large") << QByteArray("1e400") << 0.0 << false;
    QTest::newRow("too large by its digits")
        << QByteArray("1" + QByteArray(400, '0')) << 0.0 << false;
    QTest::newRow("too small is zero") << QByteArray("-1e-400") << 0.0 << true;
    // The 400 zeros put the 1 at 1e-401, below the smallest double of about 4.9e-324, without any
    // exponent in the text.
    QTest::newRow("too small by its leading zeros")
        << QByteArray("0." + QByteArray(400, '0') + "1") << 0.0 << true;
    QTest::newRow("large exponent on a tiny mantissa")
        << QByteArray("0.00001e-99999999999") << 0.0 << true;
}

void TestJsonTokenizer::numbers()
{
    QFETCH(QByteArray, number);
    QFETCH(double, value);
    QFETCH(bool, finite);
    JsonTokenizer tokens(number);
    const JsonTokenizer::Token token = tokens.next();
    QCOMPARE(token.kind, Kind::Number);
    QCOMPARE(token.size(), number.size());
    // Starts as the opposite of the expected flag, so decodeNumber() has to write it for the check
    // to pass.
    bool isFinite = !finite;
    const double read = JsonTokenizer::decodeNumber(tokens.text(token), &isFinite);
    QCOMPARE(isFinite, finite);
    if (finite)
        QCOMPARE(read, value);
}

void TestJsonTokenizer::deepestValue()
{
    // The two texts reach the limit differently: a 1 inside 512 arrays, and an empty 513th array
    // inside 512 others. Both have their deepest token at depth 512, so the limit applies to depth
    // and not to the number of brackets.
    for (const QByteArray &json : {nested(512, "1"), nested(513, "")}) {
        JsonTokenizer tokens(json);
        int deepest = 0;
        JsonTokenizer::Token token;
        do {
            token = tokens.next();
            deepest = std::max(deepest, token.depth);
        } while (token.kind != Kind::Error && token.kind != Kind::End);
        QCOMPARE(tokens.errorMessage(), QString());
        QCOMPARE(deepest, JsonTokenizer::MaxDepth);
    }
}

void TestJsonTokenizer::skipValue()
{
    const QByteArray json = R"({"a":{"b":[1,{}]},"c":"}","d":[)";
    JsonTokenizer tokens(json);
    QCOMPARE(tokens.next().kind, Kind::BeginObject);
    QCOMPARE(tokens.next().kind, Kind::Key);
    const JsonTokenizer::Token a = tokens.next();
    // skipValue() returns the offset just past the value: a begins at 5 and the result is 17,
    // which leaves 12 bytes. The key that follows shows that the tokenizer itself has moved past
    // the value too.
    QCOMPARE(json.sliced(a.begin, tokens.skipValue(a) - a.begin), R"({"b":[1,{}]})");
    QCOMPARE(tokens.next().kind, Kind::Key);
    const JsonTokenizer::Token c = tokens.next();
    // The string was consumed whole by next(), so skipping it yields its end, 25, where the comma
    // before "d" stands. The brace inside the string closes nothing.
    QCOMPARE(tokens.skipValue(c), json.indexOf(",\"d\""));
    QCOMPARE(tokens.next().kind, Kind::Key);
    QCOMPARE(tokens.skipValue(tokens.next()), -1); // the text ends inside the value
}

void TestJsonTokenizer::errorRepeats()
{
    // Readers that stop at the first error rely on it; one that pulled on would otherwise read
    // whatever follows as if nothing had happened.
    JsonTokenizer tokens("[1,,2]");
    QCOMPARE(tokens.next().kind, Kind::BeginArray);
    QCOMPARE(tokens.next().kind, Kind::Number);
    // Each further pull has to give the error at the second comma again, and never the 2 behind
    // it.
    for (int i = 0; i < 3; ++i) {
        const JsonTokenizer::Token token = tokens.next();
        QCOMPARE(token.kind, Kind::Error);
        QCOMPARE(token.begin, 3);
    }
    QCOMPARE(tokens.errorMessage(), QStringLiteral("an unexpected character at offset 3"));
}

QTEST_GUILESS_MAIN(TestJsonTokenizer)
#include "tst_jsontokenizer.moc"
